#include <vantrel2/BusManager.h>
#include <vantrel2/Error.h>
#include <vantrel2/GigECamera.h>
#include <vantrel2/Image.h>

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "Demos.h"
#include "platform/ByteOrder.h"
#include "sim/PrivateNetwork.h"
#include "sim/gige/GigESimMachine.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/stream/FramePattern.h"

namespace {

constexpr uint32_t kCameraAddress = 0x7F000004;  // 127.0.0.4
constexpr unsigned int kFrames = 6;
constexpr unsigned int kMaxCameras = 8;

// Returns true on an error, so that calls can be chained with ||: the chain stops at the first
// failure, which has then already been printed.
bool Failed(const Vantrel2::Error& error, const char* what) {
    if (error == Vantrel2::ErrorOk) {
        return false;
    }
    std::printf("  %s: %s\n", what, error.GetDescription());
    return true;
}

// Whether the image holds the frame the simulated camera sent, byte for byte: its frame number
// rides in the first bytes of the pattern.
bool AsSent(const Vantrel2::Image& image) {
    const uint8_t* data = image.GetData();
    const unsigned int size = image.GetReceivedDataSize();
    // Fewer than four bytes could not hold the word read below, and a received size that differs
    // from the full image size means the frame is incomplete.
    if (data == nullptr || size < 4 || size != image.GetDataSize()) {
        return false;
    }
    // The little-endian load puts the fourth byte on top, so the shift yields that byte: 00 00 00
    // 05 loads as 0x05000000 and gives frame 5.
    const uint32_t frame = platform::LoadLe32(data) >> 24;
    // A result equal to the size means that no byte differed; a smaller one is the place of the
    // first mismatch.
    return sim::FirstPatternMismatch(data, frame, 0, size) == size;
}

// Needs a connected camera. Any return leaves the connection open, as the caller disconnects in
// every case.
void Stream(Vantrel2::GigECamera& camera, const std::string& folder) {
    bool supported = false;
    // The mode is set only after the camera reports it as supported. An unsupported mode ends the
    // function without a message, since no call failed.
    if (Failed(camera.QueryGigEImagingMode(Vantrel2::Mode1, &supported), "QueryGigEImagingMode") ||
        !supported || Failed(camera.SetGigEImagingMode(Vantrel2::Mode1), "SetGigEImagingMode")) {
        return;
    }
    Vantrel2::GigEImageSettingsInfo info{};
    if (Failed(camera.GetGigEImageSettingsInfo(&info), "GetGigEImageSettingsInfo")) {
        return;
    }
    Vantrel2::GigEImageSettings settings{};
    settings.width = 640;
    settings.height = 480;
    // Centres the region and rounds the offset down to a multiple of the camera's step, relying on
    // left-to-right integer division. With a maximum width of 1300 and a step of 8, (1300 - 640) /
    // 2 = 330, 330 / 8 = 41 and 41 x 8 = 328.
    settings.left = (info.maxWidth - settings.width) / 2 / info.leftUnit * info.leftUnit;
    settings.top = (info.maxHeight - settings.height) / 2 / info.topUnit * info.topUnit;
    settings.pixelFormat = Vantrel2::Raw8;
    if (Failed(camera.SetGigEImageSettings(&settings), "SetGigEImageSettings")) {
        return;
    }
    Vantrel2::Mode mode = Vantrel2::ModeNone;
    camera.GetGigEImagingMode(&mode);
    Vantrel2::GigEImageSettings applied{};
    // Read back from the camera, so the line below shows the region in force and not the one
    // requested.
    camera.GetGigEImageSettings(&applied);
    std::printf("  imaging mode %d of at most %ux%u: %ux%u Raw8 at (%u, %u)\n",
                static_cast<int>(mode), info.maxWidth, info.maxHeight, applied.width,
                applied.height, applied.left, applied.top);
    unsigned int horizontal = 0;
    unsigned int vertical = 0;
    if (!Failed(camera.SetGigEImageBinningSettings(2, 2), "SetGigEImageBinningSettings") &&
        !Failed(camera.GetGigEImageBinningSettings(&horizontal, &vertical),
                "GetGigEImageBinningSettings")) {
        // The 3 x 3 request is made inside the print, to show how the camera answers it.
        std::printf("  binning %u x %u; 3 x 3: %s\n", horizontal, vertical,
                    camera.SetGigEImageBinningSettings(3, 3).GetDescription());
        // Back to no binning, so that the frames below are captured at the size of the region.
        camera.SetGigEImageBinningSettings(1, 1);
    }

    // Lost stream packets are asked for again, so every frame arrives whole.
    Vantrel2::GigEConfig transport{};
    // The current values are read first and a single field is changed, so the other transport
    // settings keep their values.
    camera.GetGigEConfig(&transport);
    transport.packetResendEnabled = true;
    if (Failed(camera.SetGigEConfig(&transport), "SetGigEConfig")) {
        return;
    }
    Vantrel2::VT2Config config;
    // Read, changed and written back for the same reason. Eight buffers are more than the six
    // frames retrieved below.
    camera.GetConfiguration(&config);
    config.numBuffers = 8;
    config.grabMode = Vantrel2::GrabModeBufferFrames;
    config.grabTimeout = 5000;
    if (Failed(camera.SetConfiguration(&config), "SetConfiguration") ||
        Failed(camera.StartCapture(), "StartCapture")) {
        return;
    }
    Vantrel2::Image image;
    for (unsigned int i = 0; i < kFrames; ++i) {
        // A failure ends the loop but not the function, so the statistics are still printed and
        // the capture is still stopped.
        if (Failed(camera.RetrieveBuffer(&image), "RetrieveBuffer")) {
            break;
        }
        std::printf("  frame %3u: %ux%u, %u bytes, %s\n", i, image.GetCols(), image.GetRows(),
                    image.GetReceivedDataSize(),
                    AsSent(image) ? "every byte as sent" : "NOT as sent");
        // One saved frame is enough; the same Image object is filled again on the next pass.
        if (i == 0) {
            const std::string file = folder + "/gige-frame.pgm";
            std::printf("  saved %s: %s\n", file.c_str(),
                        image.Save(file.c_str()).GetDescription());
        }
    }
    // Gives up the last frame's buffer before the capture that supplied it is stopped.
    image.ReleaseBuffer();
    // The region stays while the camera streams.
    std::printf("  a new region while streaming: %s\n",
                camera.SetGigEImageSettings(&settings).GetDescription());
    Vantrel2::CameraStats stats{};
    if (!Failed(camera.GetStats(&stats), "GetStats")) {
        std::printf("  statistics: %u dropped, %u corrupt, %u packets asked for again\n",
                    stats.droppedImageCount, stats.corruptImageCount, stats.resendPacketsRequested);
    }
    // The result is dropped on purpose: Failed is called only to print an error, and nothing is
    // left to skip.
    Failed(camera.StopCapture(), "StopCapture");
}

}  // namespace

void RunGigEStreamDemo(bool networkReady) {
    std::printf("\nA GigE Vision camera through GigECamera: discovery, imaging mode, capture\n");
    if (!networkReady) {
        std::printf("  skipped: %s\n", sim::NetworkUnavailableReason().c_str());
        return;
    }
    // Declared before the camera object, so it is destroyed after it and the simulated device
    // outlives the connection.
    sim::GigESimMachine machine(sim::DescribePreset(sim::IidcPreset::kNimbett), kCameraAddress);
    if (!machine.Started()) {
        std::printf("  the simulated camera could not bind 127.0.0.4\n");
        return;
    }
    Vantrel2::CameraInfo found[kMaxCameras];
    // The capacity of the array going in, the number of cameras found coming out.
    unsigned int count = kMaxCameras;
    if (Failed(Vantrel2::BusManager::DiscoverGigECameras(found, &count), "DiscoverGigECameras")) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        const Vantrel2::IPAddress& address = found[i].ipAddress;
        std::printf("  discovered %s %s, serial number %u, at %u.%u.%u.%u\n", found[i].vendorName,
                    found[i].modelName, found[i].serialNumber, address.octets[0], address.octets[1],
                    address.octets[2], address.octets[3]);
    }
    Vantrel2::IPAddress address{};
    // The two middle octets stay 0 from the initializer, which gives 127.0.0.4. This must match
    // kCameraAddress, or the lookup finds nothing.
    address.octets[0] = 127;
    address.octets[3] = 4;
    Vantrel2::BusManager busManager;
    Vantrel2::HVNGuid guid;
    // Compared directly rather than through Failed, so that a first miss prints nothing; only the
    // second attempt reports an error.
    if (busManager.GetCameraFromIPAddress(address, &guid) != Vantrel2::ErrorOk) {
        // A registry that listed the cameras before this one came up looks again.
        busManager.RescanBus();
        if (Failed(busManager.GetCameraFromIPAddress(address, &guid), "GetCameraFromIPAddress")) {
            return;
        }
    }
    Vantrel2::GigECamera camera;
    if (Failed(camera.Connect(&guid), "Connect")) {
        return;
    }
    // mkdtemp replaces the X's in place, so this must be a writable array, and it must live as
    // long as the returned pointer, which points into it.
    char folderTemplate[] = "/tmp/vt2-demo-XXXXXX";
    const char* folder = ::mkdtemp(folderTemplate);
    // When no folder could be made, the frame is saved directly under /tmp.
    Stream(camera, folder != nullptr ? folder : "/tmp");
    std::printf("  Disconnect: %s\n", camera.Disconnect().GetDescription());
    // Unlike a Camera, a GigECamera says so when it has nothing to disconnect.
    std::printf("  Disconnect again: %s\n", camera.Disconnect().GetDescription());
}
