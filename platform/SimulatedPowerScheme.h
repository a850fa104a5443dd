#ifndef VANTREL2_PLATFORM_SIMULATEDPOWERSCHEME_H
#define VANTREL2_PLATFORM_SIMULATEDPOWERSCHEME_H

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/PowerService.h"

namespace platform {

// The power scheme this platform keeps in place of the machine's: one active scheme with
// - the older family's processor policy (AC and DC, three entries, promotion allowed from all
//   but the deepest);
// - the idle-state policy setting: possible values (binary, flags in the third byte) selected
//   by an AC and a DC value index (0 and 1, both flags 0: idle states allowed);
// - the idle-disable setting: AC and DC value indexes (0: idle states enabled).
// Tests drive it directly: they set its state, remove functions, refuse writes, and count calls.
class SimulatedPowerScheme : public PowerService {
  public:
    static const Guid kProcessorSubgroup;  // {54533251-82BE-4824-96C1-47B60B740D00}
    static const Guid kIdleDisable;        // {5D76A2CA-E8C0-402F-A133-2158492D58AD}
    static const Guid kIdleStatePolicy;    // {68F262A7-F621-4069-B9A5-4874169BE23C}

    SimulatedPowerScheme();

    // Test controls.
    void SetFunctionOffered(const std::string& name, bool offered);
    // Makes a function of either family fail (older: false; newer: the error).
    void SetFunctionFailure(const std::string& name, uint32_t error);
    // PowerWritePossibleValue for the AC (or DC) value index answers 5.
    void SetPossibleValueWriteDenied(bool ac, bool dc);
    uint32_t Calls() const;
    MachineProcessorPowerPolicy XpPolicy() const;
    void SetXpPolicy(const MachineProcessorPowerPolicy& policy);
    // Flags byte of the idle-state policy value the AC / DC index selects.
    uint8_t IdlePolicyFlags(bool ac) const;
    void SetIdlePolicyFlags(bool ac, uint8_t flags);
    uint32_t IdleDisableIndex(bool ac) const;
    void SetIdleDisableIndex(bool ac, uint32_t index);
    uint32_t Activations() const;

    bool GetActivePwrScheme(uint32_t* scheme) override;
    bool ReadProcessorPwrScheme(uint32_t scheme, MachineProcessorPowerPolicy* policy) override;
    bool WriteProcessorPwrScheme(uint32_t scheme,
                                 const MachineProcessorPowerPolicy* policy) override;
    bool SetActivePwrScheme(uint32_t scheme) override;
    bool Offers(const std::string& functionName) override;
    uint32_t PowerGetActiveScheme(Guid** scheme) override;
    uint32_t PowerReadACValue(const Guid* scheme, const Guid* subgroup, const Guid* setting,
                              uint32_t* type, uint8_t* buffer, uint32_t* size) override;
    uint32_t PowerReadDCValue(const Guid* scheme, const Guid* subgroup, const Guid* setting,
                              uint32_t* type, uint8_t* buffer, uint32_t* size) override;
    uint32_t PowerReadACValueIndex(const Guid* scheme, const Guid* subgroup, const Guid* setting,
                                   uint32_t* index) override;
    uint32_t PowerReadDCValueIndex(const Guid* scheme, const Guid* subgroup, const Guid* setting,
                                   uint32_t* index) override;
    uint32_t PowerWriteACValueIndex(const Guid* scheme, const Guid* subgroup, const Guid* setting,
                                    uint32_t index) override;
    uint32_t PowerWriteDCValueIndex(const Guid* scheme, const Guid* subgroup, const Guid* setting,
                                    uint32_t index) override;
    uint32_t PowerWritePossibleValue(const Guid* subgroup, const Guid* setting, uint32_t type,
                                     uint32_t possibleIndex, const uint8_t* buffer,
                                     uint32_t size) override;
    uint32_t PowerSetActiveScheme(const Guid* scheme) override;

  private:
    uint32_t Enter(const char* name);  // counts the call; the injected failure or 0
    uint32_t ReadValue(bool ac, const Guid* scheme, const Guid* setting, uint32_t* type,
                       uint8_t* buffer, uint32_t* size);
    uint32_t ReadIndex(bool ac, const Guid* scheme, const Guid* setting, uint32_t* index);
    uint32_t WriteIndex(bool ac, const Guid* scheme, const Guid* setting, uint32_t index);

    mutable std::mutex m_mutex;
    Guid m_scheme;
    std::set<std::string> m_missing;
    std::map<std::string, uint32_t> m_failures;
    bool m_denyAc = false;
    bool m_denyDc = false;
    uint32_t m_calls = 0;
    uint32_t m_activations = 0;
    MachineProcessorPowerPolicy m_xp;
    std::map<uint32_t, std::vector<uint8_t>> m_policyValues;  // possible values by index
    uint32_t m_policyIndex[2] = {0, 1};                       // AC, DC
    uint32_t m_disableIndex[2] = {0, 0};                      // AC, DC
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_SIMULATEDPOWERSCHEME_H
