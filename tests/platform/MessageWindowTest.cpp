/*
 * Runs windows on threads of their own and checks how sent, posted, timed and broadcast messages
 * reach them. A WindowThread creates a window and loops over its messages, Procedure answers them
 * and stores what it saw in g_seen, and the test thread compares the stored entries with what it
 * sent. The window class must be registered before a window is created, and it can be unregistered
 * only after its windows are gone, so the fixture registers it around each test and the
 * WindowThread objects end inside the test body.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/DeviceIo.h"
#include "platform/DeviceNotification.h"
#include "platform/LastError.h"
#include "platform/MessageWindow.h"
#include "platform/WinError.h"
#include "sim/ToyDriver.h"
#include "sim/World.h"

namespace {

using namespace platform;

constexpr uint32_t kAsk = kWmUser + 1;    // answers wParam + 1
constexpr uint32_t kRelay = kWmUser + 2;  // sends kAsk to the window in wParam
constexpr uint32_t kBlock = kWmUser + 3;  // waits until the test releases it

// One message as Procedure received it. The last four fields are filled from a device broadcast
// and stay zero or empty for other messages.
struct Seen {
    uint32_t message;
    std::thread::id thread;
    uint32_t deviceType;
    std::string path;
    Handle handle;
    std::vector<uint8_t> data;
};

// Guards g_seen, g_released and g_blocking between the window threads and the test.
// g_createParameter is written without it while the window is being created, and the test reads it
// only after the WindowThread constructor has waited for that creation.
std::mutex g_mutex;
std::condition_variable g_changed;
std::vector<Seen> g_seen;
void* g_createParameter = nullptr;
bool g_released = false;
bool g_blocking = false;

// For a device change the caller passes the event code from wParam as the message, so g_seen holds
// kDbtDeviceArrival and the like rather than kWmDeviceChange. Path and data are copied into the
// entry, which therefore does not depend on the broadcast after the procedure returns.
void Record(uint32_t message, intptr_t lParam, bool broadcast = false) {
    Seen seen{message, std::this_thread::get_id(), 0, {}, nullptr, {}};
    if (broadcast) {
        const auto* b = reinterpret_cast<const DeviceBroadcast*>(lParam);
        seen.deviceType = b->deviceType;
        seen.path = b->path;
        seen.handle = b->handle;
        seen.data = b->data;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_seen.push_back(seen);
    g_changed.notify_all();
}

intptr_t Procedure(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case kWmCreate:
            // The parameter is the last argument of CreateMessageWindow, which WindowThread sets
            // to its own address.
            g_createParameter = reinterpret_cast<const WindowCreation*>(lParam)->createParameter;
            return 0;
        case kWmDestroy:
            // Makes the thread's GetWindowMessage return 0 with 7 in wParam, which WindowThread
            // keeps as its exit code.
            PostQuitMessage(7);
            return 0;
        case kAsk:
            Record(message, lParam);
            return static_cast<intptr_t>(wParam) + 1;
        case kRelay:
            // Sends from inside a procedure, so this thread waits for another window while its own
            // sender waits for it. kAsk adds 1 to the 40, so the relay answers 41.
            return SendWindowMessage(static_cast<Window>(wParam), kAsk, 40, 0);
        case kBlock: {
            // Holds up the whole window thread. The wait gives g_mutex back meanwhile, so the test
            // can see g_blocking and later set g_released.
            std::unique_lock<std::mutex> lock(g_mutex);
            g_blocking = true;
            g_changed.notify_all();
            g_changed.wait(lock, [] { return g_released; });
            return 0;
        }
        case kWmDeviceChange:
            Record(static_cast<uint32_t>(wParam), lParam, true);
            return 1;
        default:
            return DefaultWindowProcedure(window, message, wParam, lParam);
    }
}

// A thread that owns one window of the test class and runs the message loop until it quits.
class WindowThread {
  public:
    // The window is created on the new thread because messages run on the thread that owns the
    // window. The constructor returns only once the window's value has come through the future, so
    // window and threadId are set before a test uses them.
    explicit WindowThread(const char* windowName = "test window") {
        std::promise<Window> created;
        auto ready = created.get_future();
        m_thread = std::thread([&created, windowName, this] {
            created.set_value(CreateMessageWindow("Test Class", windowName, this));
            WindowMessage message;
            // Both 0 for quit and -1 for a failed retrieval end the loop.
            while (GetWindowMessage(&message) > 0) {
                DispatchWindowMessage(message);
            }
            m_exitCode = static_cast<int>(message.wParam);
        });
        window = ready.get();
        // Kept separately because a joined std::thread no longer gives its id.
        threadId = m_thread.get_id();
    }
    ~WindowThread() { Close(); }
    // Procedure leaves kWmClose to the default handling; the destroy message that follows posts
    // the quit, and the loop ends. The send must come before the join, which would otherwise wait
    // for a loop that nobody stops. After the first call the thread is no longer joinable, so the
    // destructor can follow an explicit Close.
    void Close() {
        if (m_thread.joinable()) {
            SendWindowMessage(window, kWmClose, 0, 0);
            m_thread.join();
        }
    }
    // Stays -1 until the loop has ended. Read it after Close, whose join makes the thread's write
    // visible.
    int ExitCode() const { return m_exitCode; }

    Window window = kNoWindow;
    std::thread::id threadId;

  private:
    std::thread m_thread;
    int m_exitCode = -1;
};

class MessageWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(RegisterWindowClass("Test Class", Procedure));
        // No lock is needed here, since no window thread is running yet.
        g_seen.clear();
        g_released = false;
        g_blocking = false;
    }
    void TearDown() override { UnregisterWindowClass("Test Class"); }

    static size_t SeenCount() {
        std::lock_guard<std::mutex> lock(g_mutex);
        return g_seen.size();
    }
};

TEST_F(MessageWindowTest, MessagesRunOnTheWindowThreadAndCloseEndsTheLoop) {
    // Class names are compared without regard to case, so this is the class that SetUp registered.
    EXPECT_FALSE(RegisterWindowClass("TEST CLASS", Procedure));
    EXPECT_EQ(LastError(), kErrorClassAlreadyExists);
    {
        WindowThread owner("Callback Window");
        EXPECT_EQ(g_createParameter, &owner);
        EXPECT_EQ(FindMessageWindow("test class", "callback window"), owner.window);
        EXPECT_EQ(FindMessageWindow("Test Class", "other"), kNoWindow);
        // The owner's window is still alive, which keeps the class registered.
        EXPECT_FALSE(UnregisterWindowClass("Test Class"));
        EXPECT_EQ(LastError(), kErrorClassHasWindows);

        EXPECT_EQ(SendWindowMessage(owner.window, kAsk, 41, 0), 42);
        // A post does not wait for the procedure and gives no answer back; only the entry in
        // g_seen shows that it ran.
        ASSERT_TRUE(PostWindowMessage(owner.window, kAsk, 1, 0));
        EXPECT_EQ(SendWindowMessage(owner.window, kAsk, 2, 0), 3);
        {
            // Sent messages go before posted ones; the post follows in its own time.
            std::unique_lock<std::mutex> lock(g_mutex);
            // The three entries are the sends of 41 and 2 and the post of 1. The post may still be
            // pending when the second send returns, hence the wait with a limit of 10 seconds.
            ASSERT_TRUE(g_changed.wait_for(lock, std::chrono::seconds(10),
                                           [] { return g_seen.size() == 3; }));
            for (const auto& seen : g_seen) {
                EXPECT_EQ(seen.thread, owner.threadId);
            }
        }
        EXPECT_FALSE(DestroyWindow(owner.window));  // not this thread's window
        EXPECT_EQ(LastError(), kErrorAccessDenied);
        owner.Close();
        EXPECT_EQ(owner.ExitCode(), 7);
        EXPECT_FALSE(IsWindow(owner.window));
        // A result of 0 could also be a procedure's answer, so the error is cleared first to show
        // that this send sets it.
        SetLastError(0);
        EXPECT_EQ(SendWindowMessage(owner.window, kAsk, 1, 0), 0);
        EXPECT_EQ(LastError(), kErrorInvalidWindowHandle);
    }
    EXPECT_TRUE(UnregisterWindowClass("Test Class"));
    EXPECT_EQ(CreateMessageWindow("Test Class", "x", nullptr), kNoWindow);
    EXPECT_EQ(LastError(), kErrorCannotFindWindowClass);
    // Leaves the class registered again, as TearDown expects to find it.
    ASSERT_TRUE(RegisterWindowClass("Test Class", Procedure));
}

TEST_F(MessageWindowTest, SendersKeepServingTheirOwnWindowsWhileTheyWait) {
    WindowThread a("a");
    WindowThread b("b");
    // a's procedure sends to b while the test waits on a: both answer, nothing deadlocks.
    EXPECT_EQ(SendWindowMessage(a.window, kRelay, b.window, 0), 41);
    // b's procedure sends back to a, which is inside its own send to b.
    EXPECT_EQ(SendWindowMessage(b.window, kRelay, a.window, 0), 41);
}

TEST_F(MessageWindowTest, TimedSendWithdrawsWhatTheWindowHasNotStarted) {
    WindowThread owner;
    intptr_t result = 0;
    // Runs on another thread because this send returns only after g_released is set.
    auto blocked = std::async(std::launch::async,
                              [&] { return SendWindowMessage(owner.window, kBlock, 0, 0); });
    {
        // Once g_blocking is set the window thread is inside Procedure and cannot start the next
        // message, so the 50 ms limit below is sure to pass.
        std::unique_lock<std::mutex> lock(g_mutex);
        ASSERT_TRUE(g_changed.wait_for(lock, std::chrono::seconds(10), [] { return g_blocking; }));
    }
    EXPECT_FALSE(SendWindowMessageTimeout(owner.window, kAsk, 5, 0, 50, &result));
    EXPECT_EQ(LastError(), kErrorTimeout);
    {
        // Must come before blocked.get(), which waits for the procedure to finish.
        std::lock_guard<std::mutex> lock(g_mutex);
        g_released = true;
        g_changed.notify_all();
    }
    blocked.get();
    // Proves that the window works again after the time-out. Had the message with 5 still been
    // queued, it would have left a second entry beside this one.
    EXPECT_EQ(SendWindowMessage(owner.window, kAsk, 9, 0), 10);
    std::lock_guard<std::mutex> lock(g_mutex);
    ASSERT_EQ(g_seen.size(), 1u);  // the withdrawn message never ran
}

TEST_F(MessageWindowTest, FailedRetrievalIsReported) {
    // Messages are retrieved per thread, so the test thread needs no window here. The injected
    // failure is used up by one call, and the quit posted afterwards comes through with its code
    // in wParam.
    FailNextMessageRetrievals(1);
    WindowMessage message;
    EXPECT_EQ(GetWindowMessage(&message), -1);
    PostQuitMessage(3);
    EXPECT_EQ(GetWindowMessage(&message), 0);
    EXPECT_EQ(message.wParam, 3u);
}

TEST_F(MessageWindowTest, DeviceNotificationsReachTheRegisteredWindowsOnly) {
    const std::string cameras = "{0B098CA3-DBBA-4F77-B74C-D2775F88012D}";
    const std::string bus = "\\\\?\\bus#0#{cbc2c42d-db58-4407-ad0c-d35db31000da}";
    sim::World world;
    auto driver = world.MakeDriver<sim::ToyDriver>();
    ASSERT_TRUE(world.AddDevicePath(bus, driver));
    Handle busHandle = OpenDeviceFile(bus, kGenericRead | kGenericWrite, 3, 0);
    ASSERT_NE(busHandle, kInvalidHandle);

    WindowThread listener("listener");
    WindowThread bystander("bystander");
    // The class must parse as a GUID.
    EXPECT_EQ(RegisterInterfaceNotification(listener.window, "not a class"), nullptr);
    EXPECT_EQ(LastError(), kErrorInvalidParameter);
    // Registered in lower case and broadcast below in upper case: the GUID counts, not its
    // spelling.
    DeviceNotification onClass =
        RegisterInterfaceNotification(listener.window, "{0b098ca3-dbba-4f77-b74c-d2775f88012d}");
    DeviceNotification onHandle = RegisterHandleNotification(listener.window, busHandle);
    ASSERT_NE(onClass, nullptr);
    ASSERT_NE(onHandle, nullptr);
    // The bystander listens for a different class, so each count of 1 below also shows that it was
    // passed over.
    ASSERT_NE(
        RegisterInterfaceNotification(bystander.window, "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}"),
        nullptr);
    EXPECT_EQ(RegisterHandleNotification(listener.window, reinterpret_cast<Handle>(1)), nullptr);

    // The result is the number of registrations reached. The entries are checked further down
    // without waiting, so the broadcast has to have run the procedure before it returns.
    EXPECT_EQ(BroadcastInterfaceChange(kDbtDeviceArrival, cameras, "\\\\?\\cam#1"), 1u);
    EXPECT_EQ(BroadcastInterfaceChange(kDbtDeviceRemoveComplete, cameras, "\\\\?\\cam#1"), 1u);
    Guid event;
    ASSERT_TRUE(Guid::Parse("{AF7D31F2-56F0-461A-84DB-74035B9702A1}", &event));
    // The path differs from the opened one only in case and still finds the handle registered for
    // it.
    EXPECT_EQ(RaiseCustomDeviceEvent("\\\\?\\BUS#0#{CBC2C42D-DB58-4407-AD0C-D35DB31000DA}", event,
                                     {'1', 'f'}),
              1u);
    EXPECT_EQ(RaiseCustomDeviceEvent("\\\\?\\other", event, {}), 0u);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        ASSERT_EQ(g_seen.size(), 3u);
        EXPECT_EQ(g_seen[0].message, kDbtDeviceArrival);
        EXPECT_EQ(g_seen[0].deviceType, kDbtDevtypDeviceInterface);
        EXPECT_EQ(g_seen[0].path, "\\\\?\\cam#1");
        EXPECT_EQ(g_seen[0].thread, listener.threadId);
        EXPECT_EQ(g_seen[1].message, kDbtDeviceRemoveComplete);
        EXPECT_EQ(g_seen[2].message, kDbtCustomEvent);
        EXPECT_EQ(g_seen[2].deviceType, kDbtDevtypHandle);
        EXPECT_EQ(g_seen[2].handle, busHandle);
        EXPECT_EQ(g_seen[2].data, (std::vector<uint8_t>{'1', 'f'}));
    }

    EXPECT_TRUE(UnregisterDeviceNotification(onClass));
    EXPECT_FALSE(UnregisterDeviceNotification(onClass));
    EXPECT_EQ(BroadcastInterfaceChange(kDbtDeviceArrival, cameras, "\\\\?\\cam#1"), 0u);
    // After the device handle is closed its events reach nobody, yet the registration remains and
    // has to be removed by its own call.
    ASSERT_TRUE(CloseHandle(busHandle));
    EXPECT_EQ(RaiseCustomDeviceEvent(bus, event, {}), 0u);
    EXPECT_TRUE(UnregisterDeviceNotification(onHandle));
}

}  // namespace
