/*
 * Builds a buffer set and takes it apart again; MakeBufferArray ties the deleter to the shared
 * pointer, so holders never free anything themselves.
 */
#include "camera/BufferArrayDeleter.h"

#include <new>

namespace Vantrel2 {

void bufferArrayDeleter(HALBufferArray* array) {
    if (array == nullptr) {
        return;
    }
    if (array->buffers != nullptr) {
        for (uint32_t i = 0; i < array->count; ++i) {
            // Memory marked as the caller's is left alone; only the pointer to it is dropped.
            if (array->buffers[i].callerOwned == 0) {
                delete[] array->buffers[i].data;
            }
            array->buffers[i].data = nullptr;
        }
        delete[] array->buffers;
    }
    delete array;
}

std::shared_ptr<HALBufferArray> MakeBufferArray(uint32_t count) {
    auto* array = new (std::nothrow) HALBufferArray;
    if (array == nullptr) {
        return nullptr;
    }
    array->count = 0;
    array->buffers = count == 0 ? nullptr : new (std::nothrow) HALBuffer[count];
    if (count != 0 && array->buffers == nullptr) {
        delete array;
        return nullptr;
    }
    // Set only once the records exist, because the deleter walks exactly this many.
    array->count = count;
    try {
        return std::shared_ptr<HALBufferArray>(array, &bufferArrayDeleter);
    } catch (const std::bad_alloc&) {
        // The shared pointer ran the deleter already.
        return nullptr;
    }
}

}  // namespace Vantrel2
