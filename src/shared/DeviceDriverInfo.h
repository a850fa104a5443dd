#ifndef VANTREL2_SRC_SHARED_DEVICEDRIVERINFO_H
#define VANTREL2_SRC_SHARED_DEVICEDRIVERINFO_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A device as the enumerators list it through the device manager: one present device interface
// of a class, with its path and the device node behind it.
struct DeviceInfoData {
    std::string instanceId;
    std::string setupClass;
};

struct DeviceInterfaceDetail {
    std::string path;
    DeviceInfoData device;
};

namespace hal {

// The present interfaces of a class, in the device manager's order; false when the list cannot
// be obtained.
bool ListDeviceInterfaces(const char* interfaceClass, std::vector<DeviceInterfaceDetail>* list);

}  // namespace hal

// The description and provider of the device's installed driver. The description is cleared
// first (`descriptionSize` bytes) and stays empty, and `provider` unchanged, when the device
// has no installed driver.
void GetDeviceDriverInfo(const DeviceInfoData* deviceInfoData, char* description,
                         uint32_t descriptionSize, std::shared_ptr<std::string>* provider);

#endif  // VANTREL2_SRC_SHARED_DEVICEDRIVERINFO_H
