// Packet-size discovery: the camera fires test packets of falling sizes at a socket of our own
// until one arrives.

#include <arpa/inet.h>

#include <chrono>
#include <vector>

#include "src/GigE/GigEStream.h"
#include "src/GigE/GigEStreamRegisters.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/shared/HalTrace.h"

namespace hal {

namespace {

constexpr uint32_t kTestTimeoutMs = 200;
constexpr uint32_t kCandidates[] = {9000, 7000, 1440, 576};

HALError WriteRegister(GigECameraInfo* camera, uint32_t address, uint32_t value) {
    return HAL_GvcpWriteReg(camera, address, &value);
}

// One test packet of at most `size` bytes from the camera within the time-out: 0, 11 on
// time-out, 3 on a failed receive. A larger datagram (a late test of a bigger size) or one
// from another source does not count.
HALError ReceiveTestPacket(GigECameraInfo* camera, platform::UdpSocket& socket,
                           std::vector<uint8_t>& buffer, uint32_t size) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kTestTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return HalTimeout;
        }
        size_t received = 0;
        sockaddr_in sender{};
        const auto result = socket.Receive(buffer.data(), size + 1,
                                           static_cast<uint32_t>(left.count()), &received, &sender);
        if (result == platform::UdpSocket::ReceiveResult::kTimedOut) {
            return HalTimeout;
        }
        if (result != platform::UdpSocket::ReceiveResult::kReceived) {
            return HalProtocolError;
        }
        if (sender.sin_addr.s_addr == camera->cameraAddress.sin_addr.s_addr && received <= size) {
            return HalOk;
        }
    }
}

}  // namespace

HALError DiscoverPacketSize(GigECameraInfo* camera, uint32_t* packetSize) {
    if (camera == nullptr || packetSize == nullptr) {
        return HalInvalidArgument;
    }
    if (!camera->gigEVisionCamera || camera->updaterMode) {
        return HalInvalidHandle;
    }
    if (camera->stream.running) {
        // The test would redirect the running stream to the test socket.
        return HalStreamRunning;
    }
    *packetSize = 0;
    uint32_t savedSize = 0;
    uint32_t savedPort = 0;
    uint32_t savedDestination = 0;
    HALError result = HAL_GvcpReadReg(camera, kRegStreamPacketSize, &savedSize);
    if (result == HalOk) {
        result = HAL_GvcpReadReg(camera, kRegStreamPort, &savedPort);
    }
    if (result == HalOk) {
        result = HAL_GvcpReadReg(camera, kRegStreamDestination, &savedDestination);
    }
    if (result != HalOk) {
        return result;
    }

    platform::UdpSocket socket;
    if (!socket.Open(camera->localAddress.sin_addr.s_addr, kStreamFirstPort, kStreamPortCount)) {
        HAL_TRACE(static_cast<uint32_t>(socket.LastError()));
        return HalFailed;
    }
    result =
        WriteRegister(camera, kRegStreamDestination, ntohl(camera->localAddress.sin_addr.s_addr));
    if (result == HalOk) {
        result = WriteRegister(camera, kRegStreamPort, ntohs(socket.LocalAddress().sin_port));
    }
    if (result == HalOk) {
        gige_send_test_socket(camera, socket);
        std::vector<uint8_t> buffer(kCandidates[0] + 1);
        for (uint32_t candidate : kCandidates) {
            const uint32_t fire = ((savedSize & 0xFFFF0000) + candidate) | kPacketSizeFireTest;
            if (WriteRegister(camera, kRegStreamPacketSize, fire) != HalOk) {
                break;
            }
            if (ReceiveTestPacket(camera, socket, buffer, candidate) == HalOk) {
                *packetSize = candidate;
                break;
            }
        }
    }
    socket.Close();
    // Everything the test changed goes back, so a stream set up before it still reaches its
    // socket.
    const HALError restoreSize = WriteRegister(camera, kRegStreamPacketSize, savedSize);
    const HALError restorePort = WriteRegister(camera, kRegStreamPort, savedPort);
    const HALError restoreDestination =
        WriteRegister(camera, kRegStreamDestination, savedDestination);
    if (result != HalOk) {
        return result;
    }
    if (restoreSize != HalOk) {
        return restoreSize;
    }
    if (restorePort != HalOk) {
        return restorePort;
    }
    if (restoreDestination != HalOk) {
        return restoreDestination;
    }
    return *packetSize != 0 ? HalOk : HalFailed;
}

}  // namespace hal

HALError HAL_GigEDiscoverPacketSize(void* camera, uint32_t* packetSize) {
    if (camera == nullptr || packetSize == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(camera)) {
        return HalInvalidHandle;
    }
    return hal::DiscoverPacketSize(static_cast<GigECameraInfo*>(camera), packetSize);
}
