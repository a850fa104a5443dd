/*
 * Allocates and frees image buffers whose rows start on 64-byte boundaries; the typed entry points
 * differ only in the bytes per pixel they ask for.
 */
#include "imaging/primitives/PrimitiveMemory.h"

#include <cstdlib>
#include <limits>

namespace Vantrel2 {
namespace primitives {

namespace {

constexpr std::ptrdiff_t kAlignment = 64;

void* AllocateRows(long width, long height, long pixelBytes, std::ptrdiff_t* step) {
    if (step == nullptr || width <= 0 || height <= 0) {
        return nullptr;
    }
    const uint64_t rowBytes = static_cast<uint64_t>(width) * pixelBytes;
    // Rounds up to a multiple of 64: 100 pixels of 3 bytes are 300 bytes and give a step of 320.
    // The total is then a multiple too, as aligned_alloc expects.
    const uint64_t aligned = (rowBytes + kAlignment - 1) / kAlignment * kAlignment;
    // Dividing the limit by the height tests the total without forming a product that could wrap.
    if (aligned > static_cast<uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()) /
                      static_cast<uint64_t>(height)) {
        return nullptr;
    }
    void* buffer = std::aligned_alloc(kAlignment, aligned * height);
    // On failure *step keeps its old value.
    if (buffer != nullptr) {
        *step = static_cast<std::ptrdiff_t>(aligned);
    }
    return buffer;
}

}  // namespace

uint8_t* Malloc_8u_C1(long width, long height, std::ptrdiff_t* step) {
    return static_cast<uint8_t*>(AllocateRows(width, height, 1, step));
}

uint8_t* Malloc_8u_C2(long width, long height, std::ptrdiff_t* step) {
    return static_cast<uint8_t*>(AllocateRows(width, height, 2, step));
}

uint8_t* Malloc_8u_C3(long width, long height, std::ptrdiff_t* step) {
    return static_cast<uint8_t*>(AllocateRows(width, height, 3, step));
}

uint8_t* Malloc_8u_C4(long width, long height, std::ptrdiff_t* step) {
    return static_cast<uint8_t*>(AllocateRows(width, height, 4, step));
}

uint16_t* Malloc_16u_C3(long width, long height, std::ptrdiff_t* step) {
    // Three 16-bit samples make 6 bytes.
    return static_cast<uint16_t*>(AllocateRows(width, height, 6, step));
}

void Free(void* buffer) {
    std::free(buffer);
}

}  // namespace primitives
}  // namespace Vantrel2
