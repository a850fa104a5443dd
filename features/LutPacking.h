#ifndef VANTREL2_FEATURES_LUTPACKING_H
#define VANTREL2_FEATURES_LUTPACKING_H

#include <cstddef>
#include <cstdint>

#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// What a look-up table's registers say about its shape, and how the location family lays its
// channels out in its one data block. No camera access: these are the parts of Lut that turn
// camera words into numbers and back, kept apart so that they can be driven by any words.
//
// Location-family block: entry i of every channel forms row i; an entry takes the fewest whole
// bytes that hold the output depth, its value left-aligned in them, most significant byte
// first. Rows shorter than a quadlet follow each other without a gap; longer rows start on a
// quadlet boundary. Block byte 0 is the most significant byte of quadlet 0.
class LutPacking {
  public:
    // The location family's LUT_LO_CRTL word. A zero channel field is one channel that is always
    // on. Only `supported` is set when bit 31 is clear; the other fields are then left alone.
    static void DecodeLocationShape(uint32_t control, LUTData* data);
    // The bank family's LUT_Ctrl_Inq and LUT_Ctrl words; as above for bit 31 of the inquiry.
    static void DecodeBankShape(uint32_t inquiry, uint32_t control, LUTData* data);

    // Whether the location packing can carry the output depth in a 32-bit entry.
    static bool IsPackableDepth(unsigned int outputBitDepth);
    // Quadlets of the location-family block of the shape; 0 when the depth is not packable.
    static uint64_t LocationBlockQuadlets(const LUTData& shape);

    // Entry i of `channel` into entries[i] for every entry of the shape. False, with nothing
    // written, when the depth is not packable, the channel is not one of the shape's or the
    // block is shorter than the shape needs.
    static bool UnpackChannel(const LUTData& shape, unsigned int channel, const uint32_t* block,
                              size_t blockQuadlets, uint32_t* entries);
    // The mirror: entries[i] into `channel` of row i; every other byte of the block keeps its
    // value. Bits of an entry above the output depth are dropped.
    static bool PackChannel(const LUTData& shape, unsigned int channel, const uint32_t* entries,
                            uint32_t* block, size_t blockQuadlets);
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_LUTPACKING_H
