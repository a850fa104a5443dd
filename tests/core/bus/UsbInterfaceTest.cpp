/*
 * Checks a USB interface object against a simulated driver whose release number and faults the
 * tests control. The interface type is asked of the device once and then remembered, so tests that
 * need another answer build a new object. The rest covers the stream lock shared with the camera
 * record and the calls that answer with an error code.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "tests/core/bus/InterfaceTestWorld.h"

using namespace Vantrel2;

namespace {

using bustest::UsbInterfaceTest;

TEST_F(UsbInterfaceTest, InterfaceTypeFollowsTheCamerasUsbRelease) {
    struct Case {
        uint16_t release;  // speed code 6 below 3.0, 7 for 3.0, 8 from 3.1
        bool readFails;
        InterfaceType type;
    };
    const Case cases[] = {
        {0x0300, false, InterfaceUsb3},
        {0x0200, false, InterfaceUsb2},
        {0x0310, false, InterfaceUsb3},
        {0x0200, true, InterfaceUnknown},
    };
    for (const Case& c : cases) {
        driver->Device().SetUsbRelease(c.release);
        if (c.readFails) {
            driver->FailNext(sim::SimDriver::kAnyCode, 100, 31);
        }
        // Each case needs its own object, because a successful answer is kept for the object's
        // lifetime.
        UsbInterface fresh(new ::CameraInfo(*record));
        EXPECT_EQ(fresh.GetInterfaceType(), c.type) << std::hex << c.release;
        // Faults are cleared before Close, which would otherwise run into those still pending.
        driver->ClearFaults();
        EXPECT_EQ(fresh.Close(), HalOk);
    }
}

TEST_F(UsbInterfaceTest, TheFirstAnswerIsKeptAndAFailureIsNot) {
    driver->FailNext(sim::SimDriver::kAnyCode, 100, 31);
    EXPECT_EQ(object->GetInterfaceType(), InterfaceUnknown);
    driver->ClearFaults();
    driver->Device().SetUsbRelease(0x0300);
    EXPECT_EQ(object->GetInterfaceType(), InterfaceUsb3);
    // Counted after the first successful answer; an unchanged count later shows that the repeat
    // sent no request to the driver.
    const size_t before = Requests();
    driver->Device().SetUsbRelease(0x0200);
    EXPECT_EQ(object->GetInterfaceType(), InterfaceUsb3);
    EXPECT_EQ(Requests(), before);
}

TEST_F(UsbInterfaceTest, LockStreamTakesTheRecordsStreamLockAndAnswersZero) {
    std::shared_ptr<std::mutex> streamLock = record->deviceLock;
    auto lockedElsewhere = [&] {
        bool locked = false;
        // The probe runs on its own thread because try_lock on a std::mutex the calling thread
        // already holds is undefined. If it does get the lock, it must give it back.
        std::thread probe([&] {
            locked = !streamLock->try_lock();
            if (!locked) {
                streamLock->unlock();
            }
        });
        probe.join();
        return locked;
    };
    EXPECT_EQ(object->LockStream(true), HalOk);
    EXPECT_TRUE(lockedElsewhere());
    EXPECT_EQ(object->LockStream(false), HalOk);
    EXPECT_FALSE(lockedElsewhere());
}

TEST_F(UsbInterfaceTest, PacketCaptureDropsTheListAndCountersStay) {
    auto packets = std::make_shared<std::list<OriginalPacket>>();
    EXPECT_EQ(object->SetPacketCapture(packets, nullptr), HalNotSupported);
    // A count of one means the refused call kept no reference to the list.
    EXPECT_EQ(packets.use_count(), 1);

    object->CountBusReset();
    object->CountArrival();
    EXPECT_EQ(object->ResetBusEventCounters(), HalNotImplemented);
    EXPECT_EQ(object->BusResets(), 1u);
    EXPECT_EQ(object->Arrivals(), 1u);
}

}  // namespace
