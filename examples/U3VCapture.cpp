// Captures a few frames from a USB3 Vision camera in a Format 7 region with the packet size the
// camera recommends, and saves one of them.
//
// The first lines build a simulated machine with one camera, since Linux has no USB 3 host
// driver of the maker's; from there on the program is what an application writes: public
// headers only.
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

// A Format 7 region: the centre quarter of the sensor, 8 bits per pixel.
bool SetRegion(Vantrel2::Camera& camera, bool byPacketSize) {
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
    return byPacketSize ? !Failed(camera.SetFormat7Configuration(&settings,
                                                                 packets.recommendedBytesPerPacket),
                                  "SetFormat7Configuration")
                        : !Failed(camera.SetFormat7Configuration(&settings, 100.0f),
                                  "SetFormat7Configuration");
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
    if (!SetRegion(camera, true) || Failed(camera.StartCapture(), "StartCapture")) {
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
        // The host's time of arrival: USB has no bus cycle time to stamp images with.
        std::printf("frame %u: %ux%u, host time %lld.%06u s\n", i, image.GetCols(), image.GetRows(),
                    stamp.seconds, stamp.microSeconds);
        if (i == 0) {
            const std::string file = folder + "/u3v-frame.pgm";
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
    // one USB3 Vision camera behind a USB 3 host controller.
    sim::EnterPrivateNetwork();
    sim::IsolatedState state;
    sim::CameraMachine machine;
    machine.AddU3VCamera(sim::MakePresetCamera(sim::IidcPreset::kSorvane3));

    // The frame goes into the folder named on the command line, or into the temporary state
    // directory, which goes with the program.
    return Capture(argc > 1 ? argv[1] : state.Directory());
}
