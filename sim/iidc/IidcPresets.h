#ifndef VANTREL2_SIM_IIDC_IIDCPRESETS_H
#define VANTREL2_SIM_IIDC_IIDCPRESETS_H

#include <cstdint>
#include <memory>

#include "sim/iidc/IidcCamera.h"
#include "sim/iidc/IidcPresetDescription.h"
#include "sim/iidc/IidcRegisters.h"

namespace sim {

// The maker's cameras the tests use, all with vendor id 0x00C0DE and the command base at
// 0xFFFF F0F00000.
enum class IidcPreset {
    kSorvane3,  // colour, Format 7 first, bank look-up table; a USB 3 camera
    kPimlet2,   // mono, fixed formats first, location look-up table; an IEEE-1394 camera
    kNimbett,   // the colour set with a GigE Vision bootstrap
    kTessal,    // the mono set as a GigE camera of the older register protocol
    kLumpetTk,  // the colour set as an S800 IEEE-1394 camera without firmware registers
};

IidcPresetDescription DescribePreset(IidcPreset preset);
// A camera with the description's ROM, registers and speed.
std::shared_ptr<IidcCamera> BuildIidcCamera(const IidcPresetDescription& description);
std::shared_ptr<IidcCamera> MakePresetCamera(IidcPreset preset);

// The generic IEEE-1394 cameras: their own identities over the colour and the mono IEEE-1394
// register sets. `serial` goes into the chip id so several cameras of one kind differ.
std::shared_ptr<IidcCamera> MakeColorCamera(uint32_t serial = 1);
std::shared_ptr<IidcCamera> MakeMonoCamera(uint32_t serial = 1);
// A camera from any identity, with the colour set.
std::shared_ptr<IidcCamera> MakeIidcCamera(const IidcIdentity& identity);

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCPRESETS_H
