/*
 * Runs event lists against simulated cameras and checks registration, delivery and shutdown.
 * Connecting reads the events table below the install directory named in the registry, so both are
 * put in place before Initialize. Registering an event writes its selector value and then switches
 * on its notification, which the tests follow in the simulated camera's access log. An emitted
 * event travels from the simulated channel to the list's own thread and from there to the Record
 * callback, which stores it in the recorder behind a global pointer. That pointer must be set
 * before an event can arrive, and test threads read the recorder only under its lock.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TestNetwork.h"
#include "camera/EventList.h"
#include "platform/Registry.h"
#include "platform/WindowsPaths.h"
#include "sim/gige/GigESimMessageChannel.h"
#include "sim/u3v/U3vHostDriver.h"
#include "tests/support/CameraRig.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CameraRig;
using testsupport::RigBus;
using Vantrel2::EventList;

// A Windows path, as the registry holds it; MapWindowsPath turns it into the place where the table
// file is written.
const char* const kInstallDir = "C:\\Program Files\\Halvorn\\Vantrel2";
// Event registers of the test model, as offsets from the command base.
constexpr uint32_t kSelector = 0x1F80;
// Written 1 to switch the selected event on and 0 to switch it off.
constexpr uint32_t kNotification = 0x1F84;

// Writes the value in the 64-bit registry view, the one the event list reads. A failed ASSERT
// leaves only this helper, so the calling test goes on.
void SetInstallDir(const std::string& directory) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(
                  platform::RegistryHive::LocalMachine, "SOFTWARE\\Halvorn, Inc.\\Vantrel2",
                  platform::kKeyAllAccess | platform::kKeyWow64_64Key, &key),
              0u);
    ASSERT_EQ(key.SetString("InstallDir", directory), 0u);
}

// Creates missing directories and replaces an existing file. Binary mode keeps the line ends as
// written.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << text;
    ASSERT_TRUE(out.good());
}

fs::path InstalledTable() {
    return fs::path(platform::MapWindowsPath(kInstallDir)) / "bin" / "hvn_events_table.dat";
}

// Asks the camera itself for its model name, so the table rows match whichever preset the rig
// uses. EXPECT is used because ASSERT cannot appear in a function that returns a value.
std::string ModelOf(CameraRig& rig) {
    uint32_t base = 0, vendorId = 0, chipId = 0, unitSw = 0, unitSubSw = 0;
    char vendor[512] = {}, model[512] = {};
    uint32_t vendorSize = sizeof(vendor), modelSize = sizeof(model);
    EXPECT_EQ(rig.Interface()->GetConfigInfo(&base, &vendorId, &chipId, &unitSw, &unitSubSw, vendor,
                                             model, &vendorSize, &modelSize),
              HalOk);
    return model;
}

// Rows for `model`: two events on one selector with their own values, a second "Trigger" row
// that registration must never use, and an event the tests register without a callback.
std::string TableFor(const std::string& model) {
    const std::string regs = "\t" + std::to_string(kSelector);
    // Builds one tab-separated line. For example, row("ExposureEnd", "9001", 1) gives the model,
    // ExposureEnd, 9001, 0x1F80, 1, 0x1F84, 1 and 0.
    auto row = [&](const std::string& name, const char* id, int selectorValue) {
        char line[256];
        std::snprintf(line, sizeof(line), "%s\t%s\t%s\t0x%X\t%d\t0x%X\t1\t0\n", model.c_str(),
                      name.c_str(), id, kSelector, selectorValue, kNotification);
        return std::string(line);
    };
    // Ids are hexadecimal with or without the prefix: "9001" matches Emit(0x9001) just as "0x9002"
    // matches Emit(0x9002). The comment line and the row of the other model are there to be
    // skipped, which leaves four entries.
    return "# events of the test camera\n" + row("ExposureEnd", "9001", 1) +
           row("Trigger", "0x9002", 2) + row("Trigger", "9003", 3) + row("Silent", "9004", 4) +
           "Other Model\tOtherEvent\t9005\t0\t0\t0\t1\t0\n";
}

// A copy of what one callback was given, with the name as a string of its own, so the test can
// look at it after the callback has returned. The user data pointer is only compared.
struct Seen {
    uint64_t id;
    uint64_t timestamp;
    std::string name;
    const void* userData;
    uint32_t userDataSize;
    std::thread::id thread;
};

// What the callbacks saw, and a test's hook into them.
struct Recorder {
    // Guards the list of events seen, which the event thread fills while the test thread reads.
    // The hook is not covered by it, so tests set the hook before they emit.
    std::mutex mutex;
    std::vector<Seen> seen;
    std::function<void(Vantrel2::EventCallbackData*)> hook;

    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    }
    // Returns a copy, so nothing refers into the vector once the lock is gone. An index not yet
    // filled throws, so wait for the count first.
    Seen At(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.at(i);
    }
};

// Record finds its recorder here and not through the user data, because the user data is itself
// under test. It must be set whenever a callback can run.
Recorder* g_recorder = nullptr;

void Record(Vantrel2::EventCallbackData* data) {
    {
        std::lock_guard<std::mutex> lock(g_recorder->mutex);
        g_recorder->seen.push_back({data->eventId, data->timestamp, data->eventName, data->userData,
                                    data->userDataSize, std::this_thread::get_id()});
        // Emitted events carry just an id and a timestamp, so there is no extra data to hand over.
        EXPECT_EQ(data->eventData, nullptr);
        EXPECT_EQ(data->eventDataSize, 0u);
    }
    // Called after the lock is released, so a hook may block for a long time without stopping the
    // test thread in Count or At.
    if (g_recorder->hook) {
        g_recorder->hook(data);
    }
}

class EventListTest : public ::testing::Test {
  protected:
    // Sets the recorder, adds the two event registers to the simulated camera and installs the
    // table. It does not connect: each test does that itself, after any changes of its own to the
    // table or the registry.
    void SetUp() override {
        g_recorder = &recorder;
        ASSERT_NE(rig.Interface(), nullptr);
        // Emitting events and counting posted reads need the USB3 Vision driver itself, so a rig
        // with another driver fails here.
        driver = std::dynamic_pointer_cast<sim::U3vHostDriver>(rig.Driver());
        ASSERT_NE(driver, nullptr);
        rig.Registers().Define(rig.Address(kSelector), {});
        rig.Registers().Define(rig.Address(kNotification), {});
        SetInstallDir(kInstallDir);
        WriteFile(InstalledTable(), TableFor(ModelOf(rig)));
    }

    void TearDown() override { g_recorder = nullptr; }

    // Can be called again on the same list: each call starts afresh, without the rows and
    // registrations of the one before.
    uint32_t Connect() {
        return list.Initialize(rig.Interface(), 0xF0000000u + rig.UnitDirectoryOffset(),
                               0xF0000000u);
    }

    // The 77 is not the size of the recorder; it only has to come back unchanged in the callback.
    Vantrel2::EventOptions Options(const char* name, Vantrel2::EventCallback callback = Record) {
        return {callback, name, &recorder, 77};
    }
    // The options live only for the length of the call, so the list has to keep what it needs for
    // later deliveries.
    uint32_t Register(const char* name, Vantrel2::EventCallback callback = Record) {
        Vantrel2::EventOptions options = Options(name, callback);
        return list.RegisterEvent(&options);
    }
    // The name alone selects the registration: "Silent" is registered without a callback and still
    // removed through options that carry Record.
    uint32_t Deregister(const char* name) {
        Vantrel2::EventOptions options = Options(name);
        return list.DeregisterEvent(&options);
    }

    // Writes to the two event registers as (register, value), oldest first.
    std::vector<std::pair<uint32_t, uint32_t>> EventWrites() {
        // The log keeps growing, so tests clear it before they compare a whole list of writes.
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        for (const sim::RegisterAccess& access : rig.Registers().AccessLog()) {
            if (!access.write) {
                continue;
            }
            if (access.address == rig.Address(kSelector)) {
                writes.emplace_back(kSelector, access.value);
            } else if (access.address == rig.Address(kNotification)) {
                writes.emplace_back(kNotification, access.value);
            }
        }
        return writes;
    }

    void Emit(uint16_t id, uint64_t timestamp = 0) { driver->Events().Emit(id, timestamp); }
    // While the list is listening, reads are posted on the channel; none left means that it has
    // stopped.
    bool ChannelOpen() { return driver->Events().PostedReads() != 0; }
    // Callbacks run on another thread, so the count is polled. More events than asked for also
    // pass; tests that need an exact number compare Count once the events are de-registered.
    bool WaitSeen(size_t count) {
        return testsupport::WaitUntil([&] { return recorder.Count() >= count; });
    }

    CameraRig rig{sim::IidcPreset::kSorvane3, RigBus::kUsb3Vision};
    std::shared_ptr<sim::U3vHostDriver> driver;
    Recorder recorder;
    // Declared last and so destroyed first: its destructor may still switch events off, which
    // needs the rig's registers and driver.
    EventList list;
};

TEST_F(EventListTest, ConnectionReadsTheModelsRowsForAUsb3VisionCameraOnTheHostDriver) {
    EXPECT_EQ(Connect(), 0u);
    EXPECT_EQ(list.ChannelKind(), Vantrel2::EventChannelUsb3Vision);
    EXPECT_EQ(list.ModelName(), ModelOf(rig));
    EXPECT_EQ(list.NumEntries(), 4);
    // Positions count from 0, so this is the first of the two "Trigger" rows, at 1 and 2.
    EXPECT_EQ(list.FindEvent("Trigger"), 1);
    EXPECT_EQ(list.FindEvent("OtherEvent"), -1);
    EXPECT_TRUE(EventWrites().empty());  // nothing reaches the camera at connection
}

TEST_F(EventListTest, TableComesOnlyFromTheInstallDirectory) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path work =
        fs::temp_directory_path() / ("vt2-events-cwd-" + std::to_string(getpid()));
    WriteFile(work / "hvn_events_table.dat",
              TableFor(ModelOf(rig)) + TableFor(ModelOf(rig)));  // 8 rows if used
    const fs::path before = fs::current_path();
    fs::current_path(work);

    EXPECT_EQ(Connect(), 0u);
    EXPECT_EQ(list.NumEntries(), 4);  // the installed table, not the working directory's

    // The working directory still has its table at this point, so zero entries show that it is no
    // fallback.
    fs::remove(InstalledTable());
    Connect();
    EXPECT_EQ(list.NumEntries(), 0);

    // The installed table is back and a table also exists below the relative path. The list stays
    // empty all the same, because a relative install directory is not accepted.
    WriteFile(InstalledTable(), TableFor(ModelOf(rig)));
    SetInstallDir("relative\\place");  // would name the working directory again
    WriteFile(work / "relative" / "place" / "bin" / "hvn_events_table.dat", TableFor(ModelOf(rig)));
    Connect();
    EXPECT_EQ(list.NumEntries(), 0);

    {
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::Open(
                      platform::RegistryHive::LocalMachine, "SOFTWARE\\Halvorn, Inc.\\Vantrel2",
                      platform::kKeyAllAccess | platform::kKeyWow64_64Key, &key),
                  0u);
        ASSERT_EQ(key.DeleteValue("InstallDir"), 0u);
    }
    Connect();
    EXPECT_EQ(list.NumEntries(), 0);
    Vantrel2::EventOptions options = Options("ExposureEnd");
    // With no rows there is no event to find, so registration is refused.
    EXPECT_EQ(list.RegisterEvent(&options), 13u);

    // The 32-bit view is another value altogether.
    {
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::Create(
                      platform::RegistryHive::LocalMachine, "SOFTWARE\\Halvorn, Inc.\\Vantrel2",
                      platform::kKeyAllAccess | platform::kKeyWow64_32Key, &key),
                  0u);
        // This names the right directory, and the table is there, but in the 32-bit view, which
        // the list does not read.
        ASSERT_EQ(key.SetString("InstallDir", kInstallDir), 0u);
    }
    Connect();
    EXPECT_EQ(list.NumEntries(), 0);

    // The working directory belongs to the whole process, so it is put back before its directory
    // is removed and before other tests run.
    fs::current_path(before);
    fs::remove_all(work);
}

TEST_F(EventListTest, AnEarlyEndingConnectionLeavesNoRowsOfThePreviousCamera) {
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(list.NumEntries(), 4);
    // A null interface fails at once, yet the rows and the model name of the earlier camera must
    // be gone, or events could be registered for a camera that is no longer bound.
    EXPECT_EQ(list.Initialize(nullptr, 0xF0000000u, 0xF0000000u), 13u);
    EXPECT_EQ(list.NumEntries(), 0);
    EXPECT_TRUE(list.ModelName().empty());
    EXPECT_EQ(Register("ExposureEnd"), 13u);
}

TEST_F(EventListTest, AnEventReachesItsCallbackOnTheEventThread) {
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(Register("ExposureEnd"), 0u);
    // The selector first, then the notification register.
    EXPECT_EQ(EventWrites(),
              (std::vector<std::pair<uint32_t, uint32_t>>{{kSelector, 1}, {kNotification, 1}}));
    EXPECT_TRUE(ChannelOpen());

    // Each byte of the timestamp differs, so a cut or swapped half would be seen.
    Emit(0x9001, 0x1122334455667788ull);
    ASSERT_TRUE(WaitSeen(1));
    const Seen seen = recorder.At(0);
    EXPECT_EQ(seen.id, 0x9001u);
    EXPECT_EQ(seen.timestamp, 0x1122334455667788ull);
    EXPECT_EQ(seen.name, "ExposureEnd");
    EXPECT_EQ(seen.userData, &recorder);
    EXPECT_EQ(seen.userDataSize, 77u);
    EXPECT_NE(seen.thread, std::this_thread::get_id());

    // Cleared so that the next comparison holds only the writes that switch the event off.
    rig.Registers().ClearAccessLog();
    EXPECT_EQ(Deregister("ExposureEnd"), 0u);
    EXPECT_EQ(EventWrites(),
              (std::vector<std::pair<uint32_t, uint32_t>>{{kSelector, 1}, {kNotification, 0}}));
    EXPECT_FALSE(ChannelOpen());
}

TEST_F(EventListTest, TwoRegistrationsShareOneThreadUntilTheLastGoes) {
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(Register("ExposureEnd"), 0u);
    ASSERT_EQ(Register("Trigger"), 0u);
    Emit(0x9001);
    Emit(0x9002);
    ASSERT_TRUE(WaitSeen(2));
    EXPECT_EQ(recorder.At(0).thread, recorder.At(1).thread);
    EXPECT_EQ(recorder.At(1).name, "Trigger");  // the first of the two rows of that name

    EXPECT_EQ(Deregister("ExposureEnd"), 0u);
    EXPECT_TRUE(ChannelOpen());
    // Dropped: the third event seen is 0x9002, although this one was emitted before it.
    Emit(0x9001);  // no longer registered
    Emit(0x9002);
    ASSERT_TRUE(WaitSeen(3));
    EXPECT_EQ(recorder.At(2).id, 0x9002u);
    // Removing one of two registrations must not restart the thread.
    EXPECT_EQ(recorder.At(2).thread, recorder.At(0).thread);

    EXPECT_EQ(Deregister("Trigger"), 0u);
    EXPECT_FALSE(ChannelOpen());
    // Exact now, because the channel is closed and nothing more can arrive.
    EXPECT_EQ(recorder.Count(), 3u);
}

TEST_F(EventListTest, UnknownIdsAndEntriesWithoutACallbackAreDropped) {
    ASSERT_EQ(Connect(), 0u);
    // A missing callback is no error: the event is registered, and its arrivals are dropped.
    ASSERT_EQ(Register("Silent", nullptr), 0u);
    ASSERT_EQ(Register("ExposureEnd"), 0u);
    Emit(0x7777);
    Emit(0x9004);
    Emit(0x9003);  // the second "Trigger" row is never an event of the list
    // Emitted last on purpose: once it has arrived, the three before it have been handled.
    Emit(0x9001, 5);
    ASSERT_TRUE(WaitSeen(1));
    ASSERT_EQ(Deregister("ExposureEnd"), 0u);  // delivered one at a time, in arrival order
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_EQ(recorder.At(0).id, 0x9001u);
    EXPECT_EQ(Deregister("Silent"), 0u);
}

TEST_F(EventListTest, RegistrationRules) {
    ASSERT_EQ(Connect(), 0u);
    // A single registration needs a name, while RegisterAllEvents further down accepts the same
    // options without one.
    Vantrel2::EventOptions none = Options(nullptr);
    EXPECT_EQ(list.RegisterEvent(&none), 13u);
    EXPECT_EQ(list.RegisterEvent(nullptr), 13u);
    EXPECT_EQ(Register("NoSuchEvent"), 13u);
    EXPECT_EQ(Deregister("ExposureEnd"), 13u);
    // Removing everything when nothing is registered succeeds, unlike removing one event that is
    // not registered.
    EXPECT_EQ(list.DeregisterAllEvents(), 0u);  // nothing registered
    // The refused calls above must be turned down before they touch the camera.
    EXPECT_TRUE(EventWrites().empty());

    ASSERT_EQ(Register("ExposureEnd"), 0u);
    Vantrel2::EventOptions other = {Record, "ExposureEnd", nullptr, 1};
    EXPECT_EQ(list.RegisterEvent(&other), 13u);  // the first registration stays
    EXPECT_EQ(list.RegisterAllEvents(&other), 13u);
    // The two writes are those of the first registration, so neither refused call wrote anything.
    EXPECT_EQ(EventWrites().size(), 2u);
    EXPECT_EQ(Deregister("Trigger"), 13u);  // RegisterAllEvents registered nothing more
    Emit(0x9001);
    ASSERT_TRUE(WaitSeen(1));
    // The user data is still that of the first registration, not the null pointer of the refused
    // one.
    EXPECT_EQ(recorder.At(0).userData, &recorder);

    EXPECT_EQ(list.DeregisterAllEvents(), 0u);
    EXPECT_FALSE(ChannelOpen());
    Vantrel2::EventOptions all = Options(nullptr);
    EXPECT_EQ(list.RegisterAllEvents(&all), 0u);
    // Refused as already registered, which shows that RegisterAllEvents also took in the last row.
    EXPECT_EQ(Register("Silent"), 13u);  // registered by RegisterAllEvents
    EXPECT_EQ(list.DeregisterAllEvents(), 0u);
    EXPECT_EQ(Deregister("Silent"), 13u);
}

TEST_F(EventListTest, AFailedNotificationWriteFailsTheRegistration) {
    ASSERT_EQ(Connect(), 0u);
    // A model without the selector still has its event switched on.
    rig.Registers().FailNext(rig.Address(kSelector), sim::kWrites, 1);
    ASSERT_EQ(Register("ExposureEnd"), 0u);
    ASSERT_EQ(Deregister("ExposureEnd"), 0u);

    rig.Registers().FailNext(rig.Address(kNotification), sim::kWrites, 1);
    // Without the notification the event would never come, so here the failure counts and the
    // channel is closed again.
    EXPECT_EQ(Register("ExposureEnd"), 13u);
    EXPECT_FALSE(ChannelOpen());
    EXPECT_EQ(Deregister("ExposureEnd"), 13u);  // left unregistered
    // The injected failure covered a single write, so the second attempt goes through.
    EXPECT_EQ(Register("ExposureEnd"), 0u);

    // Failed writes while switching off do not stop the removal.
    rig.Registers().FailNext(rig.Address(kNotification), sim::kWrites, 1);
    EXPECT_EQ(Deregister("ExposureEnd"), 0u);
    EXPECT_FALSE(ChannelOpen());
}

TEST_F(EventListTest, TheLastRegistrationCannotBeRemovedFromItsOwnCallback) {
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(Register("ExposureEnd"), 0u);
    ASSERT_EQ(Register("Trigger"), 0u);
    // Carries the results from the event thread, where the hook runs, to the test thread.
    std::promise<std::vector<uint32_t>> results;
    recorder.hook = [&](Vantrel2::EventCallbackData*) {
        // The other registration goes; the last one is refused before any register write.
        std::vector<uint32_t> got;
        // Allowed from a callback because "ExposureEnd" is still registered and keeps the thread
        // in use. Removing the last registration would have to end the thread that the call is
        // running on.
        got.push_back(Deregister("Trigger"));
        const size_t writes = EventWrites().size();
        got.push_back(Deregister("ExposureEnd"));
        got.push_back(list.DeregisterAllEvents());
        got.push_back(static_cast<uint32_t>(EventWrites().size() - writes));
        recorder.hook = nullptr;
        results.set_value(got);
    };
    Emit(0x9001);
    // The hook may have finished already; the promise keeps its value until it is asked for.
    std::future<std::vector<uint32_t>> got = results.get_future();
    ASSERT_EQ(got.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // In order: the removal of "Trigger", the two refusals, and the number of register writes
    // during the refusals.
    EXPECT_EQ(got.get(),
              (std::vector<uint32_t>{0, EventList::kEventSelfCall, EventList::kEventSelfCall, 0}));
    // The thread stays and delivers on.
    Emit(0x9001);
    ASSERT_TRUE(WaitSeen(2));
    EXPECT_EQ(Deregister("ExposureEnd"), 0u);
    EXPECT_FALSE(ChannelOpen());
}

TEST_F(EventListTest, ARegistrationFromTheCallbackDuringAStopDoesNotWaitForTheStop) {
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(Register("ExposureEnd"), 0u);
    // The gate holds the callback until the removal is under way. inCallback tells the test that
    // the callback has arrived, and open lets it go on.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool inCallback = false, open = false;
    std::optional<uint32_t> fromCallback;
    recorder.hook = [&](Vantrel2::EventCallbackData*) {
        std::unique_lock<std::mutex> lock(gateMutex);
        inCallback = true;
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return open; });
        // The gate is released around the call, so the test thread is not kept out while the
        // registration runs.
        lock.unlock();
        const uint32_t result = Register("Trigger");
        lock.lock();
        fromCallback = result;
    };
    Emit(0x9001);
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        ASSERT_TRUE(
            gateChanged.wait_for(lock, std::chrono::seconds(10), [&] { return inCallback; }));
    }
    // Cleared so that the two writes waited for below can only be those of the removal.
    rig.Registers().ClearAccessLog();
    std::future<uint32_t> removal =
        std::async(std::launch::async, [&] { return Deregister("ExposureEnd"); });
    // The removal holds the registration lock once it switches the event off.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return EventWrites().size() == 2; }));
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
        gateChanged.notify_all();
    }
    // If the registration waited for the lock held by the removal while the removal waited for the
    // event thread, neither would end. The time limit shows that as a failure.
    ASSERT_EQ(removal.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(removal.get(), 0u);
    std::lock_guard<std::mutex> lock(gateMutex);
    // Still without a value if the callback never got past its registration, and that would not
    // compare equal either.
    EXPECT_EQ(fromCallback, EventList::kEventSelfCall);
    EXPECT_FALSE(ChannelOpen());
    EXPECT_EQ(Deregister("Trigger"), 13u);
}

TEST_F(EventListTest, UnbindingOrDestroyingRemovesTheRegistrationsLeft) {
    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(Register("ExposureEnd"), 0u);
    ASSERT_EQ(list.ClearHardwareInterface(), 0u);
    EXPECT_FALSE(ChannelOpen());
    // The last write switches the event off, so the camera is not left sending events that nobody
    // reads.
    EXPECT_EQ(EventWrites().back(), std::make_pair(kNotification, 0u));

    ASSERT_EQ(Connect(), 0u);
    ASSERT_EQ(Register("Trigger"), 0u);
    ASSERT_EQ(Connect(), 0u);  // a new connection starts without the old registrations
    EXPECT_FALSE(ChannelOpen());
    // A second registration of a name is refused, so success here shows that the new connection
    // dropped the first one.
    ASSERT_EQ(Register("Trigger"), 0u);

    auto other = std::make_unique<EventList>();
    other->Initialize(rig.Interface(), 0xF0000000u + rig.UnitDirectoryOffset(), 0xF0000000u);
    // The first list gives up its registration so that the channel checks below depend on the
    // second list alone.
    ASSERT_EQ(list.DeregisterAllEvents(), 0u);
    Vantrel2::EventOptions silent = Options("Silent");
    ASSERT_EQ(other->RegisterEvent(&silent), 0u);
    EXPECT_TRUE(ChannelOpen());
    other.reset();
    EXPECT_FALSE(ChannelOpen());
    EXPECT_EQ(EventWrites().back(), std::make_pair(kNotification, 0u));
}

// Register, emit and de-register from two threads at once, de-registering right after
// registering; the watchdog turns a hang into a failure.
TEST_F(EventListTest, ConcurrentCyclesEndCleanly) {
    ASSERT_EQ(Connect(), 0u);
    // Counted from both threads, hence atomic.
    std::atomic<uint32_t> failures{0};
    auto cycle = [&](const char* name, uint16_t id) {
        for (int i = 0; i < 40; ++i) {
            if (Register(name) != 0u) {
                ++failures;
            }
            // Only the 20 even rounds of 40 emit, so the removal meets a possibly pending event in
            // one round and a quiet channel in the next. Whether such an event is still delivered
            // is left open and not counted.
            if (i % 2 == 0) {
                Emit(id);
            }
            if (Deregister(name) != 0u) {
                ++failures;
            }
        }
    };
    std::future<void> work = std::async(std::launch::async, [&] {
        // Each thread has an event of its own; with a shared name the second registration would be
        // refused and counted as a failure.
        std::thread first(cycle, "ExposureEnd", 0x9001);
        std::thread second(cycle, "Trigger", 0x9002);
        first.join();
        second.join();
    });
    if (work.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        ADD_FAILURE() << "register and de-register cycles hang";
        // Returning is no way out: the future from std::async waits in its destructor for the work
        // that hangs.
        std::abort();
    }
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_FALSE(ChannelOpen());
}

}  // namespace

namespace {

// Cameras without a USB3 Vision or GigE Vision event channel get no events, whatever the
// installed table lists for their model.
// The maker's GigE Vision camera sends its events on the message channel.
TEST(EventListGigETest, AnEventFromTheMessageChannelReachesItsCallback) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    Recorder recorder;
    // There is no fixture here, so the test sets the pointer itself and clears it at the end,
    // before its local recorder goes away.
    g_recorder = &recorder;
    CameraRig rig(sim::IidcPreset::kNimbett, RigBus::kGigE);
    ASSERT_NE(rig.Interface(), nullptr);
    vt2sim::GigESimMessageChannel* channel = rig.GigEMessageChannel();
    ASSERT_NE(channel, nullptr);
    rig.Registers().Define(rig.Address(kSelector), {});
    rig.Registers().Define(rig.Address(kNotification), {});
    SetInstallDir(kInstallDir);
    WriteFile(InstalledTable(), TableFor(ModelOf(rig)));

    EventList list;
    ASSERT_EQ(
        list.Initialize(rig.Interface(), 0xF0000000u + rig.UnitDirectoryOffset(), 0xF0000000u), 0u);
    EXPECT_EQ(list.ChannelKind(), Vantrel2::EventChannelGigEVision);
    Vantrel2::EventOptions options = {Record, "ExposureEnd", &recorder, 77};
    ASSERT_EQ(list.RegisterEvent(&options), 0u);
    vt2sim::GigESimMessageChannel::Entry entry;
    entry.eventId = 0x9001;
    // The halves differ, so swapping them would give 0x0000000300000002 and fail the comparison.
    entry.timestamp = 0x0000000200000003ull;
    channel->EmitEvent({entry}, 0x00);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return recorder.Count() >= 1; }));
    EXPECT_EQ(recorder.At(0).id, 0x9001u);
    EXPECT_EQ(recorder.At(0).timestamp, 0x0000000200000003ull);
    EXPECT_EQ(recorder.At(0).name, "ExposureEnd");
    EXPECT_EQ(list.DeregisterEvent(&options), 0u);
    g_recorder = nullptr;
}

TEST(EventListBusTest, CamerasWithoutAnEventChannelGetNoEvents) {
    for (RigBus bus : {RigBus::kIeee1394Camera, RigBus::kUsb2, RigBus::kUsb3Host}) {
        SCOPED_TRACE(testsupport::RigBusName(bus));
        CameraRig rig(sim::IidcPreset::kSorvane3, bus);
        ASSERT_NE(rig.Interface(), nullptr);
        SetInstallDir(kInstallDir);
        // The table does list the camera's model, so the refusal comes from the missing event
        // channel and not from missing rows.
        WriteFile(InstalledTable(), TableFor(ModelOf(rig)));
        EventList list;
        EXPECT_EQ(
            list.Initialize(rig.Interface(), 0xF0000000u + rig.UnitDirectoryOffset(), 0xF0000000u),
            13u);
        EXPECT_EQ(list.NumEntries(), 0);
        Vantrel2::EventOptions options = {Record, "ExposureEnd", nullptr, 0};
        EXPECT_EQ(list.RegisterEvent(&options), 13u);
    }
}

}  // namespace
