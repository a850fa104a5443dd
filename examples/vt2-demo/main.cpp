// A tour of Vantrel2 on a simulated machine: what a user sees of the library.
#include "Demos.h"
#include "sim/IsolatedState.h"

int main() {
    // The simulated machine keeps its registry and named objects in a temporary state of its
    // own, so the demo never touches the user's settings.
    sim::IsolatedState state;
    RunErrorDemo();
    RunCamerasDemo();
    RunImageDemo();
    RunFilesDemo();
    RunAviDemo();
    return 0;
}
