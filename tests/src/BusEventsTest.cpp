/*
 * Checks how bus event registration turns device notifications into callbacks, for the IEEE-1394
 * thread and the USB thread, and how the error text of a bus event is parsed. A test registers
 * Callback with a Recorder as context, raises simulated events and compares the recorded tuples;
 * the announce and raise functions also return how many receivers they reached. Nothing waits
 * between raising and reading, so the callback must have finished when the raise returns.
 * Deregistration is judged by what is gone afterwards, such as the window, the notifications and
 * the bus handle.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/DeviceNotification.h"
#include "platform/MessageWindow.h"
#include "platform/WinError.h"
#include "sim/ToyDriver.h"
#include "sim/World.h"
#include "sim/events/BusInterfaceDriver.h"
#include "sim/events/DeviceEvents.h"
#include "src/1394/BusEvents1394.h"
#include "src/shared/BusEvents.h"
#include "src/usb/UsbBusEvents.h"

namespace {

const char* const kCameraClass = "{0B098CA3-DBBA-4F77-B74C-D2775F88012D}";
const char* const kUsbCameraClass = "{CC881AAE-9030-40C1-9CC3-2E515D68065E}";
const char* const kBusClass = "{CBC2C42D-DB58-4407-AD0C-D35DB31000DA}";
const char* const kUsbHostClass = "{F999B6C3-3879-4165-879E-0DF4FB7C3485}";
const char* const kBusPath =
    "\\\\?\\pci#ven_104c&dev_8023#4&1#{cbc2c42d-db58-4407-ad0c-d35db31000da}";
const char* const kUsbHostPath =
    "\\\\?\\pci#ven_8086&dev_1e31#3&2#{f999b6c3-3879-4165-879e-0df4fb7c3485}";
const char* const kCameraPath =
    "\\\\?\\1394#hvn&cam_x#00c0de0012345678#{0b098ca3-dbba-4f77-b74c-d2775f88012d}";

// (event, interface, busFirst, busSecond, errorCode)
using Call = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;

// Take empties calls, but contexts keeps growing, so a test can check the context of every
// callback at its end. The mutex is needed because callbacks arrive on the event thread, not the
// test's.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Call> calls;
    std::vector<void*> contexts;

    std::vector<Call> Take() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> out;
        out.swap(calls);
        return out;
    }
};

void Callback(uint32_t event, void* context, uint32_t interfaceCode, uint32_t busFirst,
              uint32_t busSecond, uint32_t errorCode) {
    auto* recorder = static_cast<Recorder*>(context);
    std::lock_guard<std::mutex> lock(recorder->mutex);
    recorder->calls.emplace_back(event, interfaceCode, busFirst, busSecond, errorCode);
    recorder->contexts.push_back(context);
    recorder->changed.notify_all();
}

class BusEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The two drivers answer with different bus numbers, 5 and 7 against 2 and 3, so a call
        // shows which bus it came from. Both interfaces are added before a test registers, since
        // registration opens the bus interface it finds.
        m_bus = m_world.MakeDriver<sim::BusInterfaceDriver>(5, 7);
        m_host = m_world.MakeDriver<sim::BusInterfaceDriver>(2, 3);
        ASSERT_TRUE(
            m_world.AddInterface(kBusClass, kBusPath, "PCI\\VEN_104C&DEV_8023\\4&1", m_bus));
        ASSERT_TRUE(m_world.AddInterface(kUsbHostClass, kUsbHostPath, "PCI\\VEN_8086&DEV_1E31\\3&2",
                                         m_host));
        m_camera = m_world.MakeDriver<sim::ToyDriver>();
    }

    sim::World m_world;
    std::shared_ptr<sim::BusInterfaceDriver> m_bus;
    std::shared_ptr<sim::BusInterfaceDriver> m_host;
    std::shared_ptr<sim::ToyDriver> m_camera;
    Recorder m_recorder;
};

TEST_F(BusEventsTest, PluggingAndUnpluggingACameraGiveResetThenArrivalOrRemoval) {
    void* handle = nullptr;
    ASSERT_EQ(HAL_1394RegisterBusEvents(&handle, Callback, &m_recorder), HalOk);
    ASSERT_NE(handle, nullptr);

    // Raised right after registration returned: the notifications are already live.
    ASSERT_TRUE(
        sim::PlugInterface(m_world, kCameraClass, kCameraPath, "1394\\HVN&CAM_X\\1", m_camera));
    // The first field is the event: 0 reset, 1 arrival, 2 removal, 3 error. One plug gives two
    // calls in this order. Both bus words are 0 on this route, unlike the custom events of a bus,
    // which carry its numbers.
    EXPECT_EQ(m_recorder.Take(), (std::vector<Call>{Call{0, 0, 0, 0, 0}, Call{1, 0, 0, 0, 0}}));
    sim::UnplugInterface(m_world, kCameraClass, kCameraPath);
    EXPECT_EQ(m_recorder.Take(), (std::vector<Call>{Call{0, 0, 0, 0, 0}, Call{2, 0, 0, 0, 0}}));
    // The USB camera class is not the IEEE-1394 thread's.
    EXPECT_EQ(sim::AnnounceInterfaceArrival(kUsbCameraClass, "\\\\?\\usb#vid_2d1f&pid_1#1"), 0u);
    for (void* context : m_recorder.contexts) {
        EXPECT_EQ(context, &m_recorder);
    }

    EXPECT_EQ(HAL_1394DeregisterBusEvents(handle), HalOk);
    EXPECT_EQ(platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName),
              platform::kNoWindow);
    EXPECT_EQ(platform::DeviceNotificationCount(), 0u);
    EXPECT_EQ(m_bus->OpenHandles(), 0u);
    EXPECT_EQ(sim::AnnounceInterfaceArrival(kCameraClass, kCameraPath), 0u);
    EXPECT_EQ(sim::RaiseBusDeviceArrived(kBusPath), 0u);
    EXPECT_TRUE(m_recorder.Take().empty());
}

TEST_F(BusEventsTest, CustomEventsOfABusCarryItsBusNumbers) {
    void* handle = nullptr;
    ASSERT_EQ(HAL_1394RegisterBusEvents(&handle, Callback, &m_recorder), HalOk);
    EXPECT_EQ(m_bus->OpenHandles(), 1u);

    EXPECT_EQ(sim::RaiseBusDeviceArrived(kBusPath), 1u);
    EXPECT_EQ(sim::RaiseBusDeviceRemoved(kBusPath), 1u);
    // The first field of the text is hexadecimal: 1f becomes 0x1F. An error gives a single call,
    // so three events make the five calls below.
    EXPECT_EQ(sim::RaiseBusError(kBusPath, "1f,0,0,0,0,0,x"), 1u);
    EXPECT_EQ(m_recorder.Take(),
              (std::vector<Call>{Call{0, 0, 5, 7, 0}, Call{1, 0, 5, 7, 0}, Call{0, 0, 5, 7, 0},
                                 Call{2, 0, 5, 7, 0}, Call{3, 0, 5, 7, 0x1F}}));
    // The request goes out on the thread's own handle.
    EXPECT_EQ(m_bus->RequestCount(sim::BusInterfaceDriver::kBusNumbers), 3u);

    // A bus that cannot answer its bus numbers still reports, with both words 0; an event the
    // thread does not know is passed over.
    m_bus->FailNext(sim::BusInterfaceDriver::kBusNumbers, 1, platform::kErrorGenFailure);
    // Only one request is made to fail, yet both calls carry 0: the reset and the arrival share
    // one answer. This agrees with the three requests counted above for three events.
    sim::RaiseBusDeviceArrived(kBusPath);
    sim::RaiseBusEvent(kBusPath, "{11111111-2222-3333-4444-555555555555}", {});
    EXPECT_EQ(m_recorder.Take(), (std::vector<Call>{Call{0, 0, 0, 0, 0}, Call{1, 0, 0, 0, 0}}));
    EXPECT_EQ(HAL_1394DeregisterBusEvents(handle), HalOk);
}

TEST_F(BusEventsTest, TheUsbThreadReportsInterfaceOne) {
    void* handle = nullptr;
    ASSERT_EQ(HAL_UsbRegisterBusEvents(&handle, Callback, &m_recorder), HalOk);
    // The literal names pin the values of the constants used at the end of the test: changing
    // those would fail here.
    EXPECT_EQ(platform::FindMessageWindow("hvn usb device message processing loop",
                                          "HVN Usb Device Callback Window") != platform::kNoWindow,
              true);
    EXPECT_EQ(sim::AnnounceInterfaceArrival(kUsbCameraClass, "\\\\?\\usb#vid_2d1f&pid_1#1"), 1u);
    EXPECT_EQ(sim::AnnounceInterfaceArrival(kCameraClass, kCameraPath), 0u);
    EXPECT_EQ(sim::RaiseBusError(kBusPath, "1f,0,0,0,0,0,x"), 0u);
    EXPECT_EQ(sim::RaiseBusError(kUsbHostPath, "2A,1,2,3,4,5,text"), 1u);
    // Interface 1 marks the USB side. The error carries 2 and 3 from the host controller's driver,
    // and 2A is read as 0x2A; the error raised on the 1394 bus added no call.
    EXPECT_EQ(m_recorder.Take(), (std::vector<Call>{Call{0, 1, 0, 0, 0}, Call{1, 1, 0, 0, 0},
                                                    Call{3, 1, 2, 3, 0x2A}}));
    EXPECT_EQ(HAL_UsbDeregisterBusEvents(handle), HalOk);
    EXPECT_EQ(platform::FindMessageWindow(kUsbBusEventClassName, kUsbBusEventWindowName),
              platform::kNoWindow);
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
    // One receiver shows that the 1394 registration survived the failed USB call.
    EXPECT_EQ(sim::AnnounceInterfaceArrival(kCameraClass, kCameraPath), 1u);
    EXPECT_EQ(HAL_1394DeregisterBusEvents(handle), HalOk);
}

TEST_F(BusEventsTest, ASecondRegistrationReplacesTheFirst) {
    Recorder second;
    void* first = nullptr;
    void* replacement = nullptr;
    ASSERT_EQ(HAL_1394RegisterBusEvents(&first, Callback, &m_recorder), HalOk);
    // Kept to compare with the window after the second registration; class and window names are
    // the same for both, so only this value tells them apart.
    const platform::Window firstWindow =
        platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName);
    ASSERT_EQ(HAL_1394RegisterBusEvents(&replacement, Callback, &second), HalOk);
    const platform::Window window =
        platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName);
    EXPECT_NE(window, platform::kNoWindow);
    EXPECT_NE(window, firstWindow);

    // One receiver, not two: the first registration's notifications ended when the second replaced
    // it. The new recorder gets the reset and the arrival.
    EXPECT_EQ(sim::RaiseBusDeviceArrived(kBusPath), 1u);
    EXPECT_TRUE(m_recorder.Take().empty());
    EXPECT_EQ(second.Take().size(), 2u);

    // The first handle's window is gone; deregistering it leaves the new one running.
    EXPECT_EQ(HAL_1394DeregisterBusEvents(first), HalFailed);
    // Finding the same window again proves that the stale handle did not close its successor.
    EXPECT_EQ(platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName), window);
    EXPECT_EQ(HAL_1394DeregisterBusEvents(replacement), HalOk);
    EXPECT_EQ(platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName),
              platform::kNoWindow);
}

TEST_F(BusEventsTest, AThreadThatCannotRegisterItsClassFailsTheRegistration) {
    // Someone else in the process holds the class, with no callback window to close.
    ASSERT_TRUE(
        platform::RegisterWindowClass(kFWBusEventClassName, platform::DefaultWindowProcedure));
    // A marker that is compared but never dereferenced; finding it unchanged below shows that a
    // failed registration does not write the handle.
    void* handle = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(HAL_1394RegisterBusEvents(&handle, Callback, &m_recorder), HalFailed);
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x1));
    EXPECT_EQ(platform::DeviceNotificationCount(), 0u);
    // This succeeds only if the failed registration left the test's class registered. It also
    // frees the name for other tests that register.
    EXPECT_TRUE(platform::UnregisterWindowClass(kFWBusEventClassName));
}

TEST(BusErrorText, FirstValueWithinTheEventsBytes) {
    struct Case {
        std::string data;
        bool parsed;
        uint32_t code;
    };
    const std::string longField(600, 'a');
    // The first entry gives its length, 15, because the string constructor would otherwise stop at
    // the NUL and drop it from the data.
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
        // Starts at a value no case expects, so the failing cases prove that code is set to 0
        // rather than left alone.
        uint32_t code = 0xDEAD;
        EXPECT_EQ(ParseBusErrorCode(bytes.data(), bytes.size(), &code), c.parsed) << c.data;
        EXPECT_EQ(code, c.code) << c.data;
    }
    uint32_t code = 0;
    // With size 1 only the '2' may be read, giving 2; reading on would give 0x25.
    const char digits[] = {'2', '5'};
    EXPECT_TRUE(ParseBusErrorCode(reinterpret_cast<const uint8_t*>(digits), 1, &code));
    EXPECT_EQ(code, 2u);  // the size ends the text, not a NUL
}

}  // namespace
