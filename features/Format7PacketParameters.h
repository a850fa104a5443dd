#ifndef VANTREL2_FEATURES_FORMAT7PACKETPARAMETERS_H
#define VANTREL2_FEATURES_FORMAT7PACKETPARAMETERS_H

#include <cstdint>

namespace Vantrel2 {

// A mode's packet-size registers as read: the inquiry (unit, maximum) and the current and
// recommended sizes, with the current size as a percentage of the maximum.
struct Format7PacketParameters {
    uint32_t bytesPerPacket = 0;
    uint32_t recommendedBytesPerPacket = 0;
    uint32_t unitBytesPerPacket = 0;
    uint32_t maxBytesPerPacket = 0;
    float percentage = 0.0f;
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_FORMAT7PACKETPARAMETERS_H
