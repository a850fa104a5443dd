#include <cstdio>

#include <vantrel2/Vantrel2.h>
#include "Demos.h"
#include "core/InternalError.h"

void RunErrorDemo() {
    std::printf("Vantrel2 %d.%d.%d.%d\n", VT2_LIBRARY_VERSION_MAJOR, VT2_LIBRARY_VERSION_MINOR,
                VT2_LIBRARY_VERSION_TYPE, VT2_LIBRARY_VERSION_BUILD);
    // A failure travels up the layers as a chain of causes; the trace prints all of them.
    const Vantrel2::Error low = VT2_ERROR(
        Vantrel2::ErrorTimeout, "Timeout reading register 0x%x. Error: 0x%x.", 0x600u, 11u);
    const Vantrel2::Error high =
        VT2_ERROR_CAUSE(Vantrel2::ErrorFailed, low, "Could not read the video mode.");
    std::printf("An error with its cause, as PrintErrorTrace shows it (on standard error):\n");
    std::fflush(stdout);
    high.PrintErrorTrace();
}
