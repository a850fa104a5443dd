/*
 * Turns one raw register request into a series of quadlet accesses through a callback. The header
 * is checked and decoded first, then the answer starts as a copy of the request, so a write echoes
 * its data and a read overwrites the data area.
 */
#include "sim/usb/AsyncRegisterRequest.h"

#include <cstring>

namespace sim {

uint32_t AsyncRegisterRequest::Serve(
    const std::vector<uint8_t>& input, bool write, uint16_t* nodeId,
    const std::function<bool(uint16_t, uint64_t, uint32_t*, bool)>& access,
    std::vector<uint8_t>* answer) {
    if (input.size() < kHead) {
        return 87;
    }
    uint16_t node = 0;
    uint16_t high = 0;
    uint32_t low = 0;
    uint32_t length = 0;
    std::memcpy(&node, input.data() + 8, 2);
    std::memcpy(&high, input.data() + 12, 2);
    std::memcpy(&low, input.data() + 16, 4);
    std::memcpy(&length, input.data() + 20, 4);
    // The size check above keeps the subtraction from wrapping below zero.
    if (length == 0 || length % 4 != 0 || length > input.size() - kHead) {
        return 87;
    }
    if (nodeId != nullptr) {
        *nodeId = node;
    }
    *answer = input;
    const uint64_t base = (static_cast<uint64_t>(high) << 32) | low;
    // Stops at the first refusal, with earlier quadlets already applied. High 0xFFFF, low
    // 0xF0000400 and length 8 access 0xFFFFF0000400, then 0xFFFFF0000404.
    for (uint32_t i = 0; i < length / 4; ++i) {
        uint8_t* quadlet = answer->data() + kHead + 4 * i;
        uint32_t value = write ? (static_cast<uint32_t>(quadlet[0]) << 24) |
                                     (static_cast<uint32_t>(quadlet[1]) << 16) |
                                     (static_cast<uint32_t>(quadlet[2]) << 8) | quadlet[3]
                               : 0;
        if (!access(node, base + 4ull * i, &value, write)) {
            return kNoAcknowledge;
        }
        if (!write) {
            quadlet[0] = static_cast<uint8_t>(value >> 24);
            quadlet[1] = static_cast<uint8_t>(value >> 16);
            quadlet[2] = static_cast<uint8_t>(value >> 8);
            quadlet[3] = static_cast<uint8_t>(value);
        }
    }
    return 0;
}

}  // namespace sim
