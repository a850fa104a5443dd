#ifndef VANTREL2_PLATFORM_DEVICEINFOSET_H
#define VANTREL2_PLATFORM_DEVICEINFOSET_H

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DeviceManager.h"
#include "platform/Guid.h"
#include "platform/Handle.h"

namespace platform {

// The enumeration service over the device manager, in the shape the enumerators use: a set of
// devices or device interfaces taken at one moment, walked by index, with the details of each
// entry, its installation parameters and its installed driver. Calls answer true or false with
// the last error (259 at the end of a walk, 122 for a buffer too small).

enum : uint32_t {
    kDigcfPresent = 0x2,
    kDigcfAllClasses = 0x4,
    kDigcfDeviceInterface = 0x10,
};
enum : uint32_t { kSpintActive = 0x1 };
enum : uint32_t { kDiFlagsExInstalledDriver = 0x04000000 };
enum : uint32_t { kSpditClassDriver = 1, kSpditCompatDriver = 2 };

struct DeviceInfoData {
    Guid classGuid;  // the node's setup class
    uint32_t devInst = 0;
};

struct DeviceInterfaceData {
    Guid interfaceClass;
    uint32_t flags = 0;     // kSpintActive
    uint32_t reserved = 0;  // the entry's place in its set
};

struct DriverInfo {
    std::string description;
    std::string provider;
};

// The handle object of a set (a snapshot).
class DeviceInfoSet : public HandleObject {
  public:
    DeviceInfoSet(std::vector<DeviceNodeInfo> nodes, std::vector<DeviceInterfaceInfo> interfaces)
        : m_nodes(std::move(nodes)), m_interfaces(std::move(interfaces)) {}

    const std::vector<DeviceNodeInfo>& Nodes() const { return m_nodes; }
    const std::vector<DeviceInterfaceInfo>& Interfaces() const { return m_interfaces; }
    // The node of a device entry of this set (its interfaces' nodes included).
    bool Node(uint32_t devInst, DeviceNodeInfo* node) const;

    uint32_t InstallFlags(uint32_t devInst);
    void SetInstallFlags(uint32_t devInst, uint32_t flagsEx);
    void BuildDriverList(uint32_t devInst, std::vector<DriverInfo> drivers);
    bool DriverList(uint32_t devInst, std::vector<DriverInfo>* drivers);

  private:
    const std::vector<DeviceNodeInfo> m_nodes;
    const std::vector<DeviceInterfaceInfo> m_interfaces;
    std::mutex m_mutex;
    std::map<uint32_t, uint32_t> m_installFlags;
    std::map<uint32_t, std::vector<DriverInfo>> m_drivers;
};

// Devices of a setup class (or of all classes with kDigcfAllClasses), or with
// kDigcfDeviceInterface the interfaces of an interface class; kDigcfPresent leaves out nodes that
// are not present. kInvalidHandle with the last error on failure.
Handle GetClassDevices(const Guid* classGuid, uint32_t flags);
bool EnumDeviceInterfaces(Handle set, const Guid& interfaceClass, uint32_t index,
                          DeviceInterfaceData* out);
// The interface's path (pathSize counts bytes, NUL included; *requiredSize receives the need)
// and, when asked for, its device.
bool GetDeviceInterfaceDetail(Handle set, const DeviceInterfaceData& deviceInterface, char* path,
                              uint32_t pathSize, uint32_t* requiredSize, DeviceInfoData* device);
bool EnumDeviceInfo(Handle set, uint32_t index, DeviceInfoData* out);
bool GetDeviceInstanceId(Handle set, const DeviceInfoData& device, char* id, uint32_t size,
                         uint32_t* requiredSize);
bool GetDeviceInstallParams(Handle set, const DeviceInfoData& device, uint32_t* flagsEx);
bool SetDeviceInstallParams(Handle set, const DeviceInfoData& device, uint32_t flagsEx);
// The compatible-driver list holds the installed driver (with kDiFlagsExInstalledDriver it holds
// nothing else either); a node without a driver has an empty list.
bool BuildDriverInfoList(Handle set, const DeviceInfoData& device, uint32_t driverType);
bool EnumDriverInfo(Handle set, const DeviceInfoData& device, uint32_t driverType, uint32_t index,
                    DriverInfo* out);
bool DestroyDeviceInfoList(Handle set);

// Makes the named function of this service fail with `error` (0 clears it): "GetClassDevices",
// "EnumDeviceInterfaces", "GetDeviceInterfaceDetail", "EnumDeviceInfo", "GetDeviceInstanceId",
// "GetDeviceInstallParams", "SetDeviceInstallParams", "BuildDriverInfoList", "EnumDriverInfo",
// "DestroyDeviceInfoList".
void SetDeviceInfoFault(const std::string& function, uint32_t error);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_DEVICEINFOSET_H
