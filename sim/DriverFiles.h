#ifndef VANTREL2_SIM_DRIVERFILES_H
#define VANTREL2_SIM_DRIVERFILES_H

#include <cstdint>
#include <string>

namespace sim {

// The maker's driver files in the simulated system directory ("<system directory>/drivers/"),
// for the checksum fallback of the driver check and for the file versions.

// Writes a driver file whose CRC-32 is `crc` (a released build when the value is in the file's
// known-build list). Its version goes beside it. False when the file cannot be written.
bool WriteDriverFile(const std::string& fileName, uint32_t crc, uint16_t major = 2,
                     uint16_t minor = 8, uint16_t build = 3, uint16_t revision = 0);
// The first known build of the file (0 when the file has no known build).
uint32_t KnownDriverBuild(const std::string& fileName);
bool RemoveDriverFile(const std::string& fileName);

}  // namespace sim

#endif  // VANTREL2_SIM_DRIVERFILES_H
