// Captures a few frames from an IEEE-1394 camera in a fixed video mode and saves one of them.
//
// The first lines build a simulated machine with one camera, since Linux has no IEEE-1394
// camera driver; from there on the program is what an application writes: public headers only.
#include <vantrel2/BusManager.h>
#include <vantrel2/Camera.h>
#include <vantrel2/Error.h>
#include <vantrel2/Image.h>

#include <cstdio>
#include <string>

#include "sim/CameraMachine.h"
#include "sim/IsolatedState.h"
#include "sim/PrivateNetwork.h"
#include "sim/iidc/IidcPresets.h"

namespace {

constexpr unsigned int kFrames = 10;

bool Failed(const Vantrel2::Error& error, const char* what) {
    if (error == Vantrel2::ErrorOk) {
        return false;
    }
    std::printf("%s failed: %s\n", what, error.GetDescription());
    error.PrintErrorTrace();
    return true;
}

int Capture(const std::string& folder) {
    Vantrel2::BusManager busManager;
    unsigned int cameras = 0;
    if (Failed(busManager.GetNumOfCameras(&cameras), "GetNumOfCameras")) {
        return 1;
    }
    std::printf("cameras found: %u\n", cameras);
    Vantrel2::HVNGuid guid;
    if (Failed(busManager.GetCameraFromIndex(0, &guid), "GetCameraFromIndex")) {
        return 1;
    }

    Vantrel2::Camera camera;
    if (Failed(camera.Connect(&guid), "Connect")) {
        return 1;
    }
    Vantrel2::CameraInfo info;
    if (!Failed(camera.GetCameraInfo(&info), "GetCameraInfo")) {
        std::printf("connected to %s %s, serial number %u\n", info.vendorName, info.modelName,
                    info.serialNumber);
    }
    if (Failed(
            camera.SetVideoModeAndFrameRate(Vantrel2::VideoMode640x480Mono8, Vantrel2::FrameRate30),
            "SetVideoModeAndFrameRate") ||
        Failed(camera.StartCapture(), "StartCapture")) {
        camera.Disconnect();
        return 1;
    }

    Vantrel2::Image image;
    int result = 0;
    for (unsigned int i = 0; i < kFrames; ++i) {
        if (Failed(camera.RetrieveBuffer(&image), "RetrieveBuffer")) {
            result = 1;
            break;
        }
        const Vantrel2::TimeStamp stamp = image.GetTimeStamp();
        // The host's time of arrival, and the bus cycle time the camera embedded (seconds,
        // cycles of 125 us, offset).
        std::printf("frame %u: %ux%u, host time %lld.%06u s, cycle %u.%04u.%04u\n", i,
                    image.GetCols(), image.GetRows(), stamp.seconds, stamp.microSeconds,
                    stamp.cycleSeconds, stamp.cycleCount, stamp.cycleOffset);
        if (i == 0) {
            const std::string file = folder + "/ieee1394-frame.pgm";
            if (!Failed(image.Save(file.c_str()), "Save")) {
                std::printf("saved the first frame as %s\n", file.c_str());
            }
        }
    }
    image.ReleaseBuffer();
    if (Failed(camera.StopCapture(), "StopCapture") || Failed(camera.Disconnect(), "Disconnect")) {
        result = 1;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    // The simulated machine: a network namespace and a state directory of the program's own, and
    // one IEEE-1394 camera on the camera driver.
    sim::EnterPrivateNetwork();
    sim::IsolatedState state;
    sim::CameraMachine machine;
    machine.AddIeee1394Camera(sim::MakePresetCamera(sim::IidcPreset::kPimlet2));

    // The frame goes into the folder named on the command line, or into the temporary state
    // directory, which goes with the program.
    return Capture(argc > 1 ? argv[1] : state.Directory());
}
