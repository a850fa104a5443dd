#ifndef VANTREL2_SRC_SHARED_BUSEVENTS_H
#define VANTREL2_SRC_SHARED_BUSEVENTS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageWindow.h"
#include "src/shared/HALError.h"

// The bus-event threads of the IEEE-1394 and USB layers: one thread per bus kind owns a hidden
// message-only window, asks for the device notifications of the maker's interfaces and bus
// handles, and turns each notification into calls of the one registered callback.

// Events of the callback.
enum : uint32_t {
    HalBusEventBusReset = 0,
    HalBusEventArrival = 1,
    HalBusEventRemoval = 2,
    HalBusEventBusError = 3,
};

// Interface codes of the callback (2 is the GigE layer's).
enum : uint32_t {
    HalBusInterface1394 = 0,
    HalBusInterfaceUsb = 1,
    HalBusInterfaceGigE = 2,
};

// The one bus-event callback of every bus kind. busFirst and busSecond are the first and second
// words of the bus-number request of the host controller that raised a custom event, 0
// otherwise; errorCode is used by event 3 only. The result is not used.
typedef void (*HALBusEventCallback)(uint32_t event, void* context, uint32_t interfaceCode,
                                    uint32_t busFirst, uint32_t busSecond, uint32_t errorCode);

// One registration. Shared by the registrar, which waits on `readyChanged` until `ready` is set,
// and the thread, which keeps it for as long as its window lives.
struct BusCallbackInfo {
    HALBusEventCallback callback = nullptr;
    platform::Window window = platform::kNoWindow;
    void* context = nullptr;
    std::mutex mutex;
    std::condition_variable readyChanged;
    bool ready = false;
    bool live = false;  // the window and its notifications are in place
};

// The device paths of the host controllers of one interface class; false when the class list
// cannot be obtained. Supplied by the bus folder that knows its host controllers.
typedef bool (*BusHostPathsFunction)(const char* handleClass, std::vector<std::string>* paths);

// What tells the two bus kinds apart.
struct BusEventKind {
    const char* className;
    const char* windowName;
    const char* handleClass;  // one handle notification per host controller of this class
    const char* const* interfaceClasses;
    size_t interfaceClassCount;
    uint32_t interfaceCode;
    platform::WindowProcedure procedure;
    BusHostPathsFunction hostPaths;
};

// The thread object a registration hands out.
struct BusEventThread;

// Finds the message-only window by class and window name, sends it the close message and pauses
// 500 ms: 0. 1 when no window is found or both names are null.
uint32_t CloseCallbackWindow(const char* className, const char* windowName);

namespace hal {

// The error code of a bus-error event: the first value of the text "%x,%x,%x,%x,%x,%x,%s" in the
// event's data, read within the data's `size` bytes (the text need not end in a NUL). False when
// the text does not begin with a hexadecimal number.
bool ParseBusErrorCode(const uint8_t* data, size_t size, uint32_t* errorCode);

// The shared halves of the two bus kinds.
HALError RegisterBusEvents(const BusEventKind& kind,
                           void (*threadFunction)(std::shared_ptr<BusCallbackInfo>), void** handle,
                           HALBusEventCallback callback, void* context);
// attempts close messages, each followed by a join of up to joinMs. A handle that is not a live
// registration (never handed out, or deregistered already) answers 1 and is not touched.
HALError DeregisterBusEvents(const BusEventKind& kind, void* handle, uint32_t attempts,
                             uint32_t joinMs, const char* joinFailure);
void RunBusEventThread(const BusEventKind& kind, const std::shared_ptr<BusCallbackInfo>& info);
intptr_t BusEventWindowProc(const BusEventKind& kind, platform::Window window, uint32_t message,
                            uintptr_t wParam, intptr_t lParam);

}  // namespace hal

#endif  // VANTREL2_SRC_SHARED_BUSEVENTS_H
