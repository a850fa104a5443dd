// A tour of Vantrel2 on a simulated machine: what a user sees of the library.
#include "Demos.h"
#include "sim/IsolatedState.h"
#include "sim/PrivateNetwork.h"

int main() {
    // Before any thread: the simulated GigE camera and everything that talks to it live on the
    // loopback of a network namespace of the demo's own.
    const bool networkReady = sim::EnterPrivateNetwork();
    // The simulated machine keeps its registry and named objects in a temporary state of its
    // own, so the demo never touches the user's settings.
    sim::IsolatedState state;
    RunErrorDemo();
    RunCamerasDemo();
    RunVideoModeDemo();
    RunPropertiesDemo();
    RunGigEDemo(networkReady);
    RunGigEStreamDemo(networkReady);
    RunCameraInfoDemo(networkReady);
    RunBusManagerDemo(networkReady);
    RunImageDemo();
    RunDemosaicDemo();
    RunFilesDemo();
    RunAviDemo();
    return 0;
}
