#ifndef VANTREL2_SRC_SHARED_PROCESSATTACH_H
#define VANTREL2_SRC_SHARED_PROCESSATTACH_H

#include <cstdint>

#include "platform/Handle.h"
#include "src/shared/HALError.h"

// Process attach and detach of the hardware access layer: the socket start-up, the machine-wide
// count of attached processes, the work only the first process does and only the last one
// undoes (the idle-state guard and "DisableBufferRecycling"), and the USB3 Vision named mutex.

// 0, or 39 when the USB3 Vision mutex cannot be created.
HALError HAL_ProcessAttach();
void HAL_ProcessDetach();

int HAL_StartWinsock();
int HAL_StopWinsock();

// The view of the machine-wide count, null when it cannot be created or mapped.
uint32_t* HAL_OpenInstanceCounter();
void HAL_CloseInstanceCounter(uint32_t* view);

void HAL_ApplyIdleStateSetting(uint32_t count);
void HAL_RestoreIdleStateSetting(uint32_t count);
void HAL_SetDisableBufferRecycling(uint32_t count);
void HAL_ClearDisableBufferRecycling(uint32_t count);
void HAL_WriteDisableBufferRecycling(const char* classPath, uint32_t value);

HALError HAL_CreateU3VMutex();
void HAL_CloseU3VMutex();
namespace hal {

// The process's handle of the USB3 Vision mutex; platform::kInvalidHandle when it has none.
platform::Handle GetU3VMutex();

}  // namespace hal

HALError HAL_SetU3VEnabled(uint8_t enable);
bool HAL_IsU3VEnabled();

HALError HAL_ReservedEntry1(uint32_t value);
HALError HAL_ReservedEntry2(uint32_t value);

// The driver setup classes whose instances get "DisableBufferRecycling", in order.
extern const char* const kHalDriverClassKeys[2];

#endif  // VANTREL2_SRC_SHARED_PROCESSATTACH_H
