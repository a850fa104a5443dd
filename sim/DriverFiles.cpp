#include "sim/DriverFiles.h"

#include <strings.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/FileVersion.h"
#include "platform/WindowsPaths.h"
#include "src/shared/DriverCheckSettings.h"

namespace sim {

namespace {

// The reflected CRC-32 table, to run the checksum backwards.
uint32_t TableEntry(uint32_t index) {
    uint32_t c = index;
    for (int k = 0; k < 8; ++k) {
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c;
}

// Four bytes that, appended to data whose CRC-32 is `current`, make the CRC-32 `wanted`.
// Appending bytes b0..b3 to a register r equals feeding four zero bytes to r ^ (b0 | b1 << 8 |
// b2 << 16 | b3 << 24), and a zero-byte step can be undone because the table's top bytes are
// all different.
std::vector<uint8_t> CrcPatch(uint32_t current, uint32_t wanted) {
    uint32_t table[256];
    uint8_t byTopByte[256];
    for (uint32_t i = 0; i < 256; ++i) {
        table[i] = TableEntry(i);
        byTopByte[table[i] >> 24] = static_cast<uint8_t>(i);
    }
    uint32_t x = ~wanted;
    for (int step = 0; step < 4; ++step) {
        const uint8_t index = byTopByte[x >> 24];
        x = ((x ^ table[index]) << 8) | index;
    }
    const uint32_t patch = x ^ ~current;
    return {static_cast<uint8_t>(patch), static_cast<uint8_t>(patch >> 8),
            static_cast<uint8_t>(patch >> 16), static_cast<uint8_t>(patch >> 24)};
}

}  // namespace

bool WriteDriverFile(const std::string& fileName, uint32_t crc, uint16_t major, uint16_t minor,
                     uint16_t build, uint16_t revision) {
    const std::string system = platform::SystemDirectory();
    ::mkdir(system.c_str(), 0755);
    ::mkdir((system + "/drivers").c_str(), 0755);
    const std::string path = system + "/drivers/" + fileName;
    std::string text = "simulated driver file " + fileName + "\n";
    std::vector<uint8_t> bytes(text.begin(), text.end());
    const uint32_t current =
        static_cast<uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
    const std::vector<uint8_t> patch = CrcPatch(current, crc);
    bytes.insert(bytes.end(), patch.begin(), patch.end());
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (std::fclose(file) != 0 || !written) {
        return false;
    }
    return platform::WriteFileVersion(path, major, minor, build, revision);
}

uint32_t KnownDriverBuild(const std::string& fileName) {
    for (unsigned i = 0; i < kKnownDriverBuildsCount; ++i) {
        if (::strcasecmp(kKnownDriverBuilds[i].fileName, fileName.c_str()) == 0) {
            return kKnownDriverBuilds[i].count != 0 ? kKnownDriverBuilds[i].crcs[0] : 0;
        }
    }
    return 0;
}

bool RemoveDriverFile(const std::string& fileName) {
    const std::string path = platform::DriverFilePath(fileName);
    std::remove((path + ".version").c_str());
    return std::remove(path.c_str()) == 0;
}

}  // namespace sim
