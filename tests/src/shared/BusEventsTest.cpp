/*
 * Checks the 1394 and USB bus-event registrations, which turn device notifications into callbacks
 * through a thread with a message window. A test registers a callback, plugs or unplugs simulated
 * devices or raises bus errors, and compares the recorded calls with the expected list. The
 * simulated events have been delivered by the time the raising call returns, so the lists are read
 * without waiting; the blocking test therefore raises from a second thread. Successful
 * registrations are paired with a deregistration, after which the window must be gone. The last
 * test covers the parsing of the error code text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/DeviceNotification.h"
#include "platform/MessageWindow.h"
#include "platform/WinError.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/World.h"
#include "sim/events/DeviceEvents.h"
#include "sim/events/PlugActions.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/u3v/U3VHostDriver.h"
#include "src/1394/Ieee1394BusEvents.h"
#include "src/shared/BusEvents.h"
#include "src/usb/UsbBusEvents.h"
#include "tests/support/WaitUntil.h"

namespace {

const char* const kUsbCameraClass = "{CC881AAE-9030-40C1-9CC3-2E515D68065E}";
constexpr uint32_t kBusNumbersRequest = 0x22213C;

// (event, interface, busFirst, busSecond, errorCode)
using Call = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

// Collects calls made on the registration's thread for the test thread to read, so the list is
// guarded by the mutex.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::vector<void*> contexts;

    // Empties the list while handing it over, so each expectation sees just the calls made since
    // the last Take. The contexts are left in place and go on growing through the test.
    std::vector<Call> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> out;
        out.swap(calls);
        return out;
    }
};

// The context pointer given at registration is the Recorder, which must outlive the registration.
// In the expected lists event 0 is a bus reset, 1 an arrival, 2 a removal and 3 an error, the one
// event here with a nonzero error code.
void Callback(uint32_t event, void* context, uint32_t interfaceCode, uint32_t busFirst,
              uint32_t busSecond, uint32_t errorCode) {
    auto* recorder = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    recorder->calls.emplace_back(event, interfaceCode, busFirst, busSecond, errorCode);
    recorder->contexts.push_back(context);
    recorder->changed.notify_all();
}

// Controller 0 has cameras on the camera driver; controller 1 a bus driver whose bus numbers
// are 5 and 7; a USB 3 host controller (bus word 2) has a USB3 Vision camera.
class BusEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_1394.AddController();
        m_1394.AddController();
        // Unequal numbers that are not 0 make a swapped or missing bus word visible in the
        // recorded calls.
        m_1394.BusOf(1)->SetNumbers(sim::Ieee1394Bus::BusNumbers{5, 7, 0});
        m_busDriver = m_1394.AddBusDriver(1);
        m_host = m_world.MakeDriver<sim::U3VHostDriver>(std::make_shared<sim::U3VSimCamera>(), 2);
        m_hostPath = sim::AddU3VHostController(m_world, m_host, 0);
        ASSERT_FALSE(m_hostPath.empty());
    }

    // Counts the times the bus driver was asked for its bus numbers; tests compare a before and an
    // after value, as the count runs on.
    uint32_t BusRequests() const { return m_busDriver.driver->RequestCount(kBusNumbersRequest); }

    sim::World m_world;
    // Built from m_world, so it must be declared after it: members are initialised in order of
    // declaration.
    sim::Ieee1394World m_1394{m_world};
    sim::Ieee1394World::BusDriverInterface m_busDriver;
    std::shared_ptr<sim::U3VHostDriver> m_host;
    std::string m_hostPath;
    Recorder m_recorder;
};

TEST_F(BusEventsTest, PluggingAndUnpluggingACameraGiveResetThenArrivalOrRemoval) {
    void* handle = nullptr;
    ASSERT_EQ(HAL_1394RegisterBusEvents(&handle, Callback, &m_recorder), HalOk);
    ASSERT_NE(handle, nullptr);

    // Plugged right after registration returned: the notifications are already live.
    const uint32_t generation = m_1394.BusOf(0)->Generation();
    auto plugged = sim::PlugDriverCamera(m_1394, 0, 2, sim::MakeColorCamera(7));
    // One plug gives two calls, the reset before the arrival. Both bus words are 0 because
    // controller 0 has no bus driver to give numbers.
    EXPECT_EQ(m_recorder.Take(), (std::vector<Call>{Call{0, 0, 0, 0, 0}, Call{1, 0, 0, 0, 0}}));
    EXPECT_GT(m_1394.BusOf(0)->Generation(), generation);
    sim::UnplugDriverCamera(m_world, m_1394, 0, 2, plugged);
    EXPECT_EQ(m_recorder.Take(), (std::vector<Call>{Call{0, 0, 0, 0, 0}, Call{2, 0, 0, 0, 0}}));
    // The second camera-driver class is heard as well; the USB camera class is not this
    // thread's.
    auto second = sim::PlugDriverCamera(m_1394, 0, 3, sim::MakeMonoCamera(8), true);
    EXPECT_EQ(m_recorder.Take().size(), 2u);
    // The result is the number of receivers that took the announcement, so 0 shows that the 1394
    // registration does not listen to the USB camera class.
    EXPECT_EQ(sim::AnnounceInterfaceArrival(kUsbCameraClass, "\\\\?\\usb#vid_2d1f&pid_1#1"), 0u);
    // Covers the calls of the whole test so far, since Take leaves the contexts alone.
    for (void* context : m_recorder.contexts) {
        EXPECT_EQ(context, &m_recorder);
    }

    EXPECT_EQ(HAL_1394DeregisterBusEvents(handle), HalOk);
    // Deregistration must release what registration set up: the window, the device notifications
    // and the handle on the bus driver. By the time it returns, these can already be checked.
    EXPECT_EQ(platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName),
              platform::kNoWindow);
    EXPECT_EQ(platform::DeviceNotificationCount(), 0u);
    EXPECT_EQ(m_busDriver.driver->OpenHandles(), 0u);
    // No callback after deregistration.
    sim::UnplugDriverCamera(m_world, m_1394, 0, 3, second);
    EXPECT_EQ(sim::RaiseBusDeviceArrived(m_busDriver.path), 0u);
    EXPECT_TRUE(m_recorder.Take().empty());
}

TEST_F(BusEventsTest, CustomEventsOfABusCarryItsBusNumbers) {
    void* handle = nullptr;
    ASSERT_EQ(HAL_1394RegisterBusEvents(&handle, Callback, &m_recorder), HalOk);
    // Registration opens the bus driver once and keeps that handle; the same count after the
    // events shows that no further handle stays open.
    EXPECT_EQ(m_busDriver.driver->OpenHandles(), 1u);
    // The three events below produce five callbacks, since a plug and an unplug each report a
    // reset too. The numbers are asked for once per event, so the difference is 3 and not 5.
    const uint32_t before = BusRequests();

    sim::PlugBusCamera(m_1394, 1, m_busDriver, 0, sim::MakeColorCamera(3));
    sim::UnplugBusCamera(m_1394, 1, m_busDriver, 0);
    EXPECT_EQ(sim::RaiseBusError(m_busDriver.path, "1f,0,0,0,0,0,x"), 1u);
    // The error text starts with "1f", read as hexadecimal, so the last call carries 0x1F. Every
    // call has the bus words 5 and 7 set in SetUp.
    EXPECT_EQ(m_recorder.Take(),
              (std::vector<Call>{Call{0, 0, 5, 7, 0}, Call{1, 0, 5, 7, 0}, Call{0, 0, 5, 7, 0},
                                 Call{2, 0, 5, 7, 0}, Call{3, 0, 5, 7, 0x1F}}));
    // One bus-number request per event, on the thread's own handle.
    EXPECT_EQ(BusRequests() - before, 3u);
    EXPECT_EQ(m_busDriver.driver->OpenHandles(), 1u);

    // A bus that cannot answer its bus numbers still reports, with both words 0; an event the
    // thread does not know is passed over.
    m_busDriver.driver->FailNext(kBusNumbersRequest, 1, platform::kErrorGenFailure);
    // The failure is armed for one request, the one this arrival causes. The reset and the arrival
    // are both reported with 0, so a failing driver does not swallow the event.
    sim::RaiseBusDeviceArrived(m_busDriver.path);
    sim::RaiseBusEvent(m_busDriver.path, "{11111111-2222-3333-4444-555555555555}", {});
    EXPECT_EQ(m_recorder.Take(), (std::vector<Call>{Call{0, 0, 0, 0, 0}, Call{1, 0, 0, 0, 0}}));
    EXPECT_EQ(HAL_1394DeregisterBusEvents(handle), HalOk);
}

TEST_F(BusEventsTest, TheUsbThreadReportsInterfaceOne) {
    void* handle = nullptr;
    ASSERT_EQ(HAL_UsbRegisterBusEvents(&handle, Callback, &m_recorder), HalOk);
    // The names are spelled out here, while the check at the end uses the constants, so a change
    // to the text of the constants shows up as a failure.
    EXPECT_NE(platform::FindMessageWindow("hvn usb device message processing loop",
                                          "HVN Usb Device Callback Window"),
              platform::kNoWindow);
    // The class identifier at the end is in lower case, unlike kUsbCameraClass above.
    const std::string usbPath =
        "\\\\?\\usb#vid_2d1f&pid_0001#5#{cc881aae-9030-40c1-9cc3-2e515d68065e}";
    auto usbCamera = m_world.MakeDriver<sim::UsbCameraDriver>();
    ASSERT_TRUE(sim::PlugUsbCamera(m_world, usbCamera, usbPath, "USB\\VID_2D1F&PID_0001\\5"));
    sim::UnplugUsbCamera(m_world, *usbCamera, usbPath);
    // A 1394 bus driver is not a source for the USB thread, so nobody takes this error and no call
    // is recorded for it.
    EXPECT_EQ(sim::RaiseBusError(m_busDriver.path, "1f,0,0,0,0,0,x"), 0u);
    EXPECT_EQ(sim::RaiseBusError(m_hostPath, "2A,1,2,3,4,5,text"), 1u);
    sim::UnplugU3VCamera(*m_host, m_hostPath);
    // The first four calls come from the camera on its own driver and have bus words of 0. The
    // last three come from the host controller and carry its bus word 2; "2A" becomes 0x2A.
    EXPECT_EQ(m_recorder.Take(),
              (std::vector<Call>{Call{0, 1, 0, 0, 0}, Call{1, 1, 0, 0, 0}, Call{0, 1, 0, 0, 0},
                                 Call{2, 1, 0, 0, 0}, Call{3, 1, 2, 0, 0x2A}, Call{0, 1, 2, 0, 0},
                                 Call{2, 1, 2, 0, 0}}));
    EXPECT_EQ(HAL_UsbDeregisterBusEvents(handle), HalOk);
    EXPECT_EQ(platform::FindMessageWindow(kUsbBusEventClassName, kUsbBusEventWindowName),
              platform::kNoWindow);
}

// A callback that does not return until the test lets it.
struct Blocker {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the callback and waited for by the test; released goes the other way. Both are read
    // and written under the mutex.
    bool inside = false;
    bool released = false;
};

// Announces that it has been entered and then holds the calling thread. The predicate guards
// against spurious wake-ups and against a release that came before the wait.
void BlockingCallback(uint32_t, void* context, uint32_t, uint32_t, uint32_t, uint32_t) {
    auto* blocker = static_cast<Blocker*>(context);
    std::unique_lock<std::mutex> lock(blocker->mutex);
    blocker->inside = true;
    blocker->changed.notify_all();
    blocker->changed.wait(lock, [&] { return blocker->released; });
}

TEST_F(BusEventsTest, DeregistrationIsBoundedWhileACallbackBlocks) {
    Blocker blocker;
    void* handle = nullptr;
    ASSERT_EQ(HAL_UsbRegisterBusEvents(&handle, BlockingCallback, &blocker), HalOk);
    // Raised from a thread of its own, because the raise does not return while the callback is
    // held.
    std::thread raiser([&] { sim::RaiseBusDeviceArrived(m_hostPath); });
    {
        // Deregistration must not start until the callback is really inside; otherwise the test
        // could pass without anything blocking.
        std::unique_lock<std::mutex> lock(blocker.mutex);
        ASSERT_TRUE(blocker.changed.wait_for(lock, std::chrono::seconds(10),
                                             [&] { return blocker.inside; }));
    }
    const auto start = std::chrono::steady_clock::now();
    // Returns HalOk although the callback is still held, so success here does not mean that the
    // callback has finished. Its context must stay valid beyond this call.
    EXPECT_EQ(HAL_UsbDeregisterBusEvents(handle), HalOk);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    {
        std::lock_guard<std::mutex> lock(blocker.mutex);
        blocker.released = true;
        blocker.changed.notify_all();
    }
    // The raiser ends only after the release above, and it has to be joined before its std::thread
    // object is destroyed.
    raiser.join();
    // The close left behind is taken up as soon as the thread is free: its window goes.
    EXPECT_TRUE(testsupport::WaitUntil(
        [] {
            // The window is removed by the freed thread in its own time, so this is polled for up
            // to 10 seconds instead of being checked once.
            return platform::FindMessageWindow(kUsbBusEventClassName, kUsbBusEventWindowName) ==
                   platform::kNoWindow;
        },
        std::chrono::seconds(10)));
}

TEST_F(BusEventsTest, RegistrationArgumentsAndForeignHandles) {
    void* handle = nullptr;
    EXPECT_EQ(HAL_1394RegisterBusEvents(nullptr, Callback, &m_recorder), HalInvalidArgument);
    EXPECT_EQ(HAL_UsbRegisterBusEvents(&handle, nullptr, &m_recorder), HalInvalidArgument);
    EXPECT_EQ(HAL_1394DeregisterBusEvents(nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_UsbDeregisterBusEvents(nullptr), HalInvalidArgument);

    ASSERT_EQ(HAL_1394RegisterBusEvents(&handle, Callback, &m_recorder), HalOk);
    // USB was never registered: its deregistration answers 1 and leaves the 1394 one alone.
    EXPECT_EQ(HAL_UsbDeregisterBusEvents(handle), HalFailed);
    // One receiver shows that the 1394 registration survived the failed USB call made with its
    // handle.
    EXPECT_EQ(sim::RaiseBusDeviceArrived(m_busDriver.path), 1u);
    EXPECT_EQ(HAL_1394DeregisterBusEvents(handle), HalOk);
    // The handle is no longer a registration: a second deregistration answers 1 and reads
    // nothing of it (the address-sanitizer build reports a read of the freed thread object).
    EXPECT_EQ(HAL_1394DeregisterBusEvents(handle), HalFailed);
    EXPECT_EQ(HAL_UsbDeregisterBusEvents(handle), HalFailed);
    // An address that was never a handle gets the same answer as a stale one, HalFailed;
    // HalInvalidArgument is kept for null.
    int notAHandle = 0;
    EXPECT_EQ(HAL_UsbDeregisterBusEvents(&notAHandle), HalFailed);
}

TEST_F(BusEventsTest, ASecondRegistrationReplacesTheFirst) {
    Recorder second;
    void* first = nullptr;
    void* replacement = nullptr;
    ASSERT_EQ(HAL_1394RegisterBusEvents(&first, Callback, &m_recorder), HalOk);
    const platform::Window firstWindow =
        platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName);
    ASSERT_EQ(HAL_1394RegisterBusEvents(&replacement, Callback, &second), HalOk);
    const platform::Window window =
        platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName);
    EXPECT_NE(window, platform::kNoWindow);
    // Finding a window is not enough, as it could be the old one; a different value shows that the
    // first was closed and a new one made.
    EXPECT_NE(window, firstWindow);

    // One receiver, not two: the first registration is already silent, and the second recorder
    // gets both the reset and the arrival.
    EXPECT_EQ(sim::RaiseBusDeviceArrived(m_busDriver.path), 1u);
    EXPECT_TRUE(m_recorder.Take().empty());
    EXPECT_EQ(second.Take().size(), 2u);

    // The first handle's window is gone; deregistering it leaves the new one running.
    EXPECT_EQ(HAL_1394DeregisterBusEvents(first), HalFailed);
    EXPECT_EQ(platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName), window);
    EXPECT_EQ(HAL_1394DeregisterBusEvents(replacement), HalOk);
    EXPECT_EQ(platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName),
              platform::kNoWindow);
}

TEST_F(BusEventsTest, AThreadThatCannotRegisterItsClassFailsTheRegistration) {
    // Someone else in the process holds the class, with no callback window to close.
    ASSERT_TRUE(
        platform::RegisterWindowClass(kFWBusEventClassName, platform::DefaultWindowProcedure));
    // A marker value, to show that a failed registration leaves the caller's handle untouched.
    void* handle = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(HAL_1394RegisterBusEvents(&handle, Callback, &m_recorder), HalFailed);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(platform::DeviceNotificationCount(), 0u);
    // Success here shows that the failed registration did not remove a class it had not registered
    // itself.
    EXPECT_TRUE(platform::UnregisterWindowClass(kFWBusEventClassName));
}

// Only the first field counts, read as hexadecimal. Text that does not start with a hexadecimal
// digit is refused and sets the code to 0, replacing the 0xDEAD that the loop puts there first.
TEST(BusErrorText, FirstValueWithinTheEventsBytes) {
    struct Case {
        std::string data;
        bool parsed;
        uint32_t code;
    };
    // Makes the text longer than 600 bytes, to show that a long tail does not disturb the first
    // value.
    const std::string longField(600, 'a');
    const Case cases[] = {
        {std::string("1f,0,0,0,0,0,x\0", 15), true, 0x1F},
        {"FFFFFFFF,1,2,3,4,5,y", true, 0xFFFFFFFF},
        {"7", true, 7},  // no NUL in the data at all
        {"1,2,3,4,5,6," + longField, true, 1},
        {std::string(40, 'f'), true, 0xFFFFFFFF},  // bounded width: the first 8 digits
        {"", false, 0},
        {"zz,1", false, 0},
    };
    for (const Case& c : cases) {
        // Exactly the event's bytes, on the heap, so a read past them is caught.
        std::vector<uint8_t> bytes(c.data.begin(), c.data.end());
        uint32_t code = 0xDEAD;
        EXPECT_EQ(hal::ParseBusErrorCode(bytes.data(), bytes.size(), &code), c.parsed) << c.data;
        EXPECT_EQ(code, c.code) << c.data;
    }
    uint32_t code = 0;
    const char digits[] = {'2', '5'};
    // The size passed is 1, so the '5' lies outside the text and the result is 2, not 0x25.
    EXPECT_TRUE(hal::ParseBusErrorCode(reinterpret_cast<const uint8_t*>(digits), 1, &code));
    EXPECT_EQ(code, 2u);  // the size ends the text, not a NUL
}

}  // namespace
