/*
 * Adds and removes one virtual 1394 device on request and tells listeners about the change. Handle
 * decodes the request, calls Add or Remove, completes the request with their status and announces
 * only a success. m_path doubles as the state: it is empty exactly while no device is registered,
 * and it changes together with m_instanceId under m_mutex.
 */
#include "sim/virtual1394/Windows1394BusApi.h"

#include <cstring>

#include "platform/DeviceManager.h"
#include "platform/DeviceNamespace.h"
#include "platform/WinError.h"
#include "sim/events/DeviceEvents.h"

namespace sim {

namespace {

// Does no bounds check; the caller must have made sure that four bytes exist at the offset.
uint32_t ReadWord(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

}  // namespace

Windows1394BusApi::Windows1394BusApi(std::string controllerInstanceId,
                                     std::shared_ptr<Ieee1394VirtualDriver> virtualDriver)
    : m_controller(std::move(controllerInstanceId)), m_virtual(std::move(virtualDriver)) {}

// Takes back a device that was never removed by request, so that no path, interface or node
// outlives this object.
Windows1394BusApi::~Windows1394BusApi() {
    if (!m_path.empty()) {
        platform::UnregisterDevicePath(m_path);
        platform::RemoveDeviceInterface(m_path);
        platform::RemoveDeviceNode(m_instanceId);
    }
}

std::string Windows1394BusApi::VirtualDevicePath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_path;
}

void Windows1394BusApi::Handle(const std::shared_ptr<platform::DeviceRequest>& request) {
    const std::vector<uint8_t>& input = request->Input();
    if (request->Code() != kApiRequest || input.size() < 24) {
        Complete(request, platform::kErrorInvalidFunction, 0);
        return;
    }
    uint64_t instance = 0;
    std::memcpy(&instance, input.data() + 16, sizeof(instance));
    const char* text = reinterpret_cast<const char*>(input.data() + 24);
    // The length is bounded by the end of the input, so an id without a terminating zero is still
    // read within the buffer. An input of exactly 24 bytes gives an empty id, which Add refuses.
    const std::string deviceId(text, strnlen(text, input.size() - 24));
    const uint32_t number = ReadWord(input, 0);
    if (number == 1) {
        const uint32_t status = Add(instance, deviceId);
        Complete(request, status, 0);
        if (status == platform::kErrorSuccess) {
            // Add has released the mutex by now, which VirtualDevicePath needs to take again.
            AnnounceInterfaceArrival(kInterfaceClassVirtual1394, VirtualDevicePath());
        }
        return;
    }
    if (number == 2) {
        // The path is fetched first because Remove clears it and the announcement still needs it.
        const std::string path = VirtualDevicePath();
        const uint32_t status = Remove();
        Complete(request, status, 0);
        if (status == platform::kErrorSuccess) {
            AnnounceInterfaceRemoval(kInterfaceClassVirtual1394, path);
        }
        return;
    }
    Complete(request, platform::kErrorInvalidParameter, 0);
}

uint32_t Windows1394BusApi::Add(uint64_t instance, const std::string& deviceId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_path.empty()) {
        return platform::kErrorAlreadyExists;
    }
    if (deviceId.empty()) {
        return platform::kErrorInvalidParameter;
    }
    platform::DeviceNodeInfo node;
    node.instanceId = "1394\\" + deviceId + "\\" + std::to_string(instance);
    node.parentInstanceId = m_controller;
    node.setupClass = kSetupClassMakerCamera;
    node.driverDescription = "Halvorn Virtual IEEE-1394 Driver";
    node.driverProvider = Ieee1394World::kProvider;
    const std::string path = InterfacePath(node.instanceId, kInterfaceClassVirtual1394);
    // The node comes first because it can be refused; at this point nothing else is registered, so
    // there is nothing to undo.
    if (!platform::AddDeviceNode(node)) {
        return platform::kErrorAlreadyExists;
    }
    platform::DeviceInterfaceInfo interface;
    interface.interfaceClass = kInterfaceClassVirtual1394;
    interface.path = path;
    interface.instanceId = node.instanceId;
    // The path gets its driver before the interface is listed, so whoever finds the interface can
    // already open it.
    platform::RegisterDevicePath(path, m_virtual);
    platform::AddDeviceInterface(interface);
    m_instanceId = node.instanceId;
    m_path = path;
    return platform::kErrorSuccess;
}

uint32_t Windows1394BusApi::Remove() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_path.empty()) {
        return platform::kErrorFileNotFound;
    }
    platform::UnregisterDevicePath(m_path);
    platform::RemoveDeviceInterface(m_path);
    platform::RemoveDeviceNode(m_instanceId);
    m_path.clear();
    m_instanceId.clear();
    return platform::kErrorSuccess;
}

// One api object serves both the bus path and the host-controller interface. With active false
// only the interface is switched off; the bus path stays registered.
std::shared_ptr<Windows1394BusApi> AddWindows1394BusApi(World& world,
                                                        const Ieee1394World::Controller& controller,
                                                        bool active) {
    auto virtualDriver = world.MakeDriver<Ieee1394VirtualDriver>();
    auto api = world.MakeDriver<Windows1394BusApi>(controller.instanceId, virtualDriver);
    world.AddDevicePath("\\\\.\\1394BUS" + std::to_string(controller.index), api);
    const std::string path =
        InterfacePath(controller.instanceId, Windows1394BusApi::kHostControllerClass);
    world.AddInterface(Windows1394BusApi::kHostControllerClass, path, controller.instanceId, api);
    if (!active) {
        platform::SetDeviceInterfaceActive(path, false);
    }
    return api;
}

}  // namespace sim
