// The older protocol's stream assembly over arbitrary datagram sequences into a small image:
// each datagram is a length byte and that many bytes, copied into a block of exactly its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "src/GigE/GigELegacyStreamAssembler.h"

namespace {

constexpr uint32_t kImageSize = 100;

struct Harness {
    IsoPrivateGigEInfo stream;
    HALBuffer records[2];
    std::vector<uint8_t> storage[2];
};

void OnComplete(HALBuffer* buffer, void* context, uint32_t) {
    auto* harness = static_cast<Harness*>(context);
    if (buffer->receivedSize > kImageSize) {
        std::abort();
    }
    platform::MutexLock hold(harness->stream.freeListLock);
    harness->stream.freeList.push_back(buffer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Harness harness;
    harness.stream.imageSize = kImageSize;
    harness.stream.completionCallback = &OnComplete;
    harness.stream.callbackContext = &harness;
    for (int i = 0; i < 2; ++i) {
        harness.storage[i].assign(kImageSize, 0);
        harness.records[i].data = harness.storage[i].data();
        harness.records[i].bufferSize = kImageSize;
        platform::MutexLock hold(harness.stream.freeListLock);
        harness.stream.freeList.push_back(&harness.records[i]);
    }
    hal::GigELegacyStreamAssembler assembler(&harness.stream);
    size_t at = 0;
    while (at < size) {
        const size_t length = data[at++];
        if (length > size - at) {
            break;
        }
        const std::vector<uint8_t> datagram(data + at, data + at + length);
        assembler.OnDatagram(datagram.empty() ? nullptr : datagram.data(), datagram.size(), 0);
        at += length;
    }
    return 0;
}
