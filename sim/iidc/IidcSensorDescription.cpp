/*
 * Turns a text into sixteen quadlets and installs them as a read-only block, either in a preset
 * description or in the register store of a camera that is already built. Both ways go through
 * Pack, so the same text and packing give the same quadlets. The overload without a packing takes
 * it from the description itself.
 */
#include "sim/iidc/IidcSensorDescription.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/ByteOrder.h"

namespace sim {

TextPacking PackingOf(const IidcPresetDescription& description) {
    return description.bootstrap ? TextPacking::kFirstByteMostSignificant
                                 : TextPacking::kFirstByteLeastSignificant;
}

namespace {

// The block's quadlets in register order.
std::array<uint32_t, kSensorDescriptionBytes / 4> Pack(const std::string& text,
                                                       TextPacking packing) {
    // Zeroed first, so a short text is padded; a text of 64 bytes or more fills the block with no
    // terminator.
    uint8_t bytes[kSensorDescriptionBytes] = {};
    std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), sizeof(bytes)));
    std::array<uint32_t, kSensorDescriptionBytes / 4> quadlets{};
    for (size_t i = 0; i < quadlets.size(); ++i) {
        // "ABCD" gives 0x41424344 with the first byte most significant, 0x44434241 with it least
        // significant.
        quadlets[i] = packing == TextPacking::kFirstByteMostSignificant
                          ? platform::LoadBe32(bytes + 4 * i)
                          : platform::LoadLe32(bytes + 4 * i);
    }
    return quadlets;
}

}  // namespace

IidcPresetDescription WithSensorDescription(IidcPresetDescription description,
                                            const std::string& text, TextPacking packing) {
    const auto quadlets = Pack(text, packing);
    for (uint32_t i = 0; i < quadlets.size(); ++i) {
        description.ReadOnly(kSensorDescriptionBlock + 4 * i, quadlets[i]);
    }
    return description;
}

IidcPresetDescription WithSensorDescription(IidcPresetDescription description,
                                            const std::string& text) {
    // Must be read before the description is moved from in the next statement.
    const TextPacking packing = PackingOf(description);
    return WithSensorDescription(std::move(description), text, packing);
}

void DefineSensorDescription(IidcCamera& camera, const std::string& text, TextPacking packing) {
    const auto quadlets = Pack(text, packing);
    for (uint32_t i = 0; i < quadlets.size(); ++i) {
        RegisterBehaviour behaviour;
        behaviour.value = quadlets[i];
        behaviour.writable = false;
        // Define replaces the whole entry, so an older register's hooks and write count go with
        // it.
        camera.Registers().Define(camera.CsrAddress(kSensorDescriptionBlock + 4 * i),
                                  std::move(behaviour));
    }
}

}  // namespace sim
