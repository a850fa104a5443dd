/*
 * Keeps the list of windows that want device-change messages and sends those messages. A
 * registration is bound either to an interface class or to an open device handle, and the two
 * raising functions each serve one kind. Both work in two phases: they gather the matching windows
 * and build their records under the mutex, then send with the mutex released. The count they
 * return comes from the sends that succeeded, not from the number of matches.
 */
#include "platform/DeviceNotification.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "platform/DeviceFile.h"
#include "platform/LastError.h"
#include "platform/WinError.h"

namespace platform {

namespace {

struct Registration {
    uintptr_t id = 0;
    Window window = kNoWindow;
    bool onHandle = false;
    Guid interfaceClass;
    Handle handle = nullptr;
    std::string devicePath;
};

std::mutex g_mutex;
std::vector<Registration>& Registrations() {
    static auto* list = new std::vector<Registration>();
    return *list;
}
// Ids count up and are not handed out again after removal, so an old notification does not match a
// newer registration. The id is cast to a pointer type only to serve as a token; it points to
// nothing and must not be dereferenced.
uintptr_t g_nextId = 0x4000;

DeviceNotification Add(Registration registration) {
    std::lock_guard<std::mutex> lock(g_mutex);
    registration.id = g_nextId++;
    Registrations().push_back(registration);
    return reinterpret_cast<DeviceNotification>(registration.id);
}

// Sends to one window after another, so a slow window delays those behind it by up to
// kBroadcastTimeoutMs each. Must be called without g_mutex, because a window procedure may
// register or unregister while it handles the message.
size_t Deliver(const std::vector<std::pair<Window, std::shared_ptr<DeviceBroadcast>>>& targets,
               uint32_t event) {
    size_t delivered = 0;
    for (const auto& [window, broadcast] : targets) {
        intptr_t result = 0;
        // The pointer in lParam owns nothing, so the shared_ptr is handed over beside it.
        if (SendWindowMessageTimeout(window, kWmDeviceChange, event,
                                     reinterpret_cast<intptr_t>(broadcast.get()),
                                     kBroadcastTimeoutMs, &result, broadcast)) {
            ++delivered;
        }
    }
    return delivered;
}

}  // namespace

DeviceNotification RegisterInterfaceNotification(Window window, const std::string& interfaceClass) {
    Registration registration;
    // The class is checked before the window, so when both are bad the error is 87, not 1400.
    if (!Guid::Parse(interfaceClass, &registration.interfaceClass)) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    if (!IsWindow(window)) {
        SetLastError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    registration.window = window;
    return Add(registration);
}

DeviceNotification RegisterHandleNotification(Window window, Handle device) {
    // Null both for an unknown handle and for one that refers to something other than a device
    // file.
    auto file = LookupHandleAs<DeviceFile>(device);
    if (!file) {
        SetLastError(kErrorInvalidHandle);
        return nullptr;
    }
    if (!IsWindow(window)) {
        SetLastError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    Registration registration;
    registration.window = window;
    registration.onHandle = true;
    registration.handle = device;
    // The path is copied here because custom events are raised by path, not by handle.
    registration.devicePath = file->Info().path;
    return Add(registration);
}

bool UnregisterDeviceNotification(DeviceNotification notification) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto& list = Registrations();
    auto it = std::find_if(list.begin(), list.end(), [&](const Registration& r) {
        return r.id == reinterpret_cast<uintptr_t>(notification);
    });
    if (it == list.end()) {
        SetLastError(kErrorInvalidHandle);
        return false;
    }
    list.erase(it);
    return true;
}

size_t DeviceNotificationCount() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Registrations().size();
}

size_t BroadcastInterfaceChange(uint32_t event, const std::string& interfaceClass,
                                const std::string& path) {
    Guid classGuid;
    if (!Guid::Parse(interfaceClass, &classGuid)) {
        return 0;
    }
    // Holds everything the sends need, so the list may change once the lock is released. A
    // registration removed after this point still gets this message.
    std::vector<std::pair<Window, std::shared_ptr<DeviceBroadcast>>> targets;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& r : Registrations()) {
            if (r.onHandle || r.interfaceClass != classGuid) {
                continue;
            }
            // Each registration gets a record of its own, so a window registered twice for the
            // class receives two messages.
            auto broadcast = std::make_shared<DeviceBroadcast>();
            broadcast->deviceType = kDbtDevtypDeviceInterface;
            broadcast->classGuid = classGuid;
            broadcast->path = path;
            targets.emplace_back(r.window, std::move(broadcast));
        }
    }
    return Deliver(targets, event);
}

size_t RaiseCustomDeviceEvent(const std::string& devicePath, const Guid& eventGuid,
                              const std::vector<uint8_t>& data, int32_t nameOffset) {
    std::vector<std::pair<Window, std::shared_ptr<DeviceBroadcast>>> targets;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (const auto& r : Registrations()) {
            // strcasecmp stops at the first NUL, so comparing the sizes first keeps paths that
            // differ only after an embedded NUL apart.
            if (!r.onHandle || r.devicePath.size() != devicePath.size() ||
                ::strcasecmp(r.devicePath.c_str(), devicePath.c_str()) != 0) {
                continue;
            }
            auto broadcast = std::make_shared<DeviceBroadcast>();
            broadcast->deviceType = kDbtDevtypHandle;
            broadcast->handle = r.handle;
            broadcast->notification = reinterpret_cast<DeviceNotification>(r.id);
            broadcast->eventGuid = eventGuid;
            broadcast->nameOffset = nameOffset;
            broadcast->data = data;
            targets.emplace_back(r.window, std::move(broadcast));
        }
    }
    // A handle closed since it was registered no longer hears its device.
    targets.erase(std::remove_if(targets.begin(), targets.end(),
                                 [](const auto& t) { return !LookupHandle(t.second->handle); }),
                  targets.end());
    return Deliver(targets, kDbtCustomEvent);
}

}  // namespace platform
