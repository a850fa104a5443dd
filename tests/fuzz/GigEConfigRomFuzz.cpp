// The configuration-ROM walk of GigE cameras of the older protocol over arbitrary ROM contents.
// The first two bytes choose the name buffer sizes; the rest are the ROM's bytes from
// 0xFFFF F0000400, every quadlet past them unreadable. The buffers are blocks of exactly their
// size, so any write past one is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"
#include "src/GigE/GigEConfigInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const uint32_t vendorRoom = data[0];
    const uint32_t modelRoom = data[1];
    const std::vector<uint8_t> rom(data + 2, data + size);
    auto read = [&rom](uint32_t address, uint32_t* value) {
        const uint64_t offset = uint64_t{address} - 0xF0000400u;
        if (address < 0xF0000400u || offset + 4 > rom.size()) {
            return HalTimeout;
        }
        *value = platform::LoadBe32(rom.data() + offset);
        return HalOk;
    };
    uint32_t base = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0;
    std::vector<char> vendor(vendorRoom == 0 ? 1 : vendorRoom);
    std::vector<char> model(modelRoom == 0 ? 1 : modelRoom);
    uint32_t vendorSize = static_cast<uint32_t>(vendor.size());
    uint32_t modelSize = static_cast<uint32_t>(model.size());
    hal::GigEWalkConfigRom(read, &base, &vendorId, &chipId, &sw, &subSw, vendor.data(),
                           model.data(), &vendorSize, &modelSize);
    // Lengths only.
    vendorSize = modelSize = 0;
    hal::GigEWalkConfigRom(read, &base, &vendorId, &chipId, &sw, &subSw, nullptr, nullptr,
                           &vendorSize, &modelSize);
    return 0;
}
