/*
 * Prepares a process to use the hardware access layer and undoes that when it leaves.
 * HAL_ProcessAttach starts the sockets, then, under a machine-wide lock, reads a count shared by
 * the attached processes, does the first-process work when it is 0 and counts up;
 * HAL_ProcessDetach counts down and undoes that work when the result is 0. The helpers that take a
 * count act on 0 alone, so the caller must pass the value before its own increment or after its
 * own decrement. The handles and the view stay in file-level variables between the two calls.
 */
#include "src/shared/ProcessAttach.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/NamedObjects.h"
#include "platform/NetworkStartup.h"
#include "platform/Registry.h"
#include "platform/WinError.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"
#include "src/shared/ProcessorIdleState.h"

using platform::Handle;
using platform::RegistryHive;
using platform::RegistryKey;

const char* const kHalDriverClassKeys[2] = {
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{361A40FB-DC46-4ED9-BFF4-068E83D5C8AF}",
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{1354185D-3C13-4B72-BFF9-9EA802513D34}"};

namespace {

const char kCounterName[] = "VT2SharedMemoryObject";
const char kU3VMutexName[] = "MS_U3V_CAMERA_MUTEX";
// Held machine-wide around "read the count, do the first-process work, count up" and "count
// down, do the last-process work", so that two processes never both apply or both undo it.
const char kAttachLockName[] = "VT2SharedMemoryObjectLock";

// Process-wide state; attach and detach run under the caller's singleton mutex, the mutex here
// only keeps the accessors consistent.
std::mutex g_mutex;
Handle g_counterMapping = platform::kInvalidHandle;
// Set by attach and taken back to null by detach; null means this process has not been counted.
uint32_t* g_counterView = nullptr;
Handle g_u3vMutex = platform::kInvalidHandle;
std::atomic<uint8_t> g_u3vEnabled{1};

// The machine-wide lock for the first/last-process steps. Without it (it cannot be made) the
// steps run unguarded, as they would have without the lock.
class AttachLock {
  public:
    // The mutex is created unowned and then waited for, so creator and later openers take the same
    // path. An abandoned wait also counts as held: the previous owner ended without releasing, and
    // ownership has passed to this thread.
    AttachLock() : m_handle(platform::CreateNamedMutex(kAttachLockName, false)) {
        if (m_handle != platform::kInvalidHandle) {
            const uint32_t wait = platform::WaitForObject(m_handle, platform::kInfinite);
            m_held = wait == platform::kWaitObject0 || wait == platform::kWaitAbandoned;
        }
    }
    // Releases only what the wait really obtained, and does so before the handle it needs is
    // closed.
    ~AttachLock() {
        if (m_held) {
            platform::ReleaseNamedMutex(m_handle);
        }
        if (m_handle != platform::kInvalidHandle) {
            platform::CloseHandle(m_handle);
        }
    }
    AttachLock(const AttachLock&) = delete;
    AttachLock& operator=(const AttachLock&) = delete;

  private:
    Handle m_handle;
    bool m_held = false;
};

// Compared exactly, case included, with an instance's "InfSection" value; instances with another
// section are left untouched.
const char* const kAcceptedInfSections[] = {"HVN1394b_DDI", "HVN1394b_DDI.NT", "DriverInstall"};

}  // namespace

// Asks for Winsock 2.2, the version packed as 0x0202. Attach ignores the result, so a failure here
// does not stop the rest of the start-up.
int HAL_StartWinsock() {
    const int result = platform::NetworkStartup(0x0202);
    if (result != 0) {
        HAL_DebugPrintf("Unable to open WINSOCK.\n");
    }
    return result;
}

int HAL_StopWinsock() {
    const int result = platform::NetworkCleanup();
    if (result != 0) {
        HAL_DebugPrintf("Error cleaning up WINSOCK.\n");
    }
    return result;
}

// Splits ownership: the mapping handle goes to g_counterMapping, the view to the caller, and
// HAL_CloseInstanceCounter gives back both.
uint32_t* HAL_OpenInstanceCounter() {
    Handle mapping = platform::CreateSharedMemory(kCounterName, sizeof(uint32_t));
    if (mapping == platform::kInvalidHandle) {
        HAL_TRACE_LAST_ERROR();
        return nullptr;
    }
    // The creator's object is zero-filled already; an existing one is left as it is.
    auto* view = static_cast<uint32_t*>(platform::MapSharedMemory(mapping));
    if (view == nullptr) {
        HAL_TRACE_LAST_ERROR();
        // No view means no later close call, so the mapping has to be given back here.
        platform::CloseHandle(mapping);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_counterMapping = mapping;
    return view;
}

// A null view ends the call at once and leaves the stored mapping handle alone. The handle is
// reset after closing, so it cannot be closed twice.
void HAL_CloseInstanceCounter(uint32_t* view) {
    if (view == nullptr) {
        return;
    }
    platform::UnmapSharedMemory(view);
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_counterMapping != platform::kInvalidHandle) {
        platform::CloseHandle(g_counterMapping);
        g_counterMapping = platform::kInvalidHandle;
    }
}

// Does its work for the first process only, and only when the setting asks for it.
void HAL_ApplyIdleStateSetting(uint32_t count) {
    if (count != 0 || !HAL_IsEnhancedHaltStateDisabled()) {
        return;
    }
    // The state must be saved before it is changed: saved afterwards, it would read as disabled
    // and the last process would restore just that.
    HAL_SaveIdleState(GetProcessorIdleState());
    SetProcessorIdleState(2);
}

// Expects the count after the decrement. With two processes, attach sees 0 and then 1, detach 1
// and then 0, so the first to attach applies the state and the last to leave restores it.
void HAL_RestoreIdleStateSetting(uint32_t count) {
    if (count != 0 || !HAL_IsEnhancedHaltStateDisabled()) {
        return;
    }
    uint32_t state = 1;
    if (HAL_LoadIdleState(&state) != HalOk || state == 0) {
        // Nothing saved, or the first process could not tell: allowing idle states never leaves
        // the machine with them disabled for good.
        state = 1;
    }
    SetProcessorIdleState(state);
}

void HAL_SetDisableBufferRecycling(uint32_t count) {
    if (count != 0) {
        return;
    }
    for (const char* classKey : kHalDriverClassKeys) {
        HAL_WriteDisableBufferRecycling(classKey, 1);
    }
}

void HAL_ClearDisableBufferRecycling(uint32_t count) {
    if (count != 0) {
        return;
    }
    for (const char* classKey : kHalDriverClassKeys) {
        HAL_WriteDisableBufferRecycling(classKey, 0);
    }
}

// Walks the instances below one driver class and writes the value to the "Parameters" key of those
// with an accepted section. An instance that cannot be opened or read is skipped, so one failure
// does not keep the others from being set.
void HAL_WriteDisableBufferRecycling(const char* classPath, uint32_t value) {
    if (classPath == nullptr) {
        return;
    }
    RegistryKey classKey;
    if (RegistryKey::Open(RegistryHive::LocalMachine, classPath, platform::kKeyAllAccess,
                          &classKey) != platform::kErrorSuccess) {
        HAL_DebugPrintf("cannot open %s\n", classPath);
        return;
    }
    char name[260];
    // The index stays valid during the walk because new keys are made below an instance, not
    // directly below the class key being enumerated.
    for (uint32_t index = 0;; ++index) {
        std::memset(name, 0, sizeof(name));
        // Passed by address to the enumeration, so the full capacity is set again for each subkey.
        uint32_t size = sizeof(name);
        if (classKey.EnumSubkey(index, name, &size) != platform::kErrorSuccess) {
            break;
        }
        RegistryKey instance;
        if (RegistryKey::Open(RegistryHive::LocalMachine, std::string(classPath) + "\\" + name,
                              platform::kKeyAllAccess, &instance) != platform::kErrorSuccess) {
            HAL_DebugPrintf("cannot open instance %s\n", name);
            continue;
        }
        char section[260] = {};
        uint32_t sectionSize = sizeof(section) - 1;  // always leaves a terminator
        if (instance.QueryValue("InfSection", nullptr, section, &sectionSize) !=
            platform::kErrorSuccess) {
            continue;
        }
        bool accepted = false;
        for (const char* text : kAcceptedInfSections) {
            accepted = accepted || std::strcmp(section, text) == 0;
        }
        if (!accepted) {
            continue;
        }
        RegistryKey parameters;
        // Create instead of Open, so that an instance without a "Parameters" key can still receive
        // the value.
        if (RegistryKey::Create(RegistryHive::LocalMachine,
                                std::string(classPath) + "\\" + name + "\\Parameters",
                                platform::kKeyAllAccess, &parameters) == platform::kErrorSuccess) {
            parameters.SetDword("DisableBufferRecycling", value);
        }
    }
}

// The handle is stored even when it is invalid, which is how hal::GetU3VMutex reports that there
// is none.
HALError HAL_CreateU3VMutex() {
    Handle mutex = platform::CreateNamedMutex(kU3VMutexName, false);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_u3vMutex = mutex;
    if (mutex == platform::kInvalidHandle) {
        HAL_TRACE_LAST_ERROR();
        return HalMutexCreateFailed;
    }
    return HalOk;
}

void HAL_CloseU3VMutex() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_u3vMutex != platform::kInvalidHandle) {
        platform::CloseHandle(g_u3vMutex);
        g_u3vMutex = platform::kInvalidHandle;
    }
}

namespace hal {

Handle GetU3VMutex() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_u3vMutex;
}

}  // namespace hal

// Any non-zero value enables; the flag is atomic and so needs no g_mutex.
HALError HAL_SetU3VEnabled(uint8_t enable) {
    g_u3vEnabled.store(enable);
    return HalOk;
}

bool HAL_IsU3VEnabled() {
    return g_u3vEnabled.load() != 0;
}

HALError HAL_ReservedEntry1(uint32_t /*value*/) {
    return HalOk;
}

HALError HAL_ReservedEntry2(uint32_t /*value*/) {
    return HalOk;
}

// The inner block ends the machine-wide lock before the USB3 Vision mutex is created. If that last
// step fails, the socket start-up and the count stay in place until HAL_ProcessDetach undoes them.
HALError HAL_ProcessAttach() {
    HAL_StartWinsock();
    {
        AttachLock machineWide;
        uint32_t* view = HAL_OpenInstanceCounter();
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_counterView = view;
        }
        // Without a count there is no telling whether this is the first process: the
        // machine-wide work is left alone.
        if (view != nullptr) {
            // Read before the increment, so the first process sees 0. The lock keeps a second
            // process from reading the same 0 before this one has counted up.
            const uint32_t count = __atomic_load_n(view, __ATOMIC_SEQ_CST);
            HAL_ApplyIdleStateSetting(count);
            HAL_SetDisableBufferRecycling(count);
            platform::InterlockedIncrement(view);
        }
    }
    return HAL_CreateU3VMutex();
}

void HAL_ProcessDetach() {
    HAL_StopWinsock();
    {
        AttachLock machineWide;
        uint32_t* view = nullptr;
        {
            // Taking the view and clearing it in one step makes a second detach find null, so the
            // process is not counted down twice.
            std::lock_guard<std::mutex> lock(g_mutex);
            view = g_counterView;
            g_counterView = nullptr;
        }
        if (view != nullptr) {
            const uint32_t count = platform::InterlockedDecrement(view);
            HAL_ClearDisableBufferRecycling(count);
            HAL_RestoreIdleStateSetting(count);
            // Comes last because the decrement above still needs the mapped count.
            HAL_CloseInstanceCounter(view);
        }
    }
    HAL_CloseU3VMutex();
}
