#ifndef VANTREL2_SRC_SHARED_HALSETTINGS_H
#define VANTREL2_SRC_SHARED_HALSETTINGS_H

#include <cstdint>

#include "src/shared/HALError.h"

// The registry settings of the lower layers. Every reader opens its key, reads one DWORD and
// closes the key again at each call; an absent or unreadable value gives the default.

// Keys (HKLM unless named otherwise).
extern const char* const kHalProductKey;   // "Software\Halvorn, Inc.\Vantrel2\"
extern const char* const kHalMakerKey;     // "Software\Halvorn, Inc.\"
extern const char* const kHalSettingsKey;  // HKCU "Software\Halvorn, Inc.\Vantrel2\Settings\"
extern const char* const kHalCpuKey;       // "Hardware\Description\System\CentralProcessor\0"

// The ranges a stored value must lie in; outside them the reader traces it and answers its
// default. A piece is at least the 512 bytes that USB3 Vision image buffers are rounded to (a
// piece larger than the image is one piece over the whole buffer); a GigE register transaction
// waits at most 10 s and is retried at most 16 times; priorities are the platform's.
constexpr uint32_t kHalMinU3VImageBreakupSize = 512;
constexpr uint32_t kHalMaxGigEAsyncTimeoutUs = 10000000;
constexpr uint32_t kHalMaxGigENumberOfRetries = 16;
constexpr int32_t kHalMinGrabThreadPriority = -19;
constexpr int32_t kHalMaxGrabThreadPriority = 19;

// bus 0 IEEE-1394, 1 USB, 2 GigE; any other bus is never disabled.
bool HAL_IsBusEnumerationDisabled(uint32_t bus);
bool HAL_IsTessalEnumerationEnabled();
// "GigEAsyncTimeout" in whole milliseconds (the value is in microseconds); 0 when absent.
uint32_t HAL_GetGigEAsyncTimeout();
// 0xFFFFFFFF when absent.
uint32_t HAL_GetGigENumberOfRetries();
int32_t HAL_GetGrabThreadPriority();
uint32_t HAL_ReadU3VImageBreakupSize();
// True while the 64-bit view's "DisableDriverHandshakeExpiryDate_YYYYMMDD" is later than today.
bool HAL_IsDriverHandshakeDisabled();
bool HAL_IsEnhancedHaltStateDisabled();

// The processor idle state saved by the first process ("IdleStateReserved"): saved only when
// none is saved yet (13 no key, 15 write failed); loading reads and deletes it (2 null,
// 13 no key, 16 nothing saved).
HALError HAL_SaveIdleState(uint32_t state);
HALError HAL_LoadIdleState(uint32_t* state);

#endif  // VANTREL2_SRC_SHARED_HALSETTINGS_H
