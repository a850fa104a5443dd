/*
 * Drives the U3V streaming calls against a simulated camera and host driver, and checks the
 * requests the driver gets, the completions the callback gets and what a stop leaves behind. A
 * typical test builds a StreamHarness, starts a stream through the fixture, waits until the
 * requests are posted, sends frames from the simulated driver and reads the harness's log.
 * Completions come from the stream's grab thread, so tests wait for a count before they read. A
 * stream has to be initialised before its start and stopped before the harness goes away, because
 * frames are written into memory the harness owns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/DeviceIo.h"
#include "platform/Registry.h"
#include "platform/WinError.h"
#include "src/shared/HalSettings.h"
#include "src/shared/RunningStream.h"
#include "src/u3v/U3VControl.h"
#include "src/u3v/U3VFrames.h"
#include "src/u3v/U3VStream.h"
#include "tests/src/u3v/U3VTestWorld.h"
#include "tests/support/WaitUntil.h"

namespace {

using platform::RegistryHive;
using platform::RegistryKey;

// A snapshot taken at completion. The buffer's own fields can change as soon as it is queued again
// and filled by a later frame, so tests compare these copies.
struct Delivery {
    HALBuffer* buffer;
    uint32_t status;
    uint32_t received;
    uint64_t timeStamp;
};

// Buffers and a completion log for one stream.
class StreamHarness {
  public:
    StreamHarness(uint32_t count, uint32_t bufferSize) : buffers(new HALBuffer[count]) {
        array.count = count;
        array.buffers = buffers.get();
        // The outer vector gets its final size before the loop takes data pointers into the inner
        // vectors. Resizing an inner vector later could move its bytes and leave the matching
        // HALBuffer pointing at freed memory.
        storage.resize(count);
        for (uint32_t i = 0; i < count; ++i) {
            storage[i].assign(bufferSize, 0xEE);
            buffers[i].data = storage[i].data();
            buffers[i].bufferSize = bufferSize;
        }
    }

    // The harness itself is the callback context. Appending and notifying happen under the mutex
    // that WaitFor holds while it tests the log size, so a completion cannot slip in unseen
    // between that test and the wait.
    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        auto* self = static_cast<StreamHarness*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->log.push_back(Delivery{buffer, status, buffer->receivedSize, buffer->timeStamp});
        self->changed.notify_all();
    }

    // The count is the total since the harness was built, not the number still to come: to wait
    // for the frame after index 4, a test passes 6. Completions that arrived before the call count
    // too. Returns false when the total is not reached in time.
    bool WaitFor(size_t count, uint32_t timeoutMs = 5000) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                [&] { return log.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can index it freely while further
    // completions are appended.
    std::vector<Delivery> Log() {
        std::lock_guard<std::mutex> lock(mutex);
        return log;
    }

    std::unique_ptr<HALBuffer[]> buffers;
    // Refers to the buffers without owning them and is handed to the stream by address, so the
    // harness must outlive the stream.
    HALBufferArray array;
    std::vector<std::vector<uint8_t>> storage;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Delivery> log;
};

// Test image whose bytes depend on position and frame number. The i * 7 term alone repeats every
// 256 bytes; the i >> 11 term alters the sequence from one 2048-byte block to the next. For frame
// 1, byte 0 is 13 and byte 2048 is 13 ^ 1 = 12.
std::vector<uint8_t> Pattern(uint32_t size, uint32_t frame) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>((i * 7 + frame * 13) ^ (i >> 11));
    }
    return bytes;
}

// Gives each test a fresh machine with one camera, reachable as the simulated devices and as the
// record that the streaming calls take.
class U3VStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        camera = &machine.Add();
        record = camera->record.get();
    }

    // The assertions here return from this helper only; after a failure the calling test still
    // runs on. The value has to be in place before Start for the piece sizes to follow it.
    void SetBreakupSize(uint32_t value) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, kHalProductKey,
                                      platform::kKeyAllAccess, &key),
                  platform::kErrorSuccess);
        ASSERT_EQ(key.SetDword("U3VImageBreakupSize", value), platform::kErrorSuccess);
    }

    // Runs init and start in the required order and returns the first error, so a failed init
    // never reaches the start. The first buffer's size stands for the whole array, since the
    // harness gives its buffers one common size.
    HALError Start(StreamHarness& harness, uint32_t imageSize) {
        IsoSettings settings;
        settings.bufferSize = harness.buffers[0].bufferSize;
        settings.imageSize = imageSize;
        settings.numBuffers = harness.array.count;
        const HALError init = U3VStreamInit(record, &settings);
        if (init != HalOk) {
            return init;
        }
        return U3VStreamStart(record, &harness.array, &StreamHarness::OnComplete, &harness);
    }

    // Output lengths of the data requests posted so far, in posting order.
    std::vector<uint32_t> DataLengths() const {
        std::vector<uint32_t> lengths;
        for (const auto& entry : camera->driver->RequestLog()) {
            if (entry.code == kIoctlU3VStreamData) {
                lengths.push_back(entry.outputLength);
            }
        }
        return lengths;
    }

    U3VTestWorld machine;
    // Both pointers refer into machine, whose camera list is a fixed array, so they stay valid
    // until the fixture is destroyed.
    U3VTestWorld::Camera* camera = nullptr;
    CameraInfo* record = nullptr;
};

TEST_F(U3VStreamTest, ImagesArriveInPiecesOfTheBreakupSize) {
    // The pieces are the payload requests without leader and trailer; a breakup of 0 gives the
    // default of 1,048,576 bytes. The image size decides how many pieces there are, the buffer
    // size how long the last may be. In the first row 3,000,000 bytes need three pieces: two full
    // ones take 2,097,152 bytes, and the last gets 3,000,320 - 2,097,152 = 903,168.
    struct Case {
        const char* name;
        uint32_t image;
        uint32_t buffer;
        uint32_t breakup;
        std::vector<uint32_t> pieces;
    } cases[] = {
        {"3,000,000 in 3,000,320", 3000000, 3000320, 0, {1048576, 1048576, 903168}},
        {"exactly 2 MiB", 2097152, 2097152, 0, {1048576, 1048576}},
        {"breakup 4,000,000: one piece over the buffer", 3000000, 3000320, 4000000, {3000320}},
        // A piece too small for a transfer is refused as a setting: the default size holds.
        {"breakup 1: the default", 3000000, 3000320, 1, {1048576, 1048576, 903168}},
        // The last piece covers the rest of the image even in a much larger buffer.
        {"3,000,000 in 5,000,000", 3000000, 5000000, 0, {1048576, 1048576, 1048576}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetBreakupSize(c.breakup);
        // The cases share one driver, so without this DataLengths would also return the requests
        // of the cases before.
        camera->driver->ClearLog();
        StreamHarness harness(1, c.buffer);
        ASSERT_EQ(Start(harness, c.image), HalOk);
        EXPECT_EQ(record->transfersPerBuffer, c.pieces.size());
        // One buffer is posted as a leader request, its payload pieces and a trailer request, in
        // that order. The first case therefore expects 1024, 1048576, 1048576, 903168, 1024.
        std::vector<uint32_t> expected = {1024};
        expected.insert(expected.end(), c.pieces.begin(), c.pieces.end());
        expected.push_back(1024);
        ASSERT_TRUE(camera->driver->Stream().WaitForPosted(expected.size()));
        EXPECT_EQ(DataLengths(), expected);

        const auto payload = Pattern(c.image, 1);
        camera->driver->Stream().SendFrame(payload, 0x0123456789ABCDEFull);
        ASSERT_TRUE(harness.WaitFor(1));
        const Delivery delivery = harness.Log()[0];
        EXPECT_EQ(delivery.status, HalOk);
        // The received size is the image's, not the sum of the posted lengths: 3,000,000 here even
        // where the requests had room for 3,000,320.
        EXPECT_EQ(delivery.received, c.image);
        EXPECT_EQ(delivery.timeStamp, 0x0123456789ABCDEFull);
        EXPECT_EQ(0, std::memcmp(harness.storage[0].data(), payload.data(), c.image));
        EXPECT_EQ(U3VStreamStop(record), HalOk);
        EXPECT_EQ(camera->driver->Outstanding(), 0u);
    }
}

TEST_F(U3VStreamTest, StartProgramsTheCameraAndResetsThePipe) {
    camera->driver->SetSpeedFlag(4096);  // USB 2 high speed: 512-byte leader and trailer
    StreamHarness harness(2, 4096);
    ASSERT_EQ(Start(harness, 4000), HalOk);
    const auto endpoint = camera->driver->EndpointRequests();
    // Two requests for the whole set-up although two buffers are posted: the pipe is reset once
    // per stream, not once per buffer.
    ASSERT_EQ(endpoint.size(), 2u);
    EXPECT_EQ(endpoint[0], std::make_pair(3u, static_cast<uint16_t>(0x81)));
    EXPECT_EQ(endpoint[1], std::make_pair(1u, static_cast<uint16_t>(0x81)));

    std::vector<std::pair<uint64_t, uint32_t>> writes;
    for (const auto& command : camera->camera->Commands()) {
        // Keeps just the four-byte memory writes, in the order sent, so reads and writes of other
        // lengths do not disturb the comparison.
        if (command.commandId == kU3VWriteMemCommand && command.data.size() == 4) {
            writes.emplace_back(command.address, platform::LoadLe32(command.data.data()));
        }
    }
    const uint64_t sirm = sim::U3VSimCamera::kSirm;
    // Order matters here. The sizes are written first, with the whole 4000-byte image in the
    // register at offset 0x24, and the 1 at offset 0x04 comes last, when the sizes are already in
    // place.
    const std::vector<std::pair<uint64_t, uint32_t>> expected = {
        {sirm + 0x1C, 0u}, {sirm + 0x20, 0u},           {sirm + 0x24, 4000u},
        {sirm + 0x28, 0u}, {0x0000FFFFF0F04028ull, 0u}, {sirm + 0x04, 1u}};
    EXPECT_EQ(writes, expected);
    EXPECT_EQ(camera->camera->FinalTransfer1Size(), 4000u);
    ASSERT_TRUE(camera->driver->Stream().WaitForPosted(6));
    // Two buffers of three requests each. The payload request has the buffer's 4096 bytes, not the
    // image's 4000.
    EXPECT_EQ(DataLengths(), (std::vector<uint32_t>{512, 4096, 512, 512, 4096, 512}));
    EXPECT_EQ(U3VStreamStop(record), HalOk);
    EXPECT_FALSE(camera->camera->StreamEnabled());
}

TEST_F(U3VStreamTest, BuffersCirculateThroughRequeue) {
    StreamHarness harness(3, 8192);
    ASSERT_EQ(Start(harness, 8000), HalOk);
    // Three buffers with leader, one payload piece and trailer make nine requests.
    ASSERT_TRUE(camera->driver->Stream().WaitForPosted(9));
    // A buffer that is still with the driver is not posted twice.
    const size_t postedBefore = camera->driver->RequestCount(kIoctlU3VStreamData);
    EXPECT_EQ(U3VStreamQueueBuffer(record, &harness.buffers[2]), HalOk);
    EXPECT_EQ(camera->driver->RequestCount(kIoctlU3VStreamData), postedBefore);

    // Seven frames go through three buffers, so the expected indexes run 0, 1, 2, 0, 1, 2, 0. This
    // holds because each buffer is queued again, behind the other two, before the next frame is
    // sent.
    for (uint32_t frame = 0; frame < 7; ++frame) {
        camera->driver->Stream().SendFrame(Pattern(8000, frame), 1000 + frame);
        ASSERT_TRUE(harness.WaitFor(frame + 1));
        const Delivery delivery = harness.Log()[frame];
        EXPECT_EQ(delivery.status, HalOk);
        EXPECT_EQ(delivery.buffer, &harness.buffers[frame % 3]);
        EXPECT_EQ(delivery.timeStamp, 1000u + frame);
        const auto expected = Pattern(8000, frame);
        EXPECT_EQ(0, std::memcmp(delivery.buffer->data, expected.data(), 8000));
        ASSERT_EQ(U3VStreamQueueBuffer(record, delivery.buffer), HalOk);
    }
    EXPECT_EQ(U3VStreamStop(record), HalOk);
    EXPECT_EQ(record->streamState, nullptr);
    // With no stream state on the record, a re-queue is refused instead of being posted.
    EXPECT_EQ(U3VStreamQueueBuffer(record, &harness.buffers[0]), HalFailed);
}

// Another thread keeps giving buffers back while the stream stops: each re-queue finds the
// running stream or none, never the state the stop frees (the address sanitizer watches).
TEST_F(U3VStreamTest, RequeueFromAnotherThreadDuringStopNeverTouchesFreedState) {
    StreamHarness harness(3, 8192);
    ASSERT_EQ(Start(harness, 8000), HalOk);
    ASSERT_TRUE(camera->driver->Stream().WaitForPosted(9));
    std::atomic<bool> stopped{false};
    std::atomic<int> refusedAfterStop{0};
    std::thread requeuer([&] {
        while (refusedAfterStop.load() < 100) {
            // The flag is read before the call. Only a call that began after the stop had returned
            // must fail; one that overlaps the stop may find the stream or not, so its result is
            // left unchecked. Reading the flag afterwards would blame a legitimate success.
            const bool wasStopped = stopped.load();
            const HALError result = U3VStreamQueueBuffer(record, &harness.buffers[0]);
            if (wasStopped) {
                EXPECT_EQ(result, HalFailed);
                ++refusedAfterStop;
            }
        }
    });
    // A non-fatal check on purpose of control flow: returning here with the thread still joinable
    // would terminate the process. The flag must also be set in every case, or the other thread's
    // loop would not end.
    EXPECT_EQ(U3VStreamStop(record), HalOk);
    stopped = true;
    requeuer.join();
    EXPECT_EQ(record->streamState, nullptr);
}

TEST_F(U3VStreamTest, ZeroBytePayloadFailsOnlyItsBuffer) {
    StreamHarness harness(3, 4096);
    ASSERT_EQ(Start(harness, 4096), HalOk);
    ASSERT_TRUE(camera->driver->Stream().WaitForPosted(9));
    // Affects the next payload alone, so frame 0 completes as incomplete while frames 1 and 2,
    // already backed by posted buffers, succeed.
    camera->driver->Stream().ZeroLengthNextPayload();
    for (uint32_t frame = 0; frame < 3; ++frame) {
        camera->driver->Stream().SendFrame(Pattern(4096, frame), frame);
    }
    ASSERT_TRUE(harness.WaitFor(3));
    auto log = harness.Log();
    EXPECT_EQ(log[0].status, HalIncompleteImage);
    EXPECT_EQ(log[1].status, HalOk);
    EXPECT_EQ(log[2].status, HalOk);
    // The failed buffer goes back to the driver like any other and is filled again.
    ASSERT_EQ(U3VStreamQueueBuffer(record, log[0].buffer), HalOk);
    camera->driver->Stream().SendFrame(Pattern(4096, 3), 3);
    ASSERT_TRUE(harness.WaitFor(4));
    log = harness.Log();
    // The other two buffers were not queued again, so the re-queued one is the only buffer that
    // frame 3 can land in.
    EXPECT_EQ(log[3].buffer, log[0].buffer);
    EXPECT_EQ(log[3].status, HalOk);
    EXPECT_EQ(log[3].received, 4096u);
    EXPECT_EQ(U3VStreamStop(record), HalOk);
}

TEST_F(U3VStreamTest, StopWhileWaitingDeliversTheBufferIncomplete) {
    StreamHarness harness(1, 4096);
    ASSERT_EQ(Start(harness, 4096), HalOk);
    std::shared_ptr<U3VStreamState> state = hal::FindStreamOf<U3VStreamState>(record);
    ASSERT_NE(state, nullptr);
    // Wait until the grab thread has taken the buffer up.
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        // The grab thread changes the queue as well, so it is inspected under the queue's own
        // mutex. With a single buffer, an empty queue means that the thread holds it.
        platform::MutexLock lock(state->queueMutex);
        return state->queue.empty();
    }));
    // Drops the test's share of the state; keeping it would hold the state alive past the stop and
    // spoil the handle count below.
    state.reset();
    // Still with the driver and not completed: it cannot be posted again.
    EXPECT_EQ(U3VStreamQueueBuffer(record, &harness.buffers[0]), HalDriverFailure);
    const size_t handles = platform::OpenHandleCount();
    EXPECT_EQ(U3VStreamStop(record), HalOk);
    ASSERT_TRUE(harness.WaitFor(1));
    const auto log = harness.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].status, HalIncompleteImage);
    EXPECT_EQ(camera->driver->Stream().StopRequests(), 1u);
    EXPECT_EQ(camera->driver->Outstanding(), 0u);
    EXPECT_EQ(record->streamState, nullptr);
    EXPECT_EQ(record->streamHandle, nullptr);
    // The stream handle and every transfer's two events are gone.
    EXPECT_EQ(platform::OpenHandleCount(), handles - 1 - 2 * 3);
}

TEST_F(U3VStreamTest, RemovalEndsTheThreadAndStopStillReleases) {
    StreamHarness harness(2, 4096);
    ASSERT_EQ(Start(harness, 4096), HalOk);
    ASSERT_TRUE(camera->driver->Stream().WaitForPosted(6));
    // After the removal the thread ends by itself, which shows as running turning false. The later
    // stop reports HalInvalidHandle but still clears the state and leaves no request outstanding.
    // Unlike a stop with the camera present, no incomplete buffers are delivered.
    camera->driver->Unplug();
    machine.world.RemovePath(record->devicePath);
    std::shared_ptr<U3VStreamState> state = hal::FindStreamOf<U3VStreamState>(record);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !state->running.load(); }));
    state.reset();
    EXPECT_EQ(U3VStreamStop(record), HalInvalidHandle);
    EXPECT_TRUE(harness.Log().empty());
    EXPECT_EQ(record->streamState, nullptr);
    EXPECT_EQ(camera->driver->Outstanding(), 0u);
}

TEST_F(U3VStreamTest, StartRefusals) {
    StreamHarness harness(1, 4096);
    EXPECT_EQ(U3VStreamStart(nullptr, &harness.array, nullptr, nullptr), HalInvalidArgument);
    EXPECT_EQ(U3VStreamStart(record, nullptr, nullptr, nullptr), HalInvalidArgument);
    // A buffer smaller than the image would be overrun by the driver.
    IsoSettings settings;
    // The init accepts these sizes, as it sees no buffers. The start compares them with the
    // harness's 4096-byte buffer, which cannot hold an 8000-byte image.
    settings.bufferSize = 8192;
    settings.imageSize = 8000;
    ASSERT_EQ(U3VStreamInit(record, &settings), HalOk);
    EXPECT_EQ(U3VStreamStart(record, &harness.array, nullptr, nullptr), HalInvalidArgument);
    EXPECT_EQ(U3VStreamStop(record), HalOk);  // set up, never started: the handle is closed
    EXPECT_EQ(record->streamHandle, nullptr);
    // A start whose camera set-up fails leaves nothing behind.
    settings.bufferSize = 4096;
    settings.imageSize = 4096;
    ASSERT_EQ(U3VStreamInit(record, &settings), HalOk);
    camera->camera->ScriptNext(sim::U3VAckScript{});  // the SIRM read
    // Scripted answers are used up in order, so this one meets the command after the SIRM read:
    // set-up fails partway and the start reports HalProtocolError.
    sim::U3VAckScript refuse;
    refuse.status = 0x8006;
    camera->camera->ScriptNext(refuse);
    EXPECT_EQ(U3VStreamStart(record, &harness.array, nullptr, nullptr), HalProtocolError);
    EXPECT_EQ(record->streamState, nullptr);
    EXPECT_EQ(U3VStreamStop(record), HalOk);
    EXPECT_EQ(U3VStreamDeinit(record), HalOk);
    EXPECT_EQ(U3VStreamDeinit(nullptr), HalInvalidArgument);
}

TEST_F(U3VStreamTest, StopFromTheCompletionCallbackIsRefused) {
    struct Context {
        CameraInfo* record = nullptr;
        HALError stop = 0xFFFF;
        std::mutex mutex;
        std::condition_variable done;
        bool called = false;
    } context;
    context.record = record;
    StreamHarness harness(1, 4096);
    IsoSettings settings;
    settings.bufferSize = 4096;
    settings.imageSize = 4096;
    ASSERT_EQ(U3VStreamInit(record, &settings), HalOk);
    // A lambda without captures converts to the plain function pointer the start takes, so
    // everything it needs travels through the context. It calls the stop before it takes the
    // mutex, which then covers just the stored result.
    auto callback = [](HALBuffer*, void* raw, uint32_t) {
        auto* c = static_cast<Context*>(raw);
        const HALError stop = U3VStreamStop(c->record);
        std::lock_guard<std::mutex> lock(c->mutex);
        c->stop = stop;
        c->called = true;
        c->done.notify_all();
    };
    ASSERT_EQ(U3VStreamStart(record, &harness.array, callback, &context), HalOk);
    camera->driver->Stream().SendFrame(Pattern(4096, 0), 5);
    {
        std::unique_lock<std::mutex> lock(context.mutex);
        ASSERT_TRUE(
            context.done.wait_for(lock, std::chrono::seconds(5), [&] { return context.called; }));
    }
    EXPECT_EQ(context.stop, HalFailed);
    // The refused stop leaves the stream intact, so a stop from the test's own thread still
    // succeeds and clears the state.
    EXPECT_EQ(U3VStreamStop(record), HalOk);
    EXPECT_EQ(record->streamState, nullptr);
}

TEST(U3VStreamPieces, CountsAndLengths) {
    // The arguments are piece index, piece count, breakup size and buffer size. A piece is the
    // smaller of the breakup size and what is left of the buffer: here 3,000,320 - 2 * 1,048,576 =
    // 903,168. In the last case 2,902,848 bytes are left, so the breakup size is the limit.
    EXPECT_EQ(hal::U3VPieceLength(2, 3, 1048576, 3000320), 903168u);
    EXPECT_EQ(hal::U3VPieceLength(1, 2, 1048576, 2097152), 1048576u);
    EXPECT_EQ(hal::U3VPieceLength(0, 1, 4000000, 3000320), 3000320u);
    EXPECT_EQ(hal::U3VPieceLength(2, 3, 1048576, 5000000), 1048576u);
    U3VIsoRequest* requests = nullptr;
    EXPECT_EQ(CreateInternalBuffers(&requests, 0, 3), HalInvalidArgument);
    ASSERT_EQ(CreateInternalBuffers(&requests, 2, 3), HalOk);
    EXPECT_EQ(requests[1].pieces.size(), 3u);
    EXPECT_EQ(U3VFreeInternalBuffers(&requests), HalOk);
    EXPECT_EQ(requests, nullptr);
    // The first free set the pointer to null, so a repeated free is refused as an argument error.
    EXPECT_EQ(U3VFreeInternalBuffers(&requests), HalInvalidArgument);
}

}  // namespace
