#ifndef VANTREL2_PLATFORM_HANDLE_H
#define VANTREL2_PLATFORM_HANDLE_H

#include <cstdint>
#include <memory>

namespace platform {

// An opaque handle of the platform: events, open devices, shared memory, named mutexes. Values
// are never reused, so a stale handle is always recognised as invalid.
using Handle = void*;
inline Handle const kInvalidHandle = reinterpret_cast<Handle>(~static_cast<uintptr_t>(0));

// What a handle refers to.
class HandleObject {
  public:
    virtual ~HandleObject() = default;
    // The handle is being closed; the answer is what CloseHandle reports (0 success, else the
    // error it sets). The object itself lives on while someone still holds it.
    virtual uint32_t OnClose() { return 0; }
    // Waits until the object is signalled: 0, 0x80 (abandoned), 258 or 0xFFFFFFFF. Objects
    // that cannot be waited on answer 0xFFFFFFFF with last error 6.
    virtual uint32_t Wait(uint32_t milliseconds);
};

Handle RegisterHandle(std::shared_ptr<HandleObject> object);
std::shared_ptr<HandleObject> LookupHandle(Handle handle);

template <typename T>
std::shared_ptr<T> LookupHandleAs(Handle handle) {
    return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// Closes a handle: false with last error 6 for an unknown one, or with the object's answer.
bool CloseHandle(Handle handle);

// Waits for the object: 0, 0x80, 258 (timeout) or 0xFFFFFFFF (last error set). 0xFFFFFFFF as
// the time-out waits without a limit.
uint32_t WaitForObject(Handle handle, uint32_t milliseconds);

// The number of open handles of this process (tests check for leaks with it).
size_t OpenHandleCount();

}  // namespace platform

#endif  // VANTREL2_PLATFORM_HANDLE_H
