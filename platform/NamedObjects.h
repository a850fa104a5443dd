#ifndef VANTREL2_PLATFORM_NAMEDOBJECTS_H
#define VANTREL2_PLATFORM_NAMEDOBJECTS_H

#include <cstdint>
#include <string>

#include "platform/Handle.h"

namespace platform {

// Machine-wide named objects, shared by every process of this user. Names get the object-name
// prefix of the process (ObjectNamePrefix) before they reach the system.

// Creates or opens named shared memory of `size` bytes, zero-filled by its creator. Last error
// 183 when it already existed, else 0. kInvalidHandle with the error on failure. The object
// disappears with its last handle or view on the machine.
Handle CreateSharedMemory(const std::string& name, uint32_t size);
// A view of the whole object; null with last error 6 for a handle of another kind.
void* MapSharedMemory(Handle sharedMemory);
bool UnmapSharedMemory(void* view);

// Creates or opens a named mutex (last error 183 when it existed). Waits on it with
// WaitForObject: 0, or 0x80 when its previous owner (thread or process) ended without releasing
// it, which hands it over to the caller; recursive for its owning thread.
Handle CreateNamedMutex(const std::string& name, bool initialOwner);
// False with 288 when the calling thread does not own it.
bool ReleaseNamedMutex(Handle mutex);

// Atomic updates of a word in shared memory; both return the new value.
uint32_t InterlockedIncrement(uint32_t* word);
uint32_t InterlockedDecrement(uint32_t* word);

// Makes the creation of the named object (shared memory or mutex) fail with `error` in this
// process, until cleared with error 0. For tests of the callers' failure paths.
void SetNamedObjectFault(const std::string& name, uint32_t error);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_NAMEDOBJECTS_H
