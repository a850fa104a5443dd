// The message channel's check of an arriving datagram and the event getters over arbitrary
// bytes. The first four bytes choose the sender's address against the camera's; the rest is the
// datagram, copied into a block of exactly its size so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/ByteOrder.h"
#include "src/GigE/GigEEvents.h"
#include "src/GigE/gige_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const uint32_t cameraIp = 0x7F000002;
    const uint32_t senderIp = (data[0] & 1) != 0 ? cameraIp : 0x7F000063;
    const std::vector<uint8_t> datagram(data + 1, data + size);
    const uint8_t* bytes = datagram.empty() ? nullptr : datagram.data();

    const EventDatagramVerdict verdict =
        hal::gige_check_event_datagram(bytes, datagram.size(), senderIp, cameraIp);
    if (verdict.queue && (datagram.size() < 8 || datagram.size() > 576)) {
        __builtin_trap();  // only whole datagrams within the receive buffer are queued
    }
    if (verdict.acknowledge && !verdict.queue) {
        __builtin_trap();
    }
    // The getters read what a wait hands out: the payload after the header.
    if (datagram.size() >= 8) {
        const uint32_t payload = static_cast<uint32_t>(datagram.size() - 8);
        std::vector<uint8_t> copy(datagram.begin() + 8, datagram.end());
        uint64_t value = 0;
        HAL_GigEEventGetId(copy.empty() ? nullptr : copy.data(), payload, &value);
        HAL_GigEEventGetTimestamp(copy.empty() ? nullptr : copy.data(), payload, &value);
    }
    return 0;
}
