#ifndef VANTREL2_PLATFORM_POWERSERVICE_H
#define VANTREL2_PLATFORM_POWERSERVICE_H

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Guid.h"

namespace platform {

// The processor power policy of a scheme, for the older family of power functions: one policy
// for mains (AC) and one for battery (DC), each a count and up to three entries.
struct ProcessorPowerPolicyInfo {
    uint32_t timeCheck = 0;
    uint32_t demoteLimit = 0;
    uint32_t promoteLimit = 0;
    uint8_t demotePercent = 0;
    uint8_t promotePercent = 0;
    uint8_t spare[2] = {};
    uint32_t flags = 0;  // bit 0 allow demotion, bit 1 allow promotion
};

struct ProcessorPowerPolicy {
    uint32_t revision = 1;
    uint8_t dynamicThrottle = 0;
    uint8_t spare[3] = {};
    uint32_t disableCStates = 0;
    uint32_t policyCount = 0;
    ProcessorPowerPolicyInfo policy[3];
};

struct MachineProcessorPowerPolicy {
    uint32_t revision = 1;
    ProcessorPowerPolicy processorPolicyAc;
    ProcessorPowerPolicy processorPolicyDc;
};

enum : uint32_t { kAllowPromotion = 0x2 };

// The power-profile functions of the idle-state guard. The older family returns success as
// true; the newer one returns error codes (0 success) and is looked up by name (Offers), and the
// scheme identifier it hands out is given back with LocalFree.
class PowerService {
  public:
    virtual ~PowerService() = default;

    virtual bool GetActivePwrScheme(uint32_t* scheme) = 0;
    virtual bool ReadProcessorPwrScheme(uint32_t scheme, MachineProcessorPowerPolicy* policy) = 0;
    virtual bool WriteProcessorPwrScheme(uint32_t scheme,
                                         const MachineProcessorPowerPolicy* policy) = 0;
    virtual bool SetActivePwrScheme(uint32_t scheme) = 0;

    virtual bool Offers(const std::string& functionName) = 0;
    virtual uint32_t PowerGetActiveScheme(Guid** scheme) = 0;
    // With a null buffer, *size receives the value's size.
    virtual uint32_t PowerReadACValue(const Guid* scheme, const Guid* subgroup, const Guid* setting,
                                      uint32_t* type, uint8_t* buffer, uint32_t* size) = 0;
    virtual uint32_t PowerReadDCValue(const Guid* scheme, const Guid* subgroup, const Guid* setting,
                                      uint32_t* type, uint8_t* buffer, uint32_t* size) = 0;
    virtual uint32_t PowerReadACValueIndex(const Guid* scheme, const Guid* subgroup,
                                           const Guid* setting, uint32_t* index) = 0;
    virtual uint32_t PowerReadDCValueIndex(const Guid* scheme, const Guid* subgroup,
                                           const Guid* setting, uint32_t* index) = 0;
    virtual uint32_t PowerWriteACValueIndex(const Guid* scheme, const Guid* subgroup,
                                            const Guid* setting, uint32_t index) = 0;
    virtual uint32_t PowerWriteDCValueIndex(const Guid* scheme, const Guid* subgroup,
                                            const Guid* setting, uint32_t index) = 0;
    virtual uint32_t PowerWritePossibleValue(const Guid* subgroup, const Guid* setting,
                                             uint32_t type, uint32_t possibleIndex,
                                             const uint8_t* buffer, uint32_t size) = 0;
    virtual uint32_t PowerSetActiveScheme(const Guid* scheme) = 0;
};

// The power service in use: by default the simulated scheme (this machine's own processor
// settings are never touched).
std::shared_ptr<PowerService> CurrentPowerService();
// Null restores a fresh simulated scheme. Returns the previous one.
std::shared_ptr<PowerService> SetPowerService(std::shared_ptr<PowerService> service);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_POWERSERVICE_H
