/*
 * Runs the camera heartbeat against simulated cameras on loopback addresses and checks what the
 * cameras logged, who holds control and what bus-event callbacks report. A heartbeat started
 * through HAL_GigESetHeartbeat beats on its own thread, so the tests poll with WaitUntil and then
 * judge the request log by its timestamps. A camera that stops answering ends its heartbeat thread
 * and raises a loss, which reaches registered callbacks; the bus-event tests signal that loss
 * directly. The heartbeat thread count and the GigECameraLost instance are shared by the whole
 * process, so a test must stop its heartbeats and deregister its callbacks before it ends, or
 * later counts would be wrong.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "GigESimNetwork.h"
#include "GigETestCamera.h"
#include "WaitUntil.h"
#include "sim/gige/GvspStreamChannel.h"
#include "src/GigE/GigECameraLost.h"
#include "src/GigE/GigEEnumeration.h"
#include "src/GigE/GigEHeartbeat.h"
#include "src/GigE/gige_entry.h"

namespace {

using Clock = std::chrono::steady_clock;
using sim::GigESimCamera;
using sim::GigESimHeartbeat;
using sim::GigESimLogEntry;
using std::chrono::milliseconds;

// The heartbeat-register reads the camera received, in order.
std::vector<GigESimLogEntry> Reads(const std::vector<GigESimLogEntry>& requests, uint32_t address) {
    std::vector<GigESimLogEntry> out;
    for (const GigESimLogEntry& entry : requests) {
        // Both conditions matter: the log also holds writes and reads of other registers, and the
        // callers count the entries left here as beats.
        if (entry.code == 0x0080 && entry.address == address) {
            out.push_back(entry);
        }
    }
    return out;
}

long long Ms(Clock::duration d) {
    return std::chrono::duration_cast<milliseconds>(d).count();
}

// Bus-event calls as the callback saw them.
struct Calls {
    using Call = std::tuple<uint32_t, void*, uint32_t, uint32_t, uint32_t, uint32_t>;
    // Record runs on the bus-event thread while the test polls Count, so both take this lock. A
    // test may read calls directly only after deregistration, when no callback can still be adding
    // to it.
    std::mutex lock;
    std::vector<Call> calls;
    size_t Count() {
        std::lock_guard<std::mutex> hold(lock);
        return calls.size();
    }
    // The context given at registration must be the Calls object itself, because it is cast back
    // here. It is also stored in the tuple, so a test can check that the pointer came through
    // unchanged.
    static void Record(uint32_t event, void* context, uint32_t interfaceCode, uint32_t first,
                       uint32_t second, uint32_t error) {
        auto* self = static_cast<Calls*>(context);
        std::lock_guard<std::mutex> hold(self->lock);
        self->calls.emplace_back(event, context, interfaceCode, first, second, error);
    }
};

TEST(GigEHeartbeatInterval, HalfTheTimeoutWithinBounds) {
    // The interval is half the time-out, held between 100 and 5000 ms. The last two pairs sit just
    // outside the bounds: 199 halves to 99 and is raised to 100, and 10002 halves to 5001 and is
    // cut to 5000.
    const std::vector<std::pair<uint32_t, uint32_t>> cases = {
        {3000, 1500}, {0, 100}, {0xFFFFFFFFu, 5000}, {400, 200}, {199, 100}, {10002, 5000}};
    for (const auto& [value, interval] : cases) {
        EXPECT_EQ(hal::gige_heartbeat_interval_ms(value), interval) << value;
    }
}

class GigEHeartbeat : public vt2test::GigESimFixture {
  protected:
    void TearDown() override {
        // The record is null when a test has released it to HAL_GigEFreeCamera, which stops the
        // heartbeat itself. Otherwise the heartbeat is stopped here, before the base class takes
        // down what its thread works with. Stopping also succeeds when no heartbeat is running.
        if (record) {
            EXPECT_EQ(gige_stop_heartbeat(record.get()), HalOk);
        }
        GigESimFixture::TearDown();
    }
};

TEST_F(GigEHeartbeat, BeatsReadTheTimeoutThenThePrivilegeEveryHalfTimeout) {
    camera->SetRegister(GigESimCamera::kRegHeartbeatTimeout, 400);
    ASSERT_EQ(HAL_GigESetHeartbeat(record.get(), true), HalOk);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return Reads(Requests(), GigESimCamera::kRegHeartbeatTimeout).size() >= 5; }));
    // Stopping before the log is copied keeps further beats out of it. The checks below rely on
    // the log holding heartbeat traffic and nothing else.
    ASSERT_EQ(HAL_GigESetHeartbeat(record.get(), false), HalOk);

    const std::vector<GigESimLogEntry> requests = Requests();
    // Each beat is two single-register reads: the time-out, then the privilege.
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].count, 1u);
        EXPECT_EQ(requests[i].address, i % 2 == 0 ? GigESimCamera::kRegHeartbeatTimeout
                                                  : GigESimCamera::kRegControlPrivilege);
    }
    const auto beats = Reads(requests, GigESimCamera::kRegHeartbeatTimeout);
    // A time-out of 400 ms gives a beat every 200 ms. The lower limit of 180 leaves room for timer
    // jitter, and the upper limit of 600 for a loaded machine.
    for (size_t i = 1; i < beats.size(); ++i) {
        const long long gap = Ms(beats[i].time - beats[i - 1].time);
        EXPECT_GE(gap, 180) << i;
        EXPECT_LE(gap, 600) << i;
    }
}

TEST_F(GigEHeartbeat, BothRefreshRulesKeepControlUntilTheHeartbeatStops) {
    for (const auto rule :
         {GigESimHeartbeat::Refresh::kAnyCommand, GigESimHeartbeat::Refresh::kControlReadOnly}) {
        SCOPED_TRACE(static_cast<int>(rule));
        camera->SetHeartbeatRefresh(rule);
        camera->SetRegister(GigESimCamera::kRegHeartbeatTimeout, 200);
        // Without this, the second round would still see the first round's beats, and the span
        // measured from front to back would reach 2000 ms at once.
        camera->Log().Clear();
        // Writing 2 to the privilege register claims control. With a time-out of 200 ms the claim
        // lapses quickly unless something the current rule accepts refreshes it.
        uint32_t claim = 2;
        ASSERT_EQ(HAL_GvcpWriteReg(record.get(), GigESimCamera::kRegControlPrivilege, &claim),
                  HalOk);
        ASSERT_EQ(HAL_GigESetHeartbeat(record.get(), true), HalOk);
        // Ten time-outs' worth of beats and nothing else.
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            const auto beats = Reads(Requests(), GigESimCamera::kRegHeartbeatTimeout);
            // The size check comes first because front and back must not be called on an empty
            // vector. 2000 ms is ten time-outs of 200 ms.
            return beats.size() >= 2 &&
                   beats.back().time - beats.front().time >= milliseconds(2000);
        }));
        EXPECT_TRUE(camera->Controlled());
        // A write that needs control shows that the claim still counts, not merely that the
        // simulator reports it.
        uint32_t value = 0x1234;
        EXPECT_EQ(HAL_GvcpWriteReg(record.get(), GigESimCamera::kRegStreamPacketDelay, &value),
                  HalOk);

        ASSERT_EQ(HAL_GigESetHeartbeat(record.get(), false), HalOk);
        // With the beats gone nothing refreshes the claim, so control must lapse by itself. This
        // proves that the beats were what kept it.
        EXPECT_TRUE(testsupport::WaitUntil([&] { return !camera->Controlled(); }));
    }
}

// What the two simulated refresh rules tell apart: reads of the time-out register alone keep a
// standard camera but not one that counts only control-privilege reads.
TEST_F(GigEHeartbeat, TimeoutReadsAloneKeepOnlyAStandardCamera) {
    for (const auto rule :
         {GigESimHeartbeat::Refresh::kAnyCommand, GigESimHeartbeat::Refresh::kControlReadOnly}) {
        SCOPED_TRACE(static_cast<int>(rule));
        camera->SetHeartbeatRefresh(rule);
        camera->SetRegister(GigESimCamera::kRegHeartbeatTimeout, 200);
        uint32_t claim = 2;
        ASSERT_EQ(HAL_GvcpWriteReg(record.get(), GigESimCamera::kRegControlPrivilege, &claim),
                  HalOk);
        Clock::time_point last = Clock::now();
        // No heartbeat thread runs here; the predicate itself reads the time-out register about
        // every 50 ms, a quarter of the 200 ms time-out. WaitUntil returns false if control
        // survives the full second, which is five time-outs.
        const bool dropped = testsupport::WaitUntil(
            [&] {
                if (Clock::now() - last >= milliseconds(50)) {
                    uint32_t value = 0;
                    HAL_GvcpReadReg(record.get(), GigESimCamera::kRegHeartbeatTimeout, &value);
                    last = Clock::now();
                }
                return !camera->Controlled();
            },
            milliseconds(1000));
        EXPECT_EQ(dropped, rule == GigESimHeartbeat::Refresh::kControlReadOnly);
        // Gives control back so that the next rule starts from an unclaimed camera. The result is
        // not checked, since control may already have lapsed.
        uint32_t release = 0;
        HAL_GvcpWriteReg(record.get(), GigESimCamera::kRegControlPrivilege, &release);
    }
}

TEST_F(GigEHeartbeat, ALapsedHeartbeatStopsTheCamerasStream) {
    // A real socket supplies a port for the stream to send to. The port is converted with ntohs
    // below because the socket address holds it in network order, while the register takes a
    // host-order value.
    platform::UdpSocket host;
    ASSERT_TRUE(host.Open(vt2test::Loopback(1), 0, 1));
    sim::GvspStreamChannel::Options options;
    options.bitRate = 10000000;
    sim::GvspStreamChannel stream(camera, options);
    ASSERT_TRUE(stream.Open(vt2test::Loopback(2)));
    camera->SetRegister(GigESimCamera::kRegStreamDestination, 0x7F000001u);
    camera->SetRegister(GigESimCamera::kRegStreamPort, ntohs(host.LocalAddress().sin_port));
    camera->SetRegister(GigESimCamera::kRegHeartbeatTimeout, 300);
    // Control is claimed but no heartbeat is started, so the claim runs out after 300 ms and must
    // take the stream with it.
    uint32_t claim = 2;
    ASSERT_EQ(HAL_GvcpWriteReg(record.get(), GigESimCamera::kRegControlPrivilege, &claim), HalOk);
    stream.Start();
    ASSERT_TRUE(stream.Streaming());
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !stream.Streaming(); }));
    EXPECT_FALSE(camera->Controlled());
    stream.Close();
}

TEST_F(GigEHeartbeat, StartsOnceAndStopsWhatIsThere) {
    EXPECT_EQ(HAL_GigESetHeartbeat(nullptr, true), HalInvalidArgument);
    EXPECT_EQ(gige_stop_heartbeat(nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_GigESetHeartbeat(record.get(), false), HalOk);  // none running
    EXPECT_FALSE(hal::gige_has_heartbeat(record.get()));

    EXPECT_EQ(HAL_GigESetHeartbeat(record.get(), true), HalOk);
    // Starting again succeeds but must not add a second thread, which is why the count is expected
    // to stay at 1.
    EXPECT_EQ(HAL_GigESetHeartbeat(record.get(), true), HalOk);
    EXPECT_TRUE(testsupport::WaitUntil([] { return hal::gige_heartbeat_threads() == 1; }));
    EXPECT_EQ(hal::gige_heartbeat_threads(), 1u);
    EXPECT_EQ(HAL_GigESetHeartbeat(record.get(), false), HalOk);
    // Read without waiting: the stop call must not return until the thread has ended. The start
    // above is polled instead.
    EXPECT_EQ(hal::gige_heartbeat_threads(), 0u);
    EXPECT_FALSE(hal::gige_has_heartbeat(record.get()));
}

TEST_F(GigEHeartbeat, UnpluggedCameraGivesThreeFailedBeatsThenOneBusReset) {
    // Without retries a failed beat sends one request, so the number of logged reads below equals
    // the number of failed beats.
    record->retries = 0;
    camera->SetRegister(GigESimCamera::kRegHeartbeatTimeout, 400);
    Calls calls;
    void* handle = nullptr;
    ASSERT_EQ(HAL_GigERegisterBusEvents(&handle, &Calls::Record, &calls), HalOk);
    ASSERT_EQ(HAL_GigESetHeartbeat(record.get(), true), HalOk);
    // One privilege read means a whole beat has got through, so the loss that follows is that of a
    // camera which had been answering.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !Reads(Requests(), GigESimCamera::kRegControlPrivilege).empty(); }));
    camera->Log().Clear();
    camera->SetUnplugged(true);

    ASSERT_TRUE(testsupport::WaitUntil([&] { return calls.Count() == 1; }));
    // The thread ends after the loss; nothing more can come.
    ASSERT_TRUE(testsupport::WaitUntil([] { return hal::gige_heartbeat_threads() == 0; }));
    EXPECT_TRUE(hal::gige_has_heartbeat(record.get()));  // kept until stopped
    ASSERT_EQ(HAL_GigEDeregisterBusEvents(handle), HalOk);
    ASSERT_EQ(calls.calls.size(), 1u);
    // The expected call carries event 0, the registered context, interface code 2 and zeros for
    // the remaining values.
    EXPECT_EQ(calls.calls[0], Calls::Call(0, &calls, 2, 0, 0, 0));

    const auto failed = Reads(Requests(), GigESimCamera::kRegHeartbeatTimeout);
    // The simulator logs requests even while unplugged, so the unanswered reads can be counted:
    // three failures in a row make a loss.
    ASSERT_EQ(failed.size(), 3u);
    for (size_t i = 1; i < failed.size(); ++i) {
        const long long gap = Ms(failed[i].time - failed[i - 1].time);
        EXPECT_GE(gap, 500);  // the pause after a failed beat, after the beat's own time-out
        EXPECT_LE(gap, 1500);
    }
    // Nothing but the failed time-out reads: no privilege read follows a failed beat.
    EXPECT_TRUE(Reads(Requests(), GigESimCamera::kRegControlPrivilege).empty());
    camera->SetUnplugged(false);
}

TEST_F(GigEHeartbeat, FreeingACameraWhoseBeatWaitsOnSilenceReturnsAfterThatBeat) {
    // Makes an unanswered beat last noticeably long, so that the free call below arrives while the
    // heartbeat thread is still waiting for a reply.
    record->timeoutMs = 300;
    record->retries = 2;
    camera->SetRegister(GigESimCamera::kRegHeartbeatTimeout, 200);
    ASSERT_EQ(HAL_GigESetHeartbeat(record.get(), true), HalOk);
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return !Reads(Requests(), GigESimCamera::kRegControlPrivilege).empty(); }));
    camera->SetUnplugged(true);
    // Cleared after unplugging, so a request found next is one that reached the camera while it
    // was silent.
    camera->Log().Clear();
    // The beat is now inside a transaction that will go unanswered.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !Requests().empty(); }));
    // Ownership passes to the call, which leaves record null for TearDown. The free must wait for
    // the beat in progress, because the thread still uses the record; the count is therefore 0 as
    // soon as it returns.
    ASSERT_EQ(HAL_GigEFreeCamera(record.release()), HalOk);
    EXPECT_EQ(hal::gige_heartbeat_threads(), 0u);
    camera->SetUnplugged(false);
}

// Losses signalled straight into the camera-lost count, without a camera.
TEST(GigEBusEvents, EveryRegistrationReportsEveryLossEvenDuringItsCallback) {
    struct Blocking {
        std::atomic<int> calls{0};
        std::atomic<bool> release{false};
        static void Callback(uint32_t, void* context, uint32_t, uint32_t, uint32_t, uint32_t) {
            auto* self = static_cast<Blocking*>(context);
            // Only the first call waits. The second passes straight through, so the count can
            // reach 2 once release is set.
            if (++self->calls == 1) {
                testsupport::WaitUntil([&] { return self->release.load(); });
            }
        }
    } blocking;
    Calls other;
    void* first = nullptr;
    void* second = nullptr;
    ASSERT_EQ(HAL_GigERegisterBusEvents(&first, &Blocking::Callback, &blocking), HalOk);
    ASSERT_EQ(HAL_GigERegisterBusEvents(&second, &Calls::Record, &other), HalOk);

    hal::GigECameraLost::Instance().Signal();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return blocking.calls == 1 && other.Count() == 1; }));
    hal::GigECameraLost::Instance().Signal();  // while the first callback still runs
    // The other registration gets the second loss although the first callback is still blocked, so
    // one slow callback must not hold up the rest.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return other.Count() == 2; }));
    blocking.release = true;
    // The loss signalled during the first callback was not dropped: it is reported once that
    // callback returns.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return blocking.calls == 2; }));

    EXPECT_EQ(HAL_GigEDeregisterBusEvents(first), HalOk);
    EXPECT_EQ(HAL_GigEDeregisterBusEvents(second), HalOk);
    EXPECT_EQ(blocking.calls, 2);
    EXPECT_EQ(other.Count(), 2u);
    EXPECT_EQ(HAL_GigERegisterBusEvents(nullptr, &Calls::Record, &other), HalInvalidArgument);
}

TEST(GigEBusEvents, DeregistrationEndsQuietlyAndOutlivesASlowCallback) {
    Calls quiet;
    void* handle = nullptr;
    ASSERT_EQ(HAL_GigERegisterBusEvents(&handle, &Calls::Record, &quiet), HalOk);
    Clock::time_point start = Clock::now();
    EXPECT_EQ(HAL_GigEDeregisterBusEvents(handle), HalOk);
    EXPECT_LT(Ms(Clock::now() - start), 1000);  // the thread was woken, not given up on
    EXPECT_EQ(quiet.Count(), 0u);

    struct Slow {
        std::atomic<bool> inside{false};
        std::atomic<bool> done{false};
        static void Callback(uint32_t, void* context, uint32_t, uint32_t, uint32_t, uint32_t) {
            auto* self = static_cast<Slow*>(context);
            self->inside = true;
            std::this_thread::sleep_for(milliseconds(3000));
            self->done = true;
        }
    } slow;
    ASSERT_EQ(HAL_GigERegisterBusEvents(&handle, &Slow::Callback, &slow), HalOk);
    hal::GigECameraLost::Instance().Signal();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return slow.inside.load(); }));
    start = Clock::now();
    EXPECT_EQ(HAL_GigEDeregisterBusEvents(handle), HalOk);
    const long long took = Ms(Clock::now() - start);
    // The callback sleeps for 3000 ms, but deregistration waits only about a second before it
    // returns, so done must still be false.
    EXPECT_GE(took, 900);
    EXPECT_LT(took, 2500);
    EXPECT_FALSE(slow.done);
    // The thread leaves after its callback, reading only the state it shares.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return slow.done.load(); }));
    std::this_thread::sleep_for(milliseconds(50));
}

class GigEHeartbeatEnumeration : public vt2test::GigESimNetwork {};

TEST_F(GigEHeartbeatEnumeration, StartsForEveryCameraButUpdatersAndLegacyOnes) {
    AddCamera(Standard(2, "11"));
    sim::GigESimCamera::Identity updater = Maker(3, "12");
    // The _Updater ending marks this camera as an updater, for which enumeration must not start a
    // heartbeat.
    updater.manufacturerInfo = "fw 00C0DE123403_Updater";
    AddCamera(updater);
    AddCamera(Legacy(4));

    std::vector<void*> records(16, nullptr);
    // Goes in as the capacity of the array and comes back as the number of cameras found.
    uint32_t count = 16;
    ASSERT_EQ(HAL_GigEGetCameras(records.data(), &count), HalOk);
    ASSERT_EQ(count, 3u);
    records.resize(count);
    for (void* handle : records) {
        // The void pointer is cast to GigERecord first and then down to GigECameraInfo, since a
        // direct cast from void would skip any base-class offset.
        auto* camera = static_cast<GigECameraInfo*>(static_cast<GigERecord*>(handle));
        // The last address byte tells the cameras apart, because the order of the results is not
        // assumed: 2 is the standard one, 3 the updater and 4 the legacy one.
        const uint32_t last = ntohl(camera->cameraAddress.sin_addr.s_addr) & 0xFF;
        SCOPED_TRACE(last);
        EXPECT_EQ(hal::gige_has_heartbeat(handle), last == 2);
        // An explicit start still works for an updater. Together with camera 2 this makes the two
        // threads expected below.
        if (last == 3) {
            EXPECT_EQ(HAL_GigESetHeartbeat(handle, true), HalOk);
            EXPECT_TRUE(hal::gige_has_heartbeat(handle));
        }
    }
    EXPECT_TRUE(testsupport::WaitUntil([] { return hal::gige_heartbeat_threads() == 2; }));
    for (void* handle : records) {
        EXPECT_EQ(HAL_GigEFreeCamera(handle), HalOk);
        EXPECT_FALSE(hal::gige_has_heartbeat(handle));
    }
    EXPECT_EQ(hal::gige_heartbeat_threads(), 0u);
}

// Eight cameras' heartbeats started, stopped and freed from several threads at once.
TEST_F(GigEHeartbeatEnumeration, ManyCamerasStartStopAndFreeConcurrently) {
    constexpr int kCameras = 8;
    std::vector<std::unique_ptr<GigECameraInfo>> cameras;
    for (int i = 0; i < kCameras; ++i) {
        GigESimCamera& camera = AddCamera(Standard(static_cast<uint8_t>(10 + i), "1"));
        // A time-out of 0 gives the shortest interval, 100 ms, so beats are frequent while the
        // threads interfere.
        camera.SetRegister(GigESimCamera::kRegHeartbeatTimeout, 0);
        cameras.push_back(vt2test::MakeCameraRecord(servers.back()->Address()));
        ASSERT_NE(cameras.back(), nullptr);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                // The threads begin at cameras 0, 3, 6 and 1 and step through all eight, so they
                // meet on the same record as their timing drifts. Two calls in three start a
                // heartbeat and the third stops it.
                GigECameraInfo* camera = cameras[(t * 3 + round) % kCameras].get();
                HAL_GigESetHeartbeat(camera, (round + t) % 3 != 0);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The rounds leave an unpredictable mix of running and stopped heartbeats. Starting them all
    // makes sure that each free below has one to stop.
    for (auto& camera : cameras) {
        EXPECT_EQ(HAL_GigESetHeartbeat(camera.get(), true), HalOk);
    }
    threads.clear();
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            // One thread takes the even indexes and the other the odd ones, so each record is
            // released and freed exactly once.
            for (int i = t; i < kCameras; i += 2) {
                EXPECT_EQ(HAL_GigEFreeCamera(cameras[i].release()), HalOk);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(hal::gige_heartbeat_threads(), 0u);
}

}  // namespace
