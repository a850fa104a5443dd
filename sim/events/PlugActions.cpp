#include "sim/events/PlugActions.h"

#include "sim/events/DeviceEvents.h"

namespace sim {

World1394::DriverCamera PlugDriverCamera(World1394& world1394, uint32_t controller, uint32_t node,
                                         std::shared_ptr<IidcCamera> camera, bool secondClass) {
    World1394::DriverCamera added =
        world1394.AddDriverCamera(controller, node, std::move(camera), secondClass);
    world1394.BusOf(controller)->Reset();
    AnnounceInterfaceArrival(secondClass ? kInterfaceClass1394CameraB : kInterfaceClass1394CameraA,
                             added.path);
    return added;
}

void UnplugDriverCamera(World& world, World1394& world1394, uint32_t controller, uint32_t node,
                        const World1394::DriverCamera& camera) {
    const bool secondClass = camera.path.find("d1c9edd7") != std::string::npos;
    world.RemovePath(camera.path);
    world.RemoveDeviceNode(camera.instanceId);
    world1394.BusOf(controller)->RemoveDevice(node);
    world1394.BusOf(controller)->Reset();
    AnnounceInterfaceRemoval(secondClass ? kInterfaceClass1394CameraB : kInterfaceClass1394CameraA,
                             camera.path);
}

void PlugBusCamera(World1394& world1394, uint32_t controller,
                   const World1394::BusDriverInterface& busDriver, uint32_t node,
                   std::shared_ptr<IidcCamera> camera) {
    world1394.BusOf(controller)->SetNode(node, std::move(camera));
    world1394.BusOf(controller)->Reset();
    RaiseBusDeviceArrived(busDriver.path);
}

void UnplugBusCamera(World1394& world1394, uint32_t controller,
                     const World1394::BusDriverInterface& busDriver, uint32_t node) {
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
    driver.Unplug();
    UnplugInterface(world, kInterfaceClassUsbCamera, path);
}

void UnplugU3vCamera(U3vHostDriver& hostDriver, const std::string& hostInterfacePath) {
    hostDriver.Unplug();
    RaiseBusDeviceRemoved(hostInterfacePath);
}

}  // namespace sim
