#ifndef VANTREL2_SRC_GIGE_GIGESTREAMREGISTERS_H
#define VANTREL2_SRC_GIGE_GIGESTREAMREGISTERS_H

#include <cstdint>

namespace hal {

// The bootstrap registers of stream channel 0 and of the GVSP options.
enum : uint32_t {
    kRegVersion = 0x0000,
    kRegGvspCapability = 0x092C,
    kRegGvspConfiguration = 0x0960,
    kRegStreamPort = 0x0D00,         // SCP0: host port, 0 stops the channel
    kRegStreamPacketSize = 0x0D04,   // SCPS0: size in the low 16 bits, bit 31 fires a test
    kRegStreamDestination = 0x0D18,  // SCDA0
    kRegStreamSourcePort = 0x0D1C,   // SCSP0

    kPacketSizeFireTest = 0x80000000,
    // GVSP capability: 16-bit block ids still available; configuration: 64-bit ids in use.
    kGvspCapabilityLegacyBlockId = 0x40000000,
    kGvspConfigurationExtendedId = 0x40000000,

    kStreamFirstPort = 8881,
    kStreamPortCount = 11,
    kStreamReceiveBuffer = 0x100000,
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGESTREAMREGISTERS_H
