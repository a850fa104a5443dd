/*
 * Exercises a completion port bound to an overlapped device handle. The fixture opens a toy device
 * and binds a port to it with key 77; Issue sends a request, the driver or a close finishes it,
 * and GetQueuedCompletion hands back the byte count, the key and the address of the Overlapped it
 * was issued with. The tests recognise their requests by that address, so each record must stay in
 * place until its packet is taken.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/CompletionPort.h"
#include "platform/DeviceIo.h"
#include "platform/DeviceManager.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "sim/ToyDriver.h"
#include "sim/World.h"

using namespace platform;
using sim::ToyDriver;

namespace {

const char kPath[] = "\\\\.\\ToyPort";

class CompletionPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver = world.MakeDriver<ToyDriver>();
        ASSERT_TRUE(world.AddDevicePath(kPath, driver));
        device = OpenDeviceFile(kPath, kGenericRead, kFileShareRead | kFileShareWrite,
                                kFileFlagOverlapped);
        ASSERT_NE(device, kInvalidHandle);
        port = CreateCompletionPort(device, 77);
        ASSERT_NE(port, kInvalidHandle);
    }
    void TearDown() override {
        // A test that closes the device itself sets it to kInvalidHandle, so it is not closed
        // twice here.
        if (device != kInvalidHandle) {
            CloseHandle(device);
        }
        CloseHandle(port);
    }
    bool Issue(uint32_t code, Overlapped* overlapped, uint8_t* output) {
        uint32_t bytes = 0;
        const uint8_t input[3] = {1, 2, 3};
        // The output capacity is fixed at 8 bytes, so the caller's array must be at least that
        // long. The count goes to a local; tests read it from the port instead.
        return DeviceControl(device, code, input, sizeof input, output, 8, &bytes, overlapped);
    }

    sim::World world;
    std::shared_ptr<ToyDriver> driver;
    Handle device = kInvalidHandle;
    Handle port = kInvalidHandle;
};

TEST_F(CompletionPortTest, FinishedRequestsComeOutInTheOrderTheyFinished) {
    Overlapped first;
    Overlapped second;
    Overlapped atOnce;
    uint8_t out1[8] = {};
    uint8_t out2[8] = {};
    uint8_t out3[8] = {};
    EXPECT_FALSE(Issue(ToyDriver::kQueue, &first, out1));
    EXPECT_EQ(LastError(), kErrorIoPending);
    EXPECT_FALSE(Issue(ToyDriver::kQueue, &second, out2));
    // A request finished at once still leaves its packet.
    EXPECT_TRUE(Issue(ToyDriver::kEcho, &atOnce, out3));

    uint32_t bytes = 0;
    uintptr_t key = 0;
    Overlapped* which = nullptr;
    ASSERT_TRUE(GetQueuedCompletion(port, &bytes, &key, &which, 1000));
    // Issued last but finished first, ahead of the two still queued; the 3 bytes are the echoed
    // input.
    EXPECT_EQ(which, &atOnce);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(key, 77u);

    // Nothing more has finished: a time-out, and no record.
    EXPECT_FALSE(GetQueuedCompletion(port, &bytes, &key, &which, 10));
    EXPECT_EQ(LastError(), kErrorWaitTimeout);
    EXPECT_EQ(which, nullptr);

    ASSERT_TRUE(driver->CompleteNext(kErrorSuccess, {9, 9}));
    ASSERT_TRUE(GetQueuedCompletion(port, &bytes, &key, &which, 1000));
    EXPECT_EQ(which, &first);
    EXPECT_EQ(bytes, 2u);

    // Closing the device ends the last one as aborted, record and all.
    CloseHandle(device);
    device = kInvalidHandle;
    // False with a record set means a failed request, while false with a null record, as above,
    // means that none arrived.
    EXPECT_FALSE(GetQueuedCompletion(port, &bytes, &key, &which, 1000));
    EXPECT_EQ(LastError(), kErrorOperationAborted);
    EXPECT_EQ(which, &second);
    EXPECT_EQ(second.internalStatus, kErrorOperationAborted);
}

TEST_F(CompletionPortTest, OneBindingPerDeviceAndAClosedPortWakesItsWaiter) {
    EXPECT_EQ(CreateCompletionPort(device, 1), kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorInvalidParameter);
    EXPECT_EQ(CreateCompletionPort(reinterpret_cast<Handle>(0x1234), 1), kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorInvalidHandle);

    Handle other = OpenDeviceFile(kPath, kGenericRead, 0, kFileFlagOverlapped);
    ASSERT_NE(other, kInvalidHandle);
    Handle otherPort = CreateCompletionPort(other, 0);
    ASSERT_NE(otherPort, kInvalidHandle);
    // The close may run before or during the wait, and both orders must give kErrorInvalidHandle.
    // The wait has no limit, so a close that did not wake it would hang the test.
    std::thread closer([otherPort] { CloseHandle(otherPort); });
    Overlapped* which = nullptr;
    EXPECT_FALSE(GetQueuedCompletion(otherPort, nullptr, nullptr, &which, kInfinite));
    EXPECT_EQ(LastError(), kErrorInvalidHandle);
    closer.join();
    CloseHandle(other);
}

}  // namespace
