// GVSP assembly over arbitrary datagram sequences into a small image. The input is a list of
// datagrams, each a length byte and that many bytes, copied into a block of exactly its size so
// a read past a datagram is caught; a time byte between datagrams lets the block time-out run.
// Each completion is checked to lie within the image and to be the buffer's only one since it
// was taken, and the buffer is given back. The first byte, when odd, turns packet resend on
// with small limits, so that resent packets, error statuses, request limits, deadlines and
// block age are driven too; its upper bits make the sender fail now and then.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/GigE/GvspImageAssembler.h"
#include "src/GigE/GvspPacket.h"

namespace {

constexpr uint32_t kImageSize = 50;  // four 12-byte payloads and a short fifth
constexpr uint32_t kPacketSize = 12 + hal::kGvspPacketOverhead;

class FlakySender : public hal::GvspResendSender {
  public:
    explicit FlakySender(uint8_t pattern) : m_pattern(pattern) {}
    bool SendResend(uint16_t, uint32_t, uint32_t) override {
        m_calls = (m_calls + 1) % 8;
        return ((m_pattern >> m_calls) & 1) == 0;
    }

  private:
    uint8_t m_pattern;
    uint32_t m_calls = 0;
};

struct Harness {
    IsoPrivateGigEInfo stream;
    HALBuffer records[2];
    std::vector<uint8_t> storage[2];
    HALBufferArray array;
};

void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
    auto* harness = static_cast<Harness*>(context);
    if (buffer->receivedSize > kImageSize || (status == 0 && buffer->receivedSize != kImageSize)) {
        std::abort();
    }
    platform::MutexLock hold(harness->stream.freeListLock);
    if (harness->stream.freeList.Contains(buffer)) {
        std::abort();  // delivered twice
    }
    harness->stream.freeList.push_back(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness harness;
    harness.stream.packetSize = kPacketSize;
    harness.stream.imageSize = kImageSize;
    harness.stream.packetsPerImage = hal::gige_packets_per_image(kImageSize, 12);
    harness.stream.completionCallback = &OnComplete;
    harness.stream.callbackContext = &harness;
    harness.array.count = 2;
    harness.array.buffers = harness.records;
    for (int i = 0; i < 2; ++i) {
        harness.storage[i].assign(kImageSize, 0);
        harness.records[i].data = harness.storage[i].data();
        harness.records[i].bufferSize = kImageSize;
        platform::MutexLock hold(harness.stream.freeListLock);
        harness.stream.freeList.push_back(&harness.records[i]);
    }
    size_t at = 0;
    FlakySender sender(size > 0 ? static_cast<uint8_t>(data[0] & 0xFE) : 0);
    const bool resend = size > 0 && (data[0] & 1) != 0;
    if (resend) {
        harness.stream.resendSettings = {1, 3, 100, 2};
        at = 1;
    }
    hal::GvspImageAssembler assembler(&harness.stream, &harness.array, resend ? &sender : nullptr);
    uint64_t now = 0;
    while (at + 2 <= size) {
        now += data[at] * 16;  // up to about four seconds a step
        const size_t length = data[at + 1];
        at += 2;
        if (length > size - at) {
            break;
        }
        const std::vector<uint8_t> datagram(data + at, data + at + length);
        assembler.OnDatagram(datagram.empty() ? nullptr : datagram.data(), datagram.size(), now);
        assembler.OnIdle(now);
        at += length;
    }
    return 0;
}
