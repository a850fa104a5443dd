/*
 * Imitates the Windows power scheme calls in memory, so that their callers can run against
 * settings that can be inspected and made to fail. One scheme exists, with two separate stores:
 * the older calls, where it is number 0, copy a whole processor policy in and out of m_xp, while
 * the Power* calls name it by GUID and keep AC and DC indexes into a table of possible values.
 * Apart from Offers, an imitated call takes the mutex, then passes Enter, which counts it and
 * supplies an injected failure, and only then looks at its arguments.
 */
#include "platform/SimulatedPowerScheme.h"

#include <cstring>

#include "platform/LocalMemory.h"
#include "platform/WinError.h"

namespace platform {

namespace {

// Nothing here checks that the text parsed, so it must be a well-formed GUID.
Guid Make(const char* text) {
    Guid guid;
    Guid::Parse(text, &guid);
    return guid;
}

// Size of the two starting policy values, restored by SetIdlePolicyFlags; PowerWritePossibleValue
// stores the length it is given.
constexpr uint32_t kPolicyValueSize = 8;
constexpr size_t kFlagsByte = 2;
constexpr uint32_t kBinary = 3;

}  // namespace

// The calls below ignore their subgroup argument, so a setting is recognised by its own GUID
// alone.
const Guid SimulatedPowerScheme::kProcessorSubgroup =
    Make("{54533251-82BE-4824-96C1-47B60B740D00}");
const Guid SimulatedPowerScheme::kIdleDisable = Make("{5D76A2CA-E8C0-402F-A133-2158492D58AD}");
const Guid SimulatedPowerScheme::kIdleStatePolicy = Make("{68F262A7-F621-4069-B9A5-4874169BE23C}");

SimulatedPowerScheme::SimulatedPowerScheme() {
    m_scheme = Make("{381B4222-F694-41F0-9685-FF5BB260DF2E}");
    for (ProcessorPowerPolicy* policy : {&m_xp.processorPolicyAc, &m_xp.processorPolicyDc}) {
        policy->policyCount = 3;
        // The deepest state has nothing to be promoted to.
        policy->policy[0].flags = 0x1 | kAllowPromotion;
        policy->policy[1].flags = 0x1 | kAllowPromotion;
        policy->policy[2].flags = 0x1;
    }
    // Entries 0 and 1 exist from the start, so WriteIndex accepts these two before
    // PowerWritePossibleValue has added others.
    m_policyValues[0] = std::vector<uint8_t>(kPolicyValueSize, 0);
    m_policyValues[1] = std::vector<uint8_t>(kPolicyValueSize, 0);
}

// Changes only what Offers answers; a call to a withheld function still runs, so the caller has to
// ask first.
void SimulatedPowerScheme::SetFunctionOffered(const std::string& name, bool offered) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (offered) {
        m_missing.erase(name);
    } else {
        m_missing.insert(name);
    }
}

// The failure hits each later call of that name until it is set back to 0. `name` must match the
// string the method passes to Enter, such as "PowerReadACValue".
void SimulatedPowerScheme::SetFunctionFailure(const std::string& name, uint32_t error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (error == 0) {
        m_failures.erase(name);
    } else {
        m_failures[name] = error;
    }
}

void SimulatedPowerScheme::SetPossibleValueWriteDenied(bool ac, bool dc) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_denyAc = ac;
    m_denyDc = dc;
}

uint32_t SimulatedPowerScheme::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

MachineProcessorPowerPolicy SimulatedPowerScheme::XpPolicy() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_xp;
}

void SimulatedPowerScheme::SetXpPolicy(const MachineProcessorPowerPolicy& policy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_xp = policy;
}

uint8_t SimulatedPowerScheme::IdlePolicyFlags(bool ac) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_policyValues.find(m_policyIndex[ac ? 0 : 1]);
    return it == m_policyValues.end() ? 0 : it->second[kFlagsByte];
}

// Edits the table entry itself, so if the AC and DC indexes are equal, the change shows for both.
// resize keeps the bytes already there and pads with zeros or cuts to 8.
void SimulatedPowerScheme::SetIdlePolicyFlags(bool ac, uint8_t flags) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto& value = m_policyValues[m_policyIndex[ac ? 0 : 1]];
    value.resize(kPolicyValueSize);
    value[kFlagsByte] = flags;
}

uint32_t SimulatedPowerScheme::IdleDisableIndex(bool ac) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_disableIndex[ac ? 0 : 1];
}

void SimulatedPowerScheme::SetIdleDisableIndex(bool ac, uint32_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_disableIndex[ac ? 0 : 1] = index;
}

uint32_t SimulatedPowerScheme::Activations() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_activations;
}

// Call with the mutex held: it does not lock, and a std::mutex must not be locked twice by one
// thread. The call is counted even when the answer is an injected error; 0 means go on.
uint32_t SimulatedPowerScheme::Enter(const char* name) {
    ++m_calls;
    auto it = m_failures.find(name);
    return it == m_failures.end() ? 0 : it->second;
}

// The older calls answer bool, so an injected error shows only as false and its code is not passed
// on.
bool SimulatedPowerScheme::GetActivePwrScheme(uint32_t* scheme) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Enter("GetActivePwrScheme") != 0 || scheme == nullptr) {
        return false;
    }
    *scheme = 0;
    return true;
}

bool SimulatedPowerScheme::ReadProcessorPwrScheme(uint32_t scheme,
                                                  MachineProcessorPowerPolicy* policy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Enter("ReadProcessorPwrScheme") != 0 || scheme != 0 || policy == nullptr) {
        return false;
    }
    *policy = m_xp;
    return true;
}

bool SimulatedPowerScheme::WriteProcessorPwrScheme(uint32_t scheme,
                                                   const MachineProcessorPowerPolicy* policy) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Enter("WriteProcessorPwrScheme") != 0 || scheme != 0 || policy == nullptr) {
        return false;
    }
    m_xp = *policy;
    return true;
}

bool SimulatedPowerScheme::SetActivePwrScheme(uint32_t scheme) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (Enter("SetActivePwrScheme") != 0 || scheme != 0) {
        return false;
    }
    // Shared with PowerSetActiveScheme, so Activations adds up both families of calls.
    ++m_activations;
    return true;
}

bool SimulatedPowerScheme::Offers(const std::string& functionName) {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_missing.count(functionName) == 0;
}

// The caller gets its own copy from LocalAlloc and has to free it, as with the real function.
uint32_t SimulatedPowerScheme::PowerGetActiveScheme(Guid** scheme) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerGetActiveScheme"); failure != 0) {
        return failure;
    }
    if (scheme == nullptr) {
        return kErrorInvalidParameter;
    }
    auto* copy = static_cast<Guid*>(LocalAlloc(sizeof(Guid)));
    if (copy == nullptr) {
        return kErrorNotEnoughMemory;
    }
    *copy = m_scheme;
    *scheme = copy;
    return kErrorSuccess;
}

// Needs the mutex held. `size` is the buffer's capacity on the way in and the value's length on
// the way out: a null buffer asks for the length alone, while 4 offered for an 8-byte value sets
// 8, answers kErrorMoreData and leaves the buffer as it was.
uint32_t SimulatedPowerScheme::ReadValue(bool ac, const Guid* scheme, const Guid* setting,
                                         uint32_t* type, uint8_t* buffer, uint32_t* size) {
    if (scheme == nullptr || *scheme != m_scheme || setting == nullptr ||
        *setting != kIdleStatePolicy || size == nullptr) {
        return kErrorFileNotFound;
    }
    const std::vector<uint8_t>& value = m_policyValues[m_policyIndex[ac ? 0 : 1]];
    if (type != nullptr) {
        *type = kBinary;
    }
    if (buffer == nullptr) {
        *size = static_cast<uint32_t>(value.size());
        return kErrorSuccess;
    }
    if (*size < value.size()) {
        *size = static_cast<uint32_t>(value.size());
        return kErrorMoreData;
    }
    std::memcpy(buffer, value.data(), value.size());
    *size = static_cast<uint32_t>(value.size());
    return kErrorSuccess;
}

uint32_t SimulatedPowerScheme::PowerReadACValue(const Guid* scheme, const Guid* /*subgroup*/,
                                                const Guid* setting, uint32_t* type,
                                                uint8_t* buffer, uint32_t* size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerReadACValue"); failure != 0) {
        return failure;
    }
    return ReadValue(true, scheme, setting, type, buffer, size);
}

uint32_t SimulatedPowerScheme::PowerReadDCValue(const Guid* scheme, const Guid* /*subgroup*/,
                                                const Guid* setting, uint32_t* type,
                                                uint8_t* buffer, uint32_t* size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerReadDCValue"); failure != 0) {
        return failure;
    }
    return ReadValue(false, scheme, setting, type, buffer, size);
}

// Needs the mutex held. For kIdleStatePolicy it answers which table entry is selected, not the
// entry's bytes; those come from ReadValue.
uint32_t SimulatedPowerScheme::ReadIndex(bool ac, const Guid* scheme, const Guid* setting,
                                         uint32_t* index) {
    if (scheme == nullptr || *scheme != m_scheme || setting == nullptr || index == nullptr) {
        return kErrorFileNotFound;
    }
    if (*setting == kIdleDisable) {
        *index = m_disableIndex[ac ? 0 : 1];
    } else if (*setting == kIdleStatePolicy) {
        *index = m_policyIndex[ac ? 0 : 1];
    } else {
        return kErrorFileNotFound;
    }
    return kErrorSuccess;
}

uint32_t SimulatedPowerScheme::PowerReadACValueIndex(const Guid* scheme, const Guid* /*subgroup*/,
                                                     const Guid* setting, uint32_t* index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerReadACValueIndex"); failure != 0) {
        return failure;
    }
    return ReadIndex(true, scheme, setting, index);
}

uint32_t SimulatedPowerScheme::PowerReadDCValueIndex(const Guid* scheme, const Guid* /*subgroup*/,
                                                     const Guid* setting, uint32_t* index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerReadDCValueIndex"); failure != 0) {
        return failure;
    }
    return ReadIndex(false, scheme, setting, index);
}

// Needs the mutex held. A new index takes effect for reads at once, without PowerSetActiveScheme.
uint32_t SimulatedPowerScheme::WriteIndex(bool ac, const Guid* scheme, const Guid* setting,
                                          uint32_t index) {
    if (scheme == nullptr || *scheme != m_scheme || setting == nullptr) {
        return kErrorFileNotFound;
    }
    if (*setting == kIdleDisable) {
        if (index > 1) {
            return kErrorInvalidParameter;
        }
        m_disableIndex[ac ? 0 : 1] = index;
    } else if (*setting == kIdleStatePolicy) {
        // An entry must exist before it can be selected: for a new entry 2,
        // PowerWritePossibleValue comes first, and the other order is refused.
        if (m_policyValues.count(index) == 0) {
            return kErrorInvalidParameter;
        }
        m_policyIndex[ac ? 0 : 1] = index;
    } else {
        return kErrorFileNotFound;
    }
    return kErrorSuccess;
}

uint32_t SimulatedPowerScheme::PowerWriteACValueIndex(const Guid* scheme, const Guid* /*subgroup*/,
                                                      const Guid* setting, uint32_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerWriteACValueIndex"); failure != 0) {
        return failure;
    }
    return WriteIndex(true, scheme, setting, index);
}

uint32_t SimulatedPowerScheme::PowerWriteDCValueIndex(const Guid* scheme, const Guid* /*subgroup*/,
                                                      const Guid* setting, uint32_t index) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerWriteDCValueIndex"); failure != 0) {
        return failure;
    }
    return WriteIndex(false, scheme, setting, index);
}

// Writes go to the table, not to AC or DC as such: rewriting an entry in use changes what is read
// at once, and an unknown index adds an entry that WriteIndex then accepts.
uint32_t SimulatedPowerScheme::PowerWritePossibleValue(const Guid* /*subgroup*/,
                                                       const Guid* setting, uint32_t type,
                                                       uint32_t possibleIndex,
                                                       const uint8_t* buffer, uint32_t size) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerWritePossibleValue"); failure != 0) {
        return failure;
    }
    if (setting == nullptr || *setting != kIdleStatePolicy || type != kBinary ||
        buffer == nullptr) {
        return kErrorInvalidParameter;
    }
    // The denial follows the current indexes. With AC on entry 0, DC on entry 1 and only m_denyAc
    // set, a write to 0 is refused while 1 and 2 go through. If both sit on one entry, either flag
    // blocks it.
    if ((m_denyAc && possibleIndex == m_policyIndex[0]) ||
        (m_denyDc && possibleIndex == m_policyIndex[1])) {
        return kErrorAccessDenied;
    }
    m_policyValues[possibleIndex].assign(buffer, buffer + size);
    return kErrorSuccess;
}

// Accepts only the GUID of the one scheme; nothing is switched, the call is just counted as an
// activation.
uint32_t SimulatedPowerScheme::PowerSetActiveScheme(const Guid* scheme) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (uint32_t failure = Enter("PowerSetActiveScheme"); failure != 0) {
        return failure;
    }
    if (scheme == nullptr || *scheme != m_scheme) {
        return kErrorFileNotFound;
    }
    ++m_activations;
    return kErrorSuccess;
}

}  // namespace platform
