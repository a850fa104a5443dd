/*
 * Manages the virtual IEEE-1394 device and turns the cameras its driver presents into CameraInfo
 * records. Installing runs the install utility and then sends an add request to each bus instance;
 * adding and removing share one request routine that differs only in its request code. Listing
 * walks the virtual driver's interfaces, probes node after node with a register read, and hands
 * each node with an unlisted id to GetVirtualDriverCamera, which checks the vendor and builds the
 * record. No state is kept between calls, and the caller owns the records it receives.
 */
#include "src/1394/Ieee1394Virtual.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/DeviceManager.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/WindowsPaths.h"
#include "src/SystemInfo.h"
#include "src/shared/DriverRequests.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"
#include "src/shared/MakerSettings.h"
#include "src/shared/RegisterAccess.h"

namespace {

constexpr uint32_t kIoctl1394ApiRequest = 0x220400;
constexpr uint32_t kApiAddVirtualDevice = 1;
constexpr uint32_t kApiRemoveVirtualDevice = 2;
const char* const kVirtualDeviceId = "1394_HVN_VIRTUAL_DEVICE";
// Used both as an interface class, to count controllers, and as a setup class, to find the
// controller a camera hangs under.
const char* const kHostControllerClass = "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}";
const char* const kVirtualDriverClass = "{1E727681-C5E7-4007-9971-8B10B396B75E}";
const char* const kInstallKey = "SOFTWARE\\Halvorn, Inc.\\Vantrel2";
const char* const kInstallUtility = "DriverInstallUtility";
constexpr uint32_t kErrorAlreadyExists = 183;
// An IEEE-1394 bus numbers its nodes 0 to 62; 63 is the broadcast address, so the probe loop stops
// before it.
constexpr uint32_t kMaxVirtualNodes = 63;

// The INF path of the parameter text per operating-system code; %s is the install directory.
const char* InfPathFormat(uint32_t osCode) {
    // Even codes select the driver directory and odd codes driver64. The formats put no separator
    // after %s, so the stored directory has to bring its own trailing backslash.
    switch (osCode) {
        case 0:
            return "%sdriver\\signed\\Windows XP\\HVNVirt\\HVNVirt.inf";
        case 1:
            return "%sdriver64\\signed\\Windows XP\\HVNVirt\\HVNVirt.inf";
        case 2:
            return "%sdriver\\signed\\Windows Vista\\HVNVirt\\HVNVirt.inf";
        case 3:
            return "%sdriver64\\signed\\Windows Vista\\HVNVirt\\HVNVirt.inf";
        case 4:
            return "%sdriver\\signed\\Windows 7\\HVNVirt\\HVNVirt.inf";
        case 5:
            return "%sdriver64\\signed\\Windows 7\\HVNVirt\\HVNVirt.inf";
        default:
            return "%sdriver\\HVNVirt.inf";
    }
}

// Returns true on failure, so callers read it as an error flag. A bus instance that cannot be
// opened counts as a failure too, which is how callers find the end of the instances.
bool IssueApiRequest(uint32_t request, uint32_t instance) {
    const std::string path = "\\\\.\\1394BUS" + std::to_string(instance);
    platform::Handle device = OpenDevice(path.c_str());
    if (device == platform::kInvalidHandle) {
        HAL_TRACE_LAST_ERROR();
        return true;
    }
    // Header of 24 bytes, the device id, zero-filled to the id's length + 32 bytes.
    std::vector<uint8_t> block(std::strlen(kVirtualDeviceId) + 32, 0);
    // Widened to 64 bits because the header field at offset 16 is eight bytes; bytes 4 to 15 stay
    // zero.
    const uint64_t instanceId = instance;
    std::memcpy(block.data(), &request, sizeof(request));
    std::memcpy(block.data() + 16, &instanceId, sizeof(instanceId));
    // The id is copied without its terminator. With 23 characters the block is 55 bytes, the id
    // fills 24 to 46, and the eight zero bytes left over terminate it.
    std::memcpy(block.data() + 24, kVirtualDeviceId, std::strlen(kVirtualDeviceId));
    uint32_t bytes = 0;
    const bool ok =
        platform::DeviceControl(device, kIoctl1394ApiRequest, block.data(),
                                static_cast<uint32_t>(block.size()), nullptr, 0, &bytes, nullptr);
    // Traced before the handle is closed, since closing may change the last error.
    if (!ok) {
        HAL_TRACE_LAST_ERROR();
    }
    platform::CloseHandle(device);
    return !ok;
}

// Unlike the request routine, this returns true on success. A value that is not a plain string, or
// is empty, counts as no directory.
bool ReadInstallDirectory(std::string* directory) {
    platform::RegistryKey key;
    if (platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kInstallKey,
                                    platform::kKeyRead | platform::kKeyWow64_32Key, &key) != 0) {
        return false;
    }
    char text[261] = {};
    uint32_t type = 0;
    // One byte less than the buffer. Registry strings need not be stored with a terminator, so the
    // length is bounded by the size returned and not by a search for a zero alone.
    uint32_t size = 260;
    if (key.QueryValue("InstallDir", &type, text, &size) != 0 || type != platform::kRegSz) {
        return false;
    }
    *directory = std::string(text, strnlen(text, std::min<uint32_t>(size, 260)));
    return !directory->empty();
}

// The utility inside the install directory, as a path of this machine; empty when the directory
// does not name an absolute place.
std::string InstallUtilityPath(const std::string& installDirectory) {
    std::string directory = platform::MapWindowsPath(installDirectory);
    // A relative result would make the program that runs depend on the current directory, so it is
    // refused.
    if (directory.empty() || directory[0] != '/') {
        return {};
    }
    if (directory.back() != '/') {
        directory += '/';
    }
    return directory + kInstallUtility;
}

// Whether the interface path, after its four-character prefix, starts with the instance ID
// ('\' read as '#') followed by the end or a '#', ignoring letter case.
bool PathNamesInstance(const char* devicePath, const std::string& instanceId) {
    const size_t pathLength = std::strlen(devicePath);
    // Guarantees that the rest of the path is at least as long as the id, so reading the character
    // just after the id hits at worst the terminator.
    if (pathLength < 4 || instanceId.empty() || pathLength - 4 < instanceId.size()) {
        return false;
    }
    std::string id = instanceId;
    std::replace(id.begin(), id.end(), '\\', '#');
    const char* rest = devicePath + 4;
    if (::strncasecmp(rest, id.c_str(), id.size()) != 0) {
        return false;
    }
    // Keeps one id from matching a longer one: A\B\1 matches a path continuing a#b#1#, but not
    // a#b#12#.
    return rest[id.size()] == '\0' || rest[id.size()] == '#';
}

}  // namespace

bool Add1394VirtualDevice(uint32_t instance) {
    return IssueApiRequest(kApiAddVirtualDevice, instance);
}

bool Remove1394VirtualDevice(uint32_t instance) {
    return IssueApiRequest(kApiRemoveVirtualDevice, instance);
}

uint32_t HAL_1394RemoveVirtualDevices() {
    // Instances are taken as numbered without gaps. If 0, 1 and 2 succeed and 3 fails, three
    // devices are gone and the result is 0.
    for (uint32_t instance = 0; instance < 256; ++instance) {
        if (Remove1394VirtualDevice(instance)) {
            return instance == 0 ? 1 : 0;
        }
    }
    return 0;
}

HALError Count1394HostControllers(uint32_t* total, uint32_t* active) {
    if (total == nullptr || active == nullptr) {
        return HalInvalidArgument;
    }
    *total = 0;
    *active = 0;
    for (const auto& entry : platform::DeviceInterfacesOfClass(kHostControllerClass)) {
        ++*total;
        if (entry.active) {
            ++*active;
        }
    }
    return HalOk;
}

HALError HAL_1394InstallVirtualDriver() {
    uint32_t total = 0;
    uint32_t active = 0;
    if (Count1394HostControllers(&total, &active) != HalOk) {
        return HalFailed;
    }
    std::string installDirectory;
    if (!ReadInstallDirectory(&installDirectory)) {
        HAL_TRACE("No install directory");
        return HalFailed;
    }
    const std::string utility = InstallUtilityPath(installDirectory);
    if (utility.empty()) {
        HAL_TRACE("Install directory is not absolute");
        return HalFailed;
    }
    // Large enough without truncation: the directory has at most 260 characters and the longest
    // format adds fewer than 60.
    char infPath[600];
    std::snprintf(infPath, sizeof(infPath), InfPathFormat(HAL_GetOSCode()),
                  installDirectory.c_str());
    // The parameter text "/p \"<inf>\" 20" as separate arguments: nothing in the directory can
    // change what the utility is asked to do.
    const std::vector<std::string> arguments{"/p", infPath, "20"};
    uint32_t status = 0;
    if (platform::CurrentShell()->RunProgram(utility, arguments, platform::kShowMinNoActive,
                                             kDriverInstallWaitMs, &status) != 0) {
        HAL_TRACE("Install utility did not run to its end");
        return HalFailed;
    }
    // The active count serves as the range of instance numbers: two active controllers mean
    // instances 0 and 1.
    for (uint32_t instance = 0; instance < active; ++instance) {
        if (!Add1394VirtualDevice(instance)) {
            continue;
        }
        // A failed add may mean that the device is still there, so it is removed and, after a
        // pause, added once more. The result of the removal is ignored because only the second add
        // decides.
        Remove1394VirtualDevice(instance);
        platform::Sleep(2000);
        if (Add1394VirtualDevice(instance)) {
            return HalFailed;
        }
        // A successful second add replaces the utility's exit status. An instance added at the
        // first try leaves that status as it was, so it still decides the result.
        status = 0;
    }
    return status == 0 || status == kErrorAlreadyExists ? HalOk : HalFailed;
}

HALError HAL_1394GetVirtualCameras(CameraInfo** records, uint32_t capacity,
                                   const uint32_t* knownIds, uint32_t* count) {
    if (count == nullptr || (records == nullptr && capacity > 0) ||
        (knownIds == nullptr && *count > 0)) {
        return HalInvalidArgument;
    }
    // On entry *count is the number of known ids, so they are copied before *count is overwritten
    // with the result. Callers must set it even when they pass no ids.
    const std::vector<uint32_t> known(knownIds, knownIds + *count);
    if (HAL_IsBusEnumerationDisabled(0)) {
        *count = 0;
        return HalOk;
    }
    std::vector<DeviceInterfaceDetail> interfaces;
    if (!hal::ListDeviceInterfaces(kVirtualDriverClass, &interfaces)) {
        return HalFailed;
    }
    std::vector<CameraInfo*> found;
    for (const DeviceInterfaceDetail& detail : interfaces) {
        // Equal length is refused as well, because the terminator needs a byte. A shortened path
        // would name a different device, so the interface is skipped.
        if (detail.path.size() >= sizeof(CameraInfo::devicePath)) {
            HAL_TRACE("Device path too long");
            continue;
        }
        CameraInfo probe;
        probe.driverKind = HalKindVirtual1394;
        hal::CopyTextField(probe.devicePath, sizeof(probe.devicePath), detail.path);
        for (uint32_t node = 0; node < kMaxVirtualNodes; ++node) {
            Get1394NodeId(&probe, false);
            // Must follow the call above, so that the loop's number is the node the read
            // addresses.
            probe.nodeId = static_cast<uint16_t>(node);
            uint32_t uniqueIdLow = 0;
            if (HAL_1394ReadRegister(&probe, 0xF0000410, 0xFFFF, &uniqueIdLow) != HalOk) {
                // The first node that does not answer ends this interface; the next interface
                // starts again at node 0.
                break;
            }
            if (std::find(known.begin(), known.end(), uniqueIdLow) != known.end()) {
                // A known camera is passed over without ending the scan, since later nodes may
                // hold new ones.
                continue;
            }
            HALError status = HalOk;
            CameraInfo* record = GetVirtualDriverCamera(&detail.device, &detail, node, &status);
            // A node whose record cannot be built, for instance one of another vendor, is left out
            // and does not fail the listing; its status is dropped.
            if (record != nullptr) {
                found.push_back(record);
            }
        }
    }
    *count = static_cast<uint32_t>(found.size());
    // With capacity 2 and three cameras found, *count becomes 3, all three records are freed and
    // the array stays untouched, so the caller can retry with enough room.
    if (found.size() > capacity) {
        for (CameraInfo* record : found) {
            HAL_1394FreeVirtualCamera(record);
        }
        return HalArrayTooSmall;
    }
    std::copy(found.begin(), found.end(), records);
    return HalOk;
}

HALError HAL_1394GetNumVirtualCameras(uint32_t* count) {
    if (count == nullptr) {
        return HalInvalidArgument;
    }
    std::vector<CameraInfo*> records(256, nullptr);
    // Zero here also says that no known ids are passed, which makes the null id list valid.
    uint32_t found = 0;
    const HALError result = HAL_1394GetVirtualCameras(
        records.data(), static_cast<uint32_t>(records.size()), nullptr, &found);
    if (result == HalOk) {
        for (uint32_t i = 0; i < found; ++i) {
            HAL_1394FreeVirtualCamera(records[i]);
        }
    }
    *count = found;
    // Too many cameras for the local array is still a valid count: the listing has freed its
    // records and reported the full number.
    return result == HalArrayTooSmall ? HalOk : result;
}

CameraInfo* GetVirtualDriverCamera(const DeviceInfoData* deviceInfo,
                                   const DeviceInterfaceDetail* interfaceDetail, uint32_t node,
                                   HALError* status) {
    if (deviceInfo == nullptr || interfaceDetail == nullptr || status == nullptr) {
        if (status != nullptr) {
            *status = HalInvalidArgument;
        }
        return nullptr;
    }
    *status = HalOk;
    auto* record = new CameraInfo();
    record->driverKind = HalKindVirtual1394;
    hal::CopyTextField(record->devicePath, sizeof(record->devicePath), interfaceDetail->path);
    record->nodeId = static_cast<uint16_t>(node);
    record->busIndex = 0xFFFFFFFF;
    record->bandwidthAllocation = 1;

    uint32_t vendorQuadlet = 0;
    const HALError read = HAL_1394ReadRegister(record, 0xF000040C, 0xFFFF, &vendorQuadlet);
    // The top 24 bits of this quadlet hold the company id and the low 8 belong to the chip id, so
    // 0xABCDEF12 compares as 0xABCDEF.
    if (read != HalOk || (vendorQuadlet >> 8) != kMakerCompanyId) {
        delete record;
        *status = read != HalOk ? read : HalDeviceUnusable;
        return nullptr;
    }
    hal::CopyTextField(record->deviceId, sizeof(record->deviceId), deviceInfo->instanceId);

    // Stays at this value when no controller has a matching child; the record is returned all the
    // same.
    record->busValue = 0xFFFFFFFF;
    const std::vector<platform::DeviceNodeInfo> controllers =
        platform::DeviceNodesOfSetupClass(kHostControllerClass);
    for (size_t i = 0; i < controllers.size(); ++i) {
        for (const std::string& child : platform::DeviceNodeChildren(controllers[i].instanceId)) {
            // Ties the camera to its controller by finding the child device whose instance ID its
            // path names. The value stored is the controller's position in this list, and a later
            // match would replace an earlier one.
            if (PathNamesInstance(record->devicePath, child)) {
                record->busValue = static_cast<uint32_t>(i);
            }
        }
    }
    return record;
}

HALError HAL_1394FreeVirtualCamera(CameraInfo* record) {
    return HAL_1394FreeCamera(record);
}
