// The camera tour: what an application does with a camera, through the public API only. The
// simulated machine it runs on is built first, as the example programs build theirs.
#include <vantrel2/BusManager.h>
#include <vantrel2/Camera.h>
#include <vantrel2/Error.h>
#include <vantrel2/Image.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "Demos.h"
#include "sim/CameraMachine.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/stream/FramePattern.h"

namespace {

constexpr unsigned int kFrames = 6;

const char* InterfaceName(Vantrel2::InterfaceType type) {
    switch (type) {
        case Vantrel2::InterfaceIeee1394:
            return "IEEE-1394";
        case Vantrel2::InterfaceUsb2:
            return "USB 2";
        case Vantrel2::InterfaceUsb3:
            return "USB 3";
        case Vantrel2::InterfaceGigE:
            return "GigE";
        default:
            return "unknown";
    }
}

// Expects a connected camera. Without its information nothing more is asked of it, whereas a
// failed mode query merely drops the second line.
void ShowCamera(Vantrel2::Camera& camera) {
    Vantrel2::CameraInfo info;
    Vantrel2::Error error = camera.GetCameraInfo(&info);
    if (error != Vantrel2::ErrorOk) {
        std::printf("    GetCameraInfo: %s\n", error.GetDescription());
        return;
    }
    std::printf("    %s %s, serial number %u, %s on %s, sensor %s %s\n", info.vendorName,
                info.modelName, info.serialNumber, info.isColorCamera ? "colour" : "mono",
                InterfaceName(info.interfaceType), info.sensorInfo, info.sensorResolution);
    Vantrel2::VideoMode mode = Vantrel2::VideoModeFormat7;
    Vantrel2::FrameRate rate = Vantrel2::FrameRateFormat7;
    error = camera.GetVideoModeAndFrameRate(&mode, &rate);
    if (error == Vantrel2::ErrorOk) {
        // Mode and rate are printed as the numbers of their enumerators.
        std::printf("    video mode %d at frame rate %d\n", static_cast<int>(mode),
                    static_cast<int>(rate));
    }
}

void ShowStats(Vantrel2::Camera& camera) {
    // Value-initialised, so every counter starts at zero.
    Vantrel2::CameraStats stats{};
    const Vantrel2::Error error = camera.GetStats(&stats);
    if (error != Vantrel2::ErrorOk) {
        std::printf("  GetStats: %s\n", error.GetDescription());
        return;
    }
    std::printf(
        "  statistics: %u dropped, %u corrupt, %u dropped by the driver, %u transmit "
        "failures, %u register read and %u write failures, power %s, %u voltages, "
        "bus cycle %u s %u\n",
        stats.droppedImageCount, stats.corruptImageCount, stats.driverDroppedImageCount,
        stats.transmitFailureCount, stats.registerReadFailureCount, stats.registerWriteFailureCount,
        stats.cameraPowerOn ? "on" : "off", stats.voltageCount, stats.cycleTime.cycleSeconds,
        stats.cycleTime.cycleCount);
}

// Streams a few frames in 640 x 480 Mono8, checks each against what the camera sent, and saves
// one.
void StreamFrames(Vantrel2::Camera& camera) {
    // Nothing embedded in the images, so each frame holds only what the camera sent.
    Vantrel2::EmbeddedImageInfo embedded{};
    Vantrel2::Error error = camera.SetEmbeddedImageInfo(&embedded);
    // Each step runs only if the one before succeeded, so error still holds the first failure when
    // it is reported below. The mode is set before the capture starts.
    if (error == Vantrel2::ErrorOk) {
        error =
            camera.SetVideoModeAndFrameRate(Vantrel2::VideoMode640x480Mono8, Vantrel2::FrameRate60);
    }
    if (error == Vantrel2::ErrorOk) {
        error = camera.StartCapture();
    }
    if (error != Vantrel2::ErrorOk) {
        std::printf("  no capture: %s\n", error.GetDescription());
        return;
    }
    std::printf("  streaming 640x480 Mono8 at 60 frames per second\n");
    Vantrel2::Image image;
    // A writable array rather than a string literal, because mkdtemp replaces the six X characters
    // in place. The returned pointer refers to this same array, so the array must live as long as
    // folder is used.
    char folderTemplate[] = "/tmp/vt2-demo-XXXXXX";
    // Null if the directory cannot be made. Streaming then goes on and only the saving is left
    // out.
    const char* folder = ::mkdtemp(folderTemplate);
    for (unsigned int i = 0; i < kFrames; ++i) {
        // One Image serves all frames, so the data pointer of a frame is to be used only before
        // the next call.
        error = camera.RetrieveBuffer(&image);
        if (error != Vantrel2::ErrorOk) {
            std::printf("    RetrieveBuffer: %s\n", error.GetDescription());
            // Leaves only the loop: the buffer is still released, the statistics shown and the
            // capture stopped.
            break;
        }
        // The simulated camera numbers its frames in their first byte and fills the rest with a
        // pattern of that number.
        const unsigned char* data = image.GetData();
        const unsigned int size = image.GetReceivedDataSize();
        uint32_t first = 0;
        std::memcpy(&first, data, sizeof first);
        // The search returns the offset of the first wrong byte, or size if there is none. A full
        // 640x480 Mono8 frame is therefore intact when the result is 307200, and any smaller value
        // marks it as corrupted.
        const bool intact = sim::FirstPatternMismatch(data, first >> 24, 0, size) == size;
        const Vantrel2::TimeStamp stamp = image.GetTimeStamp();
        std::printf("    frame %3u: %u bytes at %lld.%06u s, %s\n", first >> 24, size,
                    stamp.seconds, stamp.microSeconds,
                    intact ? "every byte in place" : "corrupted");
        // Only the first frame is saved, and a failed save is printed without ending the stream,
        // as the next retrieval overwrites error.
        if (i == 0 && folder != nullptr) {
            const std::string path = std::string(folder) + "/frame.pgm";
            error = image.Save(path.c_str());
            std::printf("    saved %s: %s\n", path.c_str(), error.GetDescription());
        }
    }
    // The last frame's buffer is given back before the capture that supplied it stops.
    image.ReleaseBuffer();
    // Read while the capture is still running, so the figures belong to this stream.
    ShowStats(camera);
    error = camera.StopCapture();
    std::printf("  StopCapture: %s\n", error.GetDescription());
}

}  // namespace

void RunCamerasDemo() {
    std::printf("\nIEEE-1394 cameras of a simulated machine, through Camera\n");
    // Declared before the BusManager and the cameras, so the simulated hardware is destroyed last.
    sim::CameraMachine machine;
    machine.AddIeee1394Camera(sim::MakePresetCamera(sim::IidcPreset::kPimlet2));
    machine.AddIeee1394Camera(sim::MakePresetCamera(sim::IidcPreset::kLumpetTk));

    Vantrel2::BusManager busManager;
    // Starts at zero, in which case the loop below does not run.
    unsigned int count = 0;
    busManager.GetNumOfCameras(&count);
    std::printf("  BusManager lists %u cameras\n", count);
    for (unsigned int i = 0; i < count; ++i) {
        Vantrel2::HVNGuid guid;
        // A new Camera for each index, so no connection or setting carries over from the one
        // before, even when the round is cut short.
        Vantrel2::Camera camera;
        Vantrel2::Error error = busManager.GetCameraFromIndex(i, &guid);
        if (error == Vantrel2::ErrorOk) {
            // Tried only with a GUID in hand. The message below therefore shows the lookup's error
            // if that was the step that failed.
            error = camera.Connect(&guid);
        }
        std::printf("  camera %u: Connect: %s\n", i, error.GetDescription());
        if (error != Vantrel2::ErrorOk) {
            continue;
        }
        ShowCamera(camera);
        // Streaming is shown on the first camera only; the others are described and disconnected.
        if (i == 0) {
            StreamFrames(camera);
        }
        // By now a capture that was started has also been stopped, since StreamFrames does both.
        error = camera.Disconnect();
        std::printf("  camera %u: Disconnect: %s\n", i, error.GetDescription());
    }
}
