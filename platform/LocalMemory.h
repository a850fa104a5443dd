#ifndef VANTREL2_PLATFORM_LOCALMEMORY_H
#define VANTREL2_PLATFORM_LOCALMEMORY_H

#include <cstddef>

namespace platform {

// Memory a platform service hands out and the caller gives back with LocalFree (the power
// scheme's identifiers). The count of live blocks lets tests find a path that forgets one.
void* LocalAlloc(size_t size);
void LocalFree(void* block);
size_t LiveLocalBlocks();

}  // namespace platform

#endif  // VANTREL2_PLATFORM_LOCALMEMORY_H
