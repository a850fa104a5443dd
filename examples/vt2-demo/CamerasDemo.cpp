#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "Demos.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/stream/FramePattern.h"
#include "src/1394/Ieee1394Enumeration.h"
#include "src/1394/IsoStream.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/ConfigRom.h"
#include "src/shared/HalDevice.h"
#include "src/shared/RegisterAccess.h"

namespace {

// The IIDC registers every camera carries at its command-register base.
constexpr uint32_t kCurrentVideoMode = 0x604;
constexpr uint32_t kCurrentVideoFormat = 0x608;
constexpr uint32_t kFrameBytes = 640 * 480;

void ShowCamera(CameraInfo* record) {
    uint32_t registerBase = 0;
    uint32_t vendorId = 0;
    uint32_t chipId = 0;
    uint32_t unitSw = 0;
    uint32_t unitSubSw = 0;
    char vendor[512] = {};
    char model[512] = {};
    uint32_t vendorSize = sizeof vendor;
    uint32_t modelSize = sizeof model;
    const HALError info = HAL_1394GetConfigInfo(record, &registerBase, &vendorId, &chipId, &unitSw,
                                                &unitSubSw, vendor, model, &vendorSize, &modelSize);
    std::printf("  node 0x%04x  %s\n", record->nodeId, record->deviceId);
    if (info != HalOk) {
        std::printf("    configuration ROM unreadable (HAL code %u)\n", info);
        return;
    }
    std::printf("    %s %s, vendor id 0x%06x, chip id 0x%08x, driver \"%s\"\n", vendor, model,
                vendorId, chipId, record->driverName);
    uint32_t format = 0;
    uint32_t mode = 0;
    // The ROM gives the command registers' offset within the register space at 0xFFFFF0000000.
    const uint32_t base = 0xF0000000u + registerBase;
    if (HAL_1394ReadRegister(record, base + kCurrentVideoFormat, 0xFFFF, &format) == HalOk &&
        HAL_1394ReadRegister(record, base + kCurrentVideoMode, 0xFFFF, &mode) == HalOk) {
        std::printf("    current video format %u, mode %u\n", format >> 29, mode >> 29);
    }
}

// What the capture layer does with a completed buffer: note it and give it back to the stream.
struct Capture {
    CameraInfo* record = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HALBuffer*> completed;
    uint32_t wanted = 0;

    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        auto* capture = static_cast<Capture*>(context);
        uint32_t first = 0;
        std::memcpy(&first, buffer->data, sizeof first);
        const size_t good =
            sim::FirstPatternMismatch(buffer->data, first >> 24, 0, buffer->receivedSize);
        bool more = false;
        {
            std::lock_guard<std::mutex> lock(capture->mutex);
            if (capture->completed.size() < capture->wanted) {
                std::printf("    frame %3u into buffer %p: %u bytes, status %u, %s\n", first >> 24,
                            static_cast<void*>(buffer->data), buffer->receivedSize, status,
                            good == buffer->receivedSize ? "every byte in place" : "corrupted");
                capture->completed.push_back(buffer);
                more = capture->completed.size() < capture->wanted;
            }
            capture->changed.notify_all();
        }
        // The buffer goes back to the driver; the camera writes the next frame straight into it.
        if (more) {
            IsoRequeueBuffer(capture->record, buffer);
        }
    }
};

// Streams a few frames from the camera-driver camera straight into our own buffers.
void StreamFrames(CameraInfo* record) {
    constexpr uint32_t kBuffers = 3;
    std::printf("  streaming from node 0x%04x into %u buffers of %u bytes\n", record->nodeId,
                kBuffers, kFrameBytes);
    IsoSettings settings;
    settings.isochSpeed = 2;  // S400
    settings.bufferSize = kFrameBytes;
    settings.imageSize = kFrameBytes;
    settings.numBuffers = kBuffers;
    settings.pieceSize = 0;
    settings.piecesPerImage = 1;
    settings.packetSize = 4096;
    if (HAL_1394StreamInit(record, &settings) != HalOk) {
        std::printf("    the stream could not be set up\n");
        return;
    }
    std::vector<std::vector<uint8_t>> memory(kBuffers, std::vector<uint8_t>(kFrameBytes));
    std::vector<HALBuffer> buffers(kBuffers);
    for (uint32_t i = 0; i < kBuffers; ++i) {
        buffers[i].bufferSize = kFrameBytes;
        buffers[i].imageSize = kFrameBytes;
        buffers[i].data = memory[i].data();
    }
    HALBufferArray array;
    array.count = kBuffers;
    array.buffers = buffers.data();
    Capture capture;
    capture.record = record;
    capture.wanted = 6;
    if (HAL_1394StreamStart(record, &array, &Capture::OnComplete, &capture) == HalOk &&
        StartIsoTransmission(record)) {
        std::unique_lock<std::mutex> lock(capture.mutex);
        capture.changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return capture.completed.size() >= capture.wanted; });
    }
    HAL_1394StreamStop(record);
    HAL_1394StreamDeinit(record, settings);
}

}  // namespace

void RunCamerasDemo() {
    std::printf("\nIEEE-1394 cameras of a simulated machine\n");
    // Two host controllers: a camera on the camera driver at node 2 of the first, and a bus
    // driver with two cameras and a node without one on the second.
    sim::World world;
    sim::Ieee1394World world1394{world};
    world1394.AddController();
    world1394.BusOf(0)->SetNode(3, nullptr);
    world1394.AddDriverCamera(0, 2, sim::MakeColorCamera(7));
    // It sends 640 x 480 8-bit frames at 60 frames per second once its ISO_EN is set.
    world1394.BusOf(0)->Transmitter(2)->Source().Configure({kFrameBytes, 16667, true});
    world1394.AddController();
    auto bus = world1394.BusOf(1);
    bus->SetNode(0, sim::MakeMonoCamera(1));
    bus->SetNode(1, sim::MakeColorCamera(2));
    bus->SetNode(2, nullptr);
    world1394.AddBusDriver(1);

    std::vector<CameraInfo*> records(16, nullptr);
    uint32_t count = static_cast<uint32_t>(records.size());
    const HALError result = HAL_1394GetCameras(records.data(), &count);
    std::printf("  HAL_1394GetCameras: %u cameras (HAL code %u)\n", count, result);
    for (uint32_t i = 0; i < count && i < records.size(); ++i) {
        ShowCamera(records[i]);
    }
    if (count > 0) {
        StreamFrames(records[0]);
    }
    for (uint32_t i = 0; i < count && i < records.size(); ++i) {
        HAL_1394FreeCamera(records[i]);
    }
}
