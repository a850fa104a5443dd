#include "sim/iidc/IidcSensorDescription.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"

namespace sim {

TextPacking PackingOf(const IidcPresetDescription& description) {
    return description.bootstrap ? TextPacking::kFirstByteMostSignificant
                                 : TextPacking::kFirstByteLeastSignificant;
}

IidcPresetDescription WithSensorDescription(IidcPresetDescription description,
                                            const std::string& text, TextPacking packing) {
    uint8_t bytes[kSensorDescriptionBytes] = {};
    std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), sizeof(bytes)));
    for (uint32_t i = 0; i < kSensorDescriptionBytes / 4; ++i) {
        const uint32_t quadlet = packing == TextPacking::kFirstByteMostSignificant
                                     ? platform::LoadBe32(bytes + 4 * i)
                                     : platform::LoadLe32(bytes + 4 * i);
        description.ReadOnly(kSensorDescriptionBlock + 4 * i, quadlet);
    }
    return description;
}

IidcPresetDescription WithSensorDescription(IidcPresetDescription description,
                                            const std::string& text) {
    const TextPacking packing = PackingOf(description);
    return WithSensorDescription(std::move(description), text, packing);
}

}  // namespace sim
