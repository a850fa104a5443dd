#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "WaitUntil.h"
#include "core/bus/IOBase.h"
#include "tests/core/bus/InterfaceTestWorld.h"

using namespace Vantrel2;

namespace {

// One thread keeps using the object (a locked register read, an unlocked re-queue and type
// query, and `extra`) while the test thread closes it; the user goes on after the close, and
// afterwards nothing more reaches the device.
void ExpectCloseIsSafeAgainstAUser(HardwareInterface& object,
                                   const std::function<size_t()>& requests,
                                   const std::function<void()>& extra) {
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> rounds{0};
    std::thread user([&] {
        HALBuffer buffer;
        uint32_t value = 0;
        while (!stop.load()) {
            object.ReadRegister(0xF0F00600, 0xFFFF, &value);
            object.RequeueBuffer(&buffer);
            object.GetInterfaceType();
            extra();
            rounds.fetch_add(1);
        }
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rounds.load() >= 20; }));
    EXPECT_EQ(object.Close(), HalOk);
    const uint32_t atClose = rounds.load();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rounds.load() >= atClose + 20; }));
    stop = true;
    user.join();

    const size_t before = requests();
    HALBuffer buffer;
    uint32_t value = 0;
    EXPECT_EQ(object.ReadRegister(0xF0F00600, 0xFFFF, &value), HalInvalidHandle);
    EXPECT_EQ(object.RequeueBuffer(&buffer), HalInvalidHandle);
    EXPECT_EQ(requests(), before);
}

using bustest::GigEInterfaceTest;
using bustest::UsbInterfaceTest;

TEST_F(UsbInterfaceTest, CloseWhileAnotherThreadReadsAndRequeues) {
    driver->Device().DefineRegister(0xFFFFF0F00600ull, 1);
    ExpectCloseIsSafeAgainstAUser(
        *object, [this] { return Requests(); },
        [this] {
            uint32_t speed = 0;
            object->GetMaxBusSpeed(&speed);
        });
}

TEST_F(GigEInterfaceTest, CloseWhileAnotherThreadReadsAndRequeues) {
    camera->SetRegister(0xF0F00600, 1);
    ExpectCloseIsSafeAgainstAUser(
        *object, [this] { return Requests().size(); },
        [this] {
            uint32_t value = 0;
            object->ReadGVCPRegister(0x0938, &value);
            object->IsUpdaterMode();
        });
}

// The register access of a feature object goes on while another thread unbinds it and the
// device is closed: each access completes, fails its precondition, or meets the closed record.
TEST_F(UsbInterfaceTest, FeatureAccessesRaceAnUnbindAndAClose) {
    driver->Device().DefineRegister(0xFFFFF0F00600ull, 1);
    IOBase io;
    io.SetHardwareInterface(object, 0xF0F00000, 0xF0000000);
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> rounds{0};
    std::atomic<uint32_t> unexpected{0};
    std::mutex unexpectedMutex;
    std::string unexpectedText;
    std::thread user([&] {
        uint32_t value = 0;
        while (!stop.load()) {
            const Error error = io.ReadRegister(0x600, &value);
            // A close between the precondition and the access meets the closed record (25).
            const bool closedUnderway =
                error == ErrorLowLevelFailure &&
                std::string(error.GetDescription()).find("Error: 0x19.") != std::string::npos;
            if (error != ErrorOk && error != ErrorNotConnected && !closedUnderway) {
                std::lock_guard<std::mutex> hold(unexpectedMutex);
                unexpectedText = error.GetDescription();
                unexpected.fetch_add(1);
            }
            rounds.fetch_add(1);
        }
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] { return rounds.load() >= 20; }));
    io.ClearHardwareInterface();
    io.SetHardwareInterface(object, 0xF0F00000, 0xF0000000);
    EXPECT_EQ(object->Close(), HalOk);
    const uint32_t atClose = rounds.load();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return rounds.load() >= atClose + 20; }));
    io.ClearHardwareInterface();
    object.reset();  // the IOBase held the last other reference
    stop = true;
    user.join();
    EXPECT_EQ(unexpected.load(), 0u) << unexpectedText;
}

}  // namespace
