#ifndef VANTREL2_SIM_EVENTS_PLUGACTIONS_H
#define VANTREL2_SIM_EVENTS_PLUGACTIONS_H

#include <cstdint>
#include <memory>
#include <string>

#include "sim/1394/Ieee1394World.h"
#include "sim/World.h"
#include "sim/iidc/IidcCamera.h"
#include "sim/u3v/U3VHostDriver.h"
#include "sim/usb/UsbCameraDriver.h"

namespace sim {

// Cameras coming and going while the machine runs, with the notifications real hardware would
// give: a camera on a driver that publishes one interface per camera is announced through its
// interface class; a camera behind a bus driver or a host controller makes that interface raise
// a custom event on its handles. IEEE-1394 changes also reset the bus (the generation goes up).

// A camera appears at `node` of the controller's bus, on the camera driver.
Ieee1394World::DriverCamera PlugDriverCamera(Ieee1394World& world1394, uint32_t controller,
                                             uint32_t node, std::shared_ptr<IidcCamera> camera,
                                             bool secondClass = false);
// It goes again: its interface and device node disappear, then the removal is announced.
void UnplugDriverCamera(World& world, Ieee1394World& world1394, uint32_t controller, uint32_t node,
                        const Ieee1394World::DriverCamera& camera);

// A camera appears at, or leaves, `node` of the bus that `busDriver` serves.
void PlugBusCamera(Ieee1394World& world1394, uint32_t controller,
                   const Ieee1394World::BusDriverInterface& busDriver, uint32_t node,
                   std::shared_ptr<IidcCamera> camera);
void UnplugBusCamera(Ieee1394World& world1394, uint32_t controller,
                     const Ieee1394World::BusDriverInterface& busDriver, uint32_t node);

// A USB 2 camera on the USB camera driver appears (with its device node already in the tree),
// or goes: its streams end, its interface disappears, then the removal is announced.
extern const char* const kInterfaceClassUsbCamera;  // {CC881AAE-9030-40C1-9CC3-2E515D68065E}
bool PlugUsbCamera(World& world, const std::shared_ptr<UsbCameraDriver>& driver,
                   const std::string& path, const std::string& instanceId);
void UnplugUsbCamera(World& world, UsbCameraDriver& driver, const std::string& path);

// The USB3 Vision camera behind a host controller goes away.
void UnplugU3VCamera(U3VHostDriver& hostDriver, const std::string& hostInterfacePath);

}  // namespace sim

#endif  // VANTREL2_SIM_EVENTS_PLUGACTIONS_H
