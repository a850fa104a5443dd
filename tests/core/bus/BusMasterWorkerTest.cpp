/*
 * Drives the BusMaster worker thread through starts, bus resets, callbacks and destruction on a
 * simulated machine. A reset or a re-scan wakes the worker, which makes a pass over the cameras,
 * merges the result into its lists and has the registered callbacks called on threads of their
 * own. The tests follow this from outside, by the progress texts the worker writes and by the
 * calls their callbacks log. They steer it with time limits, a driver that can hold an
 * enumeration, and callbacks that block on a latch. Those limits and the progress sink are
 * process-wide, so the fixture puts them back after each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/bus/BusCallbackRegistry.h"
#include "core/bus/BusMaster.h"
#include "core/bus/BusMasterProgress.h"
#include "platform/MessageWindow.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/events/DeviceEvents.h"
#include "sim/events/PlugActions.h"
#include "sim/iidc/IidcPresets.h"
#include "src/1394/Ieee1394BusEvents.h"
#include "src/shared/ProcessAttach.h"
#include "src/usb/UsbBusEvents.h"
#include "tests/src/1394/StreamTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace {

using testsupport::WaitUntil;
using Vantrel2::BusMaster;
using Vantrel2::HardwareInterface;
using Vantrel2::HVNGuid;

// A ceiling for waits on other threads, not a delay. It is shorter than the watchdog's 60 seconds,
// so a single wait that fails is reported by its own assertion before the process is ended.
constexpr auto kLong = std::chrono::milliseconds(20000);

// Builds the GUID from vendor, model and low chip ID, so a test can look a camera up without first
// asking the registry for its GUID.
HVNGuid CameraGuid(const sim::IidcCamera& camera) {
    HVNGuid guid;
    const auto& identity = camera.Identity();
    BusMaster::MakeCameraGuid(identity.vendorName.c_str(), identity.modelName.c_str(),
                              static_cast<int>(identity.chipIdLow), &guid);
    return guid;
}

// Ends the process when a scenario does not finish in time, so a deadlock fails the test run
// instead of hanging it.
class Watchdog {
  public:
    // The text is kept as a bare pointer and read from the other thread, so it must outlive the
    // watchdog; a string literal does.
    explicit Watchdog(const char* what, std::chrono::seconds limit = std::chrono::seconds(60))
        : m_thread([this, what, limit] {
              std::unique_lock<std::mutex> lock(m_mutex);
              // Returns the value of m_done: false only when the limit has passed and the scenario
              // is still running. A wake-up without m_done just goes on waiting.
              if (!m_changed.wait_for(lock, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "Watchdog: %s did not finish\n", what);
                  std::abort();
              }
          }) {}
    ~Watchdog() {
        {
            // Setting the flag under the mutex keeps the change from falling between the thread's
            // check of m_done and its wait, where the notification would be lost and the join
            // would last until the limit.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_done = false;
    // Declared last on purpose: members are initialised in this order, and the thread uses the
    // mutex, the condition variable and the flag as soon as it starts.
    std::thread m_thread;
};

// The progress texts, recorded from every thread.
class ProgressLog {
  public:
    // The sink holds a pointer to this object, so the destructor takes it out again before the
    // texts go away.
    ProgressLog() {
        Vantrel2::SetBusMasterProgressSink([this](const std::string& text) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_texts.push_back(text);
        });
    }
    ~ProgressLog() { Vantrel2::SetBusMasterProgressSink(nullptr); }

    size_t Count(const std::string& text) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return static_cast<size_t>(std::count(m_texts.begin(), m_texts.end(), text));
    }
    bool Has(const std::string& text) const { return Count(text) > 0; }
    size_t CountPrefix(const std::string& prefix) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        // rfind with position 0 can match only at the very start of the text, which makes it a
        // starts-with test that doesn't search the rest.
        return static_cast<size_t>(
            std::count_if(m_texts.begin(), m_texts.end(),
                          [&](const std::string& text) { return text.rfind(prefix, 0) == 0; }));
    }
    // Index of the first occurrence, or npos.
    size_t IndexOf(const std::string& text) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = std::find(m_texts.begin(), m_texts.end(), text);
        // npos is the largest size_t, so in a comparison a text that was never written counts as
        // later than any recorded one.
        return found == m_texts.end() ? std::string::npos
                                      : static_cast<size_t>(found - m_texts.begin());
    }
    // One per completed merge, so one per pass of the worker.
    size_t Passes() const { return Count("Completed updating camera list"); }

  private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// What the bus callbacks saw: (data tag, serial number), in call order.
struct CallLog {
    std::mutex mutex;
    std::vector<std::pair<int, unsigned int>> calls;

    size_t Count(int tag) {
        std::lock_guard<std::mutex> lock(mutex);
        return static_cast<size_t>(std::count_if(calls.begin(), calls.end(),
                                                 [tag](const auto& c) { return c.first == tag; }));
    }
    std::vector<unsigned int> Serials(int tag) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<unsigned int> serials;
        for (const auto& call : calls) {
            if (call.first == tag) {
                serials.push_back(call.second);
            }
        }
        return serials;
    }
};

// Passed as the data pointer of a registration, so that one Record function can serve several
// registrations and tell them apart by tag. Both the Tagged object and its log must still exist
// when a call comes.
struct Tagged {
    CallLog* log;
    int tag;
};

// Runs on callback threads while the test reads the log, so both sides take the log's mutex.
void Record(void* data, unsigned int serialNumber) {
    auto* tagged = static_cast<Tagged*>(data);
    std::lock_guard<std::mutex> lock(tagged->log->mutex);
    tagged->log->calls.emplace_back(tagged->tag, serialNumber);
}

// A callback that stays inside until released.
struct Latch {
    // One mutex and one condition variable serve both directions: the callback reports that it is
    // inside, and the test lets it go. The count only grows, so it gives the number of entries so
    // far, not the number of callbacks inside now.
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    bool released = false;

    void Release() {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag is never cleared, so a later call of Block on the same latch passes straight
        // through.
        released = true;
        changed.notify_all();
    }
    bool WaitInside(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, kLong, [&] { return inside >= count; });
    }
};

void Block(void* data, unsigned int) {
    auto* latch = static_cast<Latch*>(data);
    std::unique_lock<std::mutex> lock(latch->mutex);
    // Counted before the wait, so that WaitInside(1) returns only once the callback has really
    // begun. The wait gives the mutex up, which is what lets Release() take it.
    ++latch->inside;
    latch->changed.notify_all();
    latch->changed.wait(lock, [&] { return latch->released; });
}

// A machine with two IEEE-1394 buses:
// - controller 0: a camera on the camera driver at node 2;
// - controller 1 (bus numbers 5 and 7): the bus driver with a camera at node 0, the host at 1.
class BusMasterWorkerTest : public ::testing::Test {
  protected:
    // Puts the buses and cameras in place before a worker can look at them. The registry is
    // acquired but not started, because some tests need to hold the driver, set limits or take a
    // window class before the first pass.
    void SetUp() override {
        world1394.AddController();
        driverCamera = world1394.AddDriverCamera(0, 2, sim::MakeColorCamera(7));
        world1394.AddController();
        world1394.BusOf(1)->SetNumbers(sim::Ieee1394Bus::BusNumbers{5, 7, 0});
        busCamera = sim::MakeMonoCamera(1);
        world1394.BusOf(1)->SetNode(0, busCamera);
        world1394.BusOf(1)->SetNode(1, nullptr);
        busDriver = world1394.AddBusDriver(1);
        master = BusMaster::Acquire();
    }

    void TearDown() override {
        // Comes first, because destroying the registry waits for a worker that is held in its
        // enumeration. A test that ended early while holding one would otherwise block here.
        driverCamera.driver->ReleaseHeld();
        if (master != nullptr) {
            BusMaster::Release();
        }
        // The limits are static and would carry over into the next test; an empty value restores
        // the defaults. This comes after Release() so that the destruction still runs under the
        // test's own limits.
        BusMaster::SetTimeLimits({});
        // Callback threads can outlive the registry, so they are waited for before the simulated
        // world is destroyed.
        EXPECT_TRUE(
            WaitUntil([] { return Vantrel2::BusCallbackRegistry::ThreadsAlive() == 0; }, kLong));
    }

    // Destroys the registry now (the last reference).
    void Destroy() {
        BusMaster::Release();
        // Tells TearDown that the reference is already given back, so it is not released a second
        // time.
        master = nullptr;
    }

    // Starts and waits until the worker is idle: a reset then wakes it rather than finding it on
    // its way to the first wait.
    void StartOrFail() {
        ASSERT_EQ(master->Start(), Vantrel2::ErrorOk);
        ASSERT_TRUE(master->IsInitialized());
        WaitIdle();
    }

    // A re-scan returns when the worker next goes idle (after one more pass, or none when it was
    // in a pass), and it is waiting by then.
    void WaitIdle() {
        // The wait is raised so that the re-scan ends because the worker is idle and not because
        // time ran out. The limits found on entry are put back, since a test may have set its own.
        BusMasterTimeLimits limits = BusMaster::TimeLimits();
        const BusMasterTimeLimits saved = limits;
        limits.rescanWaitMs = 20000;
        BusMaster::SetTimeLimits(limits);
        master->RescanBus();
        BusMaster::SetTimeLimits(saved);
    }

    void* Register(Vantrel2::BusEventCallback function, Vantrel2::BusCallbackType type,
                   void* data) {
        void* handle = nullptr;
        // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value.
        // If registration fails without writing the handle, null is returned.
        EXPECT_EQ(master->RegisterCallback(function, type, data, &handle), Vantrel2::ErrorOk);
        return handle;
    }

    // A pass is held inside its IEEE-1394 camera enumeration until the driver lets it go.
    void HoldNextPass() {
        // The re-scan is only the trigger here: its pass is about to get stuck, so it may wait
        // just 1 ms. The hold is armed before the re-scan so that the pass runs into it, and
        // WaitForHeld confirms that it did. The worker must be idle beforehand, and ReleaseHeld
        // must follow.
        BusMasterTimeLimits limits = BusMaster::TimeLimits();
        limits.rescanWaitMs = 1;
        BusMaster::SetTimeLimits(limits);
        driverCamera.driver->HoldNext(sim::SimDriver::kAnyCode);
        master->RescanBus();
        ASSERT_TRUE(driverCamera.driver->WaitForHeld(20000));
        // This restores the defaults, not the earlier limits, so a test that wants its own must
        // set them after this call.
        BusMaster::SetTimeLimits({});
    }

    using BusMasterTimeLimits = Vantrel2::BusMasterTimeLimits;

    // Members are destroyed in reverse order, so the isolated state goes last and the progress log
    // is still recording while the simulated world is taken down.
    sim::IsolatedState state;
    ProgressLog progress;
    sim::World world;
    sim::Ieee1394World world1394{world};
    sim::Ieee1394World::DriverCamera driverCamera;
    sim::Ieee1394World::BusDriverInterface busDriver;
    std::shared_ptr<sim::IidcCamera> busCamera;
    BusMaster* master = nullptr;
};

TEST_F(BusMasterWorkerTest, StartMakesOneWorkerWithTheFirstListsAndTheBusEventWindows) {
    ASSERT_EQ(master->Start(), Vantrel2::ErrorOk);
    // The second call finds the worker running and succeeds without making another: one starting
    // text and one camera enumeration are logged for both calls.
    ASSERT_EQ(master->Start(), Vantrel2::ErrorOk);
    EXPECT_EQ(progress.Count("Starting BusMaster worker thread"), 1u);
    EXPECT_EQ(progress.CountPrefix("HAL_1394GetCameras returned"), 1u);
    // This text is waited for because Start() may return before the worker has written it. The two
    // cameras counted below are one from each controller.
    EXPECT_TRUE(WaitUntil(
        [&] { return progress.Has("Successfully initialized BusMaster worker thread"); }, kLong));
    EXPECT_EQ(master->CameraCount(), 2u);
    EXPECT_NE(master->DeviceCount(), 0u);
    EXPECT_NE(master->FindHwInterface(CameraGuid(*busCamera)), nullptr);
    EXPECT_NE(platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName),
              platform::kNoWindow);
    EXPECT_NE(platform::FindMessageWindow(kUsbBusEventClassName, kUsbBusEventWindowName),
              platform::kNoWindow);
}

TEST_F(BusMasterWorkerTest, AFailedRegistrationIsUndoneAndReportedAndALaterStartSucceeds) {
    struct Case {
        const char* heldClass;
        const char* failure;
    };
    const Case cases[] = {{kUsbBusEventClassName, "Failed to register USB bus events"},
                          {kFWBusEventClassName, "Failed to register 1394 bus events"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failure);
        // Someone else in the process holds the window class, with no window to close.
        ASSERT_TRUE(platform::RegisterWindowClass(c.heldClass, platform::DefaultWindowProcedure));
        const Vantrel2::Error error = master->Start();
        EXPECT_EQ(error.GetType(), Vantrel2::ErrorLowLevelFailure);
        EXPECT_STREQ(error.GetDescription(), "Could not create the internal thread. Error: 0x1.");
        EXPECT_TRUE(progress.Has(c.failure));
        EXPECT_FALSE(master->IsInitialized());
        // Both windows are looked up in either case, because a failure of one registration must
        // also take back the other if that was already made.
        EXPECT_EQ(platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName),
                  platform::kNoWindow);
        EXPECT_EQ(platform::FindMessageWindow(kUsbBusEventClassName, kUsbBusEventWindowName),
                  platform::kNoWindow);
        // Frees the class name again, so that the next case fails only for its own class and the
        // last start finds both free.
        ASSERT_TRUE(platform::UnregisterWindowClass(c.heldClass));
    }
    StartOrFail();
    // Each new worker built its lists afresh.
    EXPECT_EQ(progress.Count("Starting BusMaster worker thread"), 3u);
    EXPECT_EQ(master->CameraCount(), 2u);
}

TEST_F(BusMasterWorkerTest, AStartThatTimesOutLeavesOneWorkerWhoseListsComeLater) {
    BusMasterTimeLimits limits;
    limits.startWaitMs = 50;
    BusMaster::SetTimeLimits(limits);
    // Holding the first enumeration keeps the lists from being completed, so Start() can't get its
    // confirmation within 50 ms. The second attempt waits for the same worker and times out too,
    // which is why only one starting text appears.
    driverCamera.driver->HoldNext(sim::SimDriver::kAnyCode);
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Vantrel2::Error error = master->Start();
        EXPECT_EQ(error.GetType(), Vantrel2::ErrorInitFailed);
        EXPECT_STREQ(error.GetDescription(),
                     "Timed out waiting for confirmation of initialization.");
    }
    ASSERT_TRUE(driverCamera.driver->WaitForHeld(20000));
    EXPECT_EQ(progress.Count("Starting BusMaster worker thread"), 1u);
    driverCamera.driver->ReleaseHeld();
    // The worker carries on by itself once it is let go: the registry becomes initialised with no
    // further Start(), and the call below merely finds it ready.
    ASSERT_TRUE(WaitUntil([&] { return master->IsInitialized(); }, kLong));
    EXPECT_EQ(master->CameraCount(), 2u);
    EXPECT_EQ(master->Start(), Vantrel2::ErrorOk);
    EXPECT_EQ(progress.Count("Starting BusMaster worker thread"), 1u);
}

TEST_F(BusMasterWorkerTest, APluggedCameraIsTwoPassesAResetPairAndOneArrival) {
    StartOrFail();
    CallLog log;
    Tagged resets{&log, 0};
    Tagged arrivals{&log, 1};
    Tagged removals{&log, 2};
    Register(Record, Vantrel2::BusCallbackBusReset, &resets);
    Register(Record, Vantrel2::BusCallbackArrival, &arrivals);
    Register(Record, Vantrel2::BusCallbackRemoval, &removals);
    const size_t passes = progress.Passes();

    auto newcomer = sim::MakeMonoCamera(9);
    const unsigned int serial = newcomer->Identity().chipIdLow;
    EXPECT_EQ(master->GetGenerationCount(serial), 0u);
    auto plugged = sim::PlugDriverCamera(world1394, 0, 3, newcomer);
    // The idle worker is woken for one pass and then makes another for the reset it still counts
    // as outstanding. Each pass calls the reset callback once, giving two resets, while the camera
    // is new in only one of them, giving one arrival.
    ASSERT_TRUE(WaitUntil([&] { return log.Count(0) == 2 && log.Count(1) == 1; }, kLong));
    EXPECT_EQ(progress.Passes(), passes + 2);
    EXPECT_EQ(progress.Count("Handling outstanding bus reset (1)"), 1u);
    // A reset concerns no particular camera and is reported with serial number 0; arrivals and
    // removals carry the camera's own.
    EXPECT_EQ(log.Serials(0), (std::vector<unsigned int>{0, 0}));
    EXPECT_EQ(log.Serials(1), (std::vector<unsigned int>{serial}));
    EXPECT_EQ(master->GetGenerationCount(serial), 1u);
    EXPECT_EQ(master->CameraCount(), 3u);

    // This re-scan makes passes of its own, which call the reset callback again. The call count is
    // therefore read only after the callback threads have ended, and the unplugging is measured
    // from that value instead of from 2.
    WaitIdle();
    ASSERT_TRUE(
        WaitUntil([] { return Vantrel2::BusCallbackRegistry::ThreadsAlive() == 0; }, kLong));
    const size_t resetCalls = log.Count(0);
    sim::UnplugDriverCamera(world, world1394, 0, 3, plugged);
    ASSERT_TRUE(
        WaitUntil([&] { return log.Count(0) == resetCalls + 2 && log.Count(2) == 1; }, kLong));
    EXPECT_EQ(log.Serials(2), (std::vector<unsigned int>{serial}));
    // The generation rises with each arrival and each removal of this serial number: 0 before it
    // was plugged, 1 after, and 2 now that it is gone.
    EXPECT_EQ(master->GetGenerationCount(serial), 2u);
    EXPECT_EQ(master->CameraCount(), 2u);
    EXPECT_EQ(log.Count(1), 1u);
}

TEST_F(BusMasterWorkerTest, ResetsDuringAPassCostOneFurtherPass) {
    StartOrFail();
    const size_t passes = progress.Passes();
    HoldNextPass();
    for (int i = 0; i < 3; ++i) {
        // An interface announcement carries no bus words: it only resets.
        sim::AnnounceInterfaceArrival(sim::kInterfaceClass1394CameraA, "\\\\?\\1394#nothing#1");
    }
    driverCamera.driver->ReleaseHeld();
    // Of the two passes, one is the held pass being completed and the other answers all three
    // resets together. Handling them one by one would give passes + 4.
    ASSERT_TRUE(WaitUntil([&] { return progress.Passes() == passes + 2; }, kLong));
    EXPECT_TRUE(progress.Has("Handling outstanding bus reset (3)"));
    // Once the worker is idle again no reset is left over.
    BusMasterTimeLimits limits;
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    EXPECT_EQ(master->RescanBus(), Vantrel2::ErrorOk);
    // The re-scan above made a full pass, and the count of 1 shows that it found no further reset
    // to handle.
    EXPECT_EQ(progress.CountPrefix("Handling outstanding bus reset"), 1u);
}

TEST_F(BusMasterWorkerTest, RescanOfAnIdleWorkerReturnsAfterExactlyOnePass) {
    BusMasterTimeLimits limits;
    // Without a worker nothing can end the wait early, so it is kept to 10 ms. The call still
    // reports success.
    limits.rescanWaitMs = 10;
    BusMaster::SetTimeLimits(limits);
    EXPECT_EQ(master->RescanBus(), Vantrel2::ErrorOk);  // no worker: the wait runs out
    StartOrFail();
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    for (size_t round = 1; round <= 3; ++round) {
        // Read anew in each round, so an extra pass in any round shows up as a difference of more
        // than 1.
        const size_t passes = progress.Passes();
        EXPECT_EQ(master->RescanBus(), Vantrel2::ErrorOk);
        EXPECT_EQ(progress.Passes(), passes + 1);
    }
}

TEST_F(BusMasterWorkerTest, RegistrationsAreCheckedAndHandlesAreNeverRead) {
    CallLog log;
    Tagged tagged{&log, 0};
    // An arbitrary marker, never a real handle. The failed registrations below must leave it as it
    // is, which is checked after the last of them.
    void* handle = reinterpret_cast<void*>(0x5);
    Vantrel2::Error error =
        master->RegisterCallback(Record, Vantrel2::BusCallbackArrival, &tagged, &handle);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorNotInitialized);
    EXPECT_STREQ(error.GetDescription(), "Object not initialized.");
    EXPECT_EQ(master->UnregisterCallback(handle).GetType(), Vantrel2::ErrorNotInitialized);
    StartOrFail();

    error = master->RegisterCallback(Record, Vantrel2::BusCallbackArrival, &tagged, nullptr);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid callback handle address.");
    error = master->RegisterCallback(Record, static_cast<Vantrel2::BusCallbackType>(3), &tagged,
                                     &handle);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid callback type.");
    EXPECT_EQ(handle, reinterpret_cast<void*>(0x5));

    handle = Register(Record, Vantrel2::BusCallbackBusReset, &tagged);
    EXPECT_EQ(master->UnregisterCallback(handle), Vantrel2::ErrorOk);
    // The second time, a value never handed out, a pointer to memory that is not a handle and
    // null all fail the same way; none is read through.
    int stackValue = 0;
    // The first entry was valid until the line above removed it, so this also covers unregistering
    // the same handle twice.
    for (void* invalid : {handle, reinterpret_cast<void*>(0xDEADBEEF),
                          static_cast<void*>(&stackValue), static_cast<void*>(nullptr)}) {
        error = master->UnregisterCallback(invalid);
        EXPECT_EQ(error.GetType(), Vantrel2::ErrorInvalidParameter);
        EXPECT_STREQ(error.GetDescription(), "Invalid callback handle.");
    }
    // A new registration never gets an old handle.
    void* next = Register(Record, Vantrel2::BusCallbackBusReset, &tagged);
    EXPECT_NE(next, handle);
    BusMasterTimeLimits limits;
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    master->RescanBus();
    // Both registrations share tag 0 but only the second is still in force, so one pass should log
    // a single call.
    ASSERT_TRUE(WaitUntil([&] { return log.Count(0) == 1; }, kLong));
}

TEST_F(BusMasterWorkerTest, ARegistrationRemovedBeforeItsThreadRanIsNotCalled) {
    StartOrFail();
    Latch latch;
    CallLog log;
    Tagged later{&log, 1};
    BusMasterTimeLimits limits;
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    Register(Block, Vantrel2::BusCallbackBusReset, &latch);
    master->RescanBus();
    ASSERT_TRUE(latch.WaitInside(1));
    // Calls run one at a time: both threads of the next pass wait for the blocked one.
    void* handle = Register(Record, Vantrel2::BusCallbackBusReset, &later);
    master->RescanBus();
    // One thread from the first pass is inside the latch, and the second pass adds one for each of
    // the two registrations: 1 + 2 = 3. Waiting for this makes sure that the thread of the
    // registration removed next already exists.
    ASSERT_TRUE(
        WaitUntil([] { return Vantrel2::BusCallbackRegistry::ThreadsAlive() == 3; }, kLong));
    {
        // The latch is still closed here. If unregistering waited for every callback thread and
        // not just for its own running call, it would never return.
        Watchdog watchdog("unregistering a registration that is not running");
        EXPECT_EQ(master->UnregisterCallback(handle), Vantrel2::ErrorOk);
    }
    latch.Release();
    ASSERT_TRUE(
        WaitUntil([] { return Vantrel2::BusCallbackRegistry::ThreadsAlive() == 0; }, kLong));
    EXPECT_EQ(log.Count(1), 0u);
    std::lock_guard<std::mutex> lock(latch.mutex);
    // The blocking registration was called for both passes. The second call went straight through,
    // because the latch stays open once released.
    EXPECT_EQ(latch.inside, 2);
}

TEST_F(BusMasterWorkerTest, UnregisteringARunningCallbackWaitsForItsCallToEnd) {
    StartOrFail();
    struct Context {
        Latch latch;
        std::atomic<bool> ended{false};
    } context;
    // A lambda without captures converts to the plain function pointer a registration takes, so
    // its state travels through the data pointer. The flag is set after the latch, as the last act
    // of the call.
    auto blockThenEnd = [](void* data, unsigned int) {
        auto* c = static_cast<Context*>(data);
        Block(&c->latch, 0);
        c->ended = true;
    };
    void* handle = Register(blockThenEnd, Vantrel2::BusCallbackBusReset, &context);
    BusMasterTimeLimits limits;
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    master->RescanBus();
    ASSERT_TRUE(context.latch.WaitInside(1));
    Watchdog watchdog("unregistering a running callback");
    std::atomic<bool> unregistering{false};
    std::atomic<bool> endedFirst{false};
    std::thread remover([&] {
        // Goes up just before the call, so the test opens the latch only once the remover is
        // running. Unregistering then has to return after the callback has ended, which the next
        // read of the flag records.
        unregistering = true;
        EXPECT_EQ(master->UnregisterCallback(handle), Vantrel2::ErrorOk);
        endedFirst = context.ended.load();
    });
    ASSERT_TRUE(WaitUntil([&] { return unregistering.load(); }, kLong));
    context.latch.Release();
    remover.join();
    EXPECT_TRUE(endedFirst);
}

TEST_F(BusMasterWorkerTest, BusWordsCountOnTheirBusAndInterfaceEventsOnlyWake) {
    StartOrFail();
    // One interface on each controller: the bus events below are raised on controller 1, and the
    // camera on controller 0 shows whether they leak to another bus.
    std::shared_ptr<HardwareInterface> onBus = master->FindHwInterface(CameraGuid(*busCamera));
    std::shared_ptr<HardwareInterface> elsewhere =
        master->FindHwInterface(CameraGuid(*driverCamera.camera));
    ASSERT_NE(onBus, nullptr);
    ASSERT_NE(elsewhere, nullptr);

    // An interface announcement has no bus words: it counts nowhere, but its reset wakes the
    // idle worker for two passes.
    const size_t passes = progress.Passes();
    EXPECT_EQ(
        sim::AnnounceInterfaceArrival(sim::kInterfaceClass1394CameraA, "\\\\?\\1394#nothing#2"),
        1u);
    ASSERT_TRUE(WaitUntil([&] { return progress.Passes() == passes + 2; }, kLong));
    EXPECT_EQ(onBus->BusResets() + onBus->Arrivals(), 0u);

    EXPECT_EQ(sim::RaiseBusDeviceArrived(busDriver.path), 1u);
    EXPECT_EQ(sim::RaiseBusDeviceRemoved(busDriver.path), 1u);
    EXPECT_EQ(sim::RaiseBusError(busDriver.path, "1f,0,0,0,0,0,x"), 1u);
    Vantrel2::BusStatistics statistics;
    // Read without waiting, so each raised event must have been counted by the time its call
    // returned. The announcement left the count at 0, so both resets come from the events raised
    // since.
    ASSERT_EQ(onBus->GetBusStatistics(&statistics), 0u);
    EXPECT_EQ(statistics.busValue, 507u);
    EXPECT_EQ(statistics.busResets, 2u);
    EXPECT_EQ(statistics.arrivals, 1u);
    EXPECT_EQ(statistics.removals, 1u);
    EXPECT_EQ(statistics.errors, 1u);
    // The first field of the raised error, 1f, comes back as the hexadecimal code 0x1f.
    EXPECT_TRUE(progress.Has("Bus error code: 0x1f"));
    EXPECT_EQ(elsewhere->BusResets() + elsewhere->Arrivals() + elsewhere->Removals() +
                  elsewhere->BusErrors(),
              0u);
}

// The camera streaming when the worker closes it, and what its abort callback does then.
struct StreamingCamera {
    std::shared_ptr<HardwareInterface> hwInterface;
    IsoSettings settings{};
    std::unique_ptr<CaptureSink> sink;
    std::function<void()> onAbort;
    std::atomic<bool> aborted{false};
};
// The abort callback receives only a weak pointer, which is empty in these tests, so it finds its
// camera here. That allows one streaming camera at a time.
StreamingCamera* g_streaming = nullptr;

// The test's own action runs first, while the stream is still up. The flag is set last, so a test
// that sees it knows that the stream has been stopped and cleaned up.
void StopOnAbort(std::weak_ptr<Vantrel2::Iso>) {
    StreamingCamera& camera = *g_streaming;
    if (camera.onAbort) {
        camera.onAbort();
    }
    camera.hwInterface->IsoStop();
    camera.hwInterface->IsoCleanup(camera.settings);
    camera.aborted = true;
}

void StartStreaming(StreamingCamera* camera) {
    // Set before IsoInit hands over the abort callback, which reads this pointer without checking
    // it for null.
    g_streaming = camera;
    camera->settings = MakeSettings(2, 4096, 4096, 2, 0, 1, 1024);
    ASSERT_EQ(camera->hwInterface->IsoInit(&camera->settings, StopOnAbort,
                                           std::weak_ptr<Vantrel2::Iso>()),
              0u);
    camera->sink = std::make_unique<CaptureSink>(camera->settings.numBuffers, 4096, 4096);
    ASSERT_EQ(camera->hwInterface->IsoStart(&camera->sink->array, &CaptureSink::OnComplete,
                                            camera->sink.get()),
              0u);
}

TEST_F(BusMasterWorkerTest, ARemovedStreamingCameraIsClosedWithTheListsFree) {
    StartOrFail();
    const HVNGuid guid = CameraGuid(*busCamera);
    StreamingCamera camera;
    // This reference keeps the interface object alive after the registry has dropped the camera,
    // so that its handle can still be examined at the end.
    camera.hwInterface = master->FindHwInterface(guid);
    ASSERT_NE(camera.hwInterface, nullptr);
    std::atomic<bool> lookedUp{false};
    // The stream's stop waits for a thread that looks the camera up meanwhile.
    camera.onAbort = [&] {
        std::thread lookup([&] { lookedUp = master->FindHwInterface(guid) == nullptr; });
        lookup.join();
    };
    StartStreaming(&camera);
    Watchdog watchdog("closing a removed streaming camera");
    sim::UnplugBusCamera(world1394, 1, busDriver, 0);
    ASSERT_TRUE(WaitUntil([&] { return camera.aborted.load(); }, kLong));
    EXPECT_TRUE(lookedUp);
    EXPECT_FALSE(camera.hwInterface->HasValidHandle());
}

TEST_F(BusMasterWorkerTest, CallbacksMayLookUpAndUnregisterWhileOthersRegister) {
    StartOrFail();
    const HVNGuid guid = CameraGuid(*busCamera);
    struct Context {
        BusMaster* master;
        HVNGuid guid;
        std::atomic<int> lookups{0};
        void* self = nullptr;
        std::atomic<int> selfCalls{0};
        Vantrel2::ErrorType selfResult = Vantrel2::ErrorUninitialized;
    } context{master, guid};
    auto lookup = [](void* data, unsigned int) {
        auto* c = static_cast<Context*>(data);
        if (c->master->FindHwInterface(c->guid) != nullptr) {
            ++c->lookups;
        }
    };
    auto unregisterSelf = [](void* data, unsigned int) {
        auto* c = static_cast<Context*>(data);
        ++c->selfCalls;
        // Unregistering normally waits for a running call to end. From inside that very call it
        // must not, or the callback would wait for itself.
        c->selfResult = c->master->UnregisterCallback(c->self).GetType();
    };
    Register(lookup, Vantrel2::BusCallbackBusReset, &context);
    // The handle is stored before the first re-scan, while the worker is idle, so the callback
    // finds it set.
    context.self = Register(unregisterSelf, Vantrel2::BusCallbackBusReset, &context);

    Watchdog watchdog("callbacks against registrations");
    std::atomic<bool> done{false};
    // Registers and unregisters without pause while passes run. Its log can be a local of this
    // thread, because once unregistering returns, a running call has ended and a waiting one will
    // not be made.
    std::thread churn([&] {
        CallLog log;
        Tagged tagged{&log, 0};
        while (!done) {
            void* handle = nullptr;
            master->RegisterCallback(Record, Vantrel2::BusCallbackBusReset, &tagged, &handle);
            master->UnregisterCallback(handle);
        }
    });
    BusMasterTimeLimits limits;
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    for (int pass = 0; pass < 5; ++pass) {
        master->RescanBus();
    }
    // The result is kept and checked later, because returning from here would destroy a thread
    // that was not joined, which terminates the program. Five re-scans of one pass each give five
    // lookups.
    const bool looked = WaitUntil([&] { return context.lookups == 5; }, kLong);
    done = true;
    churn.join();
    EXPECT_TRUE(looked);
    EXPECT_TRUE(
        WaitUntil([] { return Vantrel2::BusCallbackRegistry::ThreadsAlive() == 0; }, kLong));
    // One call in spite of five passes, because the callback removed itself during the first. The
    // result is a plain variable, so it is read only after all callback threads have ended.
    EXPECT_EQ(context.selfCalls, 1);
    EXPECT_EQ(context.selfResult, Vantrel2::ErrorOk);
}

TEST_F(BusMasterWorkerTest, TheLastReferenceMayBeGivenBackInsideACallback) {
    StartOrFail();
    struct Context {
        Latch go;
        std::atomic<bool> released{false};
    } context;
    auto giveBack = [](void* data, unsigned int) {
        auto* c = static_cast<Context*>(data);
        // Holds the callback until the test has cleared the fixture's pointer; otherwise TearDown
        // could give the same reference back again.
        Block(&c->go, 0);
        BusMaster::Release();
        c->released = true;
    };
    Register(giveBack, Vantrel2::BusCallbackBusReset, &context);
    BusMasterTimeLimits limits;
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    // Returns although the callback is blocked, because callbacks run on their own threads and not
    // on the worker.
    master->RescanBus();
    ASSERT_TRUE(context.go.WaitInside(1));
    master = nullptr;  // the callback gives back the fixture's reference
    Watchdog watchdog("destruction inside a callback");
    context.go.Release();
    // The callback still uses the local context after Release(), so the test must not leave before
    // this flag is set. Destruction runs on the callback's own thread and so can't wait for that
    // thread to end.
    ASSERT_TRUE(WaitUntil([&] { return context.released.load(); }, kLong));
    EXPECT_EQ(BusMaster::HolderCount(), 0u);
    EXPECT_TRUE(progress.Has("Completed destruction of BusMaster"));
}

TEST_F(BusMasterWorkerTest, AnIdleWorkerEndsAtOnceAndItsWindowsGoBeforeTheFirstClose) {
    StartOrFail();
    StreamingCamera camera;
    camera.hwInterface = master->FindHwInterface(CameraGuid(*busCamera));
    ASSERT_NE(camera.hwInterface, nullptr);
    bool windowsGone = false;
    // Runs while the registry closes the camera, so it captures whether the windows were already
    // gone at that moment. Looking after the destruction would not show the order.
    camera.onAbort = [&] {
        windowsGone = platform::FindMessageWindow(kFWBusEventClassName, kFWBusEventWindowName) ==
                          platform::kNoWindow &&
                      platform::FindMessageWindow(kUsbBusEventClassName, kUsbBusEventWindowName) ==
                          platform::kNoWindow;
    };
    StartStreaming(&camera);
    // One try only: the time-out text would say it was not enough.
    BusMasterTimeLimits limits;
    limits.joinTries = 1;
    BusMaster::SetTimeLimits(limits);
    {
        Watchdog watchdog("destruction of an idle registry");
        Destroy();
    }
    EXPECT_TRUE(camera.aborted);
    EXPECT_TRUE(windowsGone);
    EXPECT_FALSE(progress.Has("Timed out while waiting for BusMaster worker thread to exit."));
    EXPECT_LT(progress.IndexOf("Exiting BusMaster worker thread"),
              progress.IndexOf("Completed destruction of BusMaster"));
}

TEST_F(BusMasterWorkerTest, WithoutStartTheDestructorOnlyDetaches) {
    Destroy();
    EXPECT_TRUE(progress.Has("Completed destruction of BusMaster"));
    EXPECT_FALSE(progress.Has("Breaking out of BusMaster worker thread"));
    EXPECT_FALSE(progress.Has("Timed out while waiting for BusMaster worker thread to exit."));
    // With no worker there is nothing to break out of or join, but the registry was still attached
    // to the HAL. The counter at 0 shows that its destruction detached it.
    uint32_t* attached = HAL_OpenInstanceCounter();
    ASSERT_NE(attached, nullptr);
    EXPECT_EQ(*attached, 0u);
    HAL_CloseInstanceCounter(attached);
}

TEST_F(BusMasterWorkerTest, AWorkerHeldInEnumerationIsWaitedForPastTheJoinTries) {
    StartOrFail();
    HoldNextPass();
    // Set after HoldNextPass, which puts the defaults back. Two short tries make the time-out text
    // appear quickly.
    BusMasterTimeLimits limits;
    limits.joinTries = 2;
    limits.joinTryMs = 10;
    BusMaster::SetTimeLimits(limits);
    Watchdog watchdog("destruction with a held worker");
    // Destruction blocks until the held worker ends, so it needs a thread of its own; this one has
    // to stay free to let the driver go.
    std::thread destroyer([this] { Destroy(); });
    ASSERT_TRUE(WaitUntil(
        [&] {
            return progress.Has("Timed out while waiting for BusMaster worker thread to exit.");
        },
        kLong));
    // The time-out is only reported and does not end the wait: destruction may complete only after
    // the worker has left its enumeration.
    EXPECT_FALSE(progress.Has("Completed destruction of BusMaster"));
    driverCamera.driver->ReleaseHeld();
    destroyer.join();
    EXPECT_TRUE(progress.Has("Completed destruction of BusMaster"));
    EXPECT_TRUE(progress.Has("Breaking out of BusMaster worker thread"));
}

TEST_F(BusMasterWorkerTest, LateCallersFindNothingOfADestroyedRegistry) {
    StartOrFail();
    Latch latch;
    CallLog log;
    Tagged waiting{&log, 1};
    BusMasterTimeLimits limits;
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    Register(Block, Vantrel2::BusCallbackBusReset, &latch);
    master->RescanBus();
    ASSERT_TRUE(latch.WaitInside(1));
    Register(Record, Vantrel2::BusCallbackBusReset, &waiting);
    master->RescanBus();
    // As before, 1 + 2 threads: one blocked in the latch and two from the second pass waiting
    // their turn.
    ASSERT_TRUE(
        WaitUntil([] { return Vantrel2::BusCallbackRegistry::ThreadsAlive() == 3; }, kLong));
    // Fetched while the registry is alive and used after its end, as a late bus event would do.
    void* context = master->BusEventContext();
    ASSERT_NE(context, nullptr);
    {
        Watchdog watchdog("destruction with callback threads waiting");
        // Must return with the latch still closed, so destruction may not wait for the callback
        // that is running or for those queued behind it.
        Destroy();
    }
    // The callback threads and a bus-event thread outliving its deregistration come back.
    latch.Release();
    ASSERT_TRUE(
        WaitUntil([] { return Vantrel2::BusCallbackRegistry::ThreadsAlive() == 0; }, kLong));
    EXPECT_EQ(log.Count(1), 0u);
    const size_t events = progress.CountPrefix("Bus event:");
    for (uint32_t event : {0u, 1u, 3u}) {
        BusMaster::BusEventCallback(event, context, 0, 5, 7, 0x1F);
    }
    // No new text: an event with the old context is dropped before it is even logged, since its
    // registry can no longer be found.
    EXPECT_EQ(progress.CountPrefix("Bus event:"), events);

    // Nor does a newer registry answer the old context.
    master = BusMaster::Acquire();
    StartOrFail();
    // The new registry has to get a context of its own. If values were reused, a late event meant
    // for the old registry would be counted by this one.
    EXPECT_NE(master->BusEventContext(), context);
    BusMaster::BusEventCallback(0, context, 0, 0, 0, 0);
    EXPECT_EQ(progress.CountPrefix("Bus event:"), events);
}

}  // namespace
