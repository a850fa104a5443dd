// Finds a GigE Vision camera on the network, chooses its imaging mode and a region of it, captures
// a few frames and saves one of them.
//
// The first lines put a simulated GigE Vision camera on the loopback of a network namespace of
// the program's own, so the program never reaches the machine's real network; from there on the
// program is what an application writes: public headers only.
#include <vantrel2/BusManager.h>
#include <vantrel2/Error.h>
#include <vantrel2/GigECamera.h>
#include <vantrel2/Image.h>

#include <cstdio>
#include <string>

#include "CaptureSteps.h"
#include "sim/IsolatedState.h"
#include "sim/PrivateNetwork.h"
#include "sim/gige/GigESimMachine.h"
#include "sim/iidc/IidcPresets.h"

namespace {

constexpr unsigned int kFrames = 10;
constexpr unsigned int kMaxCameras = 8;

// Imaging mode 1 and the centre of its image, 8 bits per pixel.
bool SetImage(Vantrel2::GigECamera& camera) {
    bool supported = false;
    if (examples::Failed(camera.QueryGigEImagingMode(Vantrel2::Mode1, &supported),
                         "QueryGigEImagingMode") ||
        !supported ||
        examples::Failed(camera.SetGigEImagingMode(Vantrel2::Mode1), "SetGigEImagingMode")) {
        return false;
    }
    Vantrel2::GigEImageSettingsInfo info{};
    if (examples::Failed(camera.GetGigEImageSettingsInfo(&info), "GetGigEImageSettingsInfo")) {
        return false;
    }
    Vantrel2::GigEImageSettings settings{};
    // Half of each side, kept on the camera's steps.
    settings.width = info.maxWidth / 2 / info.widthUnit * info.widthUnit;
    settings.height = info.maxHeight / 2 / info.heightUnit * info.heightUnit;
    settings.left = (info.maxWidth - settings.width) / 2 / info.leftUnit * info.leftUnit;
    settings.top = (info.maxHeight - settings.height) / 2 / info.topUnit * info.topUnit;
    settings.pixelFormat =
        (info.pixelFormats & Vantrel2::Mono8) != 0 ? Vantrel2::Mono8 : Vantrel2::Raw8;
    if (examples::Failed(camera.SetGigEImageSettings(&settings), "SetGigEImageSettings")) {
        return false;
    }
    std::printf("imaging mode 1 of at most %ux%u: region %ux%u at (%u, %u)\n", info.maxWidth,
                info.maxHeight, settings.width, settings.height, settings.left, settings.top);
    return true;
}

int Capture(const std::string& folder) {
    Vantrel2::CameraInfo found[kMaxCameras];
    unsigned int count = kMaxCameras;
    if (examples::Failed(Vantrel2::BusManager::DiscoverGigECameras(found, &count),
                         "DiscoverGigECameras")) {
        return 1;
    }
    std::printf("GigE Vision cameras found: %u\n", count);
    if (count == 0) {
        return 1;
    }
    const Vantrel2::IPAddress& address = found[0].ipAddress;
    std::printf("first: %s %s, serial number %u, at %u.%u.%u.%u\n", found[0].vendorName,
                found[0].modelName, found[0].serialNumber, address.octets[0], address.octets[1],
                address.octets[2], address.octets[3]);

    Vantrel2::BusManager busManager;
    Vantrel2::HVNGuid guid;
    if (examples::Failed(busManager.GetCameraFromIPAddress(address, &guid),
                         "GetCameraFromIPAddress")) {
        return 1;
    }
    Vantrel2::GigECamera camera;
    if (examples::Failed(camera.Connect(&guid), "Connect")) {
        return 1;
    }
    // Lost stream packets are asked for again.
    Vantrel2::GigEConfig config{};
    if (examples::Failed(camera.GetGigEConfig(&config), "GetGigEConfig")) {
        camera.Disconnect();
        return 1;
    }
    config.packetResendEnabled = true;
    if (examples::Failed(camera.SetGigEConfig(&config), "SetGigEConfig") || !SetImage(camera)) {
        camera.Disconnect();
        return 1;
    }
    return examples::CaptureAndSave(camera, kFrames, folder + "/gige-frame.pgm", false);
}

}  // namespace

int main(int argc, char** argv) {
    // The simulated machine: a network namespace and a state directory of the program's own, and
    // one GigE Vision camera on its loopback.
    if (!sim::EnterPrivateNetwork()) {
        std::printf("no private network namespace: %s\n", sim::NetworkUnavailableReason().c_str());
        return 1;
    }
    sim::IsolatedState state;
    sim::GigESimMachine machine(sim::DescribePreset(sim::IidcPreset::kNimbett));
    if (!machine.Started()) {
        std::printf("the simulated camera could not bind its loopback address\n");
        return 1;
    }

    // The frame goes into the folder named on the command line, or into the temporary state
    // directory, which goes with the program.
    return Capture(argc > 1 ? argv[1] : state.Directory());
}
