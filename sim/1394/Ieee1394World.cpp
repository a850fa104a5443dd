/*
 * Builds the IEEE-1394 part of a simulated machine: host controllers with a bus each, and the
 * camera and bus driver interfaces below them in the device tree. New devices take their
 * controller's instance id as parent, and their drivers share its bus, so they all see the same
 * nodes and generation. Registering an interface yields the path that is handed back with the
 * driver.
 */
#include "sim/1394/Ieee1394World.h"

#include <cctype>
#include <cstdio>

namespace sim {

const char* const kInterfaceClass1394CameraA = "{0B098CA3-DBBA-4F77-B74C-D2775F88012D}";
const char* const kInterfaceClass1394CameraB = "{D1C9EDD7-476B-4ABE-8A72-D376F9893998}";
const char* const kInterfaceClass1394Bus = "{CBC2C42D-DB58-4407-AD0C-D35DB31000DA}";
const char* const kInterfaceClassVirtual1394 = "{1E727681-C5E7-4007-9971-8B10B396B75E}";
const char* const kSetupClass1394Host = "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}";
const char* const kSetupClassMakerCamera = "{361A40FB-DC46-4ED9-BFF4-068E83D5C8AF}";

// Vendor "Acme", model "Cam 2" and unique id 0x1A give 1394\ACME&CAM_2\000000000000001A. Cameras
// that share all three would get the same id.
std::string Ieee1394World::CameraInstanceId(const IidcCamera& camera) {
    std::string name = camera.Identity().vendorName + "&" + camera.Identity().modelName;
    for (char& c : name) {
        // toupper is undefined for negative values, which a plain char can hold, hence the cast to
        // unsigned char.
        c = c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    char unique[24];
    std::snprintf(unique, sizeof(unique), "%016llX",
                  static_cast<unsigned long long>(camera.Identity().UniqueId()));
    return "1394\\" + name + "\\" + unique;
}

// The index is the count before insertion, so the first controller is 0. It also ends the instance
// id and serves as the first bus number, which tells the controllers apart.
Ieee1394World::Controller& Ieee1394World::AddController() {
    Controller controller;
    controller.index = static_cast<uint32_t>(m_controllers.size());
    controller.instanceId = "PCI\\VEN_1A5E&DEV_1394\\3&0&" + std::to_string(controller.index);
    controller.bus = std::make_shared<Ieee1394Bus>();
    Ieee1394Bus::BusNumbers numbers;
    numbers.first = controller.index;
    controller.bus->SetNumbers(numbers);
    platform::DeviceNodeInfo node;
    node.instanceId = controller.instanceId;
    node.setupClass = kSetupClass1394Host;
    node.driverDescription = "IEEE-1394 OHCI Host Controller";
    node.driverProvider = "Linux";
    m_world.AddDeviceNode(node);
    m_controllers.push_back(controller);
    return m_controllers.back();
}

// The camera must not be null, as its identity forms the instance id. The driver is bound to the
// bus and node number, not to the camera object, so it reaches whatever device that node holds
// later.
Ieee1394World::DriverCamera Ieee1394World::AddDriverCamera(uint32_t controller, uint32_t node,
                                                           std::shared_ptr<IidcCamera> camera,
                                                           bool secondClass) {
    Controller& host = ControllerAt(controller);
    host.bus->SetNode(node, camera);
    DriverCamera added;
    added.camera = camera;
    added.driver = m_world.MakeDriver<CameraDriver1394>(host.bus, node);
    added.instanceId = CameraInstanceId(*camera);
    const char* interfaceClass =
        secondClass ? kInterfaceClass1394CameraB : kInterfaceClass1394CameraA;
    platform::DeviceNodeInfo info;
    info.instanceId = added.instanceId;
    info.parentInstanceId = host.instanceId;
    info.setupClass = kSetupClassMakerCamera;
    info.driverDescription = kCameraDriverDescription;
    info.driverProvider = kProvider;
    added.path = m_world.AddInterfaceDevice(info, interfaceClass, added.driver);
    return added;
}

// Adds no node to the bus. The instance id depends only on the controller index, so a second call
// for the same controller would repeat it.
Ieee1394World::BusDriverInterface Ieee1394World::AddBusDriver(uint32_t controller) {
    Controller& host = ControllerAt(controller);
    BusDriverInterface added;
    added.driver = m_world.MakeDriver<BusDriver1394>(host.bus);
    added.instanceId = "HVN1394\\EMBRIX_BUS\\" + std::to_string(controller);
    platform::DeviceNodeInfo info;
    info.instanceId = added.instanceId;
    info.parentInstanceId = host.instanceId;
    info.setupClass = kSetupClassMakerCamera;
    info.driverDescription = kBusDriverDescription;
    info.driverProvider = kProvider;
    added.path = m_world.AddInterfaceDevice(info, kInterfaceClass1394Bus, added.driver);
    return added;
}

}  // namespace sim
