#ifndef VANTREL2_SIM_IIDC_IIDCPROPERTYBEHAVIOUR_H
#define VANTREL2_SIM_IIDC_IIDCPROPERTYBEHAVIOUR_H

#include <cstdint>

#include "sim/iidc/IidcCamera.h"

namespace sim {

// What the camera model does for its properties, trigger and strobe outputs beyond plain
// storage. The presets lay the registers down as data; these give them their behaviour and let
// a test change a camera into the variant it needs.

// SOFTWARE_TRIGGER: a write with bit 31 counts one trigger (IidcCamera::SoftwareTriggers) and
// the bit clears itself. Every preset camera has it.
void AttachSoftwareTrigger(IidcCamera& camera);

// Holds PIO_DIRECTION pins (masks of register bits, pin n at bit 31 - n): `inputs` stay inputs,
// `outputs` stay outputs, the other pins of 0-3 follow writes. The held pins take their held
// direction at once.
void LockPioPins(IidcCamera& camera, uint32_t inputs, uint32_t outputs);

// Defines an absolute-value block (minimum, maximum, value as IEEE-754 bit patterns, the first
// two read-only) at quadlet offset `q` from 0xFFFF F0000000, anywhere in the register space, and
// points the absolute-offset register of the feature `index` quadlets from BRIGHTNESS_INQ at it.
void PlaceAbsoluteBlock(IidcCamera& camera, uint32_t index, uint32_t q, uint32_t min, uint32_t max,
                        uint32_t value);

// Every feature of the property table present with absolute values and registers of its own:
// for the feature `index` quadlets from BRIGHTNESS_INQ, inquiry 0xC3000000 | (index << 12) |
// (0x100 + index), value 0x80000000 | index, and a block at kEveryPropertyBlocks + 0x10 x index
// holding index, 100 + index and index + 0.5.
constexpr uint32_t kEveryPropertyBlocks = 0x2000;
void MakeEveryPropertyAbsolute(IidcCamera& camera);

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCPROPERTYBEHAVIOUR_H
