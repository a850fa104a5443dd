/*
 * Follows images from the simulated camera through Iso to the caller: which frames arrive, in what
 * order, with which data and times, and how waits end. Most tests give the camera a fixed frame
 * budget, start the stream and identify images by the frame number embedded in their first bytes.
 * One test skips the stream and hands BuildImage a completion made by hand. The last one scripts
 * the interface so that the driver refuses returned buffers. Budget, grab mode and scripted
 * answers are set before the start.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "core/ImageAccess.h"
#include "platform/ByteOrder.h"
#include "sim/stream/FramePattern.h"
#include "tests/camera/IsoStreamFixture.h"
#include "tests/support/WaitUntil.h"

using isotest::StreamRig;
using testsupport::RigBus;
using testsupport::WaitUntil;
using namespace Vantrel2;

namespace {

constexpr uint32_t kRows = 48;
constexpr uint32_t kCols = 64;
constexpr uint32_t kFrameBytes = kRows * kCols;

uint32_t FrameNumber(const Image& image) {
    return image.GetMetadata().embeddedValue[sim::kFrameNumberItem];
}

// The pixels after the leading items are the camera's pattern of that frame.
bool HasPattern(const Image& image) {
    // The cycle word and the frame number, four bytes each, take the place of the first 8 pixels.
    // The search returns the length it was given when nothing differs, so 3072 - 8 = 3064 means
    // that all the rest matches.
    const uint32_t skip = 8;
    return sim::FirstPatternMismatch(image.GetData() + skip, FrameNumber(image), skip,
                                     kFrameBytes - skip) == kFrameBytes - skip;
}

const RigBus kStreamBuses[] = {RigBus::kIeee1394Camera, RigBus::kUsb2, RigBus::kUsb3Vision};

}  // namespace

TEST(IsoStreamTest, BufferModeDeliversEveryFrameOnceInOrderWithoutACopy) {
    for (RigBus bus : kStreamBuses) {
        for (bool callerBuffers : {false, true}) {
            SCOPED_TRACE(testsupport::RigBusName(bus));
            SCOPED_TRACE(callerBuffers ? "caller buffers" : "library buffers");
            StreamRig stream(bus, kRows, kCols);
            constexpr uint32_t kFrames = 40;
            constexpr uint32_t kBuffers = 6;
            // 4096 bytes per buffer hold a 3072-byte frame and are a multiple of 1024, the unit
            // demanded of caller buffers on USB3.
            std::vector<unsigned char> memory(kBuffers * 4096);
            if (callerBuffers) {
                ASSERT_EQ(stream.iso->SetUserBuffers(memory.data(), 4096, kBuffers), ErrorOk);
            } else {
                stream.iso->SetNumBuffers(kBuffers);
            }
            stream.iso->SetGrabMode(GrabModeBufferFrames);
            stream.iso->SetGrabTimeout(5000);
            stream.Configure(kFrameBytes, kFrames);
            const Error started = stream.Start();
            ASSERT_EQ(started, ErrorOk) << started.GetDescription();
            std::set<const unsigned char*> buffers;
            Image image;
            for (uint32_t i = 0; i < kFrames; ++i) {
                const Error retrieved = stream.iso->RetrieveBuffer(&image);
                ASSERT_EQ(retrieved, ErrorOk) << retrieved.GetDescription();
                // Numbers start at 0, so a lost, repeated or swapped frame shows up here as a
                // mismatch with i.
                EXPECT_EQ(FrameNumber(image), i);
                EXPECT_TRUE(HasPattern(image));
                EXPECT_EQ(image.GetReceivedDataSize(), kFrameBytes);
                // Host time of arrival on every bus, the USB3 Vision one included.
                EXPECT_NEAR(static_cast<double>(image.GetTimeStamp().seconds),
                            static_cast<double>(std::time(nullptr)), 5.0);
                buffers.insert(image.GetData());
                if (callerBuffers) {
                    EXPECT_GE(image.GetData(), memory.data());
                    EXPECT_LT(image.GetData(), memory.data() + memory.size());
                }
            }
            // Every image pointed into one of the stream's buffers.
            EXPECT_LE(buffers.size(), kBuffers);
            EXPECT_EQ(stream.iso->GetDroppedImageCount(), 0u);
            // memory is declared after stream and therefore destroyed before it, so the stream has
            // to be stopped while the caller's buffers still exist.
            ASSERT_EQ(stream.iso->StopIsochronous(), ErrorOk);
        }
    }
}

TEST(IsoStreamTest, DropModeReturnsTheNewestAndCountsTheOthers) {
    for (RigBus bus : kStreamBuses) {
        SCOPED_TRACE(testsupport::RigBusName(bus));
        StreamRig stream(bus, kRows, kCols);
        stream.Configure(kFrameBytes, 3);
        ASSERT_EQ(stream.Start(), ErrorOk);
        // No grab mode is set, so this is Iso's default. Retrieving before two drops are counted
        // could return frame 0 or 1; after them only frame 2 is left.
        ASSERT_TRUE(WaitUntil([&] { return stream.iso->GetDroppedImageCount() == 2; }));
        Image image;
        ASSERT_EQ(stream.iso->RetrieveBuffer(&image), ErrorOk);
        EXPECT_EQ(FrameNumber(image), 2u);
        EXPECT_TRUE(HasPattern(image));
        stream.iso->SetGrabTimeout(0);
        EXPECT_EQ(stream.iso->RetrieveBuffer(&image), ErrorTimeout);
    }
}

namespace {

struct DecodeCase {
    const char* name;
    uint32_t mask;
    std::vector<uint8_t> bytes;
    uint64_t fileTime;
    std::vector<std::pair<uint32_t, uint32_t>> values;  // item, value; the others are 0
    uint32_t cycleSeconds, cycleCount, cycleOffset;
    long long seconds;
    unsigned int microSeconds;
};

}  // namespace

// Building an image from a completion, without any register access (high-performance mode).
TEST(IsoStreamTest, EmbeddedValuesAndTimeStampsAreDecodedFromTheBuffer) {
    const std::vector<uint8_t> sample = {0x02, 0x46, 0x8A, 0xCE, 0x00, 0x00, 0x01, 0xF4};
    // This is 1970-01-01 in units of 100 ns since 1601, so 15000000 more is 1.5 s: 1 second and
    // 500000 microseconds.
    const uint64_t epoch = 116444736000000000ull;
    // The top mask bit switches the embedded values on, and the items present are packed without
    // gaps: under 0x80000005 item 2 is the second word, 0x1F4 = 500. Bit 0 feeds the cycle stamp
    // even without the top bit: 0x02468ACE splits into 7 bits of seconds (1), 13 of count (0x468)
    // and 12 of offset (0xACE). The short buffer holds item 0 only, so items 1 and 2 stay 0. A
    // fileTime of 0 gives 0 seconds, not a negative time before 1970.
    const DecodeCase cases[] = {
        {"items 0 and 2",
         0x80000005u,
         sample,
         0,
         {{0, 0x02468ACEu}, {2, 500}},
         1,
         0x468,
         0xACE,
         0,
         0},
        {"cycle only", 0x00000001u, sample, 0, {}, 1, 0x468, 0xACE, 0, 0},
        {"1.5 s after 1970", 0x80000000u, sample, epoch + 15000000, {}, 0, 0, 0, 1, 500000},
        {"a short buffer reads what it holds",
         0x80000007u,
         {0x00, 0x00, 0x00, 0x09},
         0,
         {{0, 9}},
         0,
         0,
         9,
         0,
         0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto iso = std::make_shared<Iso>();
        iso->SetCurrentImageSettings(1, static_cast<unsigned int>(c.bytes.size()), 8, Mono8,
                                     BayerNone);
        // No interface is bound to this Iso, so there is no register to ask and the mask has to be
        // supplied by hand.
        iso->SetHighPerformanceRetrieveBuffer(true);
        iso->SetEmbeddedInfoMask(c.mask);
        // The image points into this copy, which must outlive it; being declared first, it is
        // destroyed last.
        std::vector<uint8_t> data = c.bytes;
        HALBuffer buffer;
        buffer.data = data.data();
        buffer.bufferSize = static_cast<uint32_t>(data.size());
        buffer.receivedSize = buffer.bufferSize;
        buffer.timeStamp = c.fileTime;
        buffer.blockId = 77;
        CompletionRecord record;
        record.buffer = &buffer;
        Image image;
        ASSERT_EQ(iso->BuildImage(&image, record), ErrorOk);
        EXPECT_EQ(image.GetData(), data.data());
        const ImageMetadata metadata = image.GetMetadata();
        for (uint32_t k = 0; k < 10; ++k) {
            uint32_t expected = 0;
            for (const auto& value : c.values) {
                if (value.first == k) {
                    expected = value.second;
                }
            }
            EXPECT_EQ(metadata.embeddedValue[k], expected) << "item " << k;
        }
        const TimeStamp stamp = image.GetTimeStamp();
        EXPECT_EQ(stamp.cycleSeconds, c.cycleSeconds);
        EXPECT_EQ(stamp.cycleCount, c.cycleCount);
        EXPECT_EQ(stamp.cycleOffset, c.cycleOffset);
        EXPECT_EQ(stamp.seconds, c.seconds);
        EXPECT_EQ(stamp.microSeconds, c.microSeconds);
        // Not a whole image of a stream: nothing to give back.
        EXPECT_EQ(ImageAccess::ReleaseCallbackCount(image), 0u);
    }
}

TEST(IsoStreamTest, TimeOutsAndAStopEndWaits) {
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    stream.Configure(kFrameBytes, 0);
    // A camera that sends nothing: a frame budget of one frame, taken first.
    stream.Configure(kFrameBytes, 1);
    ASSERT_EQ(stream.Start(), ErrorOk);
    Image image;
    // Takes the only frame of the budget, so that the waits below find nothing.
    ASSERT_EQ(stream.iso->RetrieveBuffer(&image), ErrorOk);

    stream.iso->SetGrabTimeout(0);
    auto begin = std::chrono::steady_clock::now();
    Error timedOut = stream.iso->RetrieveBuffer(&image);
    EXPECT_EQ(timedOut, ErrorTimeout);
    EXPECT_STREQ(timedOut.GetDescription(), "No buffer arrived within the specified timeout.");

    stream.iso->SetGrabTimeout(100);
    begin = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.iso->RetrieveBuffer(&image), ErrorTimeout);
    auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));

    stream.iso->SetGrabTimeout(-1);
    Error stopped;
    std::thread waiter([&] { stopped = stream.iso->RetrieveBuffer(&image); });
    // Gives the waiter time to block in its wait without limit. Should it come late, it finds the
    // stream stopped and gets the same error.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(stream.iso->StopIsochronous(), ErrorOk);
    // The waiter writes stopped, so it may be read only after the join.
    waiter.join();
    EXPECT_EQ(stopped, ErrorIsochNotStarted);
    EXPECT_STREQ(stopped.GetDescription(), "Isochronous image transfer is not started.");
    EXPECT_STREQ(stream.iso->StopIsochronous().GetDescription(), "Isoch not started.");
}

// A driver that refuses a dropped buffer ends the hand-back at once: the refused image is
// counted and gone, and the image completing meanwhile is not queued.
TEST(IsoStreamTest, ARefusedHandBackInDropModeDropsTheNewImage) {
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols, true);
    stream.Configure(kFrameBytes, 3);
    stream.interface->requeueAnswer = static_cast<HALError>(21);
    // The grab thread completes in order: once the third completion is on its way up, the
    // first two have been sorted.
    std::atomic<uint32_t> completions{0};
    // The hook runs before the stream object sees the completion. At a count of 3 the third image
    // may still be on its way, which the 5000 ms timeout of the retrieval allows for.
    stream.interface->rewrite = [&completions](HALBuffer*) { completions.fetch_add(1); };
    ASSERT_EQ(stream.Start(), ErrorOk);
    ASSERT_TRUE(WaitUntil([&] { return completions.load() == 3; }));
    stream.iso->SetGrabTimeout(5000);
    Image image;
    ASSERT_EQ(stream.iso->RetrieveBuffer(&image), ErrorOk);
    // Frame 0 is queued. When frame 1 completes, the hand-back of frame 0 is refused: frame 0
    // counts as dropped, and frame 1 is lost without being counted. Frame 2 finds the queue empty
    // and is queued.
    EXPECT_EQ(FrameNumber(image), 2u);
    EXPECT_EQ(stream.iso->GetDroppedImageCount(), 1u);
    stream.iso->SetGrabTimeout(0);
    EXPECT_EQ(stream.iso->RetrieveBuffer(&image), ErrorTimeout);
}
