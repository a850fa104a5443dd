/*
 * Finds IEEE-1394 devices by listing the interfaces of their drivers and builds a CameraInfo
 * record for each. HAL_1394GetCameras walks the camera and bus driver classes and gets its records
 * from GetCamDriverCamera or GetProDriverCamera, depending on the class. HAL_1394GetDevices walks
 * the virtual and bus driver classes and records each host plus the nodes that lie between the
 * cameras. Both take the capacity of the caller's array from *count, pass each finished record to
 * hal::StoreCameraRecord with a running counter, and write the resulting number back to *count.
 */
#include "src/1394/Ieee1394Enumeration.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Guid.h"
#include "src/1394/Ieee1394BusServices.h"
#include "src/shared/ConfigRom.h"
#include "src/shared/DriverCheck.h"
#include "src/shared/DriverRequests.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"

const char* const kInterfaceClassCamDriverA = "{0B098CA3-DBBA-4F77-B74C-D2775F88012D}";
const char* const kInterfaceClassCamDriverB = "{D1C9EDD7-476B-4ABE-8A72-D376F9893998}";
const char* const kInterfaceClassBusDriver = "{CBC2C42D-DB58-4407-AD0C-D35DB31000DA}";
const char* const kInterfaceClassVirtualDriver = "{1E727681-C5E7-4007-9971-8B10B396B75E}";

namespace {

// The bus drivers answer at most 64 device numbers (the request carries six bits of it).
constexpr uint32_t kMaxDeviceNumbers = 64;
// A bus has at most 63 nodes.
constexpr uint32_t kMaxNodes = 63;
// Interface details are read into 2048 bytes.
constexpr size_t kDetailPathLimit = 2048;
// These select the driver file that HAL_IsDriverCompatible checks. They are also stored in
// busIndex of an incompatible record, where that field names the driver file instead of a bus.
constexpr uint32_t kDriverFileCamera = 0;
constexpr uint32_t kDriverFileBus = 1;

// `kind` is local to this file and is not a driverKind. Kind 2 marks the bus driver, where one
// interface stands for a whole bus of cameras; with the other kinds each interface is one camera.
struct InterfaceClass {
    const char* guid;
    uint32_t kind;
};

// Compares the parsed fields as numbers, then the last eight bytes in order, so the spelling of
// the text, such as upper or lower case, has no influence.
bool GuidLess(const InterfaceClass& a, const InterfaceClass& b) {
    platform::Guid x;
    platform::Guid y;
    platform::Guid::Parse(a.guid, &x);
    platform::Guid::Parse(b.guid, &y);
    if (x.data1 != y.data1) {
        return x.data1 < y.data1;
    }
    if (x.data2 != y.data2) {
        return x.data2 < y.data2;
    }
    if (x.data3 != y.data3) {
        return x.data3 < y.data3;
    }
    return std::memcmp(x.data4, y.data4, sizeof(x.data4)) < 0;
}

// The camera classes in ascending order of their identifiers, built once.
const std::vector<InterfaceClass>& CameraClasses() {
    static const std::vector<InterfaceClass> classes = [] {
        std::vector<InterfaceClass> table = {{kInterfaceClassCamDriverA, 0},
                                             {kInterfaceClassBusDriver, 2},
                                             {kInterfaceClassCamDriverB, 1}};
        // The result is 0B098CA3, CBC2C42D, D1C9EDD7, that is kinds 0, 2 and 1. This order also
        // decides the order of the records in the caller's array.
        std::sort(table.begin(), table.end(), GuidLess);
        return table;
    }();
    return classes;
}

// A path that does not fit the record's field makes a device that cannot be used: it is never
// cut short.
bool PathFits(const std::string& path) {
    // Strictly less, because the field also has to hold the terminating null.
    if (path.size() < sizeof(CameraInfo::devicePath)) {
        return true;
    }
    HAL_TraceError("Enumeration1394", "Device path too long", VT2_SOURCE_FILE, __LINE__);
    return false;
}

// Always leaves usable numbers behind: on failure they are 0 and 1023, which the callers turn into
// a busValue of 0 * 100 + 1023 = 1023.
void ReadBusNumbers(const std::string& path, uint32_t* first, uint32_t* second) {
    uint32_t third = 0;
    if (GetBusNumbers(path.c_str(), nullptr, first, second, &third) != 0) {
        HAL_TraceError("Enumeration1394", "Failed to get bus number", VT2_SOURCE_FILE, __LINE__);
        *first = 0;
        *second = 1023;
    }
}

}  // namespace

// Builds the record for a camera that has its own driver interface. The caller owns the result;
// null comes with the reason in *status, unless `status` itself is null.
CameraInfo* GetCamDriverCamera(const DeviceInfoData* deviceInfo,
                               const DeviceInterfaceDetail* interfaceDetail, HALError* status) {
    if (deviceInfo == nullptr || interfaceDetail == nullptr || status == nullptr) {
        if (status != nullptr) {
            *status = HalInvalidArgument;
        }
        return nullptr;
    }
    *status = HalOk;
    auto* record = new CameraInfo();
    record->driverKind = HalKind1394Camera;
    hal::CopyTextField(record->devicePath, sizeof(record->devicePath), interfaceDetail->path);
    record->nodeId = 0;
    record->busIndex = 0xFFFFFFFF;
    record->bandwidthAllocation = 1;
    // An instance ID that is missing or too long is not refused here, it just is not copied. The
    // lookup below then works with what the field holds, and a text that matches no controller's
    // child ends in HalDeviceUnusable.
    if (deviceInfo->instanceId.empty() ||
        deviceInfo->instanceId.size() >= sizeof(record->deviceId)) {
        HAL_TRACE("Failed to get device id");
    } else {
        hal::CopyTextField(record->deviceId, sizeof(record->deviceId), deviceInfo->instanceId);
    }
    // For these records busValue is the index of the host controller, not the combined number that
    // bus-driver records carry. Without a controller the record is of no use and is freed again.
    record->busValue = Get1394BusNumber(1, record->deviceId);
    if (record->busValue == 0xFFFFFFFF) {
        delete record;
        *status = HalDeviceUnusable;
        return nullptr;
    }
    return record;
}

// Builds the record for one device number on a bus-driver interface. Null has two meanings that
// the caller must keep apart: with HalNoMoreDevices there is no device at this number and the
// search on this interface ends, while with HalOk the identity could not be read and the next
// number is worth trying.
CameraInfo* GetProDriverCamera(uint32_t interfaceIndex, uint32_t deviceNumber,
                               const DeviceInterfaceDetail* interfaceDetail, HALError* status) {
    if (status == nullptr) {
        return nullptr;
    }
    *status = HalOk;
    if (interfaceDetail == nullptr) {
        *status = HalInvalidArgument;
        return nullptr;
    }
    const char* path = interfaceDetail->path.c_str();
    uint16_t node = 0;
    if (GetBusDeviceNode(deviceNumber, path, &node, false) != 0) {
        *status = HalNoMoreDevices;
        return nullptr;
    }
    char vendorName[kDeviceIdentityNameSize] = {};
    char modelName[kDeviceIdentityNameSize] = {};
    uint32_t vendorId = 0;
    uint32_t chipId = 0;
    uint32_t registerBase = 0;
    // Done before the record is allocated, so the failure paths have nothing to free.
    if (!ReadDeviceIdentity(path, &node, vendorName, modelName, &vendorId, &chipId, &registerBase,
                            HalKind1394Bus)) {
        HAL_TRACE("Failed to read the device identity");
        return nullptr;
    }
    auto* record = new CameraInfo();
    record->driverKind = HalKind1394Bus;
    hal::CopyTextField(record->devicePath, sizeof(record->devicePath), interfaceDetail->path);
    record->busIndex = interfaceIndex;
    record->bandwidthAllocation = 1;
    record->nodeId = node;
    uint32_t first = 0;
    uint32_t second = 0;
    ReadBusNumbers(interfaceDetail->path, &first, &second);
    // Packs two numbers into one field: first 1 and second 5 give 105.
    record->busValue = first * 100 + second;
    // The identifier is put together from the names and ids the camera reported, whereas
    // camera-driver records carry the system's instance ID.
    MakeCameraDeviceId(record->deviceId, sizeof(record->deviceId), vendorName, modelName, vendorId,
                       chipId);
    return record;
}

HALError HAL_1394GetCameras(CameraInfo** records, uint32_t* count) {
    if (records == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    // Switched-off enumeration is a success with no cameras, not an error.
    if (HAL_IsBusEnumerationDisabled(0)) {
        *count = 0;
        return HalOk;
    }
    const uint32_t capacity = *count;
    uint32_t found = 0;
    HALError result = HalOk;
    for (const InterfaceClass& interfaceClass : CameraClasses()) {
        std::vector<DeviceInterfaceDetail> list;
        // A class that cannot be listed is skipped, so cameras of the other drivers are still
        // found.
        if (!hal::ListDeviceInterfaces(interfaceClass.guid, &list)) {
            HAL_TRACE("Failed to get Device Interface Set");
            continue;
        }
        for (uint32_t index = 0; index < list.size(); ++index) {
            const DeviceInterfaceDetail& detail = list[index];
            // A path of 2048 bytes or more ends the search in this class, while a shorter one that
            // merely does not fit the record is skipped on its own by the next test.
            if (detail.path.size() >= kDetailPathLimit) {
                break;
            }
            if (!IsCameraDevicePath(detail.path.c_str()) || !PathFits(detail.path)) {
                continue;
            }
            const char* setupClass = detail.device.setupClass.c_str();
            if (interfaceClass.kind != 2) {
                CameraInfo* record = nullptr;
                if (HAL_IsDriverCompatible(detail.path.c_str(), kDriverFileCamera, setupClass)) {
                    HALError status = HalOk;
                    record = GetCamDriverCamera(&detail.device, &detail, &status);
                    if (record == nullptr) {
                        continue;
                    }
                } else {
                    // An incompatible driver still yields a record, so that the caller can show
                    // the device and HAL_1394CheckDriverCompatibility can build its message from
                    // the provider filled in below. The node and bus values are placeholders,
                    // since the device was not asked for them.
                    record = new CameraInfo();
                    record->driverKind = HalKindIncompatible;
                    hal::CopyTextField(record->devicePath, sizeof(record->devicePath), detail.path);
                    record->nodeId = 0xFFFF;
                    record->busValue = 0xFFFFFFFF;
                    record->busIndex = kDriverFileCamera;
                }
                GetDeviceDriverInfo(&detail.device, record->driverName, sizeof(record->driverName),
                                    &record->provider);
                if (!hal::StoreCameraRecord(record, records, capacity, &found,
                                            "HAL_1394GetCameras")) {
                    // The search goes on with a full array, because the remaining devices still
                    // have to be counted.
                    result = HalArrayTooSmall;
                }
                continue;
            }
            // Checked once per interface, because all cameras behind it share the same bus driver
            // file.
            const bool compatible =
                HAL_IsDriverCompatible(detail.path.c_str(), kDriverFileBus, setupClass);
            for (uint32_t number = 0; number < kMaxDeviceNumbers; ++number) {
                HALError status = HalOk;
                CameraInfo* record = GetProDriverCamera(index, number, &detail, &status);
                if (status == HalNoMoreDevices) {
                    break;
                }
                if (record == nullptr) {
                    continue;
                }
                // The path, node and identifier that were just read stay in place. The kind
                // changes, the name becomes a fixed text, and busIndex now holds the driver file
                // instead of the interface index.
                if (!compatible) {
                    record->driverKind = HalKindIncompatible;
                    record->busIndex = kDriverFileBus;
                    hal::CopyTextField(record->driverName, sizeof(record->driverName),
                                       "FireWire Camera");
                }
                if (!hal::StoreCameraRecord(record, records, capacity, &found,
                                            "HAL_1394GetCameras")) {
                    result = HalArrayTooSmall;
                }
            }
        }
    }
    // A full array answers 23 with the number of records needed, so the caller can size it.
    *count = found;
    return result;
}

// Records the host of each bus and the nodes that are neither camera nor host. If no records fit,
// the call still answers HalOk, so the return value does not show that the array was too small.
HALError HAL_1394GetDevices(CameraInfo** records, uint32_t* count) {
    if (records == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    const uint32_t capacity = *count;
    uint32_t stored = 0;
    for (const char* interfaceClass : {kInterfaceClassVirtualDriver, kInterfaceClassBusDriver}) {
        std::vector<DeviceInterfaceDetail> list;
        // Unlike in HAL_1394GetCameras, a class that cannot be listed ends the whole call, and
        // *count is left as it was.
        if (!hal::ListDeviceInterfaces(interfaceClass, &list)) {
            HAL_TRACE("Failed to get Device Interface Set");
            return HalDeviceOpenFailed;
        }
        for (const DeviceInterfaceDetail& detail : list) {
            if (detail.path.size() >= kDetailPathLimit) {
                break;
            }
            if (!PathFits(detail.path)) {
                continue;
            }
            const char* path = detail.path.c_str();
            // Collects the six-bit node numbers of the cameras on this bus; the first device
            // number without an answer ends the list.
            std::vector<uint32_t> nodes;
            for (uint32_t number = 0; number < kMaxDeviceNumbers; ++number) {
                uint16_t node = 0;
                if (GetBusDeviceNode(number, path, &node, false) != 0) {
                    break;
                }
                nodes.push_back(node & 63);
            }
            auto* host = new CameraInfo();
            host->driverKind = HalKind1394Bus;
            hal::CopyTextField(host->devicePath, sizeof(host->devicePath), detail.path);
            host->bandwidthAllocation = 1;
            uint32_t nodeCount = 0;
            // Counts the nodes by reading PHY register 0 of node 0, 1, 2 and so on until one does
            // not answer. This works because node numbers on a 1394 bus run from 0 without holes.
            // The nodeId set here is just the probe address and is replaced below.
            for (; nodeCount < kMaxNodes; ++nodeCount) {
                host->nodeId = static_cast<uint16_t>(nodeCount);
                uint32_t value = 0;
                if (HAL_1394ReadPhyRegister(host, 0, 0, 0, &value) != HalOk) {
                    break;
                }
            }
            // Without a single node there is no host, and no gap between nodes to report.
            if (nodeCount == 0) {
                HAL_TRACE("No node answers");
                delete host;
                continue;
            }
            uint32_t first = 0;
            uint32_t second = 0;
            ReadBusNumbers(detail.path, &first, &second);
            // The highest node that answered is taken as the host: with four nodes it is node 3,
            // addressed as 0xFFC3.
            const uint32_t hostNode = nodeCount - 1;
            nodes.push_back(hostNode);
            host->nodeId = static_cast<uint16_t>(0xFFC0 + (hostNode & 63));
            // Holds the second bus number here, whereas camera records from GetProDriverCamera
            // keep the interface index in this field.
            host->busIndex = second;
            host->busValue = first * 100 + second;
            CameraInfo* original = host;
            // Copied before the host is handed over, so the gap records below can be made without
            // touching the host again.
            CameraInfo prototype;
            prototype = *host;
            hal::StoreCameraRecord(original, records, capacity, &stored, "HAL_1394GetDevices");
            // The gaps lie between the nodes in node order, whatever order the driver answered
            // them in.
            std::sort(nodes.begin(), nodes.end());
            // The host's node can be in the list twice, once from the driver's answers and once
            // from the line that added it above.
            nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
            // The list holds at least the host, so size() - 1 cannot wrap, and with a single entry
            // the loop does not run. Pairs are taken from the top down: nodes 0, 2 and 5 give gap
            // records for 3 and 4 first, then for 1.
            for (size_t k = nodes.size() - 1; k >= 1; --k) {
                const uint32_t previous = nodes[k - 1];
                const uint32_t next = nodes[k];
                // Only an ascending pair leaves a gap; a list out of node order makes none.
                for (uint32_t m = previous + 1; next > previous + 1 && m < next; ++m) {
                    auto* gap = new CameraInfo();
                    *gap = prototype;
                    // The gap record keeps the host's path, kind and bus fields and differs in its
                    // node id. Bus 1 and node 3 make 1 * 64 + 3 = 67.
                    gap->nodeId = static_cast<uint16_t>((first & 0x3FF) * 64 + m);
                    hal::StoreCameraRecord(gap, records, capacity, &stored, "HAL_1394GetDevices");
                }
            }
        }
    }
    // Bus devices that found no room are dropped, as the caller's fixed array allows.
    *count = std::min(stored, capacity);
    return HalOk;
}
