#ifndef VANTREL2_SIM_IIDC_CONFIGROMBUILDER_H
#define VANTREL2_SIM_IIDC_CONFIGROMBUILDER_H

#include <cstdint>
#include <vector>

#include "sim/iidc/IidcIdentity.h"

namespace sim {

// A configuration ROM as quadlets from 0xFFFF F0000400, with the quadlet index of each part, so
// a test can damage one part on purpose.
struct ConfigRom {
    std::vector<uint32_t> quadlets;
    size_t rootDirectory = 0;
    size_t unitDirectory = 0;
    size_t unitDependentDirectory = 0;
    size_t vendorLeaf = 0;  // 0 when left out
    size_t modelLeaf = 0;   // 0 when left out
};

// Builds the ROM of an IIDC camera:
//   bus-information block (5 quadlets), root directory [0x03 module vendor id, 0x0C node
//   capabilities, 0x8D unique-id leaf, 0xD1 unit directory], unit directory [0x12 specifier,
//   0x13 software version, 0xD4 unit-dependent directory, 0x17 model id], unit-dependent
//   directory [0x40 command base, 0x81 vendor-name leaf, 0x82 model-name leaf, 0x38 sub-version],
//   then the leaves. Directory and leaf entries hold offsets in quadlets from the entry itself.
class ConfigRomBuilder {
  public:
    explicit ConfigRomBuilder(IidcIdentity identity) : m_identity(std::move(identity)) {}

    ConfigRomBuilder& WithoutVendorLeaf() {
        m_vendorLeaf = false;
        return *this;
    }
    ConfigRomBuilder& WithoutModelLeaf() {
        m_modelLeaf = false;
        return *this;
    }

    ConfigRom Build() const;

    // The header quadlet of a directory or leaf of `length` quadlets (CRC left 0).
    static uint32_t Header(uint32_t length) { return length << 16; }
    static uint32_t Entry(uint8_t key, uint32_t value) {
        return (static_cast<uint32_t>(key) << 24) | (value & 0xFFFFFF);
    }

  private:
    IidcIdentity m_identity;
    bool m_vendorLeaf = true;
    bool m_modelLeaf = true;
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_CONFIGROMBUILDER_H
