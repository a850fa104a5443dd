/*
 * Converts identifiers between their text form and the Guid fields. Parsing checks the length and
 * dashes before any digit is read, and writes the result only once the whole text has proved
 * valid.
 */
#include "platform/Guid.h"

#include <cstdio>

namespace platform {

namespace {

// Reads exactly the given number of digits without a bounds check, so the caller must have checked
// the length.
bool HexValue(const std::string& text, size_t start, size_t digits, uint64_t* value) {
    *value = 0;
    for (size_t i = start; i < start + digits; ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return false;
        }
        *value = *value * 16 + static_cast<uint64_t>(digit);
    }
    return true;
}

}  // namespace

bool Guid::Parse(const std::string& text, Guid* out) {
    std::string body = text;
    // 38 is the 36-character body plus two braces; a single brace fails the length check below.
    if (body.size() == 38 && body.front() == '{' && body.back() == '}') {
        body = body.substr(1, 36);
    }
    if (body.size() != 36 || body[8] != '-' || body[13] != '-' || body[18] != '-' ||
        body[23] != '-') {
        return false;
    }
    uint64_t a, b, c, d, e;
    if (!HexValue(body, 0, 8, &a) || !HexValue(body, 9, 4, &b) || !HexValue(body, 14, 4, &c) ||
        !HexValue(body, 19, 4, &d) || !HexValue(body, 24, 12, &e)) {
        return false;
    }
    Guid guid;
    guid.data1 = static_cast<uint32_t>(a);
    guid.data2 = static_cast<uint16_t>(b);
    guid.data3 = static_cast<uint16_t>(c);
    // The last two groups are stored byte by byte, highest first: "89AB" gives 0x89, then 0xAB.
    guid.data4[0] = static_cast<uint8_t>(d >> 8);
    guid.data4[1] = static_cast<uint8_t>(d);
    for (int i = 0; i < 6; ++i) {
        // The shift runs from 40 down to 0, taking the six bytes of the 12-digit group in text
        // order.
        guid.data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
    }
    *out = guid;
    return true;
}

std::string Guid::ToString() const {
    char text[40];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1,
                  data2, data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5],
                  data4[6], data4[7]);
    return text;
}

}  // namespace platform
