/*
 * Reads and changes whether the active power scheme lets the processor enter deep idle states. The
 * two public entry points pick one of three implementations by the system's version, and the
 * answers share one code: 0 unknown, 1 allowed, 2 disabled. The oldest family edits promotion
 * flags in a processor policy, the middle one a flags byte in a binary policy value, and the
 * newest a plain 0 or 1 setting. The two newer ones first check that the power functions are
 * offered, hold the active scheme for the length of the call, and read the setting back after a
 * change.
 */
#include "src/shared/ProcessorIdleState.h"

#include <memory>
#include <vector>

#include "platform/LocalMemory.h"
#include "platform/PowerService.h"
#include "platform/SystemInformation.h"
#include "platform/WinError.h"

using platform::Guid;
using platform::MachineProcessorPowerPolicy;
using platform::PowerService;

namespace {

// None stands for a system without an implementation here; reading then answers 0 and setting
// answers false.
enum class Family { None, XP, Vista, Win7 };

constexpr uint32_t kBinaryType = 3;
constexpr uint32_t kPolicyEntries = 3;  // the size of each policy's entry array
// Compared with byte 2 of the policy value, where it means disabled in the Vista functions.
constexpr uint8_t kIdleDisabledFlags = 2;

// The list must not hold more than the eight bytes of data4, since the loop does not check the
// index.
Guid Make(uint32_t a, uint16_t b, uint16_t c, std::initializer_list<uint8_t> d) {
    Guid guid;
    guid.data1 = a;
    guid.data2 = b;
    guid.data3 = c;
    size_t i = 0;
    for (uint8_t byte : d) {
        guid.data4[i++] = byte;
    }
    return guid;
}

const Guid kProcessorSubgroup =
    Make(0x54533251, 0x82BE, 0x4824, {0x96, 0xC1, 0x47, 0xB6, 0x0B, 0x74, 0x0D, 0x00});
// Used by the Win7 functions, where index 1 means idle states are disabled and 0 that they are
// allowed.
const Guid kIdleDisable =
    Make(0x5D76A2CA, 0xE8C0, 0x402F, {0xA1, 0x33, 0x21, 0x58, 0x49, 0x2D, 0x58, 0xAD});
// Used by the Vista functions, as a binary value whose byte 2 carries the flags.
const Guid kIdleStatePolicy =
    Make(0x68F262A7, 0xF621, 0x4069, {0xB9, 0xA5, 0x48, 0x74, 0x16, 0x9B, 0xE2, 0x3C});

// Checked as one set: a single missing name makes both the Vista and the Win7 functions give up
// before they touch the scheme.
const char* const kRunTimeFunctions[] = {"PowerGetActiveScheme",    "PowerEnumerate",
                                         "PowerReadACValue",        "PowerReadACValueIndex",
                                         "PowerWriteACValueIndex",  "PowerReadDCValue",
                                         "PowerReadDCValueIndex",   "PowerWriteDCValueIndex",
                                         "PowerWritePossibleValue", "PowerSetActiveScheme"};

// Matches exact version pairs: 5.1 and 5.2 are XP, 6.0 is Vista, 6.1 and 6.2 are Win7. Everything
// else, 6.3 or 10.0 for example, gives None, as does a version that cannot be read.
Family VersionFamily() {
    platform::OsVersionInfo version;
    if (!platform::CurrentSystemInformation()->OsVersion(&version)) {
        return Family::None;
    }
    if (version.major == 5 && (version.minor == 1 || version.minor == 2)) {
        return Family::XP;
    }
    if (version.major == 6 && version.minor == 0) {
        return Family::Vista;
    }
    if (version.major == 6 && (version.minor == 1 || version.minor == 2)) {
        return Family::Win7;
    }
    return Family::None;
}

// The active scheme of the newer family, given back with LocalFree on every path.
class ActiveScheme {
  public:
    // A failed query leaves a null scheme, so callers have to test Get() before using it.
    explicit ActiveScheme(PowerService& power) {
        if (power.PowerGetActiveScheme(&m_scheme) != platform::kErrorSuccess) {
            m_scheme = nullptr;
        }
    }
    ~ActiveScheme() { platform::LocalFree(m_scheme); }
    // A copy would free the same scheme a second time.
    ActiveScheme(const ActiveScheme&) = delete;
    ActiveScheme& operator=(const ActiveScheme&) = delete;
    const Guid* Get() const { return m_scheme; }

  private:
    Guid* m_scheme = nullptr;
};

// Reads the AC or DC value of the idle-state policy: a size query, then the read. Values too
// short to hold the flags byte count as unreadable.
bool ReadPolicyValue(PowerService& power, const Guid* scheme, bool ac,
                     std::vector<uint8_t>* value) {
    uint32_t type = kBinaryType;
    uint32_t size = 16;
    if (ac) {
        power.PowerReadACValue(scheme, &kProcessorSubgroup, &kIdleStatePolicy, &type, nullptr,
                               &size);
    } else {
        power.PowerReadDCValue(scheme, &kProcessorSubgroup, &kIdleStatePolicy, &type, nullptr,
                               &size);
    }
    // The size query's result is not checked; the buffer takes whatever size it left, 16 if it
    // left that unchanged, and the second call decides.
    value->assign(size, 0);
    const uint32_t result =
        ac ? power.PowerReadACValue(scheme, &kProcessorSubgroup, &kIdleStatePolicy, &type,
                                    value->data(), &size)
           : power.PowerReadDCValue(scheme, &kProcessorSubgroup, &kIdleStatePolicy, &type,
                                    value->data(), &size);
    // Callers index byte 2, so at least three bytes are needed. A reported size above the buffer
    // is refused too, because the resize below would then pad the value with zeros that were not
    // read.
    if (result != platform::kErrorSuccess || size < 3 || size > value->size()) {
        return false;
    }
    value->resize(size);
    return true;
}

// Limits the count from the system to the array size: 2 stays 2, 5 becomes 3.
uint32_t EntryCount(uint32_t policyCount) {
    return policyCount < kPolicyEntries ? policyCount : kPolicyEntries;
}

}  // namespace

// Loads nothing; it asks the power service for each name and stops at the first one it does not
// offer.
bool LoadPowerSettingFunctions() {
    PowerService& power = *platform::CurrentPowerService();
    for (const char* name : kRunTimeFunctions) {
        if (!power.Offers(name)) {
            return false;
        }
    }
    return true;
}

uint32_t GetProcessorIdleState() {
    switch (VersionFamily()) {
        case Family::XP:
            return GetIdleStateXP();
        case Family::Vista:
            return GetIdleStateVista();
        case Family::Win7:
            return GetIdleStateWin7();
        case Family::None:
            break;
    }
    return 0;
}

// The mode is checked before the version, so the Set functions below receive 1 or 2 from here.
bool SetProcessorIdleState(uint32_t mode) {
    if (mode != 1 && mode != 2) {
        return false;
    }
    switch (VersionFamily()) {
        case Family::XP:
            return SetIdleStateXP(mode);
        case Family::Vista:
            return SetIdleStateVista(mode);
        case Family::Win7:
            return SetIdleStateWin7(mode);
        case Family::None:
            break;
    }
    return false;
}

// Starts from disabled and changes to allowed as soon as one entry, AC or DC, permits promotion. A
// policy count of 0 therefore reads as disabled.
uint32_t GetIdleStateXP() {
    auto power = platform::CurrentPowerService();
    uint32_t scheme = 0;
    MachineProcessorPowerPolicy policy;
    if (!power->GetActivePwrScheme(&scheme) || !power->ReadProcessorPwrScheme(scheme, &policy)) {
        return 0;
    }
    uint32_t state = 2;
    // The DC entries are looked at by the AC count, as the policies come in pairs; neither
    // index ever passes the three entries a policy has.
    const uint32_t entries = EntryCount(policy.processorPolicyAc.policyCount);
    for (uint32_t i = 0; i < entries; ++i) {
        if ((policy.processorPolicyAc.policy[i].flags & platform::kAllowPromotion) != 0 ||
            (policy.processorPolicyDc.policy[i].flags & platform::kAllowPromotion) != 0) {
            state = 1;
        }
    }
    return state;
}

// Reads the whole policy, changes one flag bit in its entries and writes it back, so the other
// fields keep their values. With a count of 3, entries 0 and 1 change and entry 2 stays as it was.
bool SetIdleStateXP(uint32_t mode) {
    auto power = platform::CurrentPowerService();
    uint32_t scheme = 0;
    MachineProcessorPowerPolicy policy;
    if (!power->GetActivePwrScheme(&scheme) || !power->ReadProcessorPwrScheme(scheme, &policy)) {
        return false;
    }
    // Every entry but the last; a count of 0 or 1 touches none (no wrap-around).
    const uint32_t entries = EntryCount(policy.processorPolicyAc.policyCount);
    for (uint32_t i = 0; i + 1 < entries; ++i) {
        for (auto* entry :
             {&policy.processorPolicyAc.policy[i], &policy.processorPolicyDc.policy[i]}) {
            if (mode == 1) {
                entry->flags |= platform::kAllowPromotion;
            } else {
                entry->flags &= ~platform::kAllowPromotion;
            }
        }
    }
    if (!power->WriteProcessorPwrScheme(scheme, &policy)) {
        return false;
    }
    // Making the scheme active again is what puts the edited policy into effect. The result is
    // that of the power calls; this family does not read the flags back.
    return power->SetActivePwrScheme(scheme);
}

uint32_t GetIdleStateVista() {
    if (!LoadPowerSettingFunctions()) {
        return 0;
    }
    auto power = platform::CurrentPowerService();
    ActiveScheme scheme(*power);
    if (scheme.Get() == nullptr) {
        return 0;
    }
    std::vector<uint8_t> ac;
    std::vector<uint8_t> dc;
    if (!ReadPolicyValue(*power, scheme.Get(), true, &ac) ||
        !ReadPolicyValue(*power, scheme.Get(), false, &dc)) {
        return 0;
    }
    // One disabled source is enough to answer 2. AC flags of 2 with DC flags of 0 give 2 here,
    // while GetIdleStateWin7 calls mixed sources unknown.
    return (ac[2] == kIdleDisabledFlags || dc[2] == kIdleDisabledFlags) ? 2 : 1;
}

// Handles AC first, then DC, each as read, edit and write. A false result can follow a partial
// change, for instance when AC was written and the DC value cannot be read.
bool SetIdleStateVista(uint32_t mode) {
    if (!LoadPowerSettingFunctions()) {
        return false;
    }
    auto power = platform::CurrentPowerService();
    ActiveScheme scheme(*power);
    if (scheme.Get() == nullptr) {
        return false;
    }
    const uint8_t flags = mode == 2 ? kIdleDisabledFlags : 0;
    for (bool ac : {true, false}) {
        std::vector<uint8_t> value;
        if (!ReadPolicyValue(*power, scheme.Get(), ac, &value)) {
            return false;
        }
        // Replaces the flags byte alone; the other bytes go back as they were read.
        value[2] = flags;
        uint32_t index = 0;
        // The index names which possible value the source currently uses, and that is the entry
        // rewritten below.
        const uint32_t read = ac ? power->PowerReadACValueIndex(scheme.Get(), &kProcessorSubgroup,
                                                                &kIdleStatePolicy, &index)
                                 : power->PowerReadDCValueIndex(scheme.Get(), &kProcessorSubgroup,
                                                                &kIdleStatePolicy, &index);
        if (read != platform::kErrorSuccess) {
            return false;
        }
        const uint32_t written = power->PowerWritePossibleValue(
            &kProcessorSubgroup, &kIdleStatePolicy, kBinaryType, index, value.data(),
            static_cast<uint32_t>(value.size()));
        // Only a denied access ends the change here. Other write errors are left to the read-back
        // at the end, which compares what is really stored.
        if (written == platform::kErrorAccessDenied) {
            return false;
        }
    }
    power->PowerSetActiveScheme(scheme.Get());
    std::vector<uint8_t> ac;
    std::vector<uint8_t> dc;
    if (!ReadPolicyValue(*power, scheme.Get(), true, &ac) ||
        !ReadPolicyValue(*power, scheme.Get(), false, &dc)) {
        return false;
    }
    // Both sources must agree with the request. For mode 1, any flags value other than 2 counts as
    // allowed.
    if (mode == 2) {
        return ac[2] == kIdleDisabledFlags && dc[2] == kIdleDisabledFlags;
    }
    return ac[2] != kIdleDisabledFlags && dc[2] != kIdleDisabledFlags;
}

uint32_t GetIdleStateWin7() {
    if (!LoadPowerSettingFunctions()) {
        return 0;
    }
    auto power = platform::CurrentPowerService();
    ActiveScheme scheme(*power);
    if (scheme.Get() == nullptr) {
        return 0;
    }
    uint32_t ac = 0;
    uint32_t dc = 0;
    if (power->PowerReadACValueIndex(scheme.Get(), &kProcessorSubgroup, &kIdleDisable, &ac) !=
            platform::kErrorSuccess ||
        power->PowerReadDCValueIndex(scheme.Get(), &kProcessorSubgroup, &kIdleDisable, &dc) !=
            platform::kErrorSuccess) {
        return 0;
    }
    // Both sources must hold the same known value: 1 and 1 give 2, 0 and 0 give 1, and a mixed
    // pair such as 1 and 0 gives 0.
    if (ac == 1 && dc == 1) {
        return 2;
    }
    if (ac == 0 && dc == 0) {
        return 1;
    }
    return 0;
}

// Writes the index for both sources, activates the scheme again and then compares both with what
// was asked.
bool SetIdleStateWin7(uint32_t mode) {
    if (!LoadPowerSettingFunctions()) {
        return false;
    }
    auto power = platform::CurrentPowerService();
    ActiveScheme scheme(*power);
    if (scheme.Get() == nullptr) {
        return false;
    }
    // The setting says "disable", so the sense is turned round: mode 2 writes 1, mode 1 writes 0.
    const uint32_t wanted = mode == 2 ? 1 : 0;
    uint32_t current = 0;
    // The chain stops at the first failure, so a source is written only after it could be read.
    // The values read into current are not used; only their success counts.
    if (power->PowerReadACValueIndex(scheme.Get(), &kProcessorSubgroup, &kIdleDisable, &current) !=
            platform::kErrorSuccess ||
        power->PowerWriteACValueIndex(scheme.Get(), &kProcessorSubgroup, &kIdleDisable, wanted) !=
            platform::kErrorSuccess ||
        power->PowerReadDCValueIndex(scheme.Get(), &kProcessorSubgroup, &kIdleDisable, &current) !=
            platform::kErrorSuccess ||
        power->PowerWriteDCValueIndex(scheme.Get(), &kProcessorSubgroup, &kIdleDisable, wanted) !=
            platform::kErrorSuccess ||
        power->PowerSetActiveScheme(scheme.Get()) != platform::kErrorSuccess) {
        return false;
    }
    uint32_t ac = 0;
    uint32_t dc = 0;
    if (power->PowerReadACValueIndex(scheme.Get(), &kProcessorSubgroup, &kIdleDisable, &ac) !=
            platform::kErrorSuccess ||
        power->PowerReadDCValueIndex(scheme.Get(), &kProcessorSubgroup, &kIdleDisable, &dc) !=
            platform::kErrorSuccess) {
        return false;
    }
    return ac == wanted && dc == wanted;
}
