#ifndef VANTREL2_SRC_GVCP_HALDISCOVERYACK_H
#define VANTREL2_SRC_GVCP_HALDISCOVERYACK_H

#include <cstdint>

// One camera's discovery acknowledge, numbers in host order, texts as they arrived (not
// necessarily terminated).
struct HALDiscoveryAck {
    uint16_t specVersionMajor;
    uint16_t specVersionMinor;
    uint32_t deviceMode;
    uint16_t macHigh;
    uint32_t macLow;
    uint32_t ipConfigOptions;
    uint32_t ipConfigCurrent;
    uint32_t currentIp;
    uint32_t currentSubnetMask;
    uint32_t defaultGateway;
    char manufacturerName[32];
    char modelName[32];
    char deviceVersion[32];
    char manufacturerInfo[48];
    char serialNumber[16];
    char userDefinedName[16];
};

#endif  // VANTREL2_SRC_GVCP_HALDISCOVERYACK_H
