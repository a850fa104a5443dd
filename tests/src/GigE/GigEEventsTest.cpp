/*
 * Runs the host's GigE event calls against a simulated camera whose message channel sends event
 * commands over loopback UDP. The fixture starts that channel, then registers an event handle for
 * the camera record; tests emit commands, take their payloads through the wait call and look up
 * the host's acknowledgements in the camera's log. The handle is an EventInfo in disguise, so the
 * tests read its queue length and waiter count under its lock to know when an event has arrived or
 * a thread really waits. A handle a test deregisters itself must be set to null, since teardown
 * deregisters whatever is left. The last test replaces the host with a bare socket.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "GigETestCamera.h"
#include "WaitUntil.h"
#include "platform/ByteOrder.h"
#include "sim/gige/GigESimMessageChannel.h"
#include "src/GigE/EventInfo.h"
#include "src/GigE/GigEEvents.h"
#include "src/GigE/gige_entry.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using vt2sim::GigESimCamera;
using vt2sim::GigESimLogEntry;
using vt2sim::GigESimMessageChannel;

// Given as time-out where nothing but a cancel or a deregistration may end the wait.
constexpr uint32_t kForever = 0xFFFFFFFFu;

class GigEEvents : public vt2test::GigESimFixture {
  protected:
    // Deregisters while the channel still runs, then stops the channel, then lets the base tear
    // down the camera and record that both of them use. A null handle means there is nothing to
    // deregister.
    void TearDown() override {
        if (handle != nullptr) {
            EXPECT_EQ(HAL_GigEDeregisterEvent(record.get(), handle), HalOk);
        }
        if (channel) {
            channel->Stop();
        }
        GigESimFixture::TearDown();
    }
    // The channel has to be running with its options in place before the registration, which
    // judges the camera by them. The registration's result is handed back unchecked, so that a
    // test can expect a refusal.
    HALError Open(GigESimMessageChannel::Options options = {}) {
        channel = std::make_unique<GigESimMessageChannel>(camera, options);
        EXPECT_TRUE(channel->Start(vt2test::Loopback(2)));
        return HAL_GigERegisterEvent(record.get(), &handle);
    }
    // Valid only between a successful registration and the deregistration.
    EventInfo* Info() { return static_cast<EventInfo*>(handle); }
    // Takes the event lock because events enter the queue while the test is merely watching it.
    size_t Queued() {
        platform::MutexLock lock(Info()->eventLock);
        return Info()->queue.size();
    }
    // One event's payload, waiting at most two seconds.
    HALError Take(std::vector<uint8_t>* payload, uint32_t room = 576) {
        // The filler marks bytes the call did not write. The size goes in as the room and comes
        // out as the payload's length; after a failure the vector keeps its full room of filler.
        payload->assign(room, 0xEE);
        uint32_t size = room;
        const HALError result = HAL_GigEEventWait(handle, payload->data(), &size, 2000, 0);
        if (result == HalOk) {
            payload->resize(size);
        }
        return result;
    }
    uint64_t EventId(const std::vector<uint8_t>& payload) {
        uint64_t id = 0;
        EXPECT_EQ(HAL_GigEEventGetId(payload.data(), static_cast<uint32_t>(payload.size()), &id),
                  HalOk);
        return id;
    }
    // The datagrams the camera's message channel received from the host.
    std::vector<GigESimLogEntry> FromHost(uint16_t code) {
        // The log also holds requests that have nothing to do with the message channel, so entries
        // are picked by their note. Code 0 takes them whatever their code, which is how the opener
        // is found.
        std::vector<GigESimLogEntry> out;
        for (const GigESimLogEntry& entry : camera->Log().Requests()) {
            if (entry.note.find("message channel") != std::string::npos ||
                entry.note == "event acknowledge") {
                if (code == 0 || entry.code == code) {
                    out.push_back(entry);
                }
            }
        }
        return out;
    }
    // Builds a raw event command with a request id and size of the caller's choosing, for SendRaw;
    // EmitEvent picks the id itself. The default of 16 payload bytes is exactly one entry, and
    // anything beyond it is padded with 0x5A.
    static std::vector<uint8_t> EventCommand(uint16_t eventId, uint8_t flags, uint16_t requestId,
                                             size_t payloadBytes = 16) {
        GigESimMessageChannel::Entry entry;
        entry.eventId = eventId;
        std::vector<uint8_t> payload = GigESimMessageChannel::EntryBytes(entry);
        payload.resize(payloadBytes, 0x5A);
        return GigESimMessageChannel::Command(0x00C0, flags, requestId, payload);
    }

    std::unique_ptr<GigESimMessageChannel> channel;
    void* handle = nullptr;
};

TEST_F(GigEEvents, RegistrationNeedsAChannelAndAnEventBit) {
    EXPECT_EQ(HAL_GigERegisterEvent(nullptr, &handle), HalInvalidArgument);
    EXPECT_EQ(HAL_GigERegisterEvent(record.get(), nullptr), HalInvalidArgument);
    GigESimMessageChannel::Options none;
    none.eventCapability = false;
    none.eventDataCapability = false;
    EXPECT_EQ(Open(none), HalNotSupported);
    channel->Stop();
    // With the channel count at 0 the camera has no message channel at all, a second ground for
    // the same refusal. The handle must stay null, or teardown would deregister something that was
    // never registered.
    camera->SetRegister(GigESimCamera::kRegMessageChannels, 0);
    EXPECT_EQ(HAL_GigERegisterEvent(record.get(), &handle), HalNotSupported);
    EXPECT_EQ(handle, nullptr);
}

TEST_F(GigEEvents, EitherEventBitWithOrWithoutTheSourcePortDeliversEvents) {
    struct Case {
        bool event, eventData, sourcePort;
    };
    for (const Case c :
         {Case{true, false, true}, Case{false, true, true}, Case{true, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.event << c.eventData << c.sourcePort);
        // Each round starts with an empty log, so that FromHost cannot find the opener of the
        // round before.
        camera->Faults().Clear();
        camera->Log().Clear();
        GigESimMessageChannel::Options options;
        options.eventCapability = c.event;
        options.eventDataCapability = c.eventData;
        options.sourcePortRegister = c.sourcePort;
        ASSERT_EQ(Open(options), HalOk);
        // The channel points at our socket; with a source port known, the opener went to it.
        EXPECT_EQ(camera->Register(GigESimCamera::kRegMessagePort),
                  ntohs(Info()->localAddress.sin_port));
        EXPECT_EQ(camera->Register(GigESimCamera::kRegMessageDestination), 0x7F000001u);
        EXPECT_EQ(Info()->cameraPort, c.sourcePort ? channel->SourcePort() : 0u);
        if (c.sourcePort) {
            // The opener is a datagram of 4 bytes. It travels on its own after the registration
            // returns, so the test polls for it instead of looking once.
            EXPECT_TRUE(testsupport::WaitUntil([&] {
                const auto in = FromHost(0);
                return !in.empty() && in.front().size == 4;
            }));
        }
        channel->EmitEvent({{0x9001, 0xFFFF, 0, 7}}, 0x01);
        std::vector<uint8_t> payload;
        ASSERT_EQ(Take(&payload), HalOk);
        EXPECT_EQ(EventId(payload), 0x9001u);
        ASSERT_EQ(HAL_GigEDeregisterEvent(record.get(), handle), HalOk);
        // The next round's registration fills the handle anew; left set, a failed round would make
        // teardown deregister it a second time.
        handle = nullptr;
        channel->Stop();
    }
}

TEST_F(GigEEvents, WaitsTimeOutAndASmallBufferLeavesTheEventQueued) {
    ASSERT_EQ(Open(), HalOk);
    std::vector<uint8_t> buffer(576);
    uint32_t size = 576;
    Clock::time_point start = Clock::now();
    // A time-out of 0 only looks at the queue; the 50 ms allow for a slow machine, not for any
    // waiting.
    EXPECT_EQ(HAL_GigEEventWait(handle, buffer.data(), &size, 0, 0), HalTimeout);
    EXPECT_LT(Clock::now() - start, milliseconds(50));
    start = Clock::now();
    EXPECT_EQ(HAL_GigEEventWait(handle, buffer.data(), &size, 100, 0), HalTimeout);
    EXPECT_GE(Clock::now() - start, milliseconds(100));

    channel->EmitEventData({0x0042, 1, 9, 0}, {1, 2, 3, 4, 5}, 0x01);
    std::vector<uint8_t> payload;
    // 512 bytes would hold the 21 that arrive, yet the call refuses: the room has to reach the 576
    // that HAL_GigEEventGetMaxSize reports, whatever the size of the event. The next take proves
    // that the refusal did not consume it.
    EXPECT_EQ(Take(&payload, 512), HalBufferTooSmall);
    ASSERT_EQ(Take(&payload), HalOk);
    ASSERT_EQ(payload.size(), 21u);  // the entry and its data
    EXPECT_EQ(EventId(payload), 0x0042u);
    EXPECT_EQ(std::vector<uint8_t>(payload.begin() + 16, payload.end()),
              (std::vector<uint8_t>{1, 2, 3, 4, 5}));
    uint32_t maxSize = 0;
    EXPECT_EQ(HAL_GigEEventGetMaxSize(handle, &maxSize), HalOk);
    EXPECT_EQ(maxSize, 576u);
}

TEST_F(GigEEvents, TheAcknowledgeBitAloneDecidesAndTheAckEchoesTheId) {
    ASSERT_EQ(Open(), HalOk);
    // Bit 0x01 of the flags asks for an acknowledgement. The three commands have it clear, set
    // beside 0x10, and set alone, so the middle one shows that the other bit changes nothing.
    const uint16_t silent = channel->EmitEvent({{1}}, 0x00);
    const uint16_t both = channel->EmitEvent({{2}}, 0x11);
    const uint16_t plain = channel->EmitEvent({{3}}, 0x01);
    std::vector<uint8_t> payload;
    for (uint64_t id : {1, 2, 3}) {
        ASSERT_EQ(Take(&payload), HalOk);
        EXPECT_EQ(EventId(payload), id);
    }
    // Events can be taken before their acknowledgements reach the channel, so both must have been
    // seen there before the log is counted.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !channel->Unacknowledged(both) && !channel->Unacknowledged(plain); }));
    const auto acks = FromHost(0x00C1);
    ASSERT_EQ(acks.size(), 2u);  // in order, and none for the first
    EXPECT_EQ(acks[0].requestId, both);
    EXPECT_EQ(acks[1].requestId, plain);
    for (const auto& ack : acks) {
        // The 8-byte header and one byte more.
        EXPECT_EQ(ack.size, 9u);
    }
    // A single transmission of the plain command means that its acknowledgement came before the
    // channel's time-out had it sent again.
    EXPECT_EQ(channel->Transmissions(silent), 1u);
    EXPECT_EQ(channel->Transmissions(plain), 1u);
}

TEST_F(GigEEvents, OnlyWholeEventsFromTheCameraAreQueued) {
    ASSERT_EQ(Open(), HalOk);
    // Well formed and asking for an acknowledgement, but its command code is not the 0x00C0 of an
    // event.
    std::vector<uint8_t> writeReg =
        GigESimMessageChannel::Command(0x0082, 0x01, 0x100, {0, 0, 0, 0, 0, 0, 0, 1});
    // 592 payload bytes and the 8-byte header make 600, more than the 576 the host takes.
    std::vector<uint8_t> longer = EventCommand(0xBAD1, 0x01, 0x101, 600 - 8);
    std::vector<uint8_t> mismatched = EventCommand(0xBAD2, 0x01, 0x102);
    // Bytes 4 and 5 of the header give the payload length: 24 is announced while 16 follow.
    platform::StoreBe16(mismatched.data() + 4, 24);
    channel->SendRaw(writeReg);
    channel->SendRaw(longer);
    channel->SendRaw(mismatched);
    // A proper event, but sent from an address that is not the camera's.
    channel->SendRaw(EventCommand(0xBAD3, 0x01, 0x103), vt2test::Loopback(99));
    // Sent last on purpose: once it comes out of the queue the four before it have been dealt
    // with, so the zero wait below shows that none of them was queued. Its flags are 0, which
    // keeps the acknowledgement log empty as well.
    channel->SendRaw(EventCommand(0x600D, 0x00, 0x104, 576 - 8));  // the largest taken

    std::vector<uint8_t> payload;
    ASSERT_EQ(Take(&payload), HalOk);
    EXPECT_EQ(EventId(payload), 0x600Du);
    EXPECT_EQ(payload.size(), 568u);
    uint32_t size = 576;
    EXPECT_EQ(HAL_GigEEventWait(handle, payload.data(), &size, 0, 0), HalTimeout);
    EXPECT_TRUE(FromHost(0x00C1).empty());  // nothing unqueued was acknowledged
}

TEST_F(GigEEvents, ARetransmittedEventIsQueuedOnceAndAcknowledgedEachTime) {
    ASSERT_EQ(Open(), HalOk);
    const std::vector<uint8_t> event = EventCommand(0x7001, 0x01, 0x0BAD);
    // The same request id twice is what a camera sends when an acknowledgement got lost. The host
    // must answer the repeat too, or the camera would go on sending it; two answers for 0x0BAD and
    // one for 0x0BAE make three.
    channel->SendRaw(event);
    channel->SendRaw(event);
    channel->SendRaw(EventCommand(0x7002, 0x01, 0x0BAE));
    std::vector<uint8_t> payload;
    ASSERT_EQ(Take(&payload), HalOk);
    EXPECT_EQ(EventId(payload), 0x7001u);
    ASSERT_EQ(Take(&payload), HalOk);
    EXPECT_EQ(EventId(payload), 0x7002u);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return FromHost(0x00C1).size() == 3; }));
    const auto acks = FromHost(0x00C1);
    EXPECT_EQ(acks[0].requestId, 0x0BAD);
    EXPECT_EQ(acks[1].requestId, 0x0BAD);
}

TEST_F(GigEEvents, ABurstBeyondTheReceiveEntriesArrivesWholeAndInOrder) {
    ASSERT_EQ(Open(), HalOk);
    for (uint16_t i = 1; i <= 12; ++i) {
        channel->EmitEvent({{i}, {static_cast<uint16_t>(0x100 + i)}}, 0x01);
    }
    // Ten events fill the receive entries. The last two can be queued only after takes have given
    // entries back, and they must still come out as 11 and 12.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Queued() == 10; }));
    std::vector<uint8_t> payload;
    for (uint64_t i = 1; i <= 12; ++i) {
        ASSERT_EQ(Take(&payload), HalOk) << i;
        EXPECT_EQ(payload.size(), 32u);  // both entries; the getters read the first
        EXPECT_EQ(EventId(payload), i);
    }
}

TEST_F(GigEEvents, FlushDiscardsTheQueueAndKeepsTheChannelReceiving) {
    ASSERT_EQ(Open(), HalOk);
    channel->EmitEvent({{1}}, 0x01);
    channel->EmitEvent({{2}}, 0x01);
    // Flushing before both are queued would let the second event turn up later, in front of number
    // 3.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Queued() == 2; }));
    EXPECT_EQ(HAL_GigEEventFlush(handle), HalOk);
    EXPECT_EQ(Queued(), 0u);
    for (uint16_t i = 3; i <= 14; ++i) {  // more than the entries: all were given back
        channel->EmitEvent({{i}}, 0x01);
    }
    std::vector<uint8_t> payload;
    for (uint64_t i = 3; i <= 14; ++i) {
        ASSERT_EQ(Take(&payload), HalOk);
        EXPECT_EQ(EventId(payload), i);
    }
}

TEST(GigEEventGetters, DecodeTheFirstEntry) {
    // The fields are big-endian: the id 0x9001 stands in bytes 2 and 3, the timestamp's high word
    // 2 in bytes 8 to 11 and its low word 3 in bytes 12 to 15. A length of 15 is one byte short of
    // an entry and is refused.
    const uint8_t payload[16] = {0, 0, 0x90, 0x01, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 3};
    uint64_t id = 0;
    uint64_t timestamp = 0;
    EXPECT_EQ(HAL_GigEEventGetId(payload, 16, &id), HalOk);
    EXPECT_EQ(id, 0x9001u);
    EXPECT_EQ(HAL_GigEEventGetTimestamp(payload, 16, &timestamp), HalOk);
    EXPECT_EQ(timestamp, (uint64_t{2} << 32) + 3);
    EXPECT_EQ(HAL_GigEEventGetId(payload, 15, &id), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEEventGetTimestamp(nullptr, 16, &timestamp), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEEventCancelWait(nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEEventGetMaxSize(nullptr, nullptr), HalInvalidArgument);
}

TEST_F(GigEEvents, CancelWakesEveryWaiterAndDeregistrationEndsAWait) {
    ASSERT_EQ(Open(), HalOk);
    auto waiter = [&](std::atomic<int>* result) {
        std::vector<uint8_t> buffer(576);
        uint32_t size = 576;
        *result = HAL_GigEEventWait(handle, buffer.data(), &size, kForever, kForever);
    };
    // The count tells that a thread has entered the wait. A cancel sent before that could find
    // nobody to wake, and the join would then hang.
    auto callers = [&] {
        platform::MutexLock lock(Info()->eventLock);
        return Info()->waiting;
    };
    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    std::thread a(waiter, &first);
    std::thread b(waiter, &second);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return callers() == 2; }));
    EXPECT_EQ(HAL_GigEEventCancelWait(handle), HalOk);
    a.join();
    b.join();
    EXPECT_EQ(first, HalNoEvent);
    EXPECT_EQ(second, HalNoEvent);

    std::thread c(waiter, &first);
    // A count of 1 also shows that the two cancelled waiters were taken off it.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return callers() == 1; }));
    // Thread c is still inside the wait on this handle, so the deregistration has to bring it out
    // with HalNoEvent.
    EXPECT_EQ(HAL_GigEDeregisterEvent(record.get(), handle), HalOk);
    c.join();
    EXPECT_EQ(first, HalNoEvent);
    handle = nullptr;
}

// Wait, cancel and flush from two threads while events arrive, then a deregistration that ends
// a wait in progress.
TEST_F(GigEEvents, CallsFromTwoThreadsAndADeregistrationDuringAWait) {
    ASSERT_EQ(Open(), HalOk);
    std::atomic<bool> done{false};
    std::thread other([&] {
        while (!done) {
            HAL_GigEEventCancelWait(handle);
            HAL_GigEEventFlush(handle);
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    for (uint16_t i = 0; i < 50; ++i) {
        channel->EmitEvent({{i}}, 0x01);
        std::vector<uint8_t> buffer(576);
        uint32_t size = 576;
        // The result is left unchecked: the other thread may cancel the wait or flush the event
        // first, so success, time-out and no event are all proper outcomes.
        HAL_GigEEventWait(handle, buffer.data(), &size, 5, 0);
    }
    done = true;
    // Joined before the deregistration below, so that this thread makes no call on a handle that
    // is gone.
    other.join();

    std::atomic<int> result{-1};
    std::thread waiter([&] {
        std::vector<uint8_t> buffer(576);
        uint32_t size = 576;
        do {  // events left from the first half may still come
            // A successful wait shrinks the size to the payload's length, say 16, and the next
            // call would be refused for too little room.
            size = 576;
            result = HAL_GigEEventWait(handle, buffer.data(), &size, kForever, kForever);
        } while (result == HalOk);
    });
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        platform::MutexLock lock(Info()->eventLock);
        return Info()->waiting == 1;
    }));
    EXPECT_EQ(HAL_GigEDeregisterEvent(record.get(), handle), HalOk);
    waiter.join();
    EXPECT_EQ(result, HalNoEvent);
    handle = nullptr;
}

}  // namespace

namespace {

// The simulated channel toward a host that never acknowledges: the command goes out every
// transmission time-out, once plus the retry count in all.
TEST_F(GigEEvents, TheSimulatedCameraRetransmitsUntilItsRetriesAreSpent) {
    GigESimMessageChannel::Options options;
    options.transmissionTimeoutMs = 50;
    options.retryCount = 3;
    // No event handle is registered here. The test opens the host's socket and writes the
    // destination registers itself, and teardown finds a null handle.
    channel = std::make_unique<GigESimMessageChannel>(camera, options);
    ASSERT_TRUE(channel->Start(vt2test::Loopback(2)));
    platform::UdpSocket host;
    ASSERT_TRUE(host.Open(vt2test::Loopback(1), 0, 1));
    camera->SetRegister(GigESimCamera::kRegMessageDestination, 0x7F000001u);
    camera->SetRegister(GigESimCamera::kRegMessagePort, ntohs(host.LocalAddress().sin_port));

    const uint16_t unacknowledged = channel->EmitEvent({{5}}, 0x01);
    const uint16_t once = channel->EmitEvent({{6}}, 0x00);
    // No acknowledgement ever comes, so this turns true when the channel gives up: one
    // transmission and three retries, 50 ms apart.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !channel->Unacknowledged(unacknowledged); }));
    EXPECT_EQ(channel->Transmissions(unacknowledged), 4u);
    EXPECT_EQ(channel->Transmissions(once), 1u);
    std::vector<uint8_t> buffer(600);
    size_t received = 0;
    sockaddr_in from{};
    int arrived = 0;
    // A time-out of 0 drains what has already arrived: four copies of the first command and one of
    // the second, all from the channel's source port.
    while (host.Receive(buffer.data(), buffer.size(), 0, &received, &from) ==
           platform::UdpSocket::ReceiveResult::kReceived) {
        ++arrived;
        EXPECT_EQ(ntohs(from.sin_port), channel->SourcePort());
    }
    EXPECT_EQ(arrived, 5);
}

}  // namespace
