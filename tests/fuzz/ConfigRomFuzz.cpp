// The configuration-ROM reader over a ROM that answers whatever the input says: the first byte
// picks the capacity of the caller's quadlet buffer, the second which quadlet stops answering,
// the rest are the quadlets, most significant byte first.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/shared/ConfigRom.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint32_t capacity = data[0];
    const uint32_t silentFrom = data[1] == 0 ? 0xFFFFFFFFu : data[1];
    std::vector<uint32_t> quadlets;
    for (size_t i = 2; i + 4 <= size; i += 4) {
        quadlets.push_back((static_cast<uint32_t>(data[i]) << 24) |
                           (static_cast<uint32_t>(data[i + 1]) << 16) |
                           (static_cast<uint32_t>(data[i + 2]) << 8) | data[i + 3]);
    }
    const ConfigRomReader read = [&](uint32_t index, uint32_t* value) {
        if (index >= quadlets.size() || index >= silentFrom) {
            return false;
        }
        *value = quadlets[index];
        return true;
    };
    std::vector<uint32_t> rom(capacity == 0 ? 1 : capacity, 0);
    ParsedUnit unit;
    hal::ParseConfigRom(read, &unit, rom.data(), capacity);
    return 0;
}
