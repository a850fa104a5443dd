/*
 * Adds fixed diagnostic answers to a preset description, with voltages and currents held as IEEE
 * 754 single-precision words: 0x3E800000 has exponent field 125 and a zero fraction, so it is 2 to
 * the power -2, or 0.25.
 */
#include "sim/iidc/IidcDiagnosticRegisters.h"

#include "sim/iidc/IidcRegisters.h"

namespace sim {

void AddDiagnosticRegisters(IidcPresetDescription& d) {
    d.ReadWrite(kXmitFailure, 3);
    d.ReadOnly(kStatus12E0, 0x00010203u);
    d.ReadOnly(kStatus12E4, 0x04050607u);

    d.ReadOnly(kVoltageLoInq, 0x80003000u);
    d.ReadOnly(kVoltageHiInq, QuadletOffsetOf(kVoltageList));
    d.ReadOnly(kVoltageList, 0x40A00000u);      // 5.0
    d.ReadOnly(kVoltageList + 4, 0x40533333u);  // 3.3
    d.ReadOnly(kVoltageList + 8, 0x3FE66666u);  // 1.8

    d.ReadOnly(kCurrentLoInq, 0x80002000u);
    d.ReadOnly(kCurrentHiInq, QuadletOffsetOf(kCurrentList));
    d.ReadOnly(kCurrentList, 0x3E800000u);      // 0.25
    d.ReadOnly(kCurrentList + 4, 0x3F000000u);  // 0.5
}

}  // namespace sim
