/*
 * Reads and writes a four-part version kept in a text file beside the file it describes.
 */
#include "platform/FileVersion.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>

namespace platform {

bool ReadFileVersion(const std::string& path, uint32_t* mostSignificant,
                     uint32_t* leastSignificant) {
    struct stat info {};
    // The file itself must exist; a version file left behind alone is not enough.
    if (::stat(path.c_str(), &info) != 0) {
        return false;
    }
    std::ifstream in(path + ".version");
    std::string line;
    if (!std::getline(in, line)) {
        return false;
    }
    unsigned parts[4];
    char extra = 0;
    if (std::sscanf(line.c_str(), "%u.%u.%u.%u%c", &parts[0], &parts[1], &parts[2], &parts[3],
                    &extra) != 4) {
        return false;
    }
    for (unsigned part : parts) {
        if (part > 0xFFFF) {
            return false;
        }
    }
    *mostSignificant = (parts[0] << 16) | parts[1];
    *leastSignificant = (parts[2] << 16) | parts[3];
    return true;
}

bool WriteFileVersion(const std::string& path, uint16_t major, uint16_t minor, uint16_t build,
                      uint16_t revision) {
    FILE* out = std::fopen((path + ".version").c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    bool ok = std::fprintf(out, "%u.%u.%u.%u\n", major, minor, build, revision) > 0;
    // fclose comes first so that it runs even after a failed write; it also reports errors from
    // flushing buffered text.
    ok = (std::fclose(out) == 0) && ok;
    return ok;
}

}  // namespace platform
