#ifndef VANTREL2_SIM_IIDC_IIDCIDENTITY_H
#define VANTREL2_SIM_IIDC_IIDCIDENTITY_H

#include <cstdint>
#include <string>

namespace sim {

// What a simulated IIDC camera says about itself in its configuration ROM.
struct IidcIdentity {
    std::string vendorName = "Halvorn Inc";
    std::string modelName = "Sim Camera";
    uint32_t moduleVendorId = 0x00C0DE;  // root directory key 0x03
    uint32_t nodeVendorId = 0x00C0DE;    // bus-information block, upper 24 bits of quadlet 3
    uint8_t chipIdHigh = 0;
    uint32_t chipIdLow = 0x00000001;
    uint32_t unitSpecId = 0x00A02D;  // IIDC
    uint32_t unitSwVersion = 0x000102;
    uint32_t unitSubSwVersion = 0x000010;
    uint32_t modelId = 0x000001;
    // Command-register base in quadlets from 0xFFFF F0000000: 0x3C0000 puts the camera's
    // control and status registers at 0xFFFF F0F00000.
    uint32_t commandBase = 0x3C0000;

    uint64_t UniqueId() const {
        return (static_cast<uint64_t>(nodeVendorId & 0xFFFFFF) << 40) |
               (static_cast<uint64_t>(chipIdHigh) << 32) | chipIdLow;
    }
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCIDENTITY_H
