// Captures a few frames from an IEEE-1394 camera in a fixed video mode and saves one of them.
//
// The first lines build a simulated machine with one camera, since Linux has no IEEE-1394
// camera driver; from there on the program is what an application writes: public headers only.
#include <vantrel2/Camera.h>

#include <string>

#include "CaptureSteps.h"
#include "sim/CameraMachine.h"
#include "sim/IsolatedState.h"
#include "sim/PrivateNetwork.h"
#include "sim/iidc/IidcPresets.h"

namespace {

constexpr unsigned int kFrames = 10;

int Capture(const std::string& folder) {
    Vantrel2::Camera camera;
    if (!examples::ConnectFirstCamera(camera)) {
        return 1;
    }
    if (examples::Failed(
            camera.SetVideoModeAndFrameRate(Vantrel2::VideoMode640x480Mono8, Vantrel2::FrameRate30),
            "SetVideoModeAndFrameRate")) {
        camera.Disconnect();
        return 1;
    }
    // Each frame carries the host's time of arrival and the bus cycle time the camera embedded.
    return examples::CaptureAndSave(camera, kFrames, folder + "/ieee1394-frame.pgm", true);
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
