/*
 * Turns look-up table register words into a table shape, and moves one channel's entries between a
 * caller's array and the interleaved data block. The two decoders fill in the shape, and the block
 * functions derive their layout from it through GeometryOf, so packing and unpacking agree on
 * where each byte lies. Fits gates both transfers before any byte moves.
 */
#include "features/LutPacking.h"

#include <limits>

namespace Vantrel2 {

namespace {

constexpr uint32_t kPresent = 0x80000000u;
constexpr unsigned int kMaxPackedDepth = 32;

// Where the rows of a location-family block lie. Sizes are 64-bit: a shape's words could ask for
// more than 32 bits of bytes, and such a shape must fail the size check, not wrap past it.
struct Geometry {
    // Stays false when the depth cannot be packed or the block size would overflow.
    bool valid = false;
    uint64_t entryBytes = 0;
    uint64_t rowStride = 0;  // bytes from one row to the next
    uint64_t blockQuadlets = 0;
};

// Depth 12 with 3 channels gives 2-byte entries and 6-byte rows padded to a stride of 8, so 256
// entries take 512 quadlets. At depth 8 the 3-byte rows stay unpadded: 768 bytes, 192 quadlets.
Geometry GeometryOf(const LUTData& shape) {
    Geometry g;
    if (!LutPacking::IsPackableDepth(shape.outputBitDepth)) {
        return g;
    }
    g.entryBytes = (shape.outputBitDepth + 7) / 8;
    const uint64_t rowBytes = g.entryBytes * shape.numChannels;
    const uint64_t rowQuadlets = (rowBytes + 3) / 4;
    const uint64_t entries = shape.numEntries;
    if (rowQuadlets <= 1) {
        g.rowStride = rowBytes;
        g.blockQuadlets = (rowBytes * entries + 3) / 4;  // below 2^36: no overflow
    } else {
        g.rowStride = 4 * rowQuadlets;
        // The extra division by 4 keeps byte offsets, not just quadlet counts, within 64 bits.
        if (entries != 0 && rowQuadlets > std::numeric_limits<uint64_t>::max() / 4 / entries) {
            return g;
        }
        g.blockQuadlets = rowQuadlets * entries;
    }
    g.valid = true;
    return g;
}

// Block bytes are numbered from the most significant byte of each quadlet.
unsigned int ShiftOf(uint64_t byteIndex) {
    return 24 - 8 * static_cast<unsigned int>(byteIndex & 3);
}

uint32_t ByteAt(const uint32_t* block, uint64_t byteIndex) {
    return (block[byteIndex >> 2] >> ShiftOf(byteIndex)) & 0xFFu;
}

void SetByteAt(uint32_t* block, uint64_t byteIndex, uint32_t byte) {
    const unsigned int shift = ShiftOf(byteIndex);
    uint32_t& quadlet = block[byteIndex >> 2];
    quadlet = (quadlet & ~(0xFFu << shift)) | ((byte & 0xFFu) << shift);
}

// The channel test also turns away a shape without channels, whose zero-sized block would fit
// anywhere.
bool Fits(const LUTData& shape, unsigned int channel, const Geometry& g, size_t blockQuadlets) {
    return g.valid && channel < shape.numChannels && g.blockQuadlets <= blockQuadlets;
}

}  // namespace

void LutPacking::DecodeLocationShape(uint32_t control, LUTData* data) {
    data->supported = (control & kPresent) != 0;
    if (!data->supported) {
        return;
    }
    // For example, 0x8E0C0100 decodes as 3 channels, switched on, depth 12 and 256 entries.
    data->numChannels = (control >> 26) & 0x7;
    if (data->numChannels == 0) {
        data->numChannels = 1;
        data->enabled = true;
    } else {
        data->enabled = (control & 0x02000000u) != 0;
    }
    data->inputBitDepth = 0;
    data->outputBitDepth = (control >> 16) & 0xFF;
    data->numBanks = 1;
    data->numEntries = control & 0xFFFF;
}

void LutPacking::DecodeBankShape(uint32_t inquiry, uint32_t control, LUTData* data) {
    data->supported = (inquiry & kPresent) != 0;
    if (!data->supported) {
        return;
    }
    data->enabled = (control & 0x04000000u) != 0;
    data->inputBitDepth = (inquiry >> 19) & 0x1F;
    data->outputBitDepth = (inquiry >> 14) & 0x1F;
    data->numChannels = (inquiry >> 8) & 0x1F;
    data->numBanks = inquiry & 0x1F;
    // The 5-bit field ends at 31, so the shift stays within 32 bits; a depth of 9 gives 512
    // entries.
    data->numEntries = 1u << data->inputBitDepth;
}

bool LutPacking::IsPackableDepth(unsigned int outputBitDepth) {
    return outputBitDepth != 0 && outputBitDepth <= kMaxPackedDepth;
}

uint64_t LutPacking::LocationBlockQuadlets(const LUTData& shape) {
    const Geometry g = GeometryOf(shape);
    // A valid shape with no entries or no channels gives 0 as well.
    return g.valid ? g.blockQuadlets : 0;
}

bool LutPacking::UnpackChannel(const LUTData& shape, unsigned int channel, const uint32_t* block,
                               size_t blockQuadlets, uint32_t* entries) {
    const Geometry g = GeometryOf(shape);
    if (!Fits(shape, channel, g, blockQuadlets)) {
        return false;
    }
    // Undoes the left alignment: at depth 12 the bytes 0xAB 0xC0 join to 0xABC0, and shifting by 4
    // gives 0xABC.
    const unsigned int alignment =
        static_cast<unsigned int>(8 * g.entryBytes) - shape.outputBitDepth;
    for (uint64_t i = 0; i < shape.numEntries; ++i) {
        const uint64_t first = i * g.rowStride + channel * g.entryBytes;
        uint32_t value = 0;
        for (uint64_t j = 0; j < g.entryBytes; ++j) {
            value = (value << 8) | ByteAt(block, first + j);
        }
        entries[i] = value >> alignment;
    }
    return true;
}

bool LutPacking::PackChannel(const LUTData& shape, unsigned int channel, const uint32_t* entries,
                             uint32_t* block, size_t blockQuadlets) {
    const Geometry g = GeometryOf(shape);
    if (!Fits(shape, channel, g, blockQuadlets)) {
        return false;
    }
    // Aligning to the top of 32 bits puts byte j in the same place at any depth: 0xABC at depth 12
    // becomes 0xABC00000, stored as 0xAB 0xC0. The depth is at least 1 here, so the shift stays
    // below 32.
    const unsigned int leftAlign = kMaxPackedDepth - shape.outputBitDepth;
    for (uint64_t i = 0; i < shape.numEntries; ++i) {
        const uint64_t first = i * g.rowStride + channel * g.entryBytes;
        const uint32_t word = entries[i] << leftAlign;
        for (uint64_t j = 0; j < g.entryBytes; ++j) {
            SetByteAt(block, first + j, word >> (24 - 8 * j));
        }
    }
    return true;
}

}  // namespace Vantrel2
