#ifndef VANTREL2_PLATFORM_DEVICENOTIFICATION_H
#define VANTREL2_PLATFORM_DEVICENOTIFICATION_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Guid.h"
#include "platform/Handle.h"
#include "platform/MessageWindow.h"

namespace platform {

// Device-change notifications of message windows: a window asks for the arrival and removal of
// the device interfaces of a class, or for the custom events of the device behind an open
// handle, and receives them as kWmDeviceChange messages whose lParam points to a DeviceBroadcast
// that stays valid while the procedure runs.
using DeviceNotification = void*;

enum : uint32_t {
    kDbtDeviceArrival = 0x8000,
    kDbtDeviceRemoveComplete = 0x8004,
    kDbtCustomEvent = 0x8006,
};

enum : uint32_t {
    kDbtDevtypDeviceInterface = 5,
    kDbtDevtypHandle = 6,
};

struct DeviceBroadcast {
    uint32_t deviceType = 0;
    // kDbtDevtypDeviceInterface: the interface's class and path.
    Guid classGuid;
    std::string path;
    // kDbtDevtypHandle: the handle the window registered, its notification, the event and the
    // event's custom bytes (exactly as many as the device raised; a text in them need not end in
    // a NUL). nameOffset is the offset of a name in the data, -1 when there is none.
    Handle handle = nullptr;
    DeviceNotification notification = nullptr;
    Guid eventGuid;
    int32_t nameOffset = -1;
    std::vector<uint8_t> data;
};

// Null with last error 1400 for an unknown window, 87 for a class that is not a GUID text.
DeviceNotification RegisterInterfaceNotification(Window window, const std::string& interfaceClass);
// Null with 1400 for an unknown window, 6 when the handle is not an open device.
DeviceNotification RegisterHandleNotification(Window window, Handle device);
// False with 6 for an unknown notification.
bool UnregisterDeviceNotification(DeviceNotification notification);
size_t DeviceNotificationCount();

// Raised by the device side (the simulated machine). Each registered window receives the
// message in turn, sent with a bound (kBroadcastTimeoutMs); the answer is the number of windows
// that handled it. Never call these while holding a lock that a window procedure may need.
constexpr uint32_t kBroadcastTimeoutMs = 10000;
// event is kDbtDeviceArrival or kDbtDeviceRemoveComplete.
size_t BroadcastInterfaceChange(uint32_t event, const std::string& interfaceClass,
                                const std::string& path);
// To every window with a handle notification on an open handle of this device path.
size_t RaiseCustomDeviceEvent(const std::string& devicePath, const Guid& eventGuid,
                              const std::vector<uint8_t>& data, int32_t nameOffset = -1);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_DEVICENOTIFICATION_H
