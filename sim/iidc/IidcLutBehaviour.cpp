/*
 * Sizes and rebuilds the location look-up table from one control word, which supplies the channel
 * count, entry depth in bits and number of entries.
 */
#include "sim/iidc/IidcLutBehaviour.h"

#include "sim/iidc/IidcRegisters.h"

namespace sim {

namespace {

constexpr uint32_t kOnBit = 0x02000000u;

}  // namespace

uint32_t IidcLutBehaviour::LocationBlockQuadlets(uint32_t lutLoCrtl) {
    uint32_t channels = (lutLoCrtl >> 26) & 0x7;
    if (channels == 0) {
        channels = 1;
    }
    const uint32_t entryBytes = (((lutLoCrtl >> 16) & 0xFF) + 7) / 8;
    const uint32_t entries = lutLoCrtl & 0xFFFF;
    const uint32_t rowBytes = channels * entryBytes;
    const uint32_t rowQuadlets = (rowBytes + 3) / 4;
    // With 256 entries of 12 bits, one channel makes 2-byte rows, packed into 128 quadlets; three
    // channels make 6-byte rows, each padded to 2 quadlets, 512 in all.
    if (rowQuadlets <= 1) {
        return (rowBytes * entries + 3) / 4;
    }
    return rowQuadlets * entries;
}

void IidcLutBehaviour::ShapeLocationLut(IidcCamera& camera, uint32_t lutLoCrtl) {
    RegisterStore& store = camera.Registers();
    // The old block's length is not kept, so removal runs to the first undefined address.
    for (uint64_t address = camera.CsrAddress(kLocationLutData); store.IsDefined(address);
         address += 4) {
        store.Remove(address);
    }
    RegisterBehaviour control;
    control.value = lutLoCrtl;
    control.writeMask = kOnBit;
    store.Define(camera.CsrAddress(kLutLoCrtl), control);
    store.DefineRange(camera.CsrAddress(kLocationLutData), LocationBlockQuadlets(lutLoCrtl), 0);
}

}  // namespace sim
