/*
 * Checks how an interface object treats its stream's abort callback and streaming flag when it is
 * closed, set up again or stopped. The callbacks are plain functions, so they report through the
 * global g_probe, which each test must fill before the stream starts. Close on a streaming object
 * calls the callback, which re-enters the object to stop and clean up; a watchdog turns a deadlock
 * there into a failure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "src/1394/IsoStream.h"
#include "tests/core/bus/InterfaceTestWorld.h"
#include "tests/src/stream/StreamTestSupport.h"

using namespace Vantrel2;

namespace {

// What the capture layer's abort callback saw; a plain function can reach no other state.
struct AbortProbe {
    // Not owned; must stay valid until Close has returned, because the callback calls through it.
    HardwareInterface* object = nullptr;
    IsoSettings settings;
    std::atomic<int> calls{0};
    std::atomic<int> otherCalls{0};
    // Starts as a code the tests never expect, so a callback that did not run cannot pass for one
    // that succeeded.
    HALError stopResult = 0xFFFF;
    HALError cleanupResult = 0xFFFF;
    bool ownerAlive = false;
};
AbortProbe g_probe;

// Stops the stream as the capture layer does: both calls re-enter the object, so the object's
// mutex must be free while this runs.
void StopStreamOnAbort(std::weak_ptr<Iso> owner) {
    g_probe.calls.fetch_add(1);
    g_probe.ownerAlive = !owner.expired();
    g_probe.stopResult = g_probe.object->IsoStop();
    g_probe.cleanupResult = g_probe.object->IsoCleanup(g_probe.settings);
}

// Leaves the stream alone and only counts, so a test can tell which of two installed callbacks was
// called.
void CountOtherAbort(std::weak_ptr<Iso>) {
    g_probe.otherCalls.fetch_add(1);
}

// A stream owner the test holds; the callbacks only test whether it is still alive.
std::shared_ptr<Iso> MakeOwner(const std::shared_ptr<int>& keeper) {
    // Shares ownership with keeper through the aliasing constructor. The Iso pointer is never
    // dereferenced here; only expiry matters, and that follows keeper's count.
    return std::shared_ptr<Iso>(keeper, reinterpret_cast<Iso*>(keeper.get()));
}

// Sets a stream up and starts it, then closes the object under a watchdog.
template <class Object>
void ExpectCloseStopsTheStreamOnce(Object& object, IsoSettings settings, size_t bufferBytes) {
    g_probe.object = &object;
    g_probe.settings = settings;
    auto keeper = std::make_shared<int>(0);
    // Held to the end of the function, so the weak reference given to IsoInit is still alive when
    // Close runs the callback.
    std::shared_ptr<Iso> owner = MakeOwner(keeper);
    ASSERT_EQ(object.IsoInit(&g_probe.settings, &StopStreamOnAbort, owner), HalOk);
    CaptureSink sink(settings.numBuffers, static_cast<uint32_t>(bufferBytes),
                     static_cast<uint32_t>(bufferBytes));
    ASSERT_EQ(object.IsoStart(&sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    ASSERT_TRUE(object.IsStreaming());

    HALError closed = 0xFFFF;
    // If Close held the mutex during the callback, IsoStop would block on it; the time limit
    // reports that as a failure.
    ASSERT_TRUE(bustest::FinishesWithin([&] { closed = object.Close(); }))
        << "the abort callback ran under the object's mutex";
    EXPECT_EQ(closed, HalOk);
    EXPECT_EQ(g_probe.calls.load(), 1);
    EXPECT_TRUE(g_probe.ownerAlive);
    EXPECT_EQ(g_probe.stopResult, HalOk);
    EXPECT_EQ(g_probe.cleanupResult, HalOk);
    EXPECT_FALSE(object.IsStreaming());
    EXPECT_FALSE(object.HasValidHandle());

    EXPECT_EQ(object.Close(), HalInvalidHandle);
    EXPECT_EQ(g_probe.calls.load(), 1);
}

class Ieee1394StreamInterfaceTest : public bustest::Ieee1394InterfaceTest {
  protected:
    void SetUp() override {
        Ieee1394InterfaceTest::SetUp();
        // g_probe outlives each test, so the counts restart here; its other fields keep old values
        // until a test or callback writes them.
        g_probe.calls = 0;
        g_probe.otherCalls = 0;
    }
    static IsoSettings Settings() { return MakeSettings(2, 4096, 4096, 2, 0, 1, 1024); }
};

class UsbStreamInterfaceTest : public bustest::UsbInterfaceTest {
  protected:
    void SetUp() override {
        UsbInterfaceTest::SetUp();
        g_probe.calls = 0;
        g_probe.otherCalls = 0;
    }
};

TEST_F(Ieee1394StreamInterfaceTest, CloseWhileStreamingCallsTheAbortCallbackOnceWithTheMutexFree) {
    ExpectCloseStopsTheStreamOnce(*object, Settings(), 4096);
}

TEST_F(UsbStreamInterfaceTest, CloseWhileStreamingCallsTheAbortCallbackOnceWithTheMutexFree) {
    ExpectCloseStopsTheStreamOnce(*object, MakeSettings(6, 4096, 4096, 3, 0, 1, 0), 4096);
}

TEST_F(Ieee1394StreamInterfaceTest, AFailingSetUpStillReplacesTheAbortCallback) {
    auto firstKeeper = std::make_shared<int>(1);
    auto secondKeeper = std::make_shared<int>(2);
    g_probe.object = object.get();
    g_probe.settings = Settings();
    // The temporary owner ends with this statement, but firstKeeper keeps the weak reference
    // alive.
    ASSERT_EQ(object->IsoInit(&g_probe.settings, &CountOtherAbort, MakeOwner(firstKeeper)), HalOk);
    CaptureSink sink(2, 4096, 4096);
    ASSERT_EQ(object->IsoStart(&sink.array, &CaptureSink::OnComplete, &sink), HalOk);

    IsoSettings exceeded = Settings();
    // Makes the second set-up fail on its packet size, yet Close must then call the second
    // callback and never the first.
    exceeded.packetSize = 0xFFFFFFFF;
    EXPECT_EQ(object->IsoInit(&exceeded, &StopStreamOnAbort, MakeOwner(secondKeeper)),
              HalInvalidPacketSize);
    ASSERT_TRUE(bustest::FinishesWithin([&] { object->Close(); }));
    EXPECT_EQ(g_probe.calls.load(), 1);
    EXPECT_EQ(g_probe.otherCalls.load(), 0);
    EXPECT_TRUE(g_probe.ownerAlive);
}

TEST_F(Ieee1394StreamInterfaceTest, StreamingFlagFollowsStartAndStopWhateverTheLayerAnswers) {
    IsoSettings settings = Settings();
    ASSERT_EQ(object->IsoInit(&settings, &CountOtherAbort, std::weak_ptr<Iso>()), HalOk);
    EXPECT_NE(object->IsoStart(nullptr, &CaptureSink::OnComplete, nullptr), HalOk);
    EXPECT_FALSE(object->IsStreaming());

    CaptureSink sink(2, 4096, 4096);
    ASSERT_EQ(object->IsoStart(&sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    EXPECT_TRUE(object->IsStreaming());
    // Makes IsoStop fail in the driver; the streaming flag must drop all the same.
    driverCamera.driver->SetOpenRefusal(5);
    EXPECT_NE(object->IsoStop(), HalOk);
    EXPECT_FALSE(object->IsStreaming());
    driverCamera.driver->SetOpenRefusal(0);

    // Not streaming: a re-queue gives nothing to the driver.
    const size_t before = Requests();
    EXPECT_EQ(object->RequeueBuffer(sink.Buffer(0)), HalFailed);
    EXPECT_EQ(Requests(), before);
    EXPECT_EQ(object->IsoCleanup(settings), HalOk);
    EXPECT_EQ(object->Close(), HalOk);
    // The stream had already been stopped, so Close had no reason to call the abort callback.
    EXPECT_EQ(g_probe.otherCalls.load(), 0);
}

}  // namespace
