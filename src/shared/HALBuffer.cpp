/*
 * Closes a buffer's event on destruction, skipping null and invalid handles.
 */
#include "src/shared/HALBuffer.h"

HALBuffer::~HALBuffer() {
    if (event != nullptr && event != platform::kInvalidHandle) {
        platform::CloseHandle(event);
    }
}
