#ifndef VANTREL2_PLATFORM_MESSAGEWINDOW_H
#define VANTREL2_PLATFORM_MESSAGEWINDOW_H

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// Hidden message-only windows with the message loop of a desktop: every thread has one message
// queue, created when it first needs one; a window belongs to the thread that created it and its
// procedure only ever runs on that thread. Window classes are per process. Class and window names
// compare without regard to letter case. Window values are never reused, so a stale one is always
// recognised; a thread that ends takes its windows with it.
using Window = uintptr_t;
constexpr Window kNoWindow = 0;

enum : uint32_t {
    kWmCreate = 0x0001,
    kWmDestroy = 0x0002,
    kWmClose = 0x0010,
    kWmQuit = 0x0012,
    kWmDeviceChange = 0x0219,
    kWmUser = 0x0400,
};

// Errors the window services set as last error.
enum : uint32_t {
    kErrorInvalidWindowHandle = 1400,
    kErrorCannotFindWindowClass = 1407,
    kErrorClassDoesNotExist = 1411,
    kErrorClassHasWindows = 1412,
    kErrorTimeout = 1460,
};

using WindowProcedure = intptr_t (*)(Window window, uint32_t message, uintptr_t wParam,
                                     intptr_t lParam);

// What kWmCreate's lParam points to.
struct WindowCreation {
    void* createParameter = nullptr;
};

struct WindowMessage {
    Window window = kNoWindow;
    uint32_t message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// False with 1410 when the process has the class already.
bool RegisterWindowClass(const std::string& className, WindowProcedure procedure);
// False with 1411 when the class does not exist, 1412 while windows of it exist.
bool UnregisterWindowClass(const std::string& className);

// Creates a message-only window on the calling thread; its procedure receives kWmCreate (lParam
// a WindowCreation) before this returns. kNoWindow with 1407 for an unknown class, or when the
// procedure answers -1 to kWmCreate.
Window CreateMessageWindow(const std::string& className, const std::string& windowName,
                           void* createParameter);
// Sends kWmDestroy to the procedure and removes the window. Only its own thread may destroy it:
// false with 5 from another thread, 1400 for an unknown window.
bool DestroyWindow(Window window);
bool IsWindow(Window window);
// The oldest message-only window with this class and window name; a null name matches any.
Window FindMessageWindow(const char* className, const char* windowName);

// A value that belongs to the window (set by its procedure, typically at kWmCreate).
bool SetWindowUserData(Window window, void* data);
void* WindowUserData(Window window);

// Sends a message and waits for the procedure's answer. To a window of the calling thread the
// procedure is called directly; to another thread's window the message runs inside that
// thread's message retrieval, and the sender keeps handling messages sent to itself while it
// waits. 0 with 1400 when the window does not exist or its thread ended.
intptr_t SendWindowMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The same with a bound: false with 1460 when the answer did not come in time. A message that
// its window had not started by then is withdrawn; one it had started runs on to its end, so
// whatever lParam points to must stay alive: `keepAlive` is held until the procedure returns.
bool SendWindowMessageTimeout(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                              uint32_t timeoutMs, intptr_t* result,
                              std::shared_ptr<const void> keepAlive = nullptr);
// Queues a message for the window's thread. False with 1400 for an unknown window.
bool PostWindowMessage(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// The calling thread's next message retrieval that finds no other posted message answers 0.
void PostQuitMessage(int exitCode);

// Waits for the calling thread's next posted message, handling sent messages meanwhile: > 0
// with a message, 0 for the quit message (its exit code in wParam), -1 on failure.
int GetWindowMessage(WindowMessage* message);
// Calls the procedure of the message's window (0 when it has none any more).
intptr_t DispatchWindowMessage(const WindowMessage& message);
// kWmClose destroys the window; everything else answers 0.
intptr_t DefaultWindowProcedure(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Makes the calling thread's next `count` message retrievals fail (tests).
void FailNextMessageRetrievals(uint32_t count);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_MESSAGEWINDOW_H
