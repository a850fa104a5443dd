#ifndef VANTREL2_SIM_IIDC_IIDCSENSORDESCRIPTION_H
#define VANTREL2_SIM_IIDC_IIDCSENSORDESCRIPTION_H

#include <cstdint>
#include <string>

#include "sim/iidc/IidcCamera.h"
#include "sim/iidc/IidcPresetDescription.h"

namespace sim {

// The maker's sensor description block: 64 bytes of text in sixteen read-only quadlets from
// this offset of the command base. No preset has it unless a test adds it.
constexpr uint32_t kSensorDescriptionBlock = 0x5020;
constexpr uint32_t kSensorDescriptionBytes = 64;

// How a camera lays the bytes of a text into its quadlets. A GigE Vision camera keeps reading
// order in the quadlet, so the first letter is its most significant byte; IEEE-1394 and USB
// cameras hand their memory out as little-endian quadlets, so the first letter is the least
// significant byte.
enum class TextPacking {
    kFirstByteMostSignificant,
    kFirstByteLeastSignificant,
};

// The packing of the camera a preset description makes: most significant first when it speaks
// GigE Vision (it has a bootstrap), least significant first for every other, a GigE camera of
// the older register protocol included, which presents itself as an IEEE-1394 camera.
TextPacking PackingOf(const IidcPresetDescription& description);

// `description` with a sensor description block that holds `text`: its first 64 bytes,
// padded with zero bytes, packed as `packing` says.
IidcPresetDescription WithSensorDescription(IidcPresetDescription description,
                                            const std::string& text, TextPacking packing);
// The same with the packing of the description's own bus.
IidcPresetDescription WithSensorDescription(IidcPresetDescription description,
                                            const std::string& text);

// Gives a camera that is already built the same block, in place of any it has.
void DefineSensorDescription(IidcCamera& camera, const std::string& text, TextPacking packing);

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCSENSORDESCRIPTION_H
