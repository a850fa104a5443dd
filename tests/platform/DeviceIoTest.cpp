/*
 * Exercises device requests from open to close, both blocking and overlapped, against a toy
 * driver. The fixture registers the device but opens nothing, so each test picks its own access
 * and sharing. In the overlapped tests Issue sends a Pending, the test then steers the driver to
 * complete, delay or keep it, or cancels or closes, and the outcome is read from the event,
 * OverlappedResult or internalStatus. Driver settings such as FailNext affect requests issued
 * after them, so they must come before the request they are meant for.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/DeviceIo.h"
#include "platform/DeviceManager.h"
#include "platform/EventObject.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "sim/ToyDriver.h"
#include "sim/World.h"

using namespace platform;
using sim::ToyDriver;

namespace {

const char kPath[] = "\\\\?\\toy#device#0#{11111111-2222-3333-4444-555555555555}";
const char kClass[] = "{11111111-2222-3333-4444-555555555555}";

class DeviceIoTest : public ::testing::Test {
  protected:
    void SetUp() override {
        driver = world.MakeDriver<ToyDriver>();
        ASSERT_TRUE(world.AddDeviceNode({"TOY\\DEVICE\\0", "", kClass, "Toy", "Maker"}));
        ASSERT_TRUE(world.AddInterface(kClass, kPath, "TOY\\DEVICE\\0", driver));
    }

    Handle OpenOverlapped() {
        // Shares reading and writing, so that a test can hold two handles to the device at once.
        return OpenDeviceFile(kPath, kGenericRead | kGenericWrite, kFileShareRead | kFileShareWrite,
                              kFileFlagOverlapped);
    }

    // One overlapped request with its own auto-reset event and output.
    struct Pending {
        Overlapped overlapped;
        std::array<uint8_t, 8> output{};
        Pending() { overlapped.event = CreateEventObject(false, false); }
        ~Pending() { CloseHandle(overlapped.event); }
    };

    bool Issue(Handle device, Pending& p, uint32_t code = ToyDriver::kQueue) {
        uint32_t bytes = 0;
        // Lives only for this call, even when the request stays pending. The delayed echo test
        // relies on these bytes having been taken over at issue time.
        const uint8_t input[2] = {0xAA, 0xBB};
        return DeviceControl(device, code, input, sizeof(input), p.output.data(),
                             static_cast<uint32_t>(p.output.size()), &bytes, &p.overlapped);
    }

    sim::World world;
    std::shared_ptr<ToyDriver> driver;
};

}  // namespace

TEST_F(DeviceIoTest, SynchronousRequestReturnsExactBytesAndTheSameBufferWorks) {
    Handle device = OpenDeviceFile(kPath, kGenericRead | kGenericWrite, 0, 0);
    ASSERT_NE(device, kInvalidHandle);
    uint8_t buffer[16] = {1, 2, 3, 4, 5, 6};
    uint32_t bytes = 0;
    // Input and output are the same memory: 6 bytes go in and the same 6 must come back, not the
    // buffer's full 16.
    ASSERT_TRUE(DeviceControl(device, ToyDriver::kEcho, buffer, 6, buffer, sizeof(buffer), &bytes,
                              nullptr));
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(buffer[5], 6);

    // Cuts one echo to 3 bytes. A full echo would put 4 into out[3], so the 0 there shows that
    // nothing was written past the reported count.
    driver->ShortenNext(ToyDriver::kEcho, 1, 3);
    uint8_t out[16] = {};
    ASSERT_TRUE(
        DeviceControl(device, ToyDriver::kEcho, buffer, 6, out, sizeof(out), &bytes, nullptr));
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(out[3], 0);

    // Fails exactly the next two requests; the byte count must be reset to 0 each time, since it
    // still holds 3 from before.
    driver->FailNext(ToyDriver::kEcho, 2, kErrorCrc);
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(
            DeviceControl(device, ToyDriver::kEcho, buffer, 6, out, sizeof(out), &bytes, nullptr));
        EXPECT_EQ(LastError(), kErrorCrc);
        EXPECT_EQ(bytes, 0u);
    }
    EXPECT_TRUE(
        DeviceControl(device, ToyDriver::kEcho, buffer, 6, out, sizeof(out), &bytes, nullptr));
    // Failed requests count as well: one full echo, one shortened, two failed and one more full
    // make 5.
    EXPECT_EQ(driver->RequestCount(ToyDriver::kEcho), 5u);
    EXPECT_TRUE(CloseHandle(device));
    EXPECT_EQ(driver->OpenHandles(), 0u);
}

TEST_F(DeviceIoTest, OpenFailuresAndAccessMasksAreVisible) {
    EXPECT_EQ(OpenDeviceFile("\\\\?\\absent", kGenericRead, 0, 0), kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorFileNotFound);

    driver->SetOpenRefusal(kErrorAccessDenied);
    EXPECT_EQ(OpenDeviceFile(kPath, kGenericRead, 0, 0), kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorAccessDenied);
    // The refusal lasts until it is cleared, unlike the settings that count requests.
    driver->SetOpenRefusal(0);

    // Paths ignore letter case, and the driver sees the access mask the caller asked for.
    Handle device = OpenDeviceFile("\\\\?\\TOY#DEVICE#0#{11111111-2222-3333-4444-555555555555}",
                                   0x100080, 0, 0);
    ASSERT_NE(device, kInvalidHandle);
    EXPECT_EQ(driver->OpenLog().back().access, 0x100080u);
    // The close reports the driver's error but still gives up the handle, so the second close
    // finds no such handle rather than failing the same way.
    driver->SetCloseFailure(kErrorGenFailure);
    EXPECT_FALSE(CloseHandle(device));
    EXPECT_EQ(LastError(), kErrorGenFailure);
    EXPECT_FALSE(CloseHandle(device));  // gone either way
    EXPECT_EQ(LastError(), kErrorInvalidHandle);

    // Removing the path also takes the interface out of its class listing, not just out of reach
    // of an open.
    world.RemovePath(kPath);
    EXPECT_EQ(OpenDeviceFile(kPath, kGenericRead, 0, 0), kInvalidHandle);
    EXPECT_TRUE(DeviceInterfacesOfClass(kClass).empty());
}

TEST_F(DeviceIoTest, OverlappedRequestsCompleteInIssueOrder) {
    Handle device = OpenOverlapped();
    ASSERT_NE(device, kInvalidHandle);
    std::array<Pending, 4> requests;
    for (auto& p : requests) {
        EXPECT_FALSE(Issue(device, p));
        EXPECT_EQ(LastError(), kErrorIoPending);
    }
    // The driver and the handle keep separate counts, and both must see all four requests before
    // any is completed.
    EXPECT_EQ(driver->Outstanding(), 4u);
    EXPECT_EQ(PendingRequestCount(device), 4u);

    std::thread completer([&] {
        for (uint8_t i = 0; i < 4; ++i) {
            // Completes the oldest request with data that names its turn, such as {2, 12} for the
            // third. A completion out of order would put the wrong pair into a request's output.
            driver->CompleteNext(kErrorSuccess, {i, static_cast<uint8_t>(i + 10)});
        }
    });
    for (uint8_t i = 0; i < 4; ++i) {
        ASSERT_EQ(WaitForObject(requests[i].overlapped.event, 5000), kWaitObject0);
        uint32_t bytes = 0;
        // The wait above has already used up the auto-reset event, so asking to wait here must
        // still return at once.
        ASSERT_TRUE(OverlappedResult(device, &requests[i].overlapped, &bytes, true));
        EXPECT_EQ(bytes, 2u);
        EXPECT_EQ(requests[i].output[0], i);
        EXPECT_EQ(requests[i].output[1], i + 10);
    }
    completer.join();
    EXPECT_EQ(driver->Outstanding(), 0u);
    CloseHandle(device);
}

TEST_F(DeviceIoTest, ResultOfACompletedRequestComesBackAtOnce) {
    Handle device = OpenOverlapped();
    Pending p;
    ASSERT_FALSE(Issue(device, p));
    uint32_t bytes = 99;
    EXPECT_FALSE(OverlappedResult(device, &p.overlapped, &bytes, false));
    EXPECT_EQ(LastError(), kErrorIoIncomplete);

    driver->CompleteNext(kErrorSuccess, {7, 7, 7});
    // The wait consumes the auto-reset event; the result must not depend on it.
    ASSERT_EQ(WaitForObject(p.overlapped.event, 5000), kWaitObject0);
    EXPECT_EQ(WaitForObject(p.overlapped.event, 0), kWaitTimeout);
    EXPECT_TRUE(OverlappedResult(device, &p.overlapped, &bytes, true));
    EXPECT_EQ(bytes, 3u);

    // A request that completes at once answers true and sets its event.
    Pending echo;
    EXPECT_TRUE(Issue(device, echo, ToyDriver::kEcho));
    EXPECT_EQ(WaitForObject(echo.overlapped.event, 0), kWaitObject0);

    // A wait for a pending request blocks until the driver completes it.
    Pending later;
    ASSERT_FALSE(Issue(device, later));
    std::thread completer([&] {
        // Holds back the completion until the request has reached the driver. The earlier two are
        // finished by now, so the one counted is later.
        ASSERT_TRUE(driver->WaitForOutstanding(1));
        driver->CompleteNext(kErrorGenFailure, {});
    });
    EXPECT_FALSE(OverlappedResult(device, &later.overlapped, &bytes, true));
    EXPECT_EQ(LastError(), kErrorGenFailure);
    completer.join();
    CloseHandle(device);
}

TEST_F(DeviceIoTest, CancelOneThreadOrAll) {
    Handle device = OpenOverlapped();
    std::array<Pending, 3> mine;
    for (auto& p : mine) {
        ASSERT_FALSE(Issue(device, p));
    }
    uint32_t bytes = 0;
    // Cancels the middle request alone: its neighbours stay queued, and cancelling it a second
    // time finds nothing.
    ASSERT_TRUE(CancelRequest(device, &mine[1].overlapped));
    EXPECT_FALSE(OverlappedResult(device, &mine[1].overlapped, &bytes, true));
    EXPECT_EQ(LastError(), kErrorOperationAborted);
    EXPECT_FALSE(OverlappedResult(device, &mine[0].overlapped, &bytes, false));
    EXPECT_EQ(LastError(), kErrorIoIncomplete);
    EXPECT_EQ(driver->Queued(), 2u);
    EXPECT_FALSE(CancelRequest(device, &mine[1].overlapped));
    EXPECT_EQ(LastError(), kErrorNotFound);

    // Another thread's requests survive this thread's cancel.
    Pending theirs;
    std::thread other([&] { EXPECT_FALSE(Issue(device, theirs)); });
    // Joined before the cancel, so the request is certainly issued; it stays pending after its
    // thread has ended.
    other.join();
    ASSERT_TRUE(CancelThreadRequests(device));
    // The status is read without a wait, so the cancel must have finished the requests by the time
    // it returns.
    EXPECT_EQ(mine[0].overlapped.internalStatus, kErrorOperationAborted);
    EXPECT_EQ(mine[2].overlapped.internalStatus, kErrorOperationAborted);
    EXPECT_EQ(theirs.overlapped.internalStatus, kErrorIoPending);
    EXPECT_EQ(driver->Outstanding(), 1u);

    // A null record means every request on the handle, whichever thread issued it, so this one
    // reaches theirs.
    ASSERT_TRUE(CancelRequest(device, nullptr));
    EXPECT_EQ(theirs.overlapped.internalStatus, kErrorOperationAborted);
    EXPECT_EQ(driver->Queued(), 0u);
    CloseHandle(device);
}

TEST_F(DeviceIoTest, ClosingAHandleCompletesItsRequestsWithAborted) {
    Handle device = OpenOverlapped();
    Handle other = OpenOverlapped();
    std::array<Pending, 2> requests;
    Pending elsewhere;
    for (auto& p : requests) {
        ASSERT_FALSE(Issue(device, p));
    }
    // Set after the first two requests and before stuck, so that it catches stuck and not
    // elsewhere.
    driver->NeverCompleteNext(ToyDriver::kQueue, 1);
    Pending stuck;
    ASSERT_FALSE(Issue(device, stuck));
    ASSERT_FALSE(Issue(other, elsewhere));
    EXPECT_EQ(driver->Outstanding(), 4u);

    ASSERT_TRUE(CloseHandle(device));
    // Closing ends even the request the driver would never complete, and signals each event before
    // it returns, hence the zero waits.
    for (auto* p : {&requests[0], &requests[1], &stuck}) {
        EXPECT_EQ(p->overlapped.internalStatus, kErrorOperationAborted);
        EXPECT_EQ(WaitForObject(p->overlapped.event, 0), kWaitObject0);
    }
    // The request on the other handle to the same device is untouched; only closing that handle
    // ends it.
    EXPECT_EQ(elsewhere.overlapped.internalStatus, kErrorIoPending);
    EXPECT_EQ(driver->Outstanding(), 1u);
    EXPECT_EQ(driver->Queued(), 1u);
    CloseHandle(other);
    EXPECT_EQ(driver->Outstanding(), 0u);
}

TEST_F(DeviceIoTest, DirectOutputIsWrittenInPlaceOnlyWhilePending) {
    Handle device = OpenOverlapped();
    Pending p;
    ASSERT_FALSE(Issue(device, p, ToyDriver::kQueueDirect));
    // Writes 9 and 8 at offsets 4 and 5 of the 8 byte output while the request is pending.
    ASSERT_TRUE(driver->WriteIntoNext(4, {9, 8}));
    EXPECT_EQ(p.output[4], 9);  // the caller's memory itself, before completion
    // Offset 7 plus two bytes would reach index 8, one past the output, so the whole write is
    // refused.
    EXPECT_FALSE(driver->WriteIntoNext(7, {1, 2}));  // past the end of the output
    ASSERT_TRUE(driver->CompleteNext(kErrorSuccess, {1, 2, 3}));
    uint32_t bytes = 0;
    ASSERT_TRUE(OverlappedResult(device, &p.overlapped, &bytes, true));
    // Counts only the 3 bytes given at completion, which land at offsets 0 to 2; the earlier write
    // at offset 4 is not counted and stays as it was.
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(p.output[0], 1);
    EXPECT_EQ(p.output[4], 9);
    CloseHandle(device);
}

TEST_F(DeviceIoTest, DelayedRequestPendsAndReusedRecordIsRefused) {
    Handle device = OpenOverlapped();
    // An echo normally finishes at once; the delay is what keeps the record in flight for the
    // second issue below.
    driver->DelayNext(ToyDriver::kEcho, 1, 20);
    Pending p;
    ASSERT_FALSE(Issue(device, p, ToyDriver::kEcho));
    EXPECT_EQ(LastError(), kErrorIoPending);

    // The record is still in flight: issuing with it again is refused, not corrupted.
    uint32_t bytes = 0;
    const uint8_t input[1] = {1};
    EXPECT_FALSE(DeviceControl(device, ToyDriver::kEcho, input, 1, p.output.data(), 8, &bytes,
                               &p.overlapped));
    EXPECT_EQ(LastError(), kErrorInvalidParameter);

    ASSERT_TRUE(OverlappedResult(device, &p.overlapped, &bytes, true));
    // Two bytes ending in 0xBB are the first request's input; the refused one sent a single 1, so
    // it left no trace.
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(p.output[1], 0xBB);
    CloseHandle(device);
}

TEST_F(DeviceIoTest, AHeldRequestKeepsItsCallerUntilReleasedAndOnlyTheNextIsHeld) {
    Handle device = OpenDeviceFile(kPath, kGenericRead | kGenericWrite, 0, 0);
    ASSERT_NE(device, kInvalidHandle);
    driver->HoldNext(ToyDriver::kEcho);
    // Atomic because it is read while the caller is still running. heldBytes can be plain, as it
    // is read only after the join.
    std::atomic<bool> returned{false};
    uint32_t heldBytes = 0;
    // A synchronous request blocks its caller while held, so it needs a thread of its own.
    std::thread caller([&] {
        uint8_t buffer[6] = {1, 2, 3, 4, 5, 6};
        EXPECT_TRUE(DeviceControl(device, ToyDriver::kEcho, buffer, 6, buffer, sizeof(buffer),
                                  &heldBytes, nullptr));
        returned = true;
    });
    // Waits until the request is really held; otherwise returned could be false merely because the
    // thread had not started yet.
    ASSERT_TRUE(driver->WaitForHeld());
    EXPECT_FALSE(returned);
    EXPECT_EQ(driver->Outstanding(), 1u);
    driver->ReleaseHeld();
    caller.join();
    EXPECT_EQ(heldBytes, 6u);

    // The hold was for one request: the next one passes at once.
    uint8_t buffer[6] = {};
    uint32_t bytes = 0;
    EXPECT_TRUE(DeviceControl(device, ToyDriver::kEcho, buffer, 6, buffer, sizeof(buffer), &bytes,
                              nullptr));
    EXPECT_EQ(bytes, 6u);
    EXPECT_TRUE(CloseHandle(device));
}
