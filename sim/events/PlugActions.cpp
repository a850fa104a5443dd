/*
 * Carries out camera arrivals and departures as ordered steps: first the simulated hardware
 * changes, then the IEEE-1394 bus is reset where there is one, and the notification comes last.
 * Listeners may look at the devices as soon as they are notified, so they must find the new state
 * already in place.
 */
#include "sim/events/PlugActions.h"

#include "sim/events/DeviceEvents.h"

namespace sim {

Ieee1394World::DriverCamera PlugDriverCamera(Ieee1394World& world1394, uint32_t controller,
                                             uint32_t node, std::shared_ptr<IidcCamera> camera,
                                             bool secondClass) {
    Ieee1394World::DriverCamera added =
        world1394.AddDriverCamera(controller, node, std::move(camera), secondClass);
    world1394.BusOf(controller)->Reset();
    AnnounceInterfaceArrival(secondClass ? kInterfaceClass1394CameraB : kInterfaceClass1394CameraA,
                             added.path);
    return added;
}

void UnplugDriverCamera(World& world, Ieee1394World& world1394, uint32_t controller, uint32_t node,
                        const Ieee1394World::DriverCamera& camera) {
    // The record is not asked for its class; it is told from the interface path instead. The
    // search is case-sensitive and relies on the path being lower case, as InterfacePath makes it.
    const bool secondClass = camera.path.find("d1c9edd7") != std::string::npos;
    world.RemovePath(camera.path);
    world.RemoveDeviceNode(camera.instanceId);
    // The camera leaves the bus before the reset, so that the new generation starts without it.
    world1394.BusOf(controller)->RemoveDevice(node);
    world1394.BusOf(controller)->Reset();
    AnnounceInterfaceRemoval(secondClass ? kInterfaceClass1394CameraB : kInterfaceClass1394CameraA,
                             camera.path);
}

void PlugBusCamera(Ieee1394World& world1394, uint32_t controller,
                   const Ieee1394World::BusDriverInterface& busDriver, uint32_t node,
                   std::shared_ptr<IidcCamera> camera) {
    world1394.BusOf(controller)->SetNode(node, std::move(camera));
    world1394.BusOf(controller)->Reset();
    // The event goes to the bus driver's interface, since the camera has no interface of its own
    // here.
    RaiseBusDeviceArrived(busDriver.path);
}

void UnplugBusCamera(Ieee1394World& world1394, uint32_t controller,
                     const Ieee1394World::BusDriverInterface& busDriver, uint32_t node) {
    world1394.BusOf(controller)->RemoveDevice(node);
    world1394.BusOf(controller)->Reset();
    RaiseBusDeviceRemoved(busDriver.path);
}

const char* const kInterfaceClassUsbCamera = "{CC881AAE-9030-40C1-9CC3-2E515D68065E}";

bool PlugUsbCamera(World& world, const std::shared_ptr<UsbCameraDriver>& driver,
                   const std::string& path, const std::string& instanceId) {
    return PlugInterface(world, kInterfaceClassUsbCamera, path, instanceId, driver);
}

void UnplugUsbCamera(World& world, UsbCameraDriver& driver, const std::string& path) {
    // The driver is unplugged while its path is still registered; only then does the path go and
    // the removal get announced.
    driver.Unplug();
    UnplugInterface(world, kInterfaceClassUsbCamera, path);
}

void UnplugU3VCamera(U3VHostDriver& hostDriver, const std::string& hostInterfacePath) {
    // The host controller's own interface stays registered, because the event is raised on it.
    hostDriver.Unplug();
    RaiseBusDeviceRemoved(hostInterfacePath);
}

}  // namespace sim
