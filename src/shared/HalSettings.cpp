/*
 * Reads switches and tuning values from the machine's registry keys and keeps one saved processor
 * idle state under the current user's settings key. Most readers go through ReadProductDword;
 * numeric settings are then checked against their limits, and a bad one is traced and replaced by
 * the default. Nothing is cached, so a changed value counts from the next call. Saving and loading
 * the idle state form a pair: a save keeps a value already there, and a load removes it, which
 * lets the next save store again.
 */
#include "src/shared/HalSettings.h"

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/WinError.h"
#include "src/shared/HalTrace.h"

using platform::RegistryHive;
using platform::RegistryKey;

const char* const kHalProductKey = "Software\\Halvorn, Inc.\\Vantrel2\\";
const char* const kHalMakerKey = "Software\\Halvorn, Inc.\\";
const char* const kHalSettingsKey = "Software\\Halvorn, Inc.\\Vantrel2\\Settings\\";
const char* const kHalCpuKey = "Hardware\\Description\\System\\CentralProcessor\\0";

namespace {

const char kIdleStateValue[] = "IdleStateReserved";

bool ReadProductDword(const char* name, uint32_t* value) {
    return platform::ReadRegistryDword(RegistryHive::LocalMachine, kHalProductKey,
                                       platform::kKeyRead, name, value);
}

// A stored number the system would act on badly (a piece of a few bytes that turns one stream
// into millions of transfers, a time-out of hours) is treated as absent: traced, and the
// caller's default holds.
bool ReadProductDwordInRange(const char* name, uint32_t low, uint32_t high, uint32_t* value) {
    // Read into a local first, so the caller's value changes only when the stored one is accepted.
    uint32_t stored = 0;
    if (!ReadProductDword(name, &stored)) {
        return false;
    }
    if (stored < low || stored > high) {
        HAL_TraceError(name, "setting out of range: default used", __FILE__, __LINE__);
        return false;
    }
    *value = stored;
    return true;
}

// An absent value and a stored 0 both mean off.
bool ProductFlag(const char* name) {
    uint32_t value = 0;
    return ReadProductDword(name, &value) && value != 0;
}

}  // namespace

bool HAL_IsBusEnumerationDisabled(uint32_t bus) {
    switch (bus) {
        case 0:
            return ProductFlag("Disable1394Enumeration");
        case 1:
            return ProductFlag("DisableUSBEnumeration");
        case 2:
            return ProductFlag("DisableGigEEnumeration");
        default:
            return false;
    }
}

bool HAL_IsTessalEnumerationEnabled() {
    return ProductFlag("EnableTessalEnumeration");
}

// The division drops the remainder: 2500 us gives 2 ms, and anything below 1000 us gives 0, the
// same answer as an absent value.
uint32_t HAL_GetGigEAsyncTimeout() {
    uint32_t value = 0;
    return ReadProductDwordInRange("GigEAsyncTimeout", 0, kHalMaxGigEAsyncTimeoutUs, &value)
               ? value / 1000U
               : 0U;
}

// 0 is a valid stored count, so the default has to be a number outside the range.
uint32_t HAL_GetGigENumberOfRetries() {
    uint32_t value = 0;
    return ReadProductDwordInRange("GigENumberOfRetries", 0, kHalMaxGigENumberOfRetries, &value)
               ? value
               : 0xFFFFFFFFU;
}

int32_t HAL_GetGrabThreadPriority() {
    // Stored as the two's complement of a signed priority; the range is the platform's.
    uint32_t value = 0;
    if (!ReadProductDword("GrabThreadPriority", &value)) {
        return 0;
    }
    // The range test needs the signed value: a stored 0xFFFFFFFE is -2 and is accepted, though as
    // an unsigned number it would exceed the upper limit.
    const auto priority = static_cast<int32_t>(value);
    if (priority < kHalMinGrabThreadPriority || priority > kHalMaxGrabThreadPriority) {
        HAL_TraceError("GrabThreadPriority", "setting out of range: default used", __FILE__,
                       __LINE__);
        return 0;
    }
    return priority;
}

uint32_t HAL_ReadU3VImageBreakupSize() {
    // 0 stays the caller's own way of asking for its default.
    uint32_t value = 0;
    // Absent and 0 give the default without a trace; 1 to 511 are traced below. There is no upper
    // limit.
    if (!ReadProductDword("U3VImageBreakupSize", &value) || value == 0) {
        return 0U;
    }
    if (value < kHalMinU3VImageBreakupSize) {
        HAL_TraceError("U3VImageBreakupSize", "setting out of range: default used", __FILE__,
                       __LINE__);
        return 0U;
    }
    return value;
}

bool HAL_IsDriverHandshakeDisabled() {
    const platform::CalendarDate today = platform::UtcDate();
    // Packs the UTC date into decimal digits, so that comparing numbers compares dates: year 2000,
    // month 3, day 9 gives 20000309.
    const auto todayNumber =
        static_cast<uint32_t>(today.year * 10000 + today.month * 100 + today.day);
    uint32_t expiry = 0;
    // The 64-bit view flag makes a 32-bit process read the same key as a 64-bit one instead of its
    // redirected copy.
    if (!platform::ReadRegistryDword(RegistryHive::LocalMachine, kHalProductKey,
                                     platform::kKeyRead | platform::kKeyWow64_64Key,
                                     "DisableDriverHandshakeExpiryDate_YYYYMMDD", &expiry)) {
        return false;
    }
    // Strictly later: on the expiry day itself the handshake is in force again.
    return expiry > todayNumber;
}

bool HAL_IsEnhancedHaltStateDisabled() {
    uint32_t value = 0;
    // This value lies under the maker's key, not the product key the other switches use.
    return platform::ReadRegistryDword(RegistryHive::LocalMachine, kHalMakerKey, platform::kKeyRead,
                                       "EnhancedHaltStateDisable", &value) &&
           value != 0;
}

HALError HAL_SaveIdleState(uint32_t state) {
    RegistryKey key;
    // Create runs only when Open fails, and only the failure of both gives up.
    if (RegistryKey::Open(RegistryHive::CurrentUser, kHalSettingsKey, platform::kKeyAllAccess,
                          &key) != platform::kErrorSuccess &&
        RegistryKey::Create(RegistryHive::CurrentUser, kHalSettingsKey, platform::kKeyAllAccess,
                            &key) != platform::kErrorSuccess) {
        HAL_TraceError(__func__, "settings key", __FILE__, __LINE__);
        return HalNotFound;
    }
    uint32_t existing = 0;
    uint32_t size = sizeof(existing);
    uint32_t found = key.QueryValue(kIdleStateValue, nullptr, &existing, &size);
    // Only an absent value is written: the state a first process saved survives a later
    // process that ended without restoring it.
    if (found == platform::kErrorFileNotFound &&
        key.SetDword(kIdleStateValue, state) != platform::kErrorSuccess) {
        HAL_TraceError(__func__, "write", __FILE__, __LINE__);
        return HalUnexpectedWriteAck;
    }
    return HalOk;
}

// Returns the earliest saved state: after saves of 1 and then 3, a load gives 1. `*state` is
// written only on success.
HALError HAL_LoadIdleState(uint32_t* state) {
    if (state == nullptr) {
        return HalInvalidArgument;
    }
    RegistryKey key;
    if (RegistryKey::Open(RegistryHive::CurrentUser, kHalSettingsKey, platform::kKeyAllAccess,
                          &key) != platform::kErrorSuccess) {
        return HalNotFound;
    }
    uint32_t value = 0;
    uint32_t size = sizeof(value);
    // A failed read returns before the delete, so whatever is stored stays.
    if (key.QueryValue(kIdleStateValue, nullptr, &value, &size) != platform::kErrorSuccess) {
        return HalRegisterReadFailed;
    }
    *state = value;
    // Without this delete the next save would find the old state and keep it. The result of the
    // delete is not checked.
    key.DeleteValue(kIdleStateValue);
    return HalOk;
}
