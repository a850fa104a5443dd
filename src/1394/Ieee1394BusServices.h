#ifndef VANTREL2_SRC_1394_BUSSERVICES1394_H
#define VANTREL2_SRC_1394_BUSSERVICES1394_H

#include <cstdint>
#include <string>
#include <vector>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// Bus-level services of an IEEE-1394 device and the driver facts of a record (IEEE-1394 and
// USB). A null record or output answers 2 unless a function says otherwise.

enum : uint32_t {
    kIoctlCycleTime = 0x222038,
    kIoctlBusReset = 0x222064,
    kIoctlPhyRegister = 0x222138,
    kIoctlPciConfig = 0x222154,
};

extern const char* const kSetupClass1394HostController;
extern const char* const kSetupClassUsb;

HALError HAL_1394GetBusNumber(CameraInfo* record, uint16_t* bus);
HALError HAL_1394GetNodeNumber(CameraInfo* record, uint16_t* node);
HALError HAL_1394SetNodeNumber(CameraInfo* record, uint16_t node);
HALError HAL_1394SetBusNumber(CameraInfo* record, uint16_t bus);
HALError HAL_1394GetBusNodeInfo(CameraInfo* record, uint32_t* busIndex, uint32_t* busValue,
                                uint16_t* node);
// The self-ID packets of the topology map: with no packet buffer only the count; 23 and the
// count needed when `count` is too small.
HALError HAL_1394ReadTopologyMap(CameraInfo* record, uint16_t* node, uint32_t* bus, uint32_t* count,
                                 uint32_t* packets);
// The low word of each node's unique id, for as many nodes as `values` holds.
HALError HAL_1394ReadNodeGuids(CameraInfo* record, std::vector<uint32_t>* values);
HALError HAL_1394ReadPhyRegister(CameraInfo* record, uint32_t page, uint32_t port, uint32_t reg,
                                 uint32_t* value);
HALError HAL_1394WritePhyRegister(CameraInfo* record, uint32_t page, uint32_t port, uint32_t reg,
                                  uint32_t value);
HALError HAL_1394FireBusReset(CameraInfo* record);
HALError HAL_1394GetCycleTime(CameraInfo* record, uint32_t* cycleTime);
// Whether another node of the bus carries one of the module vendor ids 0x0050F2, 0x000199 or
// 0x081443. The scan addresses the other nodes through a copy of the record, so the record
// itself keeps naming its own camera for every other thread.
HALError HAL_1394ScanNodeVendorIds(CameraInfo* record, uint32_t* found);
HALError HAL_1394SetBandwidthAllocation(CameraInfo* record, uint8_t enable);
HALError HAL_1394GetBandwidthAllocation(CameraInfo* record, uint8_t* enable);
HALError GetPCIeBusSpeed(const CameraInfo* record, uint32_t* speed);
HALError HAL_1394GetPCIeBusSpeed(CameraInfo* record, uint32_t* speed);
HALError HAL_UsbGetPCIeBusSpeed(CameraInfo* record, uint32_t* speed);
HALError HAL_1394GetMaxTransferSize(CameraInfo* record, uint32_t out[2]);
HALError HAL_1394IsLargeMemory64BitSystem(CameraInfo* record, uint8_t* out);
HALError GetDriverType(const CameraInfo* record, uint32_t* type);
HALError HAL_1394GetDriverType(CameraInfo* record, uint32_t* type);
HALError HAL_UsbGetDriverType(CameraInfo* record, uint32_t* type);
// 25 for a null record.
HALError HAL_1394GetDriverDeviceName(CameraInfo* record, std::string& text);
HALError HAL_UsbGetDriverDeviceName(CameraInfo* record, std::string& text);
// 36 with the update message for a record of an incompatible driver, else 0; 25 for a null
// record. `version` is not used.
HALError HAL_1394CheckDriverCompatibility(CameraInfo* record, uint32_t version,
                                          std::string& message);
HALError HAL_UsbCheckDriverCompatibility(CameraInfo* record, uint32_t version,
                                         std::string& message);

// The index of the host controller whose child (or a child's sibling) has the instance ID
// `deviceId`, for record kinds 0, 1, 3 and 7 (0 for kind 5); 0xFFFFFFFF when none has.
uint32_t Get1394BusNumber(uint32_t kind, const char* deviceId);

// One host-controller interface of the maker's bus drivers.
struct HVNBusEntry {
    std::string devicePath;
    uint32_t second = 1023;
    uint32_t first = 0;
};
HALError GetHVNBuses(std::vector<HVNBusEntry>* entries, const char* interfaceClass);
namespace hal {

// The device paths of GetHVNBuses, in the form the bus-event threads take.
bool GetHVNBusPaths(const char* interfaceClass, std::vector<std::string>* paths);

}  // namespace hal
// The node count of the bus's topology map; false when the map cannot be read.
bool Get1394NodeCount(const char* devicePath, uint32_t* count);

#endif  // VANTREL2_SRC_1394_BUSSERVICES1394_H
