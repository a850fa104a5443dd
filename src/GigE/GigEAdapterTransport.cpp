// The datagram transport of an adapter record: the control channel that the adapter driver
// opened for it.

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/GigE/transport/AdapterCameraInfo.h"
#include "src/GigE/transport/gige_transport.h"

namespace {

constexpr uint32_t kAdapterTimeoutError = 18;

}  // namespace

HALError SarventSend(AdapterCameraInfo* record, const uint8_t* data, uint32_t size) {
    if (record == nullptr || record->adapter == nullptr || record->channel == nullptr) {
        return HalInvalidHandle;
    }
    uint8_t peer[hal::kAddressRecordSize];
    std::memcpy(peer + hal::kAddressMac, record->peer.mac, 6);
    platform::StoreBe32(peer + hal::kAddressIp, record->peer.address);
    platform::StoreBe16(peer + hal::kAddressPort, record->peer.port);
    return GigEProSend(record->channel, 0, peer, data, size) == 1 ? HalOk : HalFailed;
}

HALError SarventReceive(AdapterCameraInfo* record, uint8_t* buffer, uint32_t size,
                        uint32_t* received) {
    if (record == nullptr || record->adapter == nullptr || record->channel == nullptr) {
        return HalInvalidHandle;
    }
    if (buffer == nullptr) {
        return HalInvalidArgument;
    }
    std::memset(buffer, 0, size);
    // The longer of the driver's receive wait and the transaction time-out, so that a
    // PENDING_ACK and the caller's settings hold on this path too.
    const uint32_t wait = std::max(record->receiveWaitMs, record->timeoutMs.load());
    uint32_t got = size;
    if (GigEProReceive(record->channel, wait, nullptr, buffer, &got) != 1) {
        return GigEProGetLastError() == kAdapterTimeoutError ? HalTimeout : HalFailed;
    }
    if (received != nullptr) {
        *received = got;
    }
    return HalOk;
}
