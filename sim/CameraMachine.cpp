/*
 * Builds a simulated machine camera by camera: the Add methods create the driver and device nodes
 * a bus needs, write that bus's driver file for its first camera, and append a Plugged record. The
 * accessors' index is the position in that one list, so it counts across all three buses in the
 * order of adding. IEEE-1394 and USB 2 cameras send through a transmitter, while USB3 Vision
 * cameras use a frame sender that the machine holds itself.
 */
#include "sim/CameraMachine.h"

#include <string>
#include <utility>

#include "sim/DriverFiles.h"
#include "sim/stream/IsoTransmitter.h"
#include "sim/u3v/U3VFrameSender.h"
#include "sim/u3v/U3VHostDriver.h"
#include "sim/u3v/U3VSimCamera.h"
#include "sim/usb/UsbCameraDriver.h"

namespace sim {

namespace {

const char* const kUsbSetupClass = "{36FC9E60-C465-11CF-8056-444553540000}";
const char* const kUsbCameraSetupClass = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";
const char* const kUsbCameraInterfaceClass = "{CC881AAE-9030-40C1-9CC3-2E515D68065E}";

// A released build of the driver, so that the driver check finds nothing to object to.
void InstallDriverFile(const char* name, uint16_t major, uint16_t minor, uint16_t build,
                       uint16_t revision) {
    WriteDriverFile(name, KnownDriverBuild(name), major, minor, build, revision);
}

// Frames carry the FRAME_INFO items the camera's register switches on, as a real camera's do,
// and keep following the camera's format.
void EmbedFrameInfo(FrameSource* source) {
    // Starting from the source's present configuration changes this one field and keeps the rest.
    FrameSourceConfig config = source->Config();
    config.embedFrameInfo = true;
    source->Follow(config);
}

}  // namespace

CameraMachine::CameraMachine() = default;

CameraMachine::~CameraMachine() {
    // Clearing in the body keeps the senders first to go even if the members are declared in
    // another order.
    m_senders.clear();
}

std::shared_ptr<IidcCamera> CameraMachine::AddIeee1394Camera(std::shared_ptr<IidcCamera> camera) {
    // The controller and driver file are made once, since all IEEE-1394 cameras share controller
    // 0.
    if (!m_ieee1394Ready) {
        m_world1394.AddController();
        InstallDriverFile("hvncam.sys", 2, 9, 1, 12);
        m_ieee1394Ready = true;
    }
    // The same number attaches the camera and finds its transmitter below. Numbers run 0, 1, 2 and
    // are not reused.
    const uint32_t node = m_nextNode++;
    Ieee1394World::DriverCamera added = m_world1394.AddDriverCamera(0, node, camera);
    Plugged plugged;
    plugged.camera = camera;
    plugged.driver = added.driver;
    plugged.transmitter = m_world1394.BusOf(0)->Transmitter(node);
    // The source is kept as a raw pointer, so the record also holds the transmitter that handed it
    // out.
    plugged.source = &plugged.transmitter->Source();
    EmbedFrameInfo(plugged.source);
    m_cameras.push_back(plugged);
    return camera;
}

std::shared_ptr<IidcCamera> CameraMachine::AddUsb2Camera(std::shared_ptr<IidcCamera> camera) {
    // The count before the increment goes into both instance IDs: the second camera gets a
    // controller ending in USB21 and a node ending in camera1.
    const std::string index = std::to_string(m_usbControllers++);
    if (index == "0") {
        InstallDriverFile("hvnusbcam.sys", 2, 6, 4, 1);
    }
    platform::DeviceNodeInfo controller;
    controller.instanceId = "PCI\\VEN_8086&DEV_1E31\\3&0&USB2" + index;
    controller.setupClass = kUsbSetupClass;
    m_world.AddDeviceNode(controller);
    auto driver = m_world.MakeDriver<UsbCameraDriver>(camera);
    platform::DeviceNodeInfo node;
    node.instanceId = "USB\\VID_2D1F&PID_3300\\camera" + index;
    // Puts the camera under the controller made above, so a walk to the parent node reaches that
    // controller.
    node.parentInstanceId = controller.instanceId;
    node.setupClass = kUsbCameraSetupClass;
    node.driverDescription = "Halvorn USB Camera Driver";
    node.driverProvider = "Halvorn, Inc.";
    m_world.AddDeviceNode(node);
    m_world.AddInterface(kUsbCameraInterfaceClass,
                         InterfacePath(node.instanceId, kUsbCameraInterfaceClass), node.instanceId,
                         driver);
    Plugged plugged;
    plugged.camera = camera;
    plugged.driver = driver;
    plugged.transmitter = driver->Device().TransmitterPointer();
    plugged.source = &plugged.transmitter->Source();
    EmbedFrameInfo(plugged.source);
    m_cameras.push_back(plugged);
    return camera;
}

std::shared_ptr<IidcCamera> CameraMachine::AddU3VCamera(std::shared_ptr<IidcCamera> camera) {
    const uint32_t index = m_u3vControllers++;
    if (index == 0) {
        InstallDriverFile("hvnxhci.sys", 2, 7, 3, 0);
    }
    U3VIdentity identity;
    identity.manufacturer = camera->Identity().vendorName;
    identity.model = camera->Identity().modelName;
    // Only the low part of the chip id is passed on.
    identity.iidcChipId = camera->Identity().chipIdLow;
    auto device = std::make_shared<U3VSimCamera>(identity);
    device->AttachModel(camera);
    // The last argument runs one ahead of the index: the first camera passes 0 and 1, the second 1
    // and 2.
    auto driver =
        m_world.MakeDriver<U3VHostDriver>(device, index, static_cast<uint16_t>(index + 1));
    // A shared_ptr<void> still runs the device's own destructor; the list is there only to prolong
    // its life.
    m_keep.push_back(device);
    auto sender = std::make_shared<U3VFrameSender>(device, camera, driver->Stream());
    m_senders.push_back(sender);
    AddU3VHostController(m_world, driver, index);
    Plugged plugged;
    plugged.camera = camera;
    plugged.driver = driver;
    // The transmitter stays null here, so FramesLost answers 0 and TransmitterAt null. The sender
    // that owns the source lives on in m_senders.
    plugged.source = &sender->Source();
    EmbedFrameInfo(plugged.source);
    m_cameras.push_back(plugged);
    return camera;
}

FrameSource* CameraMachine::Source(uint32_t index) {
    return index < m_cameras.size() ? m_cameras[index].source : nullptr;
}

uint32_t CameraMachine::FramesLost(uint32_t index) const {
    // A result of 0 can therefore mean no loss, an unknown index or a USB3 Vision camera.
    if (index >= m_cameras.size() || !m_cameras[index].transmitter) {
        return 0;
    }
    return m_cameras[index].transmitter->FramesLost();
}

std::shared_ptr<IidcCamera> CameraMachine::CameraAt(uint32_t index) const {
    return index < m_cameras.size() ? m_cameras[index].camera : nullptr;
}

std::shared_ptr<IsoTransmitter> CameraMachine::TransmitterAt(uint32_t index) const {
    return index < m_cameras.size() ? m_cameras[index].transmitter : nullptr;
}

std::shared_ptr<Ieee1394Bus> CameraMachine::Ieee1394BusOf() {
    // The flag is tested first because BusOf goes through vector::at, which throws while there is
    // no controller.
    return m_ieee1394Ready ? m_world1394.BusOf(0) : nullptr;
}

std::shared_ptr<SimDriver> CameraMachine::DriverAt(uint32_t index) const {
    return index < m_cameras.size() ? m_cameras[index].driver : nullptr;
}

}  // namespace sim
