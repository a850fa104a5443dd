/*
 * Plays the driver's side of the compatibility handshake: it echoes the request with the answer
 * written over bytes 8 to 11, altered as the mode asks.
 */
#include "sim/DriverHandshake.h"

#include <algorithm>
#include <cstring>

#include "platform/WinError.h"
#include "src/shared/DriverCheckSettings.h"

namespace sim {

uint32_t DriverHandshake::Answer(const std::vector<uint8_t>& input, uint32_t outputLength,
                                 std::vector<uint8_t>* output) const {
    // Read once, so a mode change during the call cannot mix two behaviours in one reply.
    const HandshakeMode mode = m_mode.load();
    if (mode == HandshakeMode::Refuse) {
        return platform::kErrorInvalidFunction;
    }
    if (input.size() < kDriverHandshakeSize || outputLength < kDriverHandshakeSize) {
        return platform::kErrorInvalidParameter;
    }
    *output = input;
    // The XOR flips 16 bits, so the result always differs from the right answer.
    const uint32_t answer = mode == HandshakeMode::WrongAnswer
                                ? kDriverHandshakeAnswer ^ 0x00FF00FFu
                                : kDriverHandshakeAnswer;
    std::memcpy(output->data() + 8, &answer, 4);
    // Short still reports success, but the cut at 8 bytes removes the answer just written.
    output->resize(mode == HandshakeMode::Short ? 8 : kDriverHandshakeSize);
    return platform::kErrorSuccess;
}

}  // namespace sim
