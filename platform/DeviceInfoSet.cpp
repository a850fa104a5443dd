/*
 * Serves device enumeration from sets copied out of the device manager. GetClassDevices collects
 * nodes or interfaces into a DeviceInfoSet and returns its handle; the calls that take that handle
 * resolve it with SetOf and then let Faulted impose a configured failure. The entry lists are
 * const and read without a lock, while install flags and driver lists are kept per devInst under
 * the set's mutex. The owner of an interface is looked up in the live device tree when asked for,
 * so it can be gone although the interface is still in the set. EnumDriverInfo needs an earlier
 * BuildDriverInfoList for the same device in the same set.
 */
#include "platform/DeviceInfoSet.h"

#include <cstring>

#include "platform/LastError.h"
#include "platform/WinError.h"

namespace platform {

namespace {

// Guards the map behind Faults(); whoever calls Faults() must hold it for as long as the map or an
// iterator into it is used.
std::mutex g_faultMutex;
std::map<std::string, uint32_t>& Faults() {
    // Built on first use and never deleted, so the map stays usable while other static objects are
    // being destroyed at exit.
    static auto* faults = new std::map<std::string, uint32_t>();
    return *faults;
}

// True (with the last error set) when the function is to fail.
bool Faulted(const char* function) {
    // The fault stays in the map after it has fired, so the function keeps failing until
    // SetDeviceInfoFault clears it with 0.
    std::lock_guard<std::mutex> lock(g_faultMutex);
    auto it = Faults().find(function);
    if (it == Faults().end()) {
        return false;
    }
    SetLastError(it->second);
    return true;
}

// Returns a shared pointer, so the set stays alive for the running call even if another thread
// closes the handle meanwhile. A handle of another kind is refused like an unknown one.
std::shared_ptr<DeviceInfoSet> SetOf(Handle set) {
    auto object = LookupHandleAs<DeviceInfoSet>(set);
    if (!object) {
        SetLastError(kErrorInvalidHandle);
    }
    return object;
}

Guid ClassOf(const std::string& text) {
    Guid guid;
    Guid::Parse(text, &guid);
    return guid;
}

// Copies the text with its NUL, or fails without touching the buffer; a text is never cut short.
// For "USB" the need is 4, so size 3 fails with 122 and size 4 succeeds.
bool CopyText(const std::string& text, char* out, uint32_t size, uint32_t* requiredSize) {
    const auto needed = static_cast<uint32_t>(text.size() + 1);
    // Written before the size check, so a caller can ask with a null buffer, allocate what is
    // reported and call again.
    if (requiredSize != nullptr) {
        *requiredSize = needed;
    }
    if (out == nullptr || size < needed) {
        SetLastError(kErrorInsufficientBuffer);
        return false;
    }
    std::memcpy(out, text.c_str(), needed);
    return true;
}

}  // namespace

// Searches the set's own nodes first, which gives the data as it was when the set was taken. A
// number not found there is matched against the owners of the set's interfaces, which gives the
// data as the tree holds it now.
bool DeviceInfoSet::Node(uint32_t devInst, DeviceNodeInfo* node) const {
    for (const auto& entry : m_nodes) {
        if (entry.devInst == devInst) {
            *node = entry;
            return true;
        }
    }
    for (const auto& entry : m_interfaces) {
        DeviceNodeInfo owner;
        // An interface whose node is no longer in the tree is passed over, so its former devInst
        // is not found by this route.
        if (FindDeviceNode(entry.instanceId, &owner) && owner.devInst == devInst) {
            *node = owner;
            return true;
        }
    }
    return false;
}

uint32_t DeviceInfoSet::InstallFlags(uint32_t devInst) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The subscript inserts 0 for a device without flags, so an unset device reads as 0. This also
    // makes the read a write to the map, which is why it needs the lock and the method is not
    // const.
    return m_installFlags[devInst];
}

void DeviceInfoSet::SetInstallFlags(uint32_t devInst, uint32_t flagsEx) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_installFlags[devInst] = flagsEx;
}

void DeviceInfoSet::BuildDriverList(uint32_t devInst, std::vector<DriverInfo> drivers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier list for the device instead of adding to it, so building twice gives no
    // duplicates.
    m_drivers[devInst] = std::move(drivers);
}

// False means that no list was built for the device; a list that was built but is empty still
// answers true. The list is copied out under the lock, so the caller can walk it without holding
// it.
bool DeviceInfoSet::DriverList(uint32_t devInst, std::vector<DriverInfo>* drivers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_drivers.find(devInst);
    if (it == m_drivers.end()) {
        return false;
    }
    *drivers = it->second;
    return true;
}

Handle GetClassDevices(const Guid* classGuid, uint32_t flags) {
    if (Faulted("GetClassDevices")) {
        return kInvalidHandle;
    }
    // With this flag the class may be null, and for device nodes it overrides a class that was
    // given as well.
    const bool allClasses = (flags & kDigcfAllClasses) != 0;
    if (classGuid == nullptr && !allClasses) {
        SetLastError(kErrorInvalidParameter);
        return kInvalidHandle;
    }
    const bool presentOnly = (flags & kDigcfPresent) != 0;
    const std::string classText = classGuid != nullptr ? classGuid->ToString() : std::string();
    std::vector<DeviceNodeInfo> nodes;
    std::vector<DeviceInterfaceInfo> interfaces;
    if ((flags & kDigcfDeviceInterface) != 0) {
        for (auto& entry : DeviceInterfacesOfClass(classText)) {
            DeviceNodeInfo owner;
            const bool known = FindDeviceNode(entry.instanceId, &owner);
            // An interface is left out only when its node is known and not present; one whose node
            // is not in the tree stays in the set.
            if (presentOnly && known && !owner.present) {
                continue;
            }
            interfaces.push_back(std::move(entry));
        }
    } else {
        // An empty class text makes the device manager return the nodes of every class.
        for (auto& node : DeviceNodesOfSetupClass(allClasses ? std::string() : classText)) {
            if (presentOnly && !node.present) {
                continue;
            }
            nodes.push_back(std::move(node));
        }
    }
    return RegisterHandle(std::make_shared<DeviceInfoSet>(std::move(nodes), std::move(interfaces)));
}

bool EnumDeviceInterfaces(Handle set, const Guid& interfaceClass, uint32_t index,
                          DeviceInterfaceData* out) {
    auto object = SetOf(set);
    if (!object || Faulted("EnumDeviceInterfaces")) {
        return false;
    }
    if (out == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    // Counts the matching entries so far, because the index runs over the interfaces of the
    // requested class and not over the whole set. With classes A, B, A and index 1 for A, the
    // entry at 0 raises the count to 1, the one at 1 is skipped, and the one at 2 is the answer.
    uint32_t seen = 0;
    const auto& list = object->Interfaces();
    for (uint32_t i = 0; i < list.size(); ++i) {
        if (ClassOf(list[i].interfaceClass) != interfaceClass) {
            continue;
        }
        if (seen++ == index) {
            out->interfaceClass = interfaceClass;
            out->flags = list[i].active ? static_cast<uint32_t>(kSpintActive) : 0U;
            // Keeps the position in the whole list, 2 in that example, so that
            // GetDeviceInterfaceDetail can go straight to the entry without repeating the search.
            out->reserved = i;
            return true;
        }
    }
    SetLastError(kErrorNoMoreItems);
    return false;
}

bool GetDeviceInterfaceDetail(Handle set, const DeviceInterfaceData& deviceInterface, char* path,
                              uint32_t pathSize, uint32_t* requiredSize, DeviceInfoData* device) {
    auto object = SetOf(set);
    if (!object || Faulted("GetDeviceInterfaceDetail")) {
        return false;
    }
    const auto& list = object->Interfaces();
    // The position is checked against the length of this set alone, so the record has to come from
    // an enumeration of the same set.
    if (deviceInterface.reserved >= list.size()) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    const DeviceInterfaceInfo& entry = list[deviceInterface.reserved];
    // A size query with a null path ends here with 122, so the device is filled in only by a call
    // that also receives the path.
    if (!CopyText(entry.path, path, pathSize, requiredSize)) {
        return false;
    }
    if (device != nullptr) {
        DeviceNodeInfo owner;
        if (!FindDeviceNode(entry.instanceId, &owner)) {
            SetLastError(kErrorNoMoreItems);
            return false;
        }
        device->classGuid = ClassOf(owner.setupClass);
        device->devInst = owner.devInst;
    }
    return true;
}

bool EnumDeviceInfo(Handle set, uint32_t index, DeviceInfoData* out) {
    auto object = SetOf(set);
    if (!object || Faulted("EnumDeviceInfo")) {
        return false;
    }
    if (out == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    // A set taken with kDigcfDeviceInterface holds no nodes, so this walk ends at index 0 for it.
    if (index >= object->Nodes().size()) {
        SetLastError(kErrorNoMoreItems);
        return false;
    }
    const DeviceNodeInfo& node = object->Nodes()[index];
    out->classGuid = ClassOf(node.setupClass);
    out->devInst = node.devInst;
    return true;
}

bool GetDeviceInstanceId(Handle set, const DeviceInfoData& device, char* id, uint32_t size,
                         uint32_t* requiredSize) {
    auto object = SetOf(set);
    if (!object || Faulted("GetDeviceInstanceId")) {
        return false;
    }
    DeviceNodeInfo node;
    // The devInst is accepted only if it belongs to this set, either directly or through one of
    // its interfaces.
    if (!object->Node(device.devInst, &node)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    return CopyText(node.instanceId, id, size, requiredSize);
}

bool GetDeviceInstallParams(Handle set, const DeviceInfoData& device, uint32_t* flagsEx) {
    auto object = SetOf(set);
    if (!object || Faulted("GetDeviceInstallParams")) {
        return false;
    }
    DeviceNodeInfo node;
    // The membership check comes before the flags are read, so a foreign devInst leaves no entry
    // in the flags map.
    if (flagsEx == nullptr || !object->Node(device.devInst, &node)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    *flagsEx = object->InstallFlags(device.devInst);
    return true;
}

bool SetDeviceInstallParams(Handle set, const DeviceInfoData& device, uint32_t flagsEx) {
    auto object = SetOf(set);
    if (!object || Faulted("SetDeviceInstallParams")) {
        return false;
    }
    DeviceNodeInfo node;
    if (!object->Node(device.devInst, &node)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    // The flags stay with this set; another set that contains the same device does not see them.
    object->SetInstallFlags(device.devInst, flagsEx);
    return true;
}

bool BuildDriverInfoList(Handle set, const DeviceInfoData& device, uint32_t driverType) {
    auto object = SetOf(set);
    if (!object || Faulted("BuildDriverInfoList")) {
        return false;
    }
    DeviceNodeInfo node;
    // Both driver types are accepted and lead to the same list, which is why EnumDriverInfo can
    // ignore its type argument.
    if ((driverType != kSpditClassDriver && driverType != kSpditCompatDriver) ||
        !object->Node(device.devInst, &node)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    std::vector<DriverInfo> drivers;
    // The simulated machine knows one driver per device: the installed one.
    if (!node.driverDescription.empty() || !node.driverProvider.empty()) {
        drivers.push_back(DriverInfo{node.driverDescription, node.driverProvider});
    }
    // An empty list is stored too. It lets EnumDriverInfo tell a device without a driver, which
    // ends with 259 at index 0, from a device whose list was never built, which is an invalid
    // parameter.
    object->BuildDriverList(device.devInst, std::move(drivers));
    return true;
}

bool EnumDriverInfo(Handle set, const DeviceInfoData& device, uint32_t /*driverType*/,
                    uint32_t index, DriverInfo* out) {
    auto object = SetOf(set);
    if (!object || Faulted("EnumDriverInfo")) {
        return false;
    }
    std::vector<DriverInfo> drivers;
    if (out == nullptr || !object->DriverList(device.devInst, &drivers)) {
        SetLastError(kErrorInvalidParameter);
        return false;
    }
    if (index >= drivers.size()) {
        SetLastError(kErrorNoMoreItems);
        return false;
    }
    *out = drivers[index];
    return true;
}

// Closes only handles that refer to a device set, since SetOf refuses others first.
bool DestroyDeviceInfoList(Handle set) {
    if (!SetOf(set)) {
        return false;
    }
    const bool faulted = Faulted("DestroyDeviceInfoList");
    // The handle is closed even when a failure is configured, so a caller that sees false must not
    // use or destroy the set again.
    CloseHandle(set);
    if (faulted) {
        return false;
    }
    return true;
}

// The name must match the string the function passes to Faulted exactly, including letter case;
// another name is stored but has no effect.
void SetDeviceInfoFault(const std::string& function, uint32_t error) {
    std::lock_guard<std::mutex> lock(g_faultMutex);
    if (error == 0) {
        Faults().erase(function);
    } else {
        Faults()[function] = error;
    }
}

}  // namespace platform
