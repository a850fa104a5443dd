#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/ImageAccess.h"
#include "platform/ByteOrder.h"
#include "sim/1394/Ieee1394Driver.h"
#include "tests/camera/IsoStreamFixture.h"
#include "tests/support/WaitUntil.h"

using isotest::StreamRig;
using testsupport::RigBus;
using testsupport::WaitUntil;
using namespace Vantrel2;

namespace {

// A buffer the driver fills in ten pieces: with a largest transfer of 64 KiB, 516 rows of
// 1024 bytes need ten transfers, and four notifications fall on pieces 0, 3, 6 and 9.
constexpr uint32_t kMaxTransfer = 0x10000;
constexpr uint32_t kSplitRows = 516;
constexpr uint32_t kSplitCols = 1024;
constexpr uint32_t kSplitBytes = kSplitRows * kSplitCols;

void SplitBuffers(StreamRig& stream, uint32_t notifications) {
    std::dynamic_pointer_cast<sim::Ieee1394Driver>(stream.rig.Driver())
        ->SetMaxTransferSize(kMaxTransfer, 0);
    ASSERT_EQ(stream.iso->SetNumImageNotifications(notifications), ErrorOk);
}

uint32_t FrameNumber(const Image& image) {
    return image.GetMetadata().embeddedValue[sim::kFrameNumberItem];
}

bool IsWhole(const Image& image) {
    return ImageAccess::ReleaseCallbackCount(image) == 1;
}

}  // namespace

TEST(IsoDeliveryTest, EventWaitsFollowTheNotificationPiecesOfSplitBuffers) {
    StreamRig stream(RigBus::kIeee1394Camera, kSplitRows, kSplitCols);
    SplitBuffers(stream, 4);
    stream.iso->SetGrabTimeout(5000);
    stream.Configure(kSplitBytes, 1, false);
    ASSERT_EQ(stream.Start(), ErrorOk);
    const IsoSettings settings = stream.iso->GetIsoSettings();
    ASSERT_EQ(settings.piecesPerImage, 10u);
    ASSERT_EQ(stream.iso->GetNotificationPieces(), (std::vector<uint32_t>{0, 3, 6, 9}));

    Image image;
    EXPECT_STREQ(stream.iso->WaitForBufferEvent(&image, 4).GetDescription(),
                 "Invalid event number specified.");
    ASSERT_EQ(stream.iso->WaitForBufferEvent(&image, 1), ErrorOk);
    // Event 1 is piece 3: the pieces before it have arrived; the image is not yet whole.
    EXPECT_GE(image.GetReceivedDataSize(), 3 * settings.pieceSize);
    EXPECT_LT(image.GetReceivedDataSize(), kSplitBytes);
    EXPECT_FALSE(IsWhole(image));
    EXPECT_EQ(FrameNumber(image), 0u);
    ASSERT_EQ(stream.iso->WaitForBufferEvent(&image, 3), ErrorOk);
    EXPECT_TRUE(IsWhole(image));
    EXPECT_EQ(image.GetReceivedDataSize(), kSplitBytes);
    // The last event handed the whole image out; retrieval does not hand it out again.
    stream.iso->SetGrabTimeout(0);
    Image again;
    EXPECT_EQ(stream.iso->RetrieveBuffer(&again), ErrorTimeout);
}

namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<uint32_t> whole;  // frame numbers of whole images, in delivery order
    uint32_t deliveries = 0;
    std::atomic<uint32_t> wholeCount{0};
    Iso* iso = nullptr;
    std::atomic<bool> tryStop{true};
    Error stopAnswer;
    std::chrono::milliseconds delay{0};

    static void OnImage(Image* image, const void* data) {
        auto* self = static_cast<Recorder*>(const_cast<void*>(data));
        if (self->tryStop.exchange(false)) {
            self->stopAnswer = self->iso->StopIsochronous();
        }
        if (self->delay.count() != 0) {
            std::this_thread::sleep_for(self->delay);
        }
        std::lock_guard<std::mutex> lock(self->mutex);
        ++self->deliveries;
        if (IsWhole(*image)) {
            self->whole.push_back(FrameNumber(*image));
            self->wholeCount.fetch_add(1);
        }
    }
};

}  // namespace

// The callback sees each image once, oldest first, with one and with four notifications per
// image, and may not stop its own capture.
TEST(IsoDeliveryTest, CallbacksSeeEveryImageOnceInOrder) {
    struct Case {
        uint32_t notifications;
        uint32_t frames;
    };
    for (const Case& c : {Case{1, 200}, Case{4, 1000}}) {
        SCOPED_TRACE(c.notifications);
        StreamRig stream(RigBus::kIeee1394Camera, kSplitRows, kSplitCols);
        SplitBuffers(stream, c.notifications);
        stream.iso->SetGrabMode(GrabModeBufferFrames);
        stream.Configure(kSplitBytes, c.frames, false);
        Recorder recorder;
        recorder.iso = stream.iso.get();
        ASSERT_EQ(stream.Start(&Recorder::OnImage, &recorder), ErrorOk);
        ASSERT_TRUE(WaitUntil([&] { return recorder.wholeCount.load() == c.frames; },
                              std::chrono::seconds(60)));
        // Every image handed to the callback left both queues: none is left for retrieval.
        stream.iso->SetCallback(nullptr, nullptr);
        stream.iso->SetGrabTimeout(0);
        Image left;
        EXPECT_EQ(stream.iso->RetrieveBuffer(&left), ErrorTimeout);
        EXPECT_EQ(stream.iso->StopIsochronous(), ErrorOk);
        std::lock_guard<std::mutex> lock(recorder.mutex);
        EXPECT_EQ(recorder.deliveries, c.frames * c.notifications);
        for (uint32_t i = 0; i < recorder.whole.size(); ++i) {
            ASSERT_EQ(recorder.whole[i], i);
        }
        EXPECT_EQ(recorder.stopAnswer, ErrorNotSupported);
        EXPECT_STREQ(recorder.stopAnswer.GetDescription(),
                     "Capture cannot be stopped from within its own image callback.");
    }
}

// A callback slower than the camera never stalls reception: in Drop mode the engine hands the
// waiting images back and counts them.
TEST(IsoDeliveryTest, ASlowCallbackInDropModeKeepsTheStreamGoing) {
    StreamRig stream(RigBus::kIeee1394Camera, 48, 64);
    stream.iso->SetNumBuffers(4);
    Recorder recorder;
    recorder.iso = stream.iso.get();
    recorder.tryStop = false;
    recorder.delay = std::chrono::milliseconds(2);
    ASSERT_EQ(stream.Start(&Recorder::OnImage, &recorder), ErrorOk);
    ASSERT_TRUE(WaitUntil([&] {
        return recorder.wholeCount.load() >= 20 && stream.iso->GetDroppedImageCount() >= 20;
    }));
    EXPECT_GT(stream.FramesSent(), 40u);
    EXPECT_EQ(stream.iso->StopIsochronous(), ErrorOk);
    std::lock_guard<std::mutex> lock(recorder.mutex);
    for (size_t i = 1; i < recorder.whole.size(); ++i) {
        EXPECT_GT(recorder.whole[i], recorder.whole[i - 1]);
    }
}

// An event wait runs to one deadline however often other notifications wake it: here the last
// piece of every image is lost on the way, while pieces 0, 3 and 6 keep arriving.
TEST(IsoDeliveryTest, AnEventWaitTimesOutOnceAcrossWakeUps) {
    StreamRig stream(RigBus::kIeee1394Camera, kSplitRows, kSplitCols, true);
    SplitBuffers(stream, 4);
    stream.interface->rewrite = [](HALBuffer* buffer) {
        if (buffer->piece == 9) {
            buffer->piece = 10;  // out of range: straight back to the driver
        }
    };
    stream.Configure(kSplitBytes, 0, false, 2000);
    ASSERT_EQ(stream.Start(), ErrorOk);
    Image image;
    stream.iso->SetGrabTimeout(5000);
    ASSERT_EQ(stream.iso->WaitForBufferEvent(&image, 0), ErrorOk);
    stream.iso->SetGrabTimeout(100);
    const uint32_t framesBefore = stream.FramesSent();
    const auto begin = std::chrono::steady_clock::now();
    const Error timedOut = stream.iso->WaitForBufferEvent(&image, 3);
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(timedOut, ErrorTimeout);
    EXPECT_STREQ(timedOut.GetDescription(), "No buffer arrived within the specified timeout.");
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_LT(waited, std::chrono::milliseconds(1000));
    // Images kept coming, and with them notifications, while the wait went on.
    EXPECT_GE(stream.FramesSent(), framesBefore + 5);
}
