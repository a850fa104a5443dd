#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Demos.h"
#include "platform/NetworkInterfaceList.h"
#include "sim/PrivateNetwork.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimMessageChannel.h"
#include "sim/gige/GigESimServer.h"
#include "src/GigE/GigECameraQueries.h"
#include "src/GigE/GigEConfigInfo.h"
#include "src/GigE/GigEEnumeration.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"

namespace {

// Held in host byte order, so each Start call below converts it with htonl. The standard camera
// takes the next address, 127.0.0.3.
constexpr uint32_t kCameraAddress = 0x7F000002;  // 127.0.0.2
constexpr uint32_t kHeartbeatTimeout = 0x0938;

// Registers the camera's message channel, has the simulated camera send one event that asks for
// an acknowledge, and takes it.
void ReceiveOneEvent(void* record, vt2sim::GigESimMessageChannel& channel) {
    void* events = nullptr;
    const HALError registered = HAL_GigERegisterEvent(record, &events);
    if (registered != HalOk) {
        // Returns without deregistering, as no registration was made.
        std::printf("  message channel not opened (HAL code %u)\n", registered);
        return;
    }
    vt2sim::GigESimMessageChannel::Entry entry;
    entry.eventId = 0x9001;
    // The high word is 2 and the low word 3, so the printed time stamp should be 2 x 4294967296 +
    // 3 = 8589934595. A mix-up of the two halves would show at once.
    entry.timestamp = (uint64_t{2} << 32) + 3;
    channel.EmitEvent({entry}, 0x01);
    uint32_t room = 0;
    // The largest event size is asked for first, so that the buffer is allocated to fit whatever
    // event arrives.
    HAL_GigEEventGetMaxSize(events, &room);
    std::vector<uint8_t> payload(room);
    // Goes into the wait as the room in the buffer and is used afterwards as the length of the
    // event.
    uint32_t size = room;
    const HALError waited = HAL_GigEEventWait(events, payload.data(), &size, 2000, 0);
    uint64_t id = 0;
    uint64_t timestamp = 0;
    // The payload is parsed only after a successful wait; the && chain stops at the first call
    // that fails.
    if (waited == HalOk && HAL_GigEEventGetId(payload.data(), size, &id) == HalOk &&
        HAL_GigEEventGetTimestamp(payload.data(), size, &timestamp) == HalOk) {
        std::printf("  event 0x%04llX at time stamp %llu (%u bytes)\n",
                    static_cast<unsigned long long>(id), static_cast<unsigned long long>(timestamp),
                    size);
    } else {
        std::printf("  no event arrived (HAL code %u)\n", waited);
    }
    // Reached whether or not an event arrived, so a successful registration is undone on both
    // paths.
    HAL_GigEDeregisterEvent(record, events);
}

}  // namespace

void RunGigEDemo(bool networkReady) {
    std::printf("\nGigE Vision cameras on the loopback of a private network namespace\n");
    if (!networkReady) {
        std::printf("  skipped: %s\n", sim::NetworkUnavailableReason().c_str());
        return;
    }
    // A maker camera (both protocols) and a standard one (GVCP only).
    vt2sim::GigESimCamera::Identity maker;
    maker.ip = kCameraAddress;
    vt2sim::GigESimCamera::Identity standard;
    standard.ip = kCameraAddress + 1;
    standard.legacy = false;
    standard.manufacturer = "Standard Cameras";
    standard.model = "Any GigE Vision camera";
    standard.serialNumber = "4711";
    standard.macLow = 0xDE654321;
    // Shared with the server, and the standard camera with the message channel as well. Keeping a
    // pointer here lets the request logs be read at the end.
    auto makerCamera = std::make_shared<vt2sim::GigESimCamera>(maker);
    auto standardCamera = std::make_shared<vt2sim::GigESimCamera>(standard);
    vt2sim::GigESimServer makerServer(makerCamera);
    vt2sim::GigESimServer standardServer(standardCamera);
    // The standard camera's server is not started when the maker camera's fails.
    if (!makerServer.Start(htonl(maker.ip)) || !standardServer.Start(htonl(standard.ip))) {
        std::printf("  the simulated cameras could not bind 127.0.0.2-3:3956\n");
        return;
    }
    // The standard camera reports events on its message channel.
    vt2sim::GigESimMessageChannel channel(standardCamera, {});
    // A failure here is only reported: the enumeration and the register access below do not go
    // through this channel.
    if (!channel.Start(htonl(standard.ip))) {
        std::printf("  the message channel could not bind 127.0.0.3\n");
    }
    // The transport looks only where the setting lets it: here, loopback alone.
    setenv(platform::kNetworkInterfaceSetting, "lo", 1);

    void* records[8] = {};
    // The number of slots going in, the number of cameras found coming out.
    uint32_t count = 8;
    HAL_GigEGetCameras(records, &count);
    std::printf("  enumeration found %u cameras\n", count);
    for (uint32_t i = 0; i < count; ++i) {
        // The handles are void pointers to GigERecord, so they are cast back to that type first
        // and only then down to GigECameraInfo. A direct cast from void* would skip any pointer
        // adjustment between the two.
        auto* record = static_cast<GigECameraInfo*>(static_cast<GigERecord*>(records[i]));
        uint32_t address = 0;
        HAL_GigEGetCameraIPAddress(records[i], &address);
        uint32_t base = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0;
        char vendor[64] = {};
        char model[64] = {};
        // Sizes of the text buffers, passed by address along with them. The buffers start zeroed,
        // so they print as empty strings if nothing is written.
        uint32_t vendorSize = sizeof vendor, modelSize = sizeof model;
        HAL_GigEGetConfigInfo(records[i], &base, &vendorId, &chipId, &sw, &subSw, vendor, model,
                              &vendorSize, &modelSize);
        // The address is in host order, so its top byte is the first part: 0x7F000002 prints as
        // 127.0.0.2.
        std::printf("  %u.%u.%u.%u  %s camera, kind %u, serial %u: \"%s\" \"%s\"\n", address >> 24,
                    (address >> 16) & 0xFF, (address >> 8) & 0xFF, address & 0xFF,
                    record->kind == kGigEKindSocket ? "standard" : "maker", record->kind,
                    record->serialNumber, vendor, model);
    }
    if (count > 0) {
        uint32_t heartbeat = 0;
        if (HAL_GvcpReadReg(records[0], kHeartbeatTimeout, &heartbeat) == HalOk) {
            std::printf("  heartbeat time-out %u ms (GVCP READREG)\n", heartbeat);
        }
        uint32_t newTimeout = 5000;
        const HALError written = HAL_GvcpWriteReg(records[0], kHeartbeatTimeout, &newTimeout);
        // Read back so that the line shows what the camera now holds, not what was sent.
        HAL_GvcpReadReg(records[0], kHeartbeatTimeout, &heartbeat);
        std::printf("  after WRITEREG 5000: %u ms (HAL code %u)\n", heartbeat, written);
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t address = 0;
        HAL_GigEGetCameraIPAddress(records[i], &address);
        // Only the standard camera has a message channel. It is picked by address, so the order of
        // enumeration does not matter.
        if (address == standard.ip) {
            ReceiveOneEvent(records[i], channel);
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        HAL_GigEFreeCamera(records[i]);
    }
    channel.Stop();
    std::printf("  the cameras saw %zu and %zu requests\n", makerCamera->Log().Requests().size(),
                standardCamera->Log().Requests().size());
    makerServer.Stop();
    standardServer.Stop();
}
