// The steps the capture examples share, written as an application would: public headers only.
#ifndef VANTREL2_EXAMPLES_CAPTURESTEPS_H
#define VANTREL2_EXAMPLES_CAPTURESTEPS_H

#include <vantrel2/BusManager.h>
#include <vantrel2/Camera.h>
#include <vantrel2/CameraBase.h>
#include <vantrel2/Error.h>
#include <vantrel2/Image.h>

#include <cstdio>
#include <string>

namespace examples {

// Prints a failed call with its trace of causes; true when `error` is a failure.
inline bool Failed(const Vantrel2::Error& error, const char* what) {
    if (error == Vantrel2::ErrorOk) {
        return false;
    }
    std::printf("%s failed: %s\n", what, error.GetDescription());
    error.PrintErrorTrace();
    return true;
}

// Connects `camera` to the first camera the bus manager lists and prints what it is.
inline bool ConnectFirstCamera(Vantrel2::Camera& camera) {
    Vantrel2::BusManager busManager;
    unsigned int cameras = 0;
    if (Failed(busManager.GetNumOfCameras(&cameras), "GetNumOfCameras")) {
        return false;
    }
    std::printf("cameras found: %u\n", cameras);
    Vantrel2::HVNGuid guid;
    if (Failed(busManager.GetCameraFromIndex(0, &guid), "GetCameraFromIndex") ||
        Failed(camera.Connect(&guid), "Connect")) {
        return false;
    }
    Vantrel2::CameraInfo info;
    if (!Failed(camera.GetCameraInfo(&info), "GetCameraInfo")) {
        std::printf("connected to %s %s, serial number %u\n", info.vendorName, info.modelName,
                    info.serialNumber);
    }
    return true;
}

// A Format 7 region: the centre quarter of the sensor, 8 bits per pixel, with the packet size
// the camera recommends (`byPacketSize`) or the largest it allows.
inline bool SetCentreRegion(Vantrel2::Camera& camera, bool byPacketSize) {
    Vantrel2::Format7Info info;
    bool supported = false;
    if (Failed(camera.GetFormat7Info(&info, &supported), "GetFormat7Info") || !supported) {
        return false;
    }
    Vantrel2::Format7ImageSettings settings;
    settings.mode = Vantrel2::Mode0;
    settings.width = info.maxWidth / 2;
    settings.height = info.maxHeight / 2;
    settings.left = settings.width / 2;
    settings.top = settings.height / 2;
    settings.pixelFormat =
        (info.pixelFormats & Vantrel2::Mono8) != 0 ? Vantrel2::Mono8 : Vantrel2::Raw8;
    bool valid = false;
    Vantrel2::Format7PacketInfo packets{};
    if (Failed(camera.ValidateFormat7Settings(&settings, &valid, &packets),
               "ValidateFormat7Settings") ||
        !valid) {
        return false;
    }
    std::printf("Format 7 region %ux%u at (%u, %u), %u bytes per packet at most\n", settings.width,
                settings.height, settings.left, settings.top, packets.maxBytesPerPacket);
    const Vantrel2::Error set =
        byPacketSize ? camera.SetFormat7Configuration(&settings, packets.recommendedBytesPerPacket)
                     : camera.SetFormat7Configuration(&settings, 100.0f);
    return !Failed(set, "SetFormat7Configuration");
}

// Starts capture, retrieves `frames` frames printing their time stamps (with the bus cycle time
// the camera embedded when `cycleTime`), saves the first as `file`, then stops and disconnects.
// The program's exit code.
inline int CaptureAndSave(Vantrel2::CameraBase& camera, unsigned int frames,
                          const std::string& file, bool cycleTime) {
    if (Failed(camera.StartCapture(), "StartCapture")) {
        camera.Disconnect();
        return 1;
    }
    Vantrel2::Image image;
    int result = 0;
    for (unsigned int i = 0; i < frames; ++i) {
        if (Failed(camera.RetrieveBuffer(&image), "RetrieveBuffer")) {
            result = 1;
            break;
        }
        const Vantrel2::TimeStamp stamp = image.GetTimeStamp();
        std::printf("frame %u: %ux%u, host time %lld.%06u s", i, image.GetCols(), image.GetRows(),
                    stamp.seconds, stamp.microSeconds);
        if (cycleTime) {
            // Seconds, cycles of 125 us and offset of the bus's cycle clock.
            std::printf(", cycle %u.%04u.%04u", stamp.cycleSeconds, stamp.cycleCount,
                        stamp.cycleOffset);
        }
        std::printf("\n");
        if (i == 0 && !Failed(image.Save(file.c_str()), "Save")) {
            std::printf("saved the first frame as %s\n", file.c_str());
        }
    }
    image.ReleaseBuffer();
    if (Failed(camera.StopCapture(), "StopCapture") || Failed(camera.Disconnect(), "Disconnect")) {
        result = 1;
    }
    return result;
}

}  // namespace examples

#endif  // VANTREL2_EXAMPLES_CAPTURESTEPS_H
