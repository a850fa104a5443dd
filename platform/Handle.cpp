/*
 * Maps handle values to shared objects in one table guarded by a mutex. Lookups hand out shared
 * ownership, so an object in use survives a concurrent close. Calls into the objects themselves,
 * OnClose and Wait, run with the table unlocked.
 */
#include "platform/Handle.h"

#include <mutex>
#include <unordered_map>

#include "platform/LastError.h"
#include "platform/WinError.h"

namespace platform {

namespace {

std::mutex g_tableMutex;
std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>>& Table() {
    static auto* table = new std::unordered_map<uintptr_t, std::shared_ptr<HandleObject>>();
    return *table;
}
// Starts above zero and only grows, so null is not issued and a closed value does not come back.
uintptr_t g_nextHandle = 0x1000;

}  // namespace

uint32_t HandleObject::Wait(uint32_t /*milliseconds*/) {
    SetLastError(kErrorInvalidHandle);
    return kWaitFailed;
}

Handle RegisterHandle(std::shared_ptr<HandleObject> object) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    const uintptr_t value = g_nextHandle;
    g_nextHandle += 4;
    Table()[value] = std::move(object);
    return reinterpret_cast<Handle>(value);
}

std::shared_ptr<HandleObject> LookupHandle(Handle handle) {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
    return it == Table().end() ? nullptr : it->second;
}

bool CloseHandle(Handle handle) {
    std::shared_ptr<HandleObject> object;
    {
        std::lock_guard<std::mutex> lock(g_tableMutex);
        auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
        if (it == Table().end()) {
            SetLastError(kErrorInvalidHandle);
            return false;
        }
        // Taking the entry out before OnClose means a second close of the same handle finds
        // nothing, and OnClose may use the table without deadlock.
        object = std::move(it->second);
        Table().erase(it);
    }
    const uint32_t result = object->OnClose();
    if (result != kErrorSuccess) {
        SetLastError(result);
        // The handle is gone even though the answer is false, so the close must not be retried.
        return false;
    }
    return true;
}

uint32_t WaitForObject(Handle handle, uint32_t milliseconds) {
    std::shared_ptr<HandleObject> object = LookupHandle(handle);
    if (!object) {
        SetLastError(kErrorInvalidHandle);
        return kWaitFailed;
    }
    // Waiting without the table lock lets another thread look up the event and set it.
    return object->Wait(milliseconds);
}

size_t OpenHandleCount() {
    std::lock_guard<std::mutex> lock(g_tableMutex);
    return Table().size();
}

}  // namespace platform
