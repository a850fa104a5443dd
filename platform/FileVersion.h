#ifndef VANTREL2_PLATFORM_FILEVERSION_H
#define VANTREL2_PLATFORM_FILEVERSION_H

#include <cstdint>
#include <string>

namespace platform {

// The version resource of a file. Files on this machine carry none, so the version lives beside
// the file, in "<file>.version", as "major.minor.build.revision" (each 0-65535). False when the
// file or its version cannot be read. `mostSignificant` holds major and minor (high, low 16
// bits), `leastSignificant` build and revision.
bool ReadFileVersion(const std::string& path, uint32_t* mostSignificant,
                     uint32_t* leastSignificant);

// Writes the version beside the file (the simulated machine's driver files use it).
bool WriteFileVersion(const std::string& path, uint16_t major, uint16_t minor, uint16_t build,
                      uint16_t revision);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_FILEVERSION_H
