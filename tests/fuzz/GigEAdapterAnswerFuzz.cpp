// The adapter driver's answers to a channel receive and to a buffer wait, as arbitrary bytes:
// the first input byte picks the receive capacity, the rest is split between the receive's
// answer and the wait's. A payload never exceeds the capacity and a wait answer short of its
// record never reads as a whole image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/WinError.h"
#include "sim/SimDriver.h"
#include "sim/World.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"

namespace {

// Answers every request at once; receives and waits with the script's bytes.
class ScriptedAdapter : public sim::SimDriver {
  public:
    std::vector<uint8_t> receiveAnswer;
    std::vector<uint8_t> waitAnswer;

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override {
        const uint8_t id[4] = {1, 0, 0, 0};
        switch (request->Code()) {
            case hal::kAdapterChannelOpen:
            case hal::kAdapterStreamOpen:
                CompleteWithOutput(request, platform::kErrorSuccess, id, sizeof id);
                return;
            case hal::kAdapterReceive:
                CompleteWithOutput(request, platform::kErrorSuccess, receiveAnswer.data(),
                                   static_cast<uint32_t>(receiveAnswer.size()));
                return;
            case hal::kAdapterWaitBuffer:
                CompleteWithOutput(request, platform::kErrorSuccess, waitAnswer.data(),
                                   static_cast<uint32_t>(waitAnswer.size()));
                return;
            default:
                Complete(request, platform::kErrorSuccess, 0);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    sim::World world;
    auto driver = world.MakeDriver<ScriptedAdapter>();
    world.AddDevicePath(std::string(hal::kAdapterDriverPathPrefix) + '0', driver);
    const uint32_t capacity = data[0];
    const size_t split = 1 + (size - 1) / 2;
    driver->receiveAnswer.assign(data + 1, data + split);
    driver->waitAnswer.assign(data + split, data + size);

    const uint32_t openRecord[2] = {2048, 256};
    void* adapter = GigEProOpenAdapter(0, openRecord);
    const uint8_t local[12] = {};
    void* channel = GigEProOpenChannel(adapter, local);
    std::vector<uint8_t> buffer(capacity + 1, 0xA5);
    uint32_t got = capacity;
    uint8_t sender[12];
    if (GigEProReceive(channel, 100, sender, buffer.data(), &got) == 1 &&
        (got > capacity || buffer[capacity] != 0xA5)) {
        std::abort();
    }

    const uint8_t record[95] = {};
    void* stream = GigEProOpenStream(adapter, record);
    std::vector<uint8_t> image(64);
    GigEProPutBuffer(stream, image.data(), static_cast<uint32_t>(image.size()));
    uint32_t token = 0;
    uint32_t status = 0;
    uint8_t info[72];
    if (GigEProWaitBuffer(stream, 100, &token, &status, info) == 1 &&
        driver->waitAnswer.size() < hal::kAdapterWaitSize && status == 0) {
        std::abort();
    }
    GigEProCloseStream(stream);
    GigEProCloseChannel(channel);
    GigEProCloseAdapter(adapter);
    return 0;
}
