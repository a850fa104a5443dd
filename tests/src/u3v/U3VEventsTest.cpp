/*
 * Tests the event channel of a USB3 Vision camera from registration to deregistration. Registering
 * posts a fixed set of reads to the driver; when the simulated camera emits an event, one read
 * completes, the event thread queues its data and the read is posted again. U3VEventWait then
 * takes events from that queue in order of arrival. The thread and the test share the queue under
 * the channel's eventMutex, so tests that depend on its contents first wait for it to fill.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "platform/Handle.h"
#include "platform/WinError.h"
#include "src/u3v/U3VControl.h"
#include "src/u3v/U3VEvents.h"
#include "src/u3v/U3VFrames.h"
#include "tests/src/u3v/U3VTestWorld.h"
#include "tests/support/WaitUntil.h"

namespace {

// There is no TearDown, so a test that registers a channel must also call Deregister itself.
class U3VEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        camera = &machine.Add();
        record = camera->record.get();
        // Counted after the camera is added, so that the handles of the simulated machine belong
        // to the baseline and only those of the event channel show up as a difference.
        handlesBefore = platform::OpenHandleCount();
    }

    void Register() {
        ASSERT_EQ(U3VRegisterEvent(record, &channel), HalOk);
        ASSERT_NE(channel, nullptr);
        // Returns only with the full set of reads at the driver, so that events emitted next find
        // reads waiting.
        ASSERT_TRUE(camera->driver->Events().WaitForPosted(kU3VEventReads));
    }

    // Besides closing the channel, this checks that no request is still pending at the driver and
    // that the handle count is back at its baseline.
    void Deregister() {
        ASSERT_EQ(U3VDeregisterEvent(record, channel), HalOk);
        channel = nullptr;
        EXPECT_EQ(camera->driver->Outstanding(), 0u);
        EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);
    }

    // Waits (bounded) until the event thread has queued `count` received events.
    bool WaitQueued(size_t count) {
        // The test is for an exact count, so nothing may take events while it runs; the lock is
        // needed because the event thread adds to the queue at the same time.
        return testsupport::WaitUntil([&] {
            platform::MutexLock lock(channel->eventMutex);
            return channel->events.size() == count;
        });
    }

    // Takes one event: its id, time stamp and length.
    struct Taken {
        HALError result;
        // The id and the time stamp are filled in only when the result is HalOk and stay 0
        // otherwise.
        uint64_t id;
        uint64_t timestamp;
        uint32_t size;
    };
    // A timeout of 0 polls, and -1 waits until an event or a cancellation comes. The default
    // capacity equals the 256-byte maximum the simulated camera reports, so no event is too large
    // for it.
    Taken Take(int64_t timeoutMs, uint32_t capacity = 256) {
        std::vector<uint8_t> data(capacity);
        Taken taken{};
        taken.size = capacity;
        taken.result = U3VEventWait(channel, data.data(), &taken.size, timeoutMs);
        if (taken.result == HalOk) {
            EXPECT_EQ(U3VEventGetId(data.data(), taken.size, &taken.id), HalOk);
            EXPECT_EQ(U3VEventGetTimestamp(data.data(), taken.size, &taken.timestamp), HalOk);
        }
        return taken;
    }

    U3VTestWorld machine;
    U3VTestWorld::Camera* camera = nullptr;
    CameraInfo* record = nullptr;
    U3VEventInfo* channel = nullptr;
    size_t handlesBefore = 0;
};

TEST_F(U3VEventsTest, FiveEventsArriveInOrder) {
    Register();
    EXPECT_TRUE(camera->camera->EventsEnabled());
    uint32_t maxSize = 0;
    ASSERT_EQ(U3VEventGetMaxSize(channel, &maxSize), HalOk);
    EXPECT_EQ(maxSize, 256u);
    for (uint16_t i = 0; i < 5; ++i) {
        camera->driver->Events().Emit(static_cast<uint16_t>(0x9000 + i), 1000 + i);
    }
    // Once the thread has queued all five, none of the waits below blocks.
    ASSERT_TRUE(WaitQueued(5));
    for (uint16_t i = 0; i < 5; ++i) {
        const Taken taken = Take(0);
        ASSERT_EQ(taken.result, HalOk);
        EXPECT_EQ(taken.id, 0x9000u + i);
        EXPECT_EQ(taken.timestamp, 1000u + i);
        // Emitted without a payload, each event consists of the packet head alone.
        EXPECT_EQ(taken.size, kU3VEventHeadSize);
    }
    EXPECT_EQ(Take(0).result, HalTimeout);
    // Every read taken is given back to the driver.
    EXPECT_TRUE(camera->driver->Events().WaitForPosted(kU3VEventReads));
    Deregister();
    // Events stay enabled in the camera after deregistration.
    EXPECT_TRUE(camera->camera->EventsEnabled());
}

TEST_F(U3VEventsTest, TimeOutsAndSmallBuffers) {
    Register();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Take(0).result, HalTimeout);
    EXPECT_EQ(Take(30).result, HalTimeout);
    // The clock started before both waits, but the poll with 0 returns at once, so the 30 ms come
    // from the second one.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

    camera->driver->Events().Emit(7, 70, std::vector<uint8_t>(16, 0x5A));  // 40 bytes
    std::vector<uint8_t> data(64);
    uint32_t size = 32;
    // A buffer that is too small leaves the event queued and the size untouched: 32 bytes cannot
    // hold the 40, and the retry with 64 gets the same event.
    EXPECT_EQ(U3VEventWait(channel, data.data(), &size, 5000), HalBufferTooSmall);
    EXPECT_EQ(size, 32u);
    size = 64;
    ASSERT_EQ(U3VEventWait(channel, data.data(), &size, 5000), HalOk);
    EXPECT_EQ(size, 40u);
    // The 16 payload bytes follow a 24-byte head, so index 39 is the last of them.
    EXPECT_EQ(data[39], 0x5A);
    uint64_t id = 0;
    // One byte less than the 24-byte head is refused, even though the buffer itself is larger.
    EXPECT_EQ(U3VEventGetId(data.data(), 23, &id), HalInvalidArgument);
    EXPECT_EQ(U3VEventGetId(nullptr, 40, &id), HalInvalidArgument);
    EXPECT_EQ(U3VEventGetTimestamp(data.data(), 23, &id), HalInvalidArgument);
    Deregister();
}

TEST_F(U3VEventsTest, FlushDropsQueuedEvents) {
    Register();
    for (uint16_t i = 0; i < 3; ++i) {
        camera->driver->Events().Emit(i, i);
    }
    // Without this wait, an event could reach the queue after the flush and be taken by the waits
    // below.
    ASSERT_TRUE(WaitQueued(3));
    ASSERT_EQ(U3VEventFlush(channel), HalOk);
    EXPECT_TRUE(camera->driver->Events().WaitForPosted(kU3VEventReads));
    EXPECT_EQ(Take(50).result, HalTimeout);
    camera->driver->Events().Emit(42, 4200);
    const Taken taken = Take(5000);
    ASSERT_EQ(taken.result, HalOk);
    // Getting 42 first shows that none of the flushed ids 0 to 2 survived and that the channel
    // still delivers after a flush.
    EXPECT_EQ(taken.id, 42u);
    Deregister();
}

TEST_F(U3VEventsTest, CancelAndDeregistrationWakeAWaitingConsumer) {
    Register();
    auto consumer = std::async(std::launch::async, [this] { return Take(-1).result; });
    // Still being blocked after 30 ms shows that the consumer is waiting; a cancelled wait then
    // ends with HalNoEvent, not HalTimeout.
    EXPECT_EQ(consumer.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    ASSERT_EQ(U3VEventCancelWait(channel), HalOk);
    EXPECT_EQ(consumer.get(), HalNoEvent);

    auto second = std::async(std::launch::async, [this] { return Take(-1).result; });
    // The pause also lets the consumer pick up the channel pointer, which Deregister sets to null.
    EXPECT_EQ(second.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
    Deregister();
    EXPECT_EQ(second.get(), HalNoEvent);
}

TEST_F(U3VEventsTest, ReadsThatFailOrCompleteAtOnceKeepCirculating) {
    Register();
    // A read that completes with an error is given back.
    ASSERT_TRUE(camera->driver->Events().FailOldestRead(platform::kErrorGenFailure));
    EXPECT_TRUE(camera->driver->Events().WaitForPosted(kU3VEventReads));
    // More events than reads: the camera keeps the rest until reads come back, and a read that
    // completes as soon as it is given back is delivered, not lost.
    constexpr uint16_t kEvents = kU3VEventReads + 5;
    for (uint16_t i = 0; i < kEvents; ++i) {
        camera->driver->Events().Emit(i, i);
    }
    for (uint16_t i = 0; i < kEvents; ++i) {
        // A real timeout is needed here, since the last five events can arrive only after earlier
        // reads have been given back.
        const Taken taken = Take(5000);
        ASSERT_EQ(taken.result, HalOk) << i;
        EXPECT_EQ(taken.id, i);
    }
    EXPECT_EQ(Take(0).result, HalTimeout);
    Deregister();
}

TEST_F(U3VEventsTest, RegistrationRefusals) {
    camera->camera->SetEventCapability(false);
    U3VEventInfo* refused = nullptr;
    EXPECT_EQ(U3VRegisterEvent(record, &refused), HalNotSupported);
    EXPECT_EQ(refused, nullptr);
    // The refusal must come before anything is written to the camera, so its log may hold no write
    // command.
    for (const auto& command : camera->camera->Commands()) {
        EXPECT_NE(command.commandId, kU3VWriteMemCommand);
    }
    camera->camera->SetEventCapability(true);

    // An event length that cannot hold a packet head; a huge one is bounded.
    camera->camera->SetMaxEventTransferLength(8);
    // A length of 8 is below the 24 bytes of a packet head.
    EXPECT_EQ(U3VRegisterEvent(record, &refused), HalProtocolError);
    camera->camera->SetMaxEventTransferLength(0x40000000);
    Register();
    uint32_t maxSize = 0;
    ASSERT_EQ(U3VEventGetMaxSize(channel, &maxSize), HalOk);
    EXPECT_EQ(maxSize, kU3VMaxEventSize);
    Deregister();
    camera->camera->SetMaxEventTransferLength(256);

    // Reads that cannot be posted: nothing is left behind.
    camera->driver->FailNext(kIoctlU3VEventRead, 1, platform::kErrorGenFailure);
    // The very first read fails, so registration has to undo what it had set up: no request
    // pending and no handle left open.
    EXPECT_EQ(U3VRegisterEvent(record, &refused), HalDriverFailure);
    EXPECT_EQ(camera->driver->Outstanding(), 0u);
    EXPECT_EQ(platform::OpenHandleCount(), handlesBefore);

    camera->driver->SetOpenRefusal(platform::kErrorAccessDenied);
    // The capability cannot be read: no event channel.
    EXPECT_EQ(U3VRegisterEvent(record, &refused), HalNotSupported);
    camera->driver->SetOpenRefusal(0);
    EXPECT_EQ(U3VRegisterEvent(nullptr, &refused), HalInvalidArgument);
    EXPECT_EQ(U3VEventWait(nullptr, nullptr, nullptr, 0), HalInvalidArgument);
    EXPECT_EQ(U3VEventGetMaxSize(nullptr, &maxSize), HalInvalidArgument);
}

}  // namespace
