// Captures a few frames from a USB3 Vision camera in a Format 7 region with the packet size the
// camera recommends, and saves one of them.
//
// The first lines build a simulated machine with one camera, since Linux has no USB 3 host
// driver of the maker's; from there on the program is what an application writes: public
// headers only.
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
    if (!examples::SetCentreRegion(camera, true)) {
        camera.Disconnect();
        return 1;
    }
    // The host's time of arrival only: USB has no bus cycle time to stamp images with.
    return examples::CaptureAndSave(camera, kFrames, folder + "/u3v-frame.pgm", false);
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
