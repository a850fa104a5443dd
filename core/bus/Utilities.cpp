/*
 * Serves requests that need no connected camera object: driver checks for a camera named by guid,
 * the library version, a description of the host, and launching a browser, help or a command. The
 * driver calls go through LookUp, which starts the bus master and finds the interface to ask; the
 * host and launch calls go straight to the layer below. Result codes from that layer are turned
 * here into Error values with a message, and which codes count as success differs from call to
 * call.
 */
#include <vantrel2/Utilities.h>

#include <memory>

#include <vantrel2/Vantrel2Version.h>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "core/bus/BusMasterReference.h"
#include "src/SystemInfo.h"
#include "src/shared/HALError.h"

namespace Vantrel2 {

namespace {

// The space a text field of SystemInfo offers the layer: it counts without the NUL and writes
// one byte more than it counts.
constexpr uint32_t kSystemTextRoom = sizeof(SystemInfo::osDescription) - 1;

// The layer's code for a system newer than its table, which this platform always is: the
// machine describes itself.
constexpr uint32_t kSelfDescribedOs = 15;

// Starts the registry and finds the device's interface object.
Error LookUp(const HVNGuid* guid, BusMasterReference& reference,
             std::shared_ptr<HardwareInterface>* iface) {
    // The reference belongs to the caller, so it lasts beyond this lookup and through the caller's
    // use of the interface.
    BusMaster* master = reference.Get();
    if (master == nullptr) {
        return VT2_ERROR(ErrorBusManagerConnectFailed,
                         "Failed to connect to the Bus Manager object.");
    }
    // Called on every lookup, before the search; a failure is passed along as the cause of the
    // returned error.
    const Error started = master->Start();
    if (started != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorInitFailed, started,
                               "Failed to initialize Bus Manager object.");
    }
    *iface = master->FindHwInterface(*guid);
    // The only place where an unknown guid is noticed; the callers use the interface without a
    // null test once this function returns OK.
    if (*iface == nullptr) {
        return VT2_ERROR(ErrorNotFound, "Camera not found with specified guid.");
    }
    return VT2_OK();
}

// Up to 9 the odd codes are 64-bit and the even ones 32-bit, except that the pattern ends at 10,
// which is 64-bit too, so a parity test cannot replace the table. Code 15 gives OSLinux64Bit like
// 12, and 16 gives OSUnknown.
OSType OSTypeFromCode(uint32_t code) {
    switch (code) {
        case 0:
        case 2:
        case 4:
        case 6:
        case 8:
            return OSWindows32Bit;
        case 1:
        case 3:
        case 5:
        case 7:
        case 9:
        case 10:
            return OSWindows64Bit;
        case 11:
            return OSLinux32Bit;
        case 12:
        case kSelfDescribedOs:
            return OSLinux64Bit;
        case 13:
        case 14:
            return OSOther;
        default:
            return OSUnknown;
    }
}

// A result the record may go on after: done, or not available on this host.
bool Usable(HALError result) {
    return result == HalOk || result == HalNotImplemented;
}

}  // namespace

Error Utilities::CheckDriver(const HVNGuid* guid) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid guid parameter.");
    }
    // Declared before iface, so on return the interface pointer is let go first and the bus
    // reference last.
    BusMasterReference reference;
    std::shared_ptr<HardwareInterface> iface;
    const Error found = LookUp(guid, reference, &iface);
    if (found != ErrorOk) {
        return found;
    }
    VT2Version version = {};
    if (GetLibraryVersion(&version) != VT2_OK()) {
        return VT2_ERROR(ErrorFailed, "Unable to retrieve library version.");
    }
    std::string message;
    const HALError result = iface->CheckDriverCompatibility(version, message);
    // An interface that has no such check answers HalNotSupported, which counts as compatible and
    // not as a failure.
    if (result == HalOk || result == HalNotSupported) {
        return VT2_OK();
    }
    // The one code whose text comes from the interface: message is filled by the call above and
    // quoted in the error.
    if (result == HalIncompatibleDriver) {
        return VT2_ERROR(ErrorIncompatibleDriver, "An incompatible driver was detected. %s.",
                         message.c_str());
    }
    return VT2_ERROR(ErrorLowLevelFailure,
                     "There was a problem determining driver compatibility. Error: 0x%x.", result);
}

Error Utilities::GetDriverDeviceName(const HVNGuid* guid, std::string& deviceName) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid guid parameter.");
    }
    BusMasterReference reference;
    std::shared_ptr<HardwareInterface> iface;
    const Error found = LookUp(guid, reference, &iface);
    if (found != ErrorOk) {
        return found;
    }
    const HALError result = iface->GetDriverDeviceName(deviceName);
    // HalNotSupported is a success here too, so OK does not promise a name: deviceName is then
    // whatever the interface left in it.
    if (result == HalOk || result == HalNotSupported) {
        return VT2_OK();
    }
    // The compatibility check's text: applications may already match on it.
    return VT2_ERROR(ErrorLowLevelFailure,
                     "There was a problem determining driver compatibility. Error: 0x%x.", result);
}

// The numbers are compiled into the library, so this needs neither a bus master nor a camera, and
// CheckDriver can use it to tell the interface which library is asking.
Error Utilities::GetLibraryVersion(VT2Version* version) {
    if (version == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "pVersion cannot be equal to NULL.");
    }
    version->major = VT2_LIBRARY_VERSION_MAJOR;
    version->minor = VT2_LIBRARY_VERSION_MINOR;
    version->type = VT2_LIBRARY_VERSION_TYPE;
    version->build = VT2_LIBRARY_VERSION_BUILD;
    return VT2_OK();
}

// Fills the record step by step, each step running only if the one before was usable. The first
// real failure skips the rest, and fields filled before it keep their new values.
Error Utilities::GetSystemInfo(SystemInfo* systemInfo) {
    if (systemInfo == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "pSystemInfo cannot be equal to NULL.");
    }
    SystemInfo& info = *systemInfo;
    // Passed by pointer and possibly changed by each call, so it is set again before every text
    // field. The limit comes from osDescription but serves them all, so no other text field may be
    // shorter.
    uint32_t size = kSystemTextRoom;
    uint32_t code = 0;
    HALError result = HAL_GetOSDescription(&code, info.osDescription, &size);
    if (Usable(result)) {
        info.osType = OSTypeFromCode(code);
        uint32_t order = 0;
        result = HAL_GetByteOrder(&order);
        // An order code other than 0 or 1 leaves byteOrder as the caller had it, and the remaining
        // steps still run.
        if (Usable(result) && (order == 0 || order == 1)) {
            info.byteOrder = order == 0 ? ByteOrderLittleEndian : ByteOrderBigEndian;
        }
    }
    if (Usable(result)) {
        result = HAL_GetPhysicalMemoryMB(&info.memorySizeMB);
    }
    if (Usable(result)) {
        size = kSystemTextRoom;
        result = HAL_GetCpuDescription(info.cpuDescription, &size);
    }
    if (Usable(result)) {
        result = HAL_GetProcessorCount(&info.numberOfProcessors);
    }
    if (Usable(result)) {
        size = kSystemTextRoom;
        result = HAL_GetUnsupportedInfo1(info.unsupportedInfo1, &size);
    }
    if (Usable(result)) {
        size = kSystemTextRoom;
        result = HAL_GetUnsupportedInfo2(info.unsupportedInfo2, &size);
    }
    if (Usable(result)) {
        size = kSystemTextRoom;
        result = HAL_GetUnsupportedInfo3(info.unsupportedInfo3, &size);
    }
    if (Usable(result)) {
        result = HAL_GetUnsupportedValues(&info.unsupportedValue1, &info.unsupportedValue2);
    }
    // Still holds the code of the step that failed: if reading the memory size fails, no later
    // step overwrites it.
    if (!Usable(result)) {
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Low level failure reading the system Info. Error: 0x%x.", result);
    }
    return VT2_OK();
}

Error Utilities::LaunchBrowser(const char* address) {
    if (address == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "pAddress cannot be equal to NULL.");
    }
    const HALError result = HAL_LaunchBrowser(address);
    // Stricter than GetSystemInfo: HalNotImplemented is an error here, since the caller asked for
    // an action that did not happen. LaunchHelp and LaunchCommand follow the same rule.
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Low level failure Launching the browser. Error: 0x%x.", result);
    }
    return VT2_OK();
}

Error Utilities::LaunchHelp(const char* fileName) {
    if (fileName == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "pFileName cannot be equal to NULL.");
    }
    const HALError result = HAL_LaunchHelp(fileName);
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Low level failure Launching the Help. Error: 0x%x.",
                         result);
    }
    return VT2_OK();
}

Error Utilities::LaunchCommand(const char* command) {
    if (command == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "pCommand cannot be equal to NULL.");
    }
    const HALError result = HAL_LaunchCommand(command);
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Low level failure Launching the Command. Error: 0x%x.", result);
    }
    return VT2_OK();
}

// Nothing is launched and the callback is never called, so a caller must check the result before
// waiting for completion.
Error Utilities::LaunchCommandAsync(const char*, CommandCompletionCallback, void*) {
    return VT2_ERROR(ErrorNotImplemented, "This method has not been implemented yet. ");
}

}  // namespace Vantrel2
