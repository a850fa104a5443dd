#ifndef VANTREL2_UTILITIES_H
#define VANTREL2_UTILITIES_H

#include <string>

#include "Error.h"
#include "Vantrel2Platform.h"
#include "Vantrel2Types.h"

namespace Vantrel2 {

// Called when an asynchronous command ends, with its outcome and the caller's data.
typedef void (*CommandCompletionCallback)(const Error& result, void* userData);

// Services that need no camera object: the library version, a description of the host, the
// driver verdict and driver name of one device, and opening an address, a help file or a
// command through the desktop's shell. Any thread may call them.
class VT2_API Utilities {
  public:
    Utilities() = delete;

    // Whether the driver of the device can serve this library. Enumerates the buses first
    // unless a BusManager or camera object of the process already did.
    static Error CheckDriver(const HVNGuid* guid);
    // The name the device's driver gives itself; unchanged for kinds whose driver does not
    // tell (GigE Vision).
    static Error GetDriverDeviceName(const HVNGuid* guid, std::string& deviceName);
    static Error GetLibraryVersion(VT2Version* version);
    // Fills the record in field order; a failure leaves the fields before it filled.
    static Error GetSystemInfo(SystemInfo* systemInfo);
    // Addresses and file names that begin with '-' are refused, as launchers read them as
    // options.
    static Error LaunchBrowser(const char* address);
    static Error LaunchHelp(const char* fileName);
    // The first blank separates the program from its arguments; no command interpreter runs.
    static Error LaunchCommand(const char* command);
    // Not available: always ErrorNotImplemented.
    static Error LaunchCommandAsync(const char* command, CommandCompletionCallback callback,
                                    void* userData);
};

}  // namespace Vantrel2

#endif  // VANTREL2_UTILITIES_H
