/*
 * Lists the device interfaces of a class and looks up the installed driver of a single device. The
 * two functions are linked by the instance id, which ListDeviceInterfaces stores in each entry and
 * GetDeviceDriverInfo uses to find the device node again. No state is kept between calls.
 */
#include "src/shared/DeviceDriverInfo.h"

#include <cstring>

#include "platform/DeviceManager.h"

namespace hal {

bool ListDeviceInterfaces(const char* interfaceClass, std::vector<DeviceInterfaceDetail>* list) {
    if (interfaceClass == nullptr || list == nullptr) {
        return false;
    }
    list->clear();
    for (const platform::DeviceInterfaceInfo& info :
         platform::DeviceInterfacesOfClass(interfaceClass)) {
        DeviceInterfaceDetail detail;
        detail.path = info.path;
        detail.device.instanceId = info.instanceId;
        platform::DeviceNodeInfo node;
        // An interface whose node is not found is still listed, with an empty setup class.
        if (platform::FindDeviceNode(info.instanceId, &node)) {
            detail.device.setupClass = node.setupClass;
        }
        list->push_back(detail);
    }
    return true;
}

}  // namespace hal

void GetDeviceDriverInfo(const DeviceInfoData* deviceInfoData, char* description,
                         uint32_t descriptionSize, std::shared_ptr<std::string>* provider) {
    if (deviceInfoData == nullptr || description == nullptr) {
        return;
    }
    std::memset(description, 0, descriptionSize);
    // The device manager keeps the installed driver of each node; a node without one has no
    // driver list to read.
    platform::DeviceNodeInfo node;
    if (!platform::FindDeviceNode(deviceInfoData->instanceId, &node) ||
        node.driverDescription.empty() || descriptionSize == 0) {
        return;
    }
    // One byte is held back for the terminator that the memset left: ten characters into a buffer
    // of 8 are cut to 7.
    const size_t copied = std::min<size_t>(node.driverDescription.size(), descriptionSize - 1);
    std::memcpy(description, node.driverDescription.data(), copied);
    if (provider != nullptr) {
        *provider = std::make_shared<std::string>(node.driverProvider);
    }
}
