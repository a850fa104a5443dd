/*
 * Hands out zeroed heap blocks, one byte for a request of zero, and counts those not yet freed;
 * failed allocations and null frees leave the count alone.
 */
#include "platform/LocalMemory.h"

#include <atomic>
#include <cstdlib>

namespace platform {

namespace {
std::atomic<size_t> g_live{0};
}

void* LocalAlloc(size_t size) {
    void* block = std::calloc(1, size == 0 ? 1 : size);
    if (block != nullptr) {
        ++g_live;
    }
    return block;
}

void LocalFree(void* block) {
    if (block != nullptr) {
        --g_live;
        std::free(block);
    }
}

size_t LiveLocalBlocks() {
    return g_live.load();
}

}  // namespace platform
