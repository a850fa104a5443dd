#ifndef VANTREL2_SIM_IIDC_IIDCDIAGNOSTICREGISTERS_H
#define VANTREL2_SIM_IIDC_IIDCDIAGNOSTICREGISTERS_H

#include "sim/iidc/IidcPresetDescription.h"

namespace sim {

// The diagnostic registers as the maker's cameras answer them: a transmit failure count of 3
// that a host clears by writing 0, the two status words 0x12E0 and 0x12E4, voltages 5.0, 3.3
// and 1.8 V and currents 0.25 and 0.5 A.
void AddDiagnosticRegisters(IidcPresetDescription& description);

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCDIAGNOSTICREGISTERS_H
