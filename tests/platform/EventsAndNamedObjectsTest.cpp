/*
 * Exercises events, shared memory and named mutexes with a real second party: another thread or a
 * forked process. The tests that use names build an IsolatedState before they create anything, and
 * a forked child inherits it, so parent and child meet under the same name. A pipe orders the two
 * processes: the child writes one byte once it has reached the state the parent wants to look at,
 * and its exit code tells which step failed.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/EventObject.h"
#include "platform/LastError.h"
#include "platform/NamedObjects.h"
#include "platform/WinError.h"
#include "sim/IsolatedState.h"

using namespace platform;

namespace {

// Gives the child's exit code, or -1 when a signal ended it, so a crashed child cannot pass for
// the expected 0.
int WaitChild(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST(EventTest, AutoResetWakesOnceManualResetStays) {
    Handle autoEvent = CreateEventObject(false, true);
    // The event starts signalled and this wait uses the signal up, which is why the next one runs
    // out its 10 ms.
    EXPECT_EQ(WaitForObject(autoEvent, 0), kWaitObject0);
    EXPECT_EQ(WaitForObject(autoEvent, 10), kWaitTimeout);

    Handle manual = CreateEventObject(true, false);
    // The setter may run before or after the wait below begins. Both orders pass, because a
    // manual-reset event stays set until it is reset.
    std::thread setter([&] { SetEventObject(manual); });
    EXPECT_EQ(WaitForObject(manual, kInfinite), kWaitObject0);
    EXPECT_EQ(WaitForObject(manual, 0), kWaitObject0);
    setter.join();
    ResetEventObject(manual);
    EXPECT_EQ(WaitForObject(manual, 0), kWaitTimeout);

    CloseHandle(autoEvent);
    EXPECT_EQ(WaitForObject(autoEvent, 0), kWaitFailed);
    EXPECT_EQ(LastError(), kErrorInvalidHandle);
    EXPECT_FALSE(SetEventObject(autoEvent));
    CloseHandle(manual);
}

TEST(NamedObjectsTest, SharedMemoryIsSharedAcrossProcessesAndZeroedByItsCreatorOnly) {
    sim::IsolatedState state;
    Handle memory = CreateSharedMemory("VT2SharedMemoryObject", 4);
    ASSERT_NE(memory, kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorSuccess);
    auto* word = static_cast<uint32_t*>(MapSharedMemory(memory));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(*word, 0u);
    *word = 5;

    // The pipe has to exist before the fork so that both processes hold its ends.
    int checked[2];
    ASSERT_EQ(pipe(checked), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Handle mine = CreateSharedMemory("VT2SharedMemoryObject", 4);
        if (mine == kInvalidHandle || LastError() != kErrorAlreadyExists) {
            _exit(1);
        }
        auto* shared = static_cast<uint32_t*>(MapSharedMemory(mine));
        const bool seen = *shared == 5;
        // Sent only after the value was read: the parent starts incrementing as soon as the byte
        // arrives, and a later read could see more than 5.
        char byte = 1;
        (void)!write(checked[1], &byte, 1);
        if (!seen) {
            _exit(2);
        }
        for (int i = 0; i < 1000; ++i) {
            InterlockedIncrement(shared);
        }
        UnmapSharedMemory(shared);
        CloseHandle(mine);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(checked[0], &byte, 1), 1);
    close(checked[0]);
    close(checked[1]);
    // Overlaps with the child's loop. 5 + 1000 + 1000 gives 2005 only if no increment is lost
    // between the processes.
    for (int i = 0; i < 1000; ++i) {
        InterlockedIncrement(word);
    }
    EXPECT_EQ(WaitChild(child), 0);
    EXPECT_EQ(*word, 2005u);

    // Gone with its last handle and view: the next one starts again from zero.
    UnmapSharedMemory(word);
    CloseHandle(memory);
    memory = CreateSharedMemory("VT2SharedMemoryObject", 4);
    EXPECT_EQ(LastError(), kErrorSuccess);
    word = static_cast<uint32_t*>(MapSharedMemory(memory));
    EXPECT_EQ(*word, 0u);
    UnmapSharedMemory(word);
    CloseHandle(memory);
}

TEST(NamedObjectsTest, MutexLeftByADeadProcessIsAbandonedForTheNextOwner) {
#if defined(__SANITIZE_THREAD__)
    // The thread sanitizer never saw the other process take the mutex, so it reports the
    // hand-over's release as an unlock of an unlocked mutex.
    GTEST_SKIP() << "the thread sanitizer cannot follow a mutex held by another process";
#endif
    sim::IsolatedState state;
    Handle mutex = CreateNamedMutex("MS_U3V_CAMERA_MUTEX", false);
    ASSERT_NE(mutex, kInvalidHandle);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Handle mine = CreateNamedMutex("MS_U3V_CAMERA_MUTEX", false);
        if (mine == kInvalidHandle || LastError() != kErrorAlreadyExists ||
            WaitForObject(mine, kInfinite) != kWaitObject0) {
            _exit(1);
        }
        // Written while the mutex is held, so the parent knows that the child owned it before it
        // died.
        char byte = 1;
        (void)!write(ready[1], &byte, 1);
        _exit(0);  // dies holding it
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(WaitChild(child), 0);
    // An abandoned wait still hands over ownership, so the release below succeeds.
    EXPECT_EQ(WaitForObject(mutex, 5000), kWaitAbandoned);
    EXPECT_TRUE(ReleaseNamedMutex(mutex));
    // Usable again after the hand-over, and recursive for its owner.
    EXPECT_EQ(WaitForObject(mutex, 0), kWaitObject0);
    EXPECT_EQ(WaitForObject(mutex, 0), kWaitObject0);
    EXPECT_TRUE(ReleaseNamedMutex(mutex));
    EXPECT_TRUE(ReleaseNamedMutex(mutex));
    // Two waits were matched by two releases; a third finds no owner.
    EXPECT_FALSE(ReleaseNamedMutex(mutex));
    EXPECT_EQ(LastError(), kErrorNotOwner);
    close(ready[0]);
    close(ready[1]);
    CloseHandle(mutex);
}

TEST(NamedObjectsTest, MutexExcludesOtherThreadsUntilReleasedAndFaultsCanBeInjected) {
    sim::IsolatedState state;
    Handle mutex = CreateNamedMutex("M", true);
    ASSERT_NE(mutex, kInvalidHandle);
    uint32_t seen = 0;
    std::thread other([&] {
        Handle theirs = CreateNamedMutex("M", false);
        // The creating thread owns the mutex from the start, so this wait through a second handle
        // times out. The result is read only after the join.
        seen = WaitForObject(theirs, 20);
        CloseHandle(theirs);
    });
    other.join();
    EXPECT_EQ(seen, kWaitTimeout);
    EXPECT_TRUE(ReleaseNamedMutex(mutex));
    CloseHandle(mutex);

    // The fault goes with the name: no handle to it is open here, yet the next creation fails with
    // the injected code.
    SetNamedObjectFault("M", kErrorAccessDenied);
    EXPECT_EQ(CreateNamedMutex("M", false), kInvalidHandle);
    EXPECT_EQ(LastError(), kErrorAccessDenied);
    SetNamedObjectFault("M", 0);
}
