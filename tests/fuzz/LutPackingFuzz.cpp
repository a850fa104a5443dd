// The look-up-table shape decoding and the location family's block packing over words and a
// block that say whatever the input says: bytes 0-3 are LUT_LO_CRTL, 4-7 and 8-11 the bank
// family's LUT_Ctrl_Inq and LUT_Ctrl, byte 12 the channel, and the rest the block quadlets,
// most significant byte first. The block is exactly as long as the input makes it, so a read
// or write past the shape's bytes is caught by the sanitizer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "features/LutPacking.h"
#include "platform/ByteOrder.h"

namespace {

constexpr size_t kHead = 13;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHead) {
        return 0;
    }
    Vantrel2::LUTData bank;
    Vantrel2::LutPacking::DecodeBankShape(platform::LoadBe32(data + 4),
                                          platform::LoadBe32(data + 8), &bank);
    Vantrel2::LUTData shape;
    Vantrel2::LutPacking::DecodeLocationShape(platform::LoadBe32(data), &shape);
    const unsigned int channel = data[12];

    std::vector<uint32_t> block((size - kHead) / 4);
    for (size_t i = 0; i < block.size(); ++i) {
        block[i] = platform::LoadBe32(data + kHead + 4 * i);
    }
    std::vector<uint32_t> entries(shape.numEntries);
    const bool fits = Vantrel2::LutPacking::LocationBlockQuadlets(shape) <= block.size() &&
                      Vantrel2::LutPacking::IsPackableDepth(shape.outputBitDepth) &&
                      channel < shape.numChannels;
    if (Vantrel2::LutPacking::UnpackChannel(shape, channel, block.data(), block.size(),
                                            entries.data()) != fits) {
        __builtin_trap();
    }
    if (!fits) {
        return 0;
    }
    // What was read writes back to a block that reads the same, and every entry fits the depth.
    for (uint32_t entry : entries) {
        if (shape.outputBitDepth < 32 && (entry >> shape.outputBitDepth) != 0) {
            __builtin_trap();
        }
    }
    std::vector<uint32_t> rewritten = block;
    if (!Vantrel2::LutPacking::PackChannel(shape, channel, entries.data(), rewritten.data(),
                                           rewritten.size())) {
        __builtin_trap();
    }
    std::vector<uint32_t> again(shape.numEntries);
    Vantrel2::LutPacking::UnpackChannel(shape, channel, rewritten.data(), rewritten.size(),
                                        again.data());
    if (again != entries) {
        __builtin_trap();
    }
    // The other channels of the block are as they were.
    std::vector<uint32_t> before(shape.numEntries);
    for (unsigned int other = 0; other < shape.numChannels; ++other) {
        if (other == channel) {
            continue;
        }
        Vantrel2::LutPacking::UnpackChannel(shape, other, block.data(), block.size(),
                                            before.data());
        Vantrel2::LutPacking::UnpackChannel(shape, other, rewritten.data(), rewritten.size(),
                                            again.data());
        if (again != before) {
            __builtin_trap();
        }
    }
    return 0;
}
