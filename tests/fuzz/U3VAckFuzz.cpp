// The USB3 Vision acknowledge parser and verdicts over arbitrary driver answers. The first bytes
// choose what the waiting transaction asked for; the rest is the answer, copied into a block of
// exactly its size so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "src/u3v/U3VFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const uint16_t requestId = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const uint32_t wanted = static_cast<uint32_t>(data[2] | (data[3] << 8));
    const std::vector<uint8_t> answer(data + 4, data + size);
    U3VAck ack;
    if (!hal::U3VParseAck(answer.empty() ? nullptr : answer.data(), answer.size(), &ack)) {
        return 0;
    }
    if (ack.payloadSize != answer.size() - kU3VHeaderSize) {
        __builtin_trap();
    }
    if (hal::U3VCheckReadAck(ack, requestId, wanted) == HalOk) {
        // A read accepted as matching carries exactly the bytes asked for.
        std::vector<uint8_t> out(wanted);
        if (ack.payloadSize != wanted) {
            __builtin_trap();
        }
        if (wanted != 0) {
            std::memcpy(out.data(), ack.payload, wanted);
        }
    }
    hal::U3VCheckWriteAck(ack, requestId, wanted);
    U3VCommand command;
    hal::U3VParseCommand(answer.data(), answer.size(), &command);
    return 0;
}
