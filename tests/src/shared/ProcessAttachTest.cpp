/*
 * Checks that machine-wide set-up is done by the first process to attach and undone by the last to
 * detach. Real child processes are forked and stepped through pipes, since the count lives in
 * named shared memory and one process alone could not show a second attach doing nothing. Registry
 * changes made by the children are read back in the parent, while power-service calls are counted
 * inside each child and sent back as reports. The remaining tests attach and detach in the test
 * process itself.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/NamedObjects.h"
#include "platform/PowerService.h"
#include "platform/Registry.h"
#include "platform/SimulatedPowerScheme.h"
#include "platform/WinError.h"
#include "sim/IsolatedState.h"
#include "sim/ScriptedSystemInformation.h"
#include "src/shared/HalSettings.h"
#include "src/shared/ProcessAttach.h"

using namespace platform;

namespace {

// Stands for no usable answer. The tests expect 0 or 1 for the recycling value, and small process
// counts, so it can't be mistaken for either.
constexpr uint32_t kAbsent = 0xDEADBEEF;

class ProcessAttachTest : public ::testing::Test {
  protected:
    // Three of the five instances match. The section names are compared with case, an instance
    // without the value is skipped, and both driver classes hold at least one match.
    void SetUp() override {
        scheme = std::make_shared<SimulatedPowerScheme>();
        previousPower = SetPowerService(scheme);
        system = std::make_unique<sim::ScopedSystemInformation>(
            sim::ScriptedSystemInformation::Windows(6, 1));
        Instance(0, "0000", "HVN1394b_DDI");
        Instance(0, "0001", "hvn1394b_ddi");  // differs only in case: left alone
        Instance(0, "0002", nullptr);
        Instance(1, "0000", "DriverInstall");
        Instance(1, "0003", "HVN1394b_DDI.NT");
        SetHaltStateSwitch(1);
    }
    void TearDown() override { SetPowerService(previousPower); }

    // A null section creates the key but leaves the value out.
    static void Instance(int classIndex, const char* name, const char* infSection) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine,
                                      std::string(kHalDriverClassKeys[classIndex]) + "\\" + name,
                                      kKeyAllAccess, &key),
                  kErrorSuccess);
        if (infSection != nullptr) {
            ASSERT_EQ(key.SetString("InfSection", infSection), kErrorSuccess);
        }
    }
    static void SetHaltStateSwitch(uint32_t value) {
        RegistryKey key;
        ASSERT_EQ(
            RegistryKey::Create(RegistryHive::LocalMachine, kHalMakerKey, kKeyAllAccess, &key),
            kErrorSuccess);
        ASSERT_EQ(key.SetDword("EnhancedHaltStateDisable", value), kErrorSuccess);
    }
    // The result of the read is ignored on purpose: when nothing is stored, the value keeps its
    // starting kAbsent.
    static uint32_t Recycling(int classIndex, const char* name) {
        uint32_t value = kAbsent;
        ReadRegistryDword(
            RegistryHive::LocalMachine,
            std::string(kHalDriverClassKeys[classIndex]) + "\\" + name + "\\Parameters", kKeyRead,
            "DisableBufferRecycling", &value);
        return value;
    }
    // "DisableBufferRecycling" of the three matching instances, or kAbsent when they disagree.
    static uint32_t MatchingRecycling() {
        const uint32_t first = Recycling(0, "0000");
        return Recycling(1, "0000") == first && Recycling(1, "0003") == first ? first : kAbsent;
    }
    // Tells only whether a value is stored; the number itself is dropped, since a saved 0 counts
    // as saved too.
    static bool IdleStateSaved() {
        uint32_t value = 0;
        return ReadRegistryDword(RegistryHive::CurrentUser, kHalSettingsKey, kKeyRead,
                                 "IdleStateReserved", &value);
    }

    // Declared first and so destroyed last, after the other members, which may have been set up on
    // top of it.
    sim::IsolatedState state;
    std::shared_ptr<SimulatedPowerScheme> scheme;
    std::shared_ptr<PowerService> previousPower;
    std::unique_ptr<sim::ScopedSystemInformation> system;
};

// A child process that attaches, reports, waits for the word to detach, and reports again.
// Each report is the number of power-service calls the step made.
struct Child {
    pid_t pid = -1;
    // Read end of the pipe on which the child sends its two reports.
    int reports = -1;
    // Write end of the pipe on which the child waits for the word to detach.
    int go = -1;

    // The child gets its own copy of the scheme at the fork, so its calls don't show in the
    // parent's counter and have to be sent over. When a pipe can't be made, the returned pid of -1
    // fails the caller's assertion.
    static Child Start(SimulatedPowerScheme& scheme) {
        int up[2];
        int down[2];
        if (pipe(up) != 0 || pipe(down) != 0) {
            return {};
        }
        pid_t pid = fork();
        if (pid == 0) {
            // Each side closes the ends it does not use. If the child kept its own write end of
            // the second pipe, its read could never see the end of the file.
            close(up[0]);
            close(down[1]);
            uint32_t before = scheme.Calls();
            // The difference in calls is sent as one byte, and -1 marks an attach that failed.
            const char attached = HAL_ProcessAttach() == HalOk
                                      ? static_cast<char>(scheme.Calls() - before)
                                      : static_cast<char>(-1);
            (void)!write(up[1], &attached, 1);
            char word = 0;
            if (read(down[0], &word, 1) != 1) {
                _exit(1);
            }
            before = scheme.Calls();
            HAL_ProcessDetach();
            const char detached = static_cast<char>(scheme.Calls() - before);
            (void)!write(up[1], &detached, 1);
            // Leaves without the exit handlers and buffered output inherited from the test
            // program, which belong to the parent.
            _exit(0);
        }
        close(up[1]);
        close(down[0]);
        return Child{pid, up[0], down[1]};
    }
    // Blocks until the child has finished its step, so whatever the parent checks after it sees
    // the finished work. A broken pipe gives -2, distinct from the -1 of a failed attach; neither
    // passes for a call count.
    int Report() const {
        char value = -2;
        return read(reports, &value, 1) == 1 ? value : -2;
    }
    void Detach() const {
        const char word = 1;
        (void)!write(go, &word, 1);
    }
    // Must come after the last Report, because it closes that pipe. The wait also reaps the child,
    // and a child killed by a signal gives -1 instead of an exit code.
    int Finish() {
        close(reports);
        close(go);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// Maps the same named object the processes count in, reads the number and lets go again, without
// adding the caller to the count.
uint32_t SharedCount() {
    Handle memory = CreateSharedMemory("VT2SharedMemoryObject", 4);
    void* view = MapSharedMemory(memory);
    const uint32_t count = view != nullptr ? *static_cast<uint32_t*>(view) : kAbsent;
    UnmapSharedMemory(view);
    CloseHandle(memory);
    return count;
}

}  // namespace

TEST_F(ProcessAttachTest, FirstProcessAppliesAndLastProcessUndoesTheMachineWideWork) {
    Child first = Child::Start(*scheme);
    ASSERT_GT(first.pid, 0);
    EXPECT_GT(first.Report(), 0);  // the first process used the power service
    EXPECT_EQ(MatchingRecycling(), 1u);
    EXPECT_EQ(Recycling(0, "0001"), kAbsent);
    EXPECT_EQ(Recycling(0, "0002"), kAbsent);
    EXPECT_TRUE(IdleStateSaved());

    Child second = Child::Start(*scheme);
    ASSERT_GT(second.pid, 0);
    // The second process finds the count above zero, so it makes no power-service call, yet it is
    // counted.
    EXPECT_EQ(second.Report(), 0);
    EXPECT_EQ(SharedCount(), 2u);

    first.Detach();
    EXPECT_EQ(first.Report(), 0);  // not the last: nothing restored
    EXPECT_EQ(first.Finish(), 0);
    EXPECT_EQ(MatchingRecycling(), 1u);
    EXPECT_TRUE(IdleStateSaved());
    EXPECT_EQ(SharedCount(), 1u);

    second.Detach();
    EXPECT_GT(second.Report(), 0);  // the last process restored the idle state
    EXPECT_EQ(second.Finish(), 0);
    EXPECT_EQ(MatchingRecycling(), 0u);
    EXPECT_EQ(Recycling(0, "0001"), kAbsent);
    EXPECT_FALSE(IdleStateSaved());
}

TEST_F(ProcessAttachTest, WithoutTheSwitchThePowerServiceIsNeverTouched) {
    SetHaltStateSwitch(0);
    EXPECT_EQ(HAL_ProcessAttach(), HalOk);
    EXPECT_EQ(MatchingRecycling(), 1u);
    // One process is both first and last here, so the same attach and detach pair applies and
    // undoes the recycling value.
    HAL_ProcessDetach();
    EXPECT_EQ(MatchingRecycling(), 0u);
    EXPECT_EQ(scheme->Calls(), 0u);
    EXPECT_FALSE(IdleStateSaved());
}

TEST_F(ProcessAttachTest, UnknownSavedStateRestoresIdleStatesAllowed) {
    // Mixed sources: the query answers 0, which is saved; the last detach must not leave the
    // machine with idle states disabled.
    scheme->SetIdleDisableIndex(true, 0);
    scheme->SetIdleDisableIndex(false, 1);
    EXPECT_EQ(HAL_ProcessAttach(), HalOk);
    // An index of 1 means idle states are disabled on that power source, and the attach sets both.
    EXPECT_EQ(scheme->IdleDisableIndex(true), 1u);
    EXPECT_EQ(scheme->IdleDisableIndex(false), 1u);
    HAL_ProcessDetach();
    EXPECT_EQ(scheme->IdleDisableIndex(true), 0u);
    // The second source started at 1 but ends at 0: an unknown state can't be restored per source,
    // so both go back to allowed.
    EXPECT_EQ(scheme->IdleDisableIndex(false), 0u);
}

TEST_F(ProcessAttachTest, WithoutACountTheMachineWideWorkDoesNotRun) {
    // Makes the shared memory fail by name, so no count can be kept. The attach still succeeds,
    // but without knowing whether it is first it leaves the registry and the power service alone.
    SetNamedObjectFault("VT2SharedMemoryObject", kErrorAccessDenied);
    EXPECT_EQ(HAL_OpenInstanceCounter(), nullptr);
    EXPECT_EQ(HAL_ProcessAttach(), HalOk);
    HAL_ProcessDetach();
    SetNamedObjectFault("VT2SharedMemoryObject", 0);
    EXPECT_EQ(MatchingRecycling(), kAbsent);
    EXPECT_EQ(scheme->Calls(), 0u);
}

TEST_F(ProcessAttachTest, MutexFailureAndTheUsb3VisionSwitch) {
    SetNamedObjectFault("MS_U3V_CAMERA_MUTEX", kErrorAccessDenied);
    EXPECT_EQ(HAL_ProcessAttach(), HalMutexCreateFailed);
    EXPECT_EQ(hal::GetU3VMutex(), kInvalidHandle);
    // Detach is called even after the failed attach, and the attach that follows must work
    // normally once the fault is cleared.
    HAL_ProcessDetach();
    SetNamedObjectFault("MS_U3V_CAMERA_MUTEX", 0);

    EXPECT_EQ(HAL_ProcessAttach(), HalOk);
    EXPECT_NE(hal::GetU3VMutex(), kInvalidHandle);
    HAL_ProcessDetach();
    EXPECT_EQ(hal::GetU3VMutex(), kInvalidHandle);

    EXPECT_TRUE(HAL_IsU3VEnabled());
    EXPECT_EQ(HAL_SetU3VEnabled(0), HalOk);
    EXPECT_FALSE(HAL_IsU3VEnabled());
    HAL_SetU3VEnabled(1);
    EXPECT_EQ(HAL_ReservedEntry1(7), HalOk);
    EXPECT_EQ(HAL_ReservedEntry2(7), HalOk);
}
