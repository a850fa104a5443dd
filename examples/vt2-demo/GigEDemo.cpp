#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "Demos.h"
#include "platform/UdpSocket.h"
#include "sim/PrivateNetwork.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimServer.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"

namespace {

constexpr uint32_t kHostAddress = 0x7F000001;    // 127.0.0.1
constexpr uint32_t kCameraAddress = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kManufacturerName = 0x0048;
constexpr uint32_t kModelName = 0x0068;
constexpr uint32_t kHeartbeatTimeout = 0x0938;

std::string ReadText(void* record, uint32_t address) {
    uint8_t text[32] = {};
    if (HAL_GvcpReadMem(record, address, text, sizeof text / 4) != HalOk) {
        return "<unreadable>";
    }
    text[sizeof text - 1] = 0;
    return reinterpret_cast<const char*>(text);
}

}  // namespace

void RunGigEDemo(bool networkReady) {
    std::printf("\nA GigE Vision camera on the loopback of a private network namespace\n");
    if (!networkReady) {
        std::printf("  skipped: %s\n", sim::NetworkUnavailableReason().c_str());
        return;
    }
    auto camera = std::make_shared<vt2sim::GigESimCamera>();
    vt2sim::GigESimServer server(camera);
    if (!server.Start(htonl(kCameraAddress))) {
        std::printf("  the simulated camera could not bind 127.0.0.2:3956\n");
        return;
    }

    // The record a discovery would make: a control socket on the host side, the camera's
    // address, and the registry's time-out and retries.
    GigECameraInfo record(kGigEKindSocket);
    record.socket = std::make_shared<platform::UdpSocket>();
    if (!record.socket->Open(htonl(kHostAddress), 4210, 100)) {
        std::printf("  no local control port could be bound\n");
        server.Stop();
        return;
    }
    record.socketUsers = 1;
    record.localAddress = record.socket->LocalAddress();
    record.cameraAddress = server.Address();
    record.gigEVisionCamera = true;
    record.timeoutMs = 200;
    record.retries = 3;

    std::printf("  manufacturer \"%s\", model \"%s\" (GVCP READMEM)\n",
                ReadText(&record, kManufacturerName).c_str(),
                ReadText(&record, kModelName).c_str());
    uint32_t heartbeat = 0;
    if (HAL_GvcpReadReg(&record, kHeartbeatTimeout, &heartbeat) == HalOk) {
        std::printf("  heartbeat time-out %u ms (GVCP READREG)\n", heartbeat);
    }
    uint32_t newTimeout = 5000;
    const HALError written = HAL_GvcpWriteReg(&record, kHeartbeatTimeout, &newTimeout);
    HAL_GvcpReadReg(&record, kHeartbeatTimeout, &heartbeat);
    std::printf("  after WRITEREG 5000: %u ms (HAL code %u)\n", heartbeat, written);
    std::printf("  the camera saw %zu requests\n", camera->Log().Requests().size());
    server.Stop();
}
