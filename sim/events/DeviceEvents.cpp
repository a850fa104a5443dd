/*
 * Turns device changes into platform notifications, in two forms. Interface changes are broadcast
 * by class and path, while bus events go out as custom events on a bus interface path and all pass
 * through RaiseBusEvent. The plug and unplug helpers pair the change in the World with its
 * broadcast.
 */
#include "sim/events/DeviceEvents.h"

#include "platform/DeviceNotification.h"
#include "platform/Guid.h"

namespace sim {

const char* const kBusEventDeviceArrived = "{08023CBC-1963-4359-A9D8-07C147CEDE86}";
const char* const kBusEventDeviceRemoved = "{AAC449EC-9E57-4621-B3AD-246545FAE806}";
const char* const kBusEventBusError = "{AF7D31F2-56F0-461A-84DB-74035B9702A1}";

size_t AnnounceInterfaceArrival(const std::string& interfaceClass, const std::string& path) {
    return platform::BroadcastInterfaceChange(platform::kDbtDeviceArrival, interfaceClass, path);
}

size_t AnnounceInterfaceRemoval(const std::string& interfaceClass, const std::string& path) {
    return platform::BroadcastInterfaceChange(platform::kDbtDeviceRemoveComplete, interfaceClass,
                                              path);
}

bool PlugInterface(World& world, const std::string& interfaceClass, const std::string& path,
                   const std::string& instanceId, std::shared_ptr<SimDriver> driver) {
    if (!world.AddInterface(interfaceClass, path, instanceId, std::move(driver))) {
        return false;
    }
    // Comes after the interface is in place, because a window may react to the arrival by opening
    // the path at once.
    AnnounceInterfaceArrival(interfaceClass, path);
    return true;
}

void UnplugInterface(World& world, const std::string& interfaceClass, const std::string& path) {
    // Comes before the announcement, so that a window reacting to the removal no longer finds the
    // interface.
    world.RemovePath(path);
    AnnounceInterfaceRemoval(interfaceClass, path);
}

size_t RaiseBusEvent(const std::string& busInterfacePath, const std::string& eventGuid,
                     const std::vector<uint8_t>& data) {
    platform::Guid guid;
    // A GUID text that does not parse reaches no window, hence the count of 0.
    if (!platform::Guid::Parse(eventGuid, &guid)) {
        return 0;
    }
    return platform::RaiseCustomDeviceEvent(busInterfacePath, guid, data);
}

size_t RaiseBusDeviceArrived(const std::string& busInterfacePath) {
    return RaiseBusEvent(busInterfacePath, kBusEventDeviceArrived, {});
}

size_t RaiseBusDeviceRemoved(const std::string& busInterfacePath) {
    return RaiseBusEvent(busInterfacePath, kBusEventDeviceRemoved, {});
}

size_t RaiseBusError(const std::string& busInterfacePath, const std::string& text) {
    std::vector<uint8_t> data(text.begin(), text.end());
    // The NUL counts as data: the text "bad" goes out as four bytes.
    data.push_back(0);
    return RaiseBusEvent(busInterfacePath, kBusEventBusError, data);
}

}  // namespace sim
