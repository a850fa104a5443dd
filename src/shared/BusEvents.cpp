/*
 * Turns device notifications of the operating system into calls of one registered callback. A
 * registration starts a thread that creates a hidden window, requests the notifications and then
 * signals the registrar, which blocks until that signal. From then on the thread dispatches
 * messages, and the window procedure translates them and calls the callback on that same thread.
 * Deregistration first takes the handle out of a mutex-guarded set of live handles, then sends the
 * window a close message, whose handling ends the message loop and leads the thread through its
 * clean-up.
 */
#include "src/shared/BusEvents.h"

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/DeviceNotification.h"
#include "platform/Guid.h"
#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "src/shared/DriverRequests.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"

// The interface code lets a deregistration reject a handle of the other bus kind. The window is
// kept to tell this registration's window from a later one found under the same names.
struct BusEventThread {
    uint32_t interfaceCode = 0;
    platform::Window window = platform::kNoWindow;
    boost::thread thread;
};

namespace {

// Bounds each close message in milliseconds, on top of the join that follows it. With 3 attempts
// and a joinMs of 2000, a deregistration can take about 3 * (1000 + 2000) = 9000 ms.
constexpr uint32_t kCloseSendMs = 1000;

// The thread objects handed out and not yet deregistered. A deregistration looks its handle up
// here before it reads it, so a stale or foreign handle touches no freed memory (a leaf lock).
platform::Mutex g_liveHandlesMutex;
std::set<const BusEventThread*> g_liveHandles GUARDED_BY(g_liveHandlesMutex);

void AddLiveHandle(const BusEventThread* record) {
    platform::MutexLock lock(g_liveHandlesMutex);
    g_liveHandles.insert(record);
}

// Takes the handle out of the live set when it is a live registration of `interfaceCode`; only
// one deregistration of a handle can succeed.
bool TakeLiveHandle(const BusEventThread* record, uint32_t interfaceCode) {
    platform::MutexLock lock(g_liveHandlesMutex);
    auto found = g_liveHandles.find(record);
    // The search compares pointer values only. The record is read just after it was found in the
    // set, while the lock keeps another deregistration from taking it out and freeing it.
    if (found == g_liveHandles.end() || (*found)->interfaceCode != interfaceCode) {
        return false;
    }
    g_liveHandles.erase(found);
    return true;
}

const char* const kCustomArrival = "{08023CBC-1963-4359-A9D8-07C147CEDE86}";
const char* const kCustomRemoval = "{AAC449EC-9E57-4621-B3AD-246545FAE806}";
const char* const kCustomBusError = "{AF7D31F2-56F0-461A-84DB-74035B9702A1}";

platform::Guid GuidOf(const char* text) {
    platform::Guid guid;
    platform::Guid::Parse(text, &guid);
    return guid;
}

// Sends the close message with a bound; a window still busy when the bound runs out gets the
// close posted instead, so it closes as soon as it is free.
void SendClose(platform::Window window) {
    // Needed by the call only; the window's answer is not used.
    intptr_t result = 0;
    if (!platform::SendWindowMessageTimeout(window, platform::kWmClose, 0, 0, kCloseSendMs,
                                            &result)) {
        platform::PostWindowMessage(window, platform::kWmClose, 0, 0);
    }
}

// Both flags change under the mutex that the registrar waits with, so it also sees everything the
// thread wrote to the record earlier, the window included. Every way through the thread's start
// has to come here once, or the registrar waits without end.
void SignalReady(BusCallbackInfo& info, bool live) {
    std::lock_guard<std::mutex> lock(info.mutex);
    info.live = live;
    info.ready = true;
    info.readyChanged.notify_all();
}

// Runs the callback on the event thread, so no further message is dispatched until it returns.
void Notify(const BusCallbackInfo& info, const BusEventKind& kind, uint32_t event, uint32_t first,
            uint32_t second, uint32_t errorCode) {
    info.callback(event, info.context, kind.interfaceCode, first, second, errorCode);
}

// Arrival and removal each give two calls, the bus reset first; a bus error gives one. An event
// with another GUID gives none.
void HandleCustomEvent(const BusCallbackInfo& info, const BusEventKind& kind,
                       const platform::DeviceBroadcast& broadcast) {
    uint32_t first = 0;
    uint32_t second = 0;
    uint32_t third = 0;
    if (GetBusNumbers(nullptr, broadcast.handle, &first, &second, &third) != 0) {
        HAL_TraceError("BusEventWindowProc", "Bus numbers of the event's handle", VT2_SOURCE_FILE,
                       __LINE__);
        // Cleared again so that the callback gets 0 and 0 whatever the failed request left behind.
        // The event itself is still delivered.
        first = 0;
        second = 0;
    }
    if (broadcast.eventGuid == GuidOf(kCustomArrival)) {
        Notify(info, kind, HalBusEventBusReset, first, second, 0);
        Notify(info, kind, HalBusEventArrival, first, second, 0);
    } else if (broadcast.eventGuid == GuidOf(kCustomRemoval)) {
        Notify(info, kind, HalBusEventBusReset, first, second, 0);
        Notify(info, kind, HalBusEventRemoval, first, second, 0);
    } else if (broadcast.eventGuid == GuidOf(kCustomBusError)) {
        uint32_t errorCode = 0;
        if (!hal::ParseBusErrorCode(broadcast.data.data(), broadcast.data.size(), &errorCode)) {
            HAL_TraceError("BusEventWindowProc", "Unreadable bus error event", VT2_SOURCE_FILE,
                           __LINE__);
        }
        // Reached for unreadable data too: the callback then gets error code 0.
        Notify(info, kind, HalBusEventBusError, first, second, errorCode);
    }
}

}  // namespace

uint32_t CloseCallbackWindow(const char* className, const char* windowName) {
    if (className == nullptr && windowName == nullptr) {
        return 1;
    }
    const platform::Window window = platform::FindMessageWindow(className, windowName);
    if (window == platform::kNoWindow) {
        return 1;
    }
    SendClose(window);
    // Gives the owning thread time to leave its loop and unregister the window class, which the
    // second registration attempt in RunBusEventThread depends on.
    platform::Sleep(500);
    return 0;
}

namespace hal {

bool ParseBusErrorCode(const uint8_t* data, size_t size, uint32_t* errorCode) {
    if (errorCode == nullptr) {
        return false;
    }
    *errorCode = 0;
    if (data == nullptr || size == 0) {
        return false;
    }
    // A bounded, terminated copy: the driver's data need not end in a NUL, and no field may run
    // past its width.
    const size_t length = strnlen(reinterpret_cast<const char*>(data), std::min<size_t>(size, 511));
    const std::string text(reinterpret_cast<const char*>(data), length);
    // One converted field is enough. "1F,2" gives 0x1F, which is 31. For "123456789" the width
    // stops the first field at 0x12345678, the comma then fails to match the 9, and the result is
    // still true.
    unsigned int values[6] = {};
    char rest[256] = {};
    const int parsed =
        std::sscanf(text.c_str(), "%8x,%8x,%8x,%8x,%8x,%8x,%255s", &values[0], &values[1],
                    &values[2], &values[3], &values[4], &values[5], rest);
    if (parsed < 1) {
        return false;
    }
    *errorCode = values[0];
    return true;
}

// Returns only after the thread has reported its start. `*handle` is written on success alone, and
// the thread shares ownership of the callback record, so that record outlives this call.
HALError RegisterBusEvents(const BusEventKind& kind,
                           void (*threadFunction)(std::shared_ptr<BusCallbackInfo>), void** handle,
                           HALBusEventCallback callback, void* context) {
    if (handle == nullptr || callback == nullptr) {
        return HalInvalidArgument;
    }
    auto info = std::make_shared<BusCallbackInfo>();
    info->callback = callback;
    info->context = context;
    auto record = std::make_unique<BusEventThread>();
    record->interfaceCode = kind.interfaceCode;
    record->thread = boost::thread(threadFunction, info);
    {
        std::unique_lock<std::mutex> lock(info->mutex);
        // The predicate covers a thread that signalled before the wait began, as well as spurious
        // wake-ups.
        info->readyChanged.wait(lock, [&] { return info->ready; });
    }
    if (!info->live) {
        // The thread ends at once after a failed start.
        record->thread.join();
        return HalFailed;
    }
    record->window = info->window;
    // The handle joins the live set before the caller receives it, with its interface code and
    // window already filled in, since a deregistration reads both.
    AddLiveHandle(record.get());
    *handle = record.release();
    return HalOk;
}

HALError DeregisterBusEvents(const BusEventKind& kind, void* handle, uint32_t attempts,
                             uint32_t joinMs, const char* joinFailure) {
    if (handle == nullptr) {
        return HalInvalidArgument;
    }
    auto* record = static_cast<BusEventThread*>(handle);
    if (!TakeLiveHandle(record, kind.interfaceCode)) {
        // Not a live registration of this bus kind: nothing of it is touched.
        return HalFailed;
    }
    // From here the record belongs to this call and is freed on every return.
    std::unique_ptr<BusEventThread> owned(record);
    // True when the callback itself deregisters. A thread cannot join itself, so the joins below
    // are skipped in that case.
    const bool onEventThread = owned->thread.get_id() == boost::this_thread::get_id();
    const platform::Window window = platform::FindMessageWindow(kind.className, kind.windowName);
    if (window == platform::kNoWindow || window != owned->window) {
        // Its window is gone already (a later registration replaced it): the thread has ended
        // or is ending, and the window a later registration made stays alive.
        if (!onEventThread && !owned->thread.timed_join(boost::posix_time::milliseconds(joinMs))) {
            HAL_TRACE(joinFailure);
        }
        owned->thread.detach();
        return HalFailed;
    }
    bool ended = false;
    for (uint32_t attempt = 0; attempt < attempts && !ended; ++attempt) {
        SendClose(window);
        // On the event thread this stays false, so every attempt is used up and the thread is
        // detached below. Elsewhere the first successful join ends the loop.
        ended = !onEventThread && owned->thread.timed_join(boost::posix_time::milliseconds(joinMs));
    }
    if (!ended) {
        // Left to end by itself; it owns everything it still uses.
        HAL_TRACE(joinFailure);
        owned->thread.detach();
    }
    return HalOk;
}

void RunBusEventThread(const BusEventKind& kind, const std::shared_ptr<BusCallbackInfo>& info) {
    bool registered = platform::RegisterWindowClass(kind.className, kind.procedure);
    if (!registered) {
        // An earlier registration still has the class: close its window and try once more.
        if (CloseCallbackWindow(kind.className, kind.windowName) == 0) {
            registered = platform::RegisterWindowClass(kind.className, kind.procedure);
        }
    }
    if (!registered) {
        HAL_TraceLastError("RegisterWindowClass", VT2_SOURCE_FILE, __LINE__);
        SignalReady(*info, false);
        return;
    }
    // The window gets a plain pointer to the callback record, so the caller's shared pointer must
    // hold it until the window is destroyed.
    const platform::Window window =
        platform::CreateMessageWindow(kind.className, kind.windowName, info.get());
    if (window == platform::kNoWindow) {
        HAL_TraceLastError("CreateMessageWindow", VT2_SOURCE_FILE, __LINE__);
        platform::UnregisterWindowClass(kind.className);
        SignalReady(*info, false);
        return;
    }
    // Must precede SignalReady, because the registrar copies the window as soon as it wakes.
    info->window = window;

    // Each handle stays open beside its notification until the loop has ended.
    std::vector<std::pair<platform::Handle, platform::DeviceNotification>> handleNotifications;
    std::vector<std::string> buses;
    if (kind.hostPaths == nullptr || !kind.hostPaths(kind.handleClass, &buses)) {
        HAL_TraceError("GetHVNBuses", kind.handleClass, VT2_SOURCE_FILE, __LINE__);
    }
    for (const std::string& bus : buses) {
        platform::Handle handle = OpenDevice(bus.c_str());
        if (handle == platform::kInvalidHandle) {
            HAL_TraceLastError("OpenDevice", VT2_SOURCE_FILE, __LINE__);
            // A controller that cannot be opened or registered is left out; the others still
            // report, and the registration still counts as live.
            continue;
        }
        platform::DeviceNotification notification =
            platform::RegisterHandleNotification(window, handle);
        if (notification == nullptr) {
            HAL_TraceLastError("RegisterHandleNotification", VT2_SOURCE_FILE, __LINE__);
            platform::CloseHandle(handle);
            continue;
        }
        handleNotifications.emplace_back(handle, notification);
    }
    std::vector<platform::DeviceNotification> interfaceNotifications;
    for (size_t i = 0; i < kind.interfaceClassCount; ++i) {
        platform::DeviceNotification notification =
            platform::RegisterInterfaceNotification(window, kind.interfaceClasses[i]);
        if (notification == nullptr) {
            HAL_TraceLastError("RegisterInterfaceNotification", VT2_SOURCE_FILE, __LINE__);
            continue;
        }
        interfaceNotifications.push_back(notification);
    }

    SignalReady(*info, true);

    platform::WindowMessage message;
    for (;;) {
        // 0 is the quit message posted when the window is destroyed; a negative value is a
        // retrieval failure. Both lead to the clean-up below.
        const int got = platform::GetWindowMessage(&message);
        if (got == 0) {
            break;
        }
        if (got < 0) {
            HAL_TraceLastError("GetWindowMessage", VT2_SOURCE_FILE, __LINE__);
            break;
        }
        platform::DispatchWindowMessage(message);
    }

    for (const auto& [handle, notification] : handleNotifications) {
        // The notification refers to the handle, so it is unregistered before the handle is
        // closed.
        if (!platform::UnregisterDeviceNotification(notification)) {
            HAL_TraceLastError("UnregisterDeviceNotification", VT2_SOURCE_FILE, __LINE__);
        }
        platform::CloseHandle(handle);
    }
    for (const auto& notification : interfaceNotifications) {
        if (!platform::UnregisterDeviceNotification(notification)) {
            HAL_TraceLastError("UnregisterDeviceNotification", VT2_SOURCE_FILE, __LINE__);
        }
    }
    if (platform::IsWindow(window)) {
        // The loop ended on a retrieval failure: the window goes with its thread.
        platform::DestroyWindow(window);
    }
    // Comes after the window is gone and frees the class name for the next registration.
    platform::UnregisterWindowClass(kind.className);
}

intptr_t BusEventWindowProc(const BusEventKind& kind, platform::Window window, uint32_t message,
                            uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case platform::kWmCreate: {
            const auto* creation = reinterpret_cast<const platform::WindowCreation*>(lParam);
            // Stores the callback record with the window, where the device-change case looks it
            // up.
            platform::SetWindowUserData(window, creation->createParameter);
            break;
        }
        case platform::kWmClose:
            platform::DestroyWindow(window);
            return 0;
        case platform::kWmDestroy:
            // With the pointer cleared, a late device change stops at the null check instead of
            // reaching the callback.
            platform::SetWindowUserData(window, nullptr);
            platform::PostQuitMessage(0);
            break;
        case platform::kWmDeviceChange: {
            const auto* info =
                static_cast<const BusCallbackInfo*>(platform::WindowUserData(window));
            const auto* broadcast = reinterpret_cast<const platform::DeviceBroadcast*>(lParam);
            if (info == nullptr || broadcast == nullptr) {
                break;
            }
            if (broadcast->deviceType == platform::kDbtDevtypDeviceInterface) {
                if (wParam == platform::kDbtDeviceArrival) {
                    // Interface notifications name no host controller, so both bus numbers are 0.
                    Notify(*info, kind, HalBusEventBusReset, 0, 0, 0);
                    Notify(*info, kind, HalBusEventArrival, 0, 0, 0);
                } else if (wParam == platform::kDbtDeviceRemoveComplete) {
                    Notify(*info, kind, HalBusEventBusReset, 0, 0, 0);
                    Notify(*info, kind, HalBusEventRemoval, 0, 0, 0);
                }
            } else if (broadcast->deviceType == platform::kDbtDevtypHandle &&
                       wParam == platform::kDbtCustomEvent) {
                HandleCustomEvent(*info, kind, *broadcast);
            }
            break;
        }
        default:
            break;
    }
    return platform::DefaultWindowProcedure(window, message, wParam, lParam);
}

}  // namespace hal
