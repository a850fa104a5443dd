/*
 * Answers bus-level questions about an IEEE-1394 device and gives driver facts for IEEE-1394 and
 * USB records. Some calls just read or write fields of the CameraInfo record; others send a
 * request to the driver, through OneShot for a single control code or through Query1394DriverInfo
 * for the topology map and transfer limits, or read registers of a node. A device handle opened
 * here is closed within the same call, so none is kept between calls. The enumeration relies on
 * the bus number lookup and the PHY register read, and the bus-event descriptor on the path list.
 */
#include "src/1394/Ieee1394BusServices.h"

#include <strings.h>

#include <cstring>

#include "platform/DeviceIo.h"
#include "platform/DeviceManager.h"
#include "platform/LastError.h"
#include "src/SystemInfo.h"
#include "src/shared/DeviceDriverInfo.h"
#include "src/shared/DriverCheck.h"
#include "src/shared/DriverRequests.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"
#include "src/shared/RegisterAccess.h"

const char* const kSetupClass1394HostController = "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}";
const char* const kSetupClassUsb = "{36FC9E60-C465-11CF-8056-444553540000}";

namespace {

constexpr uint32_t kTopologyRequestData = 1056;
constexpr uint32_t kTopologyMapLength = 1040;
// The map starts at byte 24 of the answer and its self-ID words 12 bytes further on, at byte 36.
// The two half-words just before them are the node count at byte 32 and the self-ID count at byte
// 34.
constexpr size_t kTopologyMapAt = 24;
constexpr size_t kSelfIdsAt = kTopologyMapAt + 12;
constexpr uint32_t kMaxTransferDefault = 0xFC000;
// Keeps the scan at nodes 0 to 62, so that 0xFFC0 + n ends at 0xFFFE and never reaches 0xFFFF, the
// broadcast address.
constexpr uint32_t kScanNodeLimit = 63;
// A root directory longer than a whole ROM is not read entry by entry.
constexpr uint32_t kRootDirectoryLimit = 250;

DriverInfoRequest TopologyRequest() {
    return DriverInfoRequest::BusMap(0xFFFF, DriverInfoRequest::kTopologyMap, kTopologyMapLength,
                                     kTopologyRequestData);
}

// Expects a bare 24-bit id; the caller has to mask off the key byte of the directory entry first.
bool IsForeignVendor(uint32_t vendor) {
    return vendor == 0x0050F2 || vendor == 0x000199 || vendor == 0x081443;
}

// Opens the record's device, issues one request and closes it: 0 on success, 4 when the device
// cannot be opened, 1 when the request fails.
HALError OneShot(const CameraInfo* record, uint32_t code, const void* in, uint32_t inSize,
                 void* out, uint32_t outSize, uint32_t* bytes, const char* function) {
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        HAL_TraceLastError(function, VT2_SOURCE_FILE, __LINE__);
        return HalDeviceOpenFailed;
    }
    const bool ok = platform::DeviceControl(device, code, in, inSize, out, outSize, bytes, nullptr);
    if (!ok) {
        HAL_TraceLastError(function, VT2_SOURCE_FILE, __LINE__);
    }
    platform::CloseHandle(device);
    return ok ? HalOk : HalFailed;
}

}  // namespace

// Gives the low 16 bits of busValue, whose meaning depends on where the record came from. For
// bus-driver records the enumeration stores first * 100 + second, so 2 and 1023 are returned as
// 1223; for camera-driver records it stores the index of the host controller.
HALError HAL_1394GetBusNumber(CameraInfo* record, uint16_t* bus) {
    if (record == nullptr || bus == nullptr) {
        return HalInvalidArgument;
    }
    *bus = static_cast<uint16_t>(record->busValue & 0xFFFF);
    return HalOk;
}

// Returns the whole 16-bit node id, bus bits included. HAL_1394GetBusNodeInfo and
// HAL_1394ReadTopologyMap give the low six bits instead: an id of 0xFFC2 is 0xFFC2 here and 2
// there.
HALError HAL_1394GetNodeNumber(CameraInfo* record, uint16_t* node) {
    if (record == nullptr || node == nullptr) {
        return HalInvalidArgument;
    }
    *node = record->nodeId;
    return HalOk;
}

HALError HAL_1394SetNodeNumber(CameraInfo* record, uint16_t node) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    record->nodeId = node;
    return HalOk;
}

// The number passed in is ignored and busValue stays as it was; the result depends on the record
// pointer alone.
HALError HAL_1394SetBusNumber(CameraInfo* record, uint16_t) {
    return record == nullptr ? HalInvalidArgument : HalOk;
}

HALError HAL_1394GetBusNodeInfo(CameraInfo* record, uint32_t* busIndex, uint32_t* busValue,
                                uint16_t* node) {
    if (record == nullptr || busIndex == nullptr || busValue == nullptr || node == nullptr) {
        return HalInvalidArgument;
    }
    *busIndex = record->busIndex;
    *busValue = record->busValue;
    *node = static_cast<uint16_t>(record->nodeId & 63);
    return HalOk;
}

// `node` and `bus` come from the record and are filled before the driver is asked, so they are set
// even when the map cannot be read. `count` is the capacity of `packets` in 32-bit words on entry
// and the number of self-ID words on return.
HALError HAL_1394ReadTopologyMap(CameraInfo* record, uint16_t* node, uint32_t* bus, uint32_t* count,
                                 uint32_t* packets) {
    if (record == nullptr || node == nullptr || bus == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    *node = static_cast<uint16_t>(record->nodeId & 63);
    *bus = record->busValue;
    DriverInfoRequest request = TopologyRequest();
    if (Query1394DriverInfo(record->devicePath, &request) != 0) {
        HAL_TRACE("Topology map not read");
        return HalFailed;
    }
    // The size test below must come first, since it keeps the unsigned subtraction from wrapping.
    // With 100 bytes returned there is room for (100 - 36) / 4 = 16 words, so a count of 17 is
    // refused.
    const uint32_t selfIds = request.Half(kTopologyMapAt + 10);
    // The count comes from the driver: it must describe packets that actually arrived.
    if (request.returned < kSelfIdsAt ||
        selfIds > (std::min<size_t>(request.returned, request.bytes.size()) - kSelfIdsAt) / 4) {
        HAL_TRACE("Self-ID count beyond the map");
        return HalProtocolError;
    }
    if (packets == nullptr) {
        *count = selfIds;
        return HalOk;
    }
    if (*count < selfIds) {
        *count = selfIds;
        return HalArrayTooSmall;
    }
    std::memcpy(packets, request.bytes.data() + kSelfIdsAt, 4 * static_cast<size_t>(selfIds));
    return HalOk;
}

// The size of the vector on entry decides how many nodes are asked, entry i standing for node i. A
// node that cannot be read keeps its previous value and turns the final result into HalFailed,
// while the remaining nodes are still tried; an invalid handle ends the loop at once.
HALError HAL_1394ReadNodeGuids(CameraInfo* record, std::vector<uint32_t>* values) {
    if (record == nullptr || values == nullptr) {
        return HalInvalidArgument;
    }
    HALError result = HalOk;
    for (size_t i = 0; i < values->size(); ++i) {
        // The upper ten bits carry the bus and the lower six the node: a busValue of 1023 and i =
        // 2 give 1023 * 64 + 2 = 0xFFC2.
        const uint16_t node = static_cast<uint16_t>((record->busValue & 0x3FF) * 64 + i);
        uint32_t value = 0;
        const HALError read = hal::ReadQuadFromNode(record, node, 1, 0xF0000410, 0xFFFF, &value);
        if (read == HalInvalidHandle) {
            return HalFailed;
        }
        if (read != HalOk) {
            result = HalFailed;
            continue;
        }
        (*values)[i] = value;
    }
    return result;
}

HALError HAL_1394ReadPhyRegister(CameraInfo* record, uint32_t page, uint32_t port, uint32_t reg,
                                 uint32_t* value) {
    if (record == nullptr || value == nullptr) {
        return HalInvalidArgument;
    }
    // The same five words serve as input and output. The driver's value is taken from word 3, so
    // an answer shorter than all 20 bytes counts as a failure. The node asked is the record's
    // nodeId, which HAL_1394GetDevices raises step by step to count the nodes of a bus.
    uint32_t request[5] = {reg, page, port, 0, record->nodeId};
    uint32_t bytes = 0;
    const HALError result = OneShot(record, kIoctlPhyRegister, request, sizeof(request), request,
                                    sizeof(request), &bytes, "HAL_1394ReadPhyRegister");
    if (result != HalOk || bytes < sizeof(request)) {
        return HalFailed;
    }
    *value = request[3];
    return HalOk;
}

HALError HAL_1394WritePhyRegister(CameraInfo*, uint32_t, uint32_t, uint32_t, uint32_t) {
    return HalNotImplemented;
}

// A null record answers HalInvalidHandle here, not HalInvalidArgument as in the calls around it.
HALError HAL_1394FireBusReset(CameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    const uint32_t request = 2;
    uint32_t bytes = 0;
    return OneShot(record, kIoctlBusReset, &request, sizeof(request), nullptr, 0, &bytes,
                   "HAL_1394FireBusReset");
}

HALError HAL_1394GetCycleTime(CameraInfo* record, uint32_t* cycleTime) {
    if (record == nullptr || cycleTime == nullptr) {
        return HalInvalidArgument;
    }
    // The bus generation is read before and after the cycle time. If the two differ, a bus reset
    // fell in between and the value is withheld. HalNotImplemented is tolerated both times: the
    // two variables start at 0, so they compare equal as long as the query leaves them alone.
    uint32_t before = 0;
    HALError result = Get1394BusGeneration(record->devicePath, &before);
    if (result != HalOk && result != HalNotImplemented) {
        return result;
    }
    uint32_t value = 0;
    uint32_t bytes = 0;
    result = OneShot(record, kIoctlCycleTime, nullptr, 0, &value, sizeof(value), &bytes,
                     "HAL_1394GetCycleTime");
    if (result != HalOk) {
        return result;
    }
    if (bytes < sizeof(value)) {
        return HalFailed;
    }
    uint32_t after = 0;
    result = Get1394BusGeneration(record->devicePath, &after);
    if (result != HalOk && result != HalNotImplemented) {
        return result;
    }
    if (before != after) {
        return HalBusResetDuringAccess;
    }
    *cycleTime = value;
    return HalOk;
}

HALError HAL_1394ScanNodeVendorIds(CameraInfo* record, uint32_t* found) {
    if (record == nullptr || found == nullptr) {
        return HalInvalidArgument;
    }
    CameraInfo probe;
    probe = *record;
    // Works on the copy. The low six bits of its node id then tell the loop which node to leave
    // out as the record's own.
    Get1394NodeId(&probe, false);
    const uint32_t own = probe.nodeId & 63;
    uint32_t count = 0;
    // An unreadable node count is treated as an empty bus, so the call still ends with HalOk and
    // *found = 0. That answer therefore does not prove that other nodes were looked at.
    if (!Get1394NodeCount(probe.devicePath, &count)) {
        count = 0;
    }
    count = std::min(count, kScanNodeLimit);
    *found = 0;
    for (uint32_t n = 0; n < count; ++n) {
        if (n == own) {
            continue;
        }
        // 0xFFC0 is the local bus, number 1023, with node bits of zero; adding n = 2 addresses
        // node 2 as 0xFFC2.
        probe.nodeId = static_cast<uint16_t>(0xFFC0 + n);
        uint32_t header = 0;
        if (HAL_1394ReadRegister(&probe, 0xF0000414, 0xFFFF, &header) != HalOk) {
            continue;
        }
        // The first word of the root directory holds the number of its entries in the upper 16
        // bits, and the entries follow at 0xF0000418, four bytes apart. A header of 0x0006ABCD
        // means six entries, the last one at 0xF000042C.
        const uint32_t length = std::min(header >> 16, kRootDirectoryLimit);
        for (uint32_t i = 0; i < length; ++i) {
            uint32_t entry = 0;
            if (HAL_1394ReadRegister(&probe, 0xF0000418 + 4 * i, 0xFFFF, &entry) != HalOk) {
                break;
            }
            // The top two bits of an entry are its type, with 0 for an immediate value, and key 3
            // is the module vendor id. The entry 0x030050F2 passes with type 0, key 3 and id
            // 0x0050F2. A hit does not end the scan, and *found is not lowered again.
            if ((entry >> 30) == 0 && ((entry >> 24) & 0xF) == 3 &&
                IsForeignVendor(entry & 0xFFFFFF)) {
                *found = 1;
            }
        }
    }
    return HalOk;
}

HALError HAL_1394SetBandwidthAllocation(CameraInfo* record, uint8_t enable) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    record->bandwidthAllocation = enable;
    return HalOk;
}

HALError HAL_1394GetBandwidthAllocation(CameraInfo* record, uint8_t* enable) {
    if (record == nullptr || enable == nullptr) {
        return HalInvalidArgument;
    }
    *enable = record->bandwidthAllocation;
    return HalOk;
}

// Has the driver read the PCI configuration space and looks up the PCI Express link speed in it: 0
// for the first speed, 1 for the second. With another speed, or with no PCI Express capability in
// the list, *speed is left untouched and the answer is still HalOk, so callers must preset it to
// tell these cases apart.
HALError GetPCIeBusSpeed(const CameraInfo* record, uint32_t* speed) {
    if (record == nullptr || speed == nullptr) {
        return HalInvalidArgument;
    }
    if (record->driverKind != HalKind1394Bus && record->driverKind != HalKindUsbHost) {
        return HalNotSupported;
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        return HalInvalidHandle;
    }
    uint8_t config[512] = {};
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlPciConfig, config, sizeof(config), config,
                                            sizeof(config), &bytes, nullptr);
    // Fetched before CloseHandle, which may itself change the last error.
    const uint32_t error = platform::LastError();
    platform::CloseHandle(device);
    if (!ok) {
        HAL_TraceError("Reading PCIe Config Space failed with error ", error, "src/1394", __LINE__);
        return HalDriverFailure;
    }
    // Byte 0x34 points to the first capability. Each capability starts with its id, followed by
    // the offset of the next one, and 0 ends the list. The limit of ten steps stops a list that
    // loops, and the bounds keep the reads up to at + 0x13 inside both the buffer and the bytes
    // that actually arrived.
    uint32_t at = config[0x34];
    for (int i = 0; i < 10 && at != 0 && at + 0x14 <= bytes && at + 0x14 <= sizeof(config); ++i) {
        if (config[at] == 0x10) {
            // Link Status lies at offset 0x12 of the PCI Express capability, low byte first, with
            // the current link speed in its low four bits. The bytes 0x42 0x10 make 0x1042, whose
            // low digit 2 is reported as speed 1.
            const uint32_t status =
                config[at + 0x12] | (static_cast<uint32_t>(config[at + 0x13]) << 8);
            if ((status & 0xF) == 1) {
                *speed = 0;
            } else if ((status & 0xF) == 2) {
                *speed = 1;
            }
            break;
        }
        at = config[at + 1];
    }
    return HalOk;
}

HALError HAL_1394GetPCIeBusSpeed(CameraInfo* record, uint32_t* speed) {
    return GetPCIeBusSpeed(record, speed);
}

HALError HAL_UsbGetPCIeBusSpeed(CameraInfo* record, uint32_t* speed) {
    return GetPCIeBusSpeed(record, speed);
}

HALError HAL_1394GetMaxTransferSize(CameraInfo* record, uint32_t out[2]) {
    if (record == nullptr || out == nullptr) {
        return HalInvalidArgument;
    }
    // Opened just to see whether it can be. This separates a device that does not open, which is
    // an error, from a driver that does not answer the query below, which gets the default size.
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        return HalDeviceOpenFailed;
    }
    platform::CloseHandle(device);
    DriverInfoRequest request(DriverInfoRequest::kTypeMaxTransfer, 16);
    // The two words lie at bytes 20 and 24, so 28 bytes must have arrived. Either both come from
    // the driver or both are replaced.
    if (Query1394DriverInfo(record->devicePath, &request) == 0 && request.returned >= 28) {
        out[0] = request.Word(20);
        out[1] = request.Word(24);
    } else {
        out[0] = kMaxTransferDefault;
        out[1] = 0;
    }
    return HalOk;
}

// *out is cleared before the system queries, so a failed query leaves it at 0. Of the system
// description only the code matters; the text is dropped.
HALError HAL_1394IsLargeMemory64BitSystem(CameraInfo*, uint8_t* out) {
    if (out == nullptr) {
        return HalInvalidArgument;
    }
    *out = 0;
    uint32_t code = 15;
    char text[256];
    uint32_t size = sizeof(text) - 1;
    HALError result = HAL_GetOSDescription(&code, text, &size);
    if (result != HalOk) {
        return result;
    }
    uint32_t memory = 0;
    if ((result = HAL_GetPhysicalMemoryMB(&memory)) != HalOk) {
        return result;
    }
    // Both conditions must hold: code 7 with 4096 MB gives 1, while code 7 with 3000 MB or code 2
    // with 4096 MB gives 0.
    const bool is64 = code == 1 || code == 3 || code == 5 || code == 7 || code == 9;
    *out = is64 && memory >= 3500 ? 1 : 0;
    return HalOk;
}

// Translates the internal driver kind into the number callers see. A kind outside the five cases,
// such as HalKindIncompatible, answers HalFailed and leaves *type alone.
HALError GetDriverType(const CameraInfo* record, uint32_t* type) {
    if (record == nullptr || type == nullptr) {
        return HalInvalidArgument;
    }
    switch (record->driverKind) {
        case HalKind1394Camera:
            *type = 0;
            return HalOk;
        case HalKind1394Bus:
            *type = 1;
            return HalOk;
        case HalKindUsbCamera:
            *type = 7;
            return HalOk;
        case HalKindUsbHost:
            *type = 8;
            return HalOk;
        case HalKindVirtual1394:
            *type = 5;
            return HalOk;
        default:
            return HalFailed;
    }
}

HALError HAL_1394GetDriverType(CameraInfo* record, uint32_t* type) {
    return GetDriverType(record, type);
}

HALError HAL_UsbGetDriverType(CameraInfo* record, uint32_t* type) {
    return GetDriverType(record, type);
}

HALError HAL_1394GetDriverDeviceName(CameraInfo* record, std::string& text) {
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // The length is capped at the field size, so a name that fills the whole field without a
    // terminating null is not read past its end.
    text.assign(record->driverName, strnlen(record->driverName, sizeof(record->driverName)));
    return HalOk;
}

HALError HAL_UsbGetDriverDeviceName(CameraInfo* record, std::string& text) {
    return HAL_1394GetDriverDeviceName(record, text);
}

// Goes by the kind that the enumeration stored in the record and does not ask the driver again.
// `message` is written for an incompatible driver only, and a record without a provider is
// reported with an empty provider name.
HALError HAL_1394CheckDriverCompatibility(CameraInfo* record, uint32_t, std::string& message) {
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    if (record->driverKind != HalKindIncompatible) {
        return HalOk;
    }
    message = HAL_BuildDriverUpdateMessage(record->provider ? *record->provider : std::string());
    return HalIncompatibleDriver;
}

HALError HAL_UsbCheckDriverCompatibility(CameraInfo* record, uint32_t version,
                                         std::string& message) {
    return HAL_1394CheckDriverCompatibility(record, version, message);
}

// The result is the position of the controller in the platform's list: an ID found among the
// children of the second controller gives 1. Kind 5 is answered before `deviceId` is looked at, so
// it may be null there.
uint32_t Get1394BusNumber(uint32_t kind, const char* deviceId) {
    const char* setupClass = nullptr;
    switch (kind) {
        case 0:
        case 1:
        case 7:
            setupClass = kSetupClass1394HostController;
            break;
        case 3:
            setupClass = kSetupClassUsb;
            break;
        case 5:
            return 0;
        default:
            return 0xFFFFFFFF;
    }
    if (deviceId == nullptr) {
        return 0xFFFFFFFF;
    }
    const size_t idLength = std::strlen(deviceId);
    uint32_t bus = 0xFFFFFFFF;
    const std::vector<platform::DeviceNodeInfo> controllers =
        platform::DeviceNodesOfSetupClass(setupClass);
    // IDs are compared without regard to case. Neither loop stops at a match, so if several
    // controllers list the same child, the last one wins.
    for (size_t i = 0; i < controllers.size(); ++i) {
        for (const std::string& child : platform::DeviceNodeChildren(controllers[i].instanceId)) {
            if (child.size() == idLength && ::strcasecmp(child.c_str(), deviceId) == 0) {
                bus = static_cast<uint32_t>(i);
            }
        }
    }
    if (bus == 0xFFFFFFFF) {
        HAL_TRACE("Bus is -1");
    }
    return bus;
}

// Appends to `entries` without clearing it. A device whose bus numbers cannot be read is still
// listed and keeps the defaults of HVNBusEntry, first 0 and second 1023.
HALError GetHVNBuses(std::vector<HVNBusEntry>* entries, const char* interfaceClass) {
    if (entries == nullptr || interfaceClass == nullptr) {
        return HalInvalidArgument;
    }
    std::vector<DeviceInterfaceDetail> list;
    if (!hal::ListDeviceInterfaces(interfaceClass, &list)) {
        return HalDeviceOpenFailed;
    }
    for (const DeviceInterfaceDetail& detail : list) {
        if (!IsCameraDevicePath(detail.path.c_str())) {
            continue;
        }
        HVNBusEntry entry;
        entry.devicePath = detail.path;
        uint32_t first = 0;
        uint32_t second = 0;
        uint32_t third = 0;
        if (GetBusNumbers(detail.path.c_str(), nullptr, &first, &second, &third) == 0) {
            entry.first = first;
            entry.second = second;
        }
        entries->push_back(entry);
    }
    return HalOk;
}

namespace hal {

// Appends as well, and adds nothing to `paths` when the listing fails.
bool GetHVNBusPaths(const char* interfaceClass, std::vector<std::string>* paths) {
    std::vector<HVNBusEntry> entries;
    if (paths == nullptr || GetHVNBuses(&entries, interfaceClass) != HalOk) {
        return false;
    }
    for (const HVNBusEntry& entry : entries) {
        paths->push_back(entry.devicePath);
    }
    return true;
}

}  // namespace hal

bool Get1394NodeCount(const char* devicePath, uint32_t* count) {
    if (devicePath == nullptr || count == nullptr) {
        return false;
    }
    DriverInfoRequest request = TopologyRequest();
    // At least 36 bytes must have come back before the half-word at byte 32 is used; a shorter
    // answer counts as unreadable.
    if (Query1394DriverInfo(devicePath, &request) != 0 || request.returned < kSelfIdsAt) {
        return false;
    }
    *count = request.Half(kTopologyMapAt + 8);
    return true;
}
