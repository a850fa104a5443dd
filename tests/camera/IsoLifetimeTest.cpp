#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/ByteOrder.h"
#include "tests/camera/IsoStreamFixture.h"
#include "tests/support/WaitUntil.h"

using isotest::ScriptedIeee1394Interface;
using isotest::StreamRig;
using testsupport::RigBus;
using testsupport::WaitUntil;
using namespace Vantrel2;

namespace {

constexpr uint32_t kRows = 48;
constexpr uint32_t kCols = 64;

uint32_t FrameNumber(const Image& image) {
    return image.GetMetadata().embeddedValue[sim::kFrameNumberItem];
}

// Ends the test process when a test body hangs, naming it, instead of leaving the run to the
// harness's time-out.
class Watchdog {
  public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "watchdog: the test hung\n");
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace

TEST(IsoLifetimeTest, ClosingTheDeviceAbortsTheStreamOnce) {
    {
        StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
        ASSERT_EQ(stream.Start(), ErrorOk);
        ASSERT_EQ(stream.rig.Interface()->Close(), HalOk);
        EXPECT_FALSE(stream.iso->IsIsochStarted());
        EXPECT_STREQ(stream.iso->StopIsochronous().GetDescription(), "Isoch not started.");
    }
    Watchdog watchdog(std::chrono::seconds(120));
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols, true);
        ScriptedIeee1394Interface* counting = stream.interface.get();
        ASSERT_EQ(stream.Start(), ErrorOk);
        std::thread application([&] { stream.iso->StopIsochronous(); });
        counting->Close();
        application.join();
        EXPECT_FALSE(stream.iso->IsIsochStarted());
        EXPECT_EQ(counting->stops.load(), 1);
        EXPECT_LE(counting->cleanups.load(), 1);
    }
}

// The frame's bus cycle word tells a repeated completion from a new image. Repeats go straight
// back to the driver, and words that wrap are new images, so no buffer is ever lost.
TEST(IsoLifetimeTest, RepeatedAndWrappingCycleWordsKeepEveryBufferCirculating) {
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols, true);
    constexpr uint32_t kFrames = 80;
    stream.interface->rewrite = [](HALBuffer* buffer) {
        const uint32_t frame = platform::LoadBe32(buffer->data + 4 * isotest::kNumberWord);
        buffer->blockId = (frame / 2) % 5;  // 0 0 1 1 2 2 3 3 4 4 0 0 ...
    };
    stream.iso->SetNumBuffers(4);
    stream.iso->SetGrabMode(GrabModeBufferFrames);
    stream.iso->SetGrabTimeout(5000);
    stream.Configure(kRows * kCols, kFrames);
    ASSERT_EQ(stream.Start(), ErrorOk);
    Image image;
    for (uint32_t i = 0; i < kFrames / 2; ++i) {
        const Error retrieved = stream.iso->RetrieveBuffer(&image);
        ASSERT_EQ(retrieved, ErrorOk) << "image " << i << ": " << retrieved.GetDescription();
        EXPECT_EQ(FrameNumber(image), 2 * i);
    }
    EXPECT_EQ(stream.iso->GetDriverDroppedImageCount(), 0u);
}

TEST(IsoLifetimeTest, AnImageKeptAcrossStopAndStartIsNotRequeuedIntoTheNewStream) {
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols, true);
    ScriptedIeee1394Interface* counting = stream.interface.get();
    stream.iso->SetGrabTimeout(5000);
    ASSERT_EQ(stream.Start(), ErrorOk);
    auto kept = std::make_unique<Image>();
    ASSERT_EQ(stream.iso->RetrieveBuffer(kept.get()), ErrorOk);
    const uint8_t* old = kept->GetData();
    ASSERT_EQ(stream.iso->StopIsochronous(), ErrorOk);
    ASSERT_EQ(stream.Start(), ErrorOk);
    kept.reset();
    {
        std::lock_guard<std::mutex> lock(counting->mutex);
        counting->requeued.clear();
    }
    Image image;
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(stream.iso->RetrieveBuffer(&image), ErrorOk);
    }
    std::lock_guard<std::mutex> lock(counting->mutex);
    EXPECT_EQ(counting->requeued.count(old), 0u);
}

TEST(IsoLifetimeTest, ImagesOutliveTheirStreamAndTheStreamObject) {
    StreamRig stream(RigBus::kUsb2, kRows, kCols);
    stream.iso->SetGrabTimeout(5000);
    ASSERT_EQ(stream.Start(), ErrorOk);
    Image afterStop;
    Image afterDestruction;
    ASSERT_EQ(stream.iso->RetrieveBuffer(&afterStop), ErrorOk);
    ASSERT_EQ(stream.iso->RetrieveBuffer(&afterDestruction), ErrorOk);
    ASSERT_EQ(stream.iso->StopIsochronous(), ErrorOk);
    // The pixels stay readable, and giving the buffer back finds nobody to give it to.
    volatile unsigned char last = afterStop.GetData()[kRows * kCols - 1];
    (void)last;
    EXPECT_EQ(afterStop.ReleaseBuffer(), ErrorOk);
    stream.iso.reset();
    EXPECT_NE(FrameNumber(afterDestruction), 0xFFFFFFFFu);
    EXPECT_EQ(afterDestruction.ReleaseBuffer(), ErrorOk);
    stream.iso = std::make_shared<Iso>();
}

// Start and stop cycles against threads that retrieve, copy and release images and a device
// that is finally closed: run under the thread and address sanitizers.
TEST(IsoLifetimeTest, StartStopCyclesAgainstRetrievingAndReleasingThreads) {
    Watchdog watchdog(std::chrono::seconds(240));
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    // More buffers than the two retrievers keep (three each): an application holding every
    // buffer of the stream leaves the camera nothing to fill, and the test would wait for ever.
    stream.iso->SetNumBuffers(8);
    stream.iso->SetGrabTimeout(20);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> retrieved{0};
    auto retriever = [&] {
        std::vector<Image> kept(3);
        uint32_t next = 0;
        while (!done.load()) {
            Image image;
            if (stream.iso->RetrieveBuffer(&image) == ErrorOk) {
                retrieved.fetch_add(1);
                kept[next++ % kept.size()] = image;  // released a few images later
            }
        }
    };
    std::thread first(retriever);
    std::thread second(retriever);
    std::thread toggler([&] {
        while (!done.load()) {
            stream.iso->SetGrabMode(GrabModeBufferFrames);
            stream.iso->SetGrabMode(GrabModeDropFrames);
            std::this_thread::yield();
        }
    });
    // The threads end whatever the cycles find, so a failure is reported, not a terminate.
    struct JoinAtEnd {
        std::atomic<bool>& done;
        std::thread* threads[3];
        ~JoinAtEnd() {
            done = true;
            for (std::thread* thread : threads) {
                thread->join();
            }
        }
    } joinAtEnd{done, {&first, &second, &toggler}};
    // A bound long enough for a sanitized build on a busy machine; a healthy stream takes
    // milliseconds.
    const auto threeImages = [&](uint32_t before) {
        return WaitUntil([&] { return retrieved.load() > before + 2; }, std::chrono::seconds(30));
    };
    for (int cycle = 0; cycle < 40; ++cycle) {
        ASSERT_EQ(stream.Start(), ErrorOk);
        ASSERT_TRUE(threeImages(retrieved.load())) << "cycle " << cycle;
        ASSERT_EQ(stream.iso->StopIsochronous(), ErrorOk);
    }
    ASSERT_EQ(stream.Start(), ErrorOk);
    ASSERT_TRUE(threeImages(retrieved.load()));
    stream.rig.Interface()->Close();
    EXPECT_FALSE(stream.iso->IsIsochStarted());
}

namespace {

void BusyCallback(Image*, const void* data) {
    auto* count = static_cast<std::atomic<uint32_t>*>(const_cast<void*>(data));
    count->fetch_add(1);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
}

}  // namespace

// Installing and clearing the callback while a busy one runs: clean under the thread
// sanitizer, and never a hang.
TEST(IsoLifetimeTest, CallbackInstallAndClearCyclesAgainstABusyCallback) {
    Watchdog watchdog(std::chrono::seconds(120));
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    std::atomic<uint32_t> calls{0};
    ASSERT_EQ(stream.Start(&BusyCallback, &calls), ErrorOk);
    for (int cycle = 0; cycle < 200; ++cycle) {
        const uint32_t before = calls.load();
        stream.iso->SetCallback(&BusyCallback, &calls);
        if (cycle % 20 == 0) {
            ASSERT_TRUE(WaitUntil([&] { return calls.load() > before; }));
        }
        stream.iso->SetCallback(nullptr, nullptr);
    }
    stream.iso->SetCallback(&BusyCallback, &calls);
    ASSERT_EQ(stream.iso->StopIsochronous(), ErrorOk);
}

namespace {

struct SelfClearing {
    std::shared_ptr<Iso> iso;
    std::atomic<uint32_t> calls{0};
    static void OnImage(Image*, const void* data) {
        auto* self = static_cast<SelfClearing*>(const_cast<void*>(data));
        self->calls.fetch_add(1);
        // Clearing from inside marks the thread to stop; it leaves when this returns.
        self->iso->InstallCallback(nullptr, nullptr);
    }
};

}  // namespace

TEST(IsoLifetimeTest, ACallbackMayClearItself) {
    Watchdog watchdog(std::chrono::seconds(60));
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    SelfClearing data;
    data.iso = stream.iso;
    ASSERT_EQ(stream.Start(&SelfClearing::OnImage, &data), ErrorOk);
    ASSERT_TRUE(WaitUntil([&] { return data.calls.load() >= 1; }));
    stream.iso->SetGrabTimeout(5000);
    Image image;
    EXPECT_EQ(stream.iso->RetrieveBuffer(&image), ErrorOk);
    EXPECT_EQ(data.calls.load(), 1u);
    data.iso.reset();
}

TEST(IsoLifetimeTest, AStreamObjectDestroyedWhileStreamingStopsItsStreamFirst) {
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    ASSERT_EQ(stream.Start(), ErrorOk);
    stream.iso->SetGrabTimeout(5000);
    Image image;
    ASSERT_EQ(stream.iso->RetrieveBuffer(&image), ErrorOk);
    stream.iso = std::make_shared<Iso>();
    EXPECT_FALSE(stream.rig.Transmitter()->Transmitting());
    EXPECT_EQ(image.ReleaseBuffer(), ErrorOk);
}
