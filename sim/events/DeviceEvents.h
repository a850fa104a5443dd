#ifndef VANTREL2_SIM_EVENTS_DEVICEEVENTS_H
#define VANTREL2_SIM_EVENTS_DEVICEEVENTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimDriver.h"
#include "sim/World.h"

namespace sim {

// What the machine tells the message windows when devices come and go.
//
// Drivers that publish one interface per camera (the IEEE-1394 camera driver, the USB camera
// driver, the virtual driver) announce it through the interface-class broadcasts; drivers that
// publish one interface per bus or host controller (the bus driver, the USB 3 host-controller
// driver) raise custom events on the handles open on that interface. Every call delivers to each
// registered window in turn and returns once they have handled it (or their bound ran out), with
// the number of windows reached. Never call them while holding a driver lock.

// The custom events of the bus drivers and host controllers.
extern const char* const kBusEventDeviceArrived;  // {08023CBC-1963-4359-A9D8-07C147CEDE86}
extern const char* const kBusEventDeviceRemoved;  // {AAC449EC-9E57-4621-B3AD-246545FAE806}
extern const char* const kBusEventBusError;       // {AF7D31F2-56F0-461A-84DB-74035B9702A1}

size_t AnnounceInterfaceArrival(const std::string& interfaceClass, const std::string& path);
size_t AnnounceInterfaceRemoval(const std::string& interfaceClass, const std::string& path);

// The interface is added to the world (listed and opening), then announced.
bool PlugInterface(World& world, const std::string& interfaceClass, const std::string& path,
                   const std::string& instanceId, std::shared_ptr<SimDriver> driver);
// The interface stops opening and being listed, then its removal is announced.
void UnplugInterface(World& world, const std::string& interfaceClass, const std::string& path);

size_t RaiseBusDeviceArrived(const std::string& busInterfacePath);
size_t RaiseBusDeviceRemoved(const std::string& busInterfacePath);
// The text goes out as the event's data with its terminating NUL.
size_t RaiseBusError(const std::string& busInterfacePath, const std::string& text);
// Any event with exactly these bytes as data (malformed events).
size_t RaiseBusEvent(const std::string& busInterfacePath, const std::string& eventGuid,
                     const std::vector<uint8_t>& data);

}  // namespace sim

#endif  // VANTREL2_SIM_EVENTS_DEVICEEVENTS_H
