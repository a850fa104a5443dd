/*
 * Joins identity values into one text and hashes it into the four 32-bit words of an HVNGuid. The
 * builders differ only in the text they compose, so a change to the order, separators or number
 * format changes the resulting identities.
 */
#include "core/GuidBuilders.h"

#include <cstdint>
#include <cstdio>

#include "core/InternalError.h"

namespace Vantrel2 {
namespace GuidBuilders {

namespace {

// Lower-case hex without padding; a negative value appears as its unsigned pattern, so -1 gives
// "ffffffff".
std::string Hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned int>(value));
    return text;
}

// A std::string must not be built from a null pointer, so a null name counts as empty.
std::string Name(const char* text) {
    return text != nullptr ? text : "";
}

}  // namespace

Error MakeGuidFromString(const std::string& text, HVNGuid* out) {
    static const uint32_t multipliers[4] = {0x55C3F2B5u, 0xB20F477Du, 0xCF5CC0A8u, 0x01F66F90u};
    uint32_t h[4] = {0, 0, 0, 0};
    for (char c : text) {
        // Each byte counts as a signed 8-bit value.
        const uint32_t value = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
        for (int j = 0; j < 4; ++j) {
            // Wraps modulo 2^32. After a first byte of 65 all four words are 65; from the second
            // byte on the different multipliers drive them apart.
            h[j] = h[j] * multipliers[j] + value;
        }
    }
    if (out != nullptr) {
        for (int j = 0; j < 4; ++j) {
            out->value[j] = h[j];
        }
    }
    return VT2_OK();
}

Error MakeCameraGuid(const char* vendorName, const char* modelName, int serialNumber,
                     HVNGuid* out) {
    return MakeGuidFromString(Name(vendorName) + "&" + Name(modelName) + "&" + Hex(serialNumber),
                              out);
}

Error MakeDeviceGuid(int a, int b, int c, int d, HVNGuid* out) {
    return MakeGuidFromString(Hex(a) + Hex(b) + Hex(c) + Hex(d), out);
}

Error MakeGigEGuid(const char* vendorName, const char* modelName, int serialNumber, int ipAddress,
                   bool legacy, HVNGuid* out) {
    return MakeGuidFromString(Name(vendorName) + "&" + Name(modelName) + "&" + Hex(serialNumber) +
                                  Hex(ipAddress) + (legacy ? "1" : "0"),
                              out);
}

}  // namespace GuidBuilders
}  // namespace Vantrel2
