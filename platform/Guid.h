#ifndef VANTREL2_PLATFORM_GUID_H
#define VANTREL2_PLATFORM_GUID_H

#include <cstdint>
#include <cstring>
#include <string>

namespace platform {

// A 128-bit class or setting identifier in the Windows layout.
struct Guid {
    uint32_t data1 = 0;
    uint16_t data2 = 0;
    uint16_t data3 = 0;
    uint8_t data4[8] = {};

    bool operator==(const Guid& other) const {
        return data1 == other.data1 && data2 == other.data2 && data3 == other.data3 &&
               std::memcmp(data4, other.data4, sizeof(data4)) == 0;
    }
    bool operator!=(const Guid& other) const { return !(*this == other); }

    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", braces optional, any letter case.
    static bool Parse(const std::string& text, Guid* out);
    // Upper-case, with braces.
    std::string ToString() const;
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_GUID_H
