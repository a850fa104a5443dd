/*
 * Prints the library version and a description of the host, then builds a two-level error and
 * shows its trace. The version line is simply left out if it cannot be read, while a missing host
 * description is reported with its reason.
 */
#include <cstdio>

#include <vantrel2/Vantrel2.h>
#include "Demos.h"
#include "core/InternalError.h"

void RunErrorDemo() {
    Vantrel2::VT2Version version = {};
    if (Vantrel2::Utilities::GetLibraryVersion(&version) == Vantrel2::ErrorOk) {
        std::printf("Vantrel2 %u.%u.%u.%u\n", version.major, version.minor, version.type,
                    version.build);
    }
    Vantrel2::SystemInfo host = {};
    const Vantrel2::Error described = Vantrel2::Utilities::GetSystemInfo(&host);
    if (described == Vantrel2::ErrorOk) {
        std::printf("Host: %s; %s, %u processors, %u MB\n", host.osDescription, host.cpuDescription,
                    host.numberOfProcessors, host.memorySizeMB);
    } else {
        std::printf("Host: not described (%s)\n", described.GetDescription());
    }
    // A failure travels up the layers as a chain of causes; the trace prints all of them.
    const Vantrel2::Error low = VT2_ERROR(
        Vantrel2::ErrorTimeout, "Timeout reading register 0x%x. Error: 0x%x.", 0x600u, 11u);
    // Takes low as its cause, so the trace can lead from the failed operation down to the timeout.
    const Vantrel2::Error high =
        VT2_ERROR_CAUSE(Vantrel2::ErrorFailed, low, "Could not read the video mode.");
    std::printf("An error with its cause, as PrintErrorTrace shows it (on standard error):\n");
    // Standard output is buffered and standard error is not, so without the flush the trace could
    // appear ahead of its heading.
    std::fflush(stdout);
    high.PrintErrorTrace();
}
