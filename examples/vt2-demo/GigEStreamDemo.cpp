#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "Demos.h"
#include "sim/PrivateNetwork.h"
#include "sim/gige/GigESimServer.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/stream/FramePattern.h"
#include "src/GigE/GigEStream.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"

namespace {

constexpr uint32_t kCameraAddress = 0x7F000004;  // 127.0.0.4
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr uint32_t kFrames = 10;

struct Frames {
    void* camera = nullptr;
    std::atomic<uint32_t> delivered{0};
    std::atomic<uint32_t> exact{0};
};

void OnFrame(HALBuffer* buffer, void* context, uint32_t status) {
    auto* frames = static_cast<Frames*>(context);
    const uint32_t frame = frames->delivered++;
    const bool whole =
        status == 0 && buffer->receivedSize == kWidth * kHeight &&
        sim::FirstPatternMismatch(buffer->data, frame, 0, kWidth * kHeight) == kWidth * kHeight;
    frames->exact += whole ? 1 : 0;
    std::printf("    frame %u: status %u, %u bytes, %s\n", frame, status, buffer->receivedSize,
                whole ? "every byte as sent" : "NOT as sent");
    HAL_GigEStreamQueueBuffer(frames->camera, buffer);
}

}  // namespace

void RunGigEStreamDemo(bool networkReady) {
    std::printf("\nGVSP streaming from a simulated GigE Vision camera on loopback\n");
    if (!networkReady) {
        std::printf("  skipped: %s\n", sim::NetworkUnavailableReason().c_str());
        return;
    }
    sim::GigESimCamera::Identity identity;
    identity.ip = kCameraAddress;
    identity.legacy = false;
    auto camera = std::make_shared<sim::GigESimCamera>(identity);
    sim::GigESimServer server(camera);
    sim::GvspStreamChannel::Options options;
    options.imageSize = kWidth * kHeight;
    options.width = kWidth;
    options.height = kHeight;
    options.frames = kFrames;
    options.bitRate = 1000000000;
    sim::GvspStreamChannel channel(camera, options);
    if (!server.Start(htonl(kCameraAddress)) || !channel.Open(htonl(kCameraAddress))) {
        std::printf("  the simulated camera could not bind 127.0.0.4\n");
        return;
    }
    GigECameraInfo record(kGigEKindSocket);
    record.socket = std::make_shared<platform::UdpSocket>();
    if (!record.socket->Open(htonl(0x7F000001), 4210, 100)) {
        std::printf("  no control socket\n");
        return;
    }
    record.socketUsers = 1;
    record.localAddress = record.socket->LocalAddress();
    record.cameraAddress = server.Address();
    record.gigEVisionCamera = true;

    IsoSettings settings;
    settings.imageSize = kWidth * kHeight;
    settings.numBuffers = 4;
    HALError result = HAL_GigEStreamInit(&record, &settings);
    std::printf("  set-up: HAL code %u, %u-byte packets, %u per image\n", result,
                record.stream.packetSize, record.stream.packetsPerImage);
    std::vector<std::vector<uint8_t>> storage(4, std::vector<uint8_t>(kWidth * kHeight));
    std::unique_ptr<HALBuffer[]> buffers(new HALBuffer[4]);
    HALBufferArray array{4, buffers.get()};
    for (int i = 0; i < 4; ++i) {
        buffers[i].data = storage[i].data();
        buffers[i].bufferSize = kWidth * kHeight;
    }
    Frames frames;
    frames.camera = &record;
    result = HAL_GigEStreamStart(&record, &array, &OnFrame, &frames);
    std::printf("  start: HAL code %u, host port %u\n", result,
                ntohs(record.stream.streamLocalAddress.sin_port));
    uint32_t enable = 0x80000000;
    HAL_GvcpWriteReg(&record, sim::GvspStreamChannel::kRegIsoEnable, &enable);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (frames.delivered < kFrames && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    HAL_GigEStreamStop(&record);
    HAL_GigEStreamDeinit(&record);
    std::printf(
        "  %u of %u frames arrived byte-exact; the camera's firewall port saw %u "
        "datagram(s)\n",
        frames.exact.load(), kFrames, channel.FirewallDatagrams());
    channel.Close();
    server.Stop();
}
