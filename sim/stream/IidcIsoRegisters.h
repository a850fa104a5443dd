#ifndef VANTREL2_SIM_STREAM_IIDCISOREGISTERS_H
#define VANTREL2_SIM_STREAM_IIDCISOREGISTERS_H

#include <memory>

#include "sim/iidc/IidcCamera.h"
#include "sim/stream/IsoTransmitter.h"

namespace sim {

// Gives an IIDC camera model its isochronous side: a transmitter on `bus` behind the camera's
// ISO_CHANNEL/ISO_SPEED (CSR 0x60C) and ISO_EN (CSR 0x614) registers. The registers keep their
// stored values; the transmitter follows every write.
std::shared_ptr<IsoTransmitter> AttachIsoTransmitter(IidcCamera& camera,
                                                     std::shared_ptr<IsoChannelBus> bus);

// How a camera answers a request to power on (CAMERA_POWER, 0x610, announced by BASIC_FUNC_INQ
// bit 15): at once, after a number of reads of the register, or never. The camera starts off.
enum class CameraPower { kOnAtOnce, kAfterReads, kNever };
void SetCameraPowerBehaviour(IidcCamera& camera, CameraPower behaviour, uint32_t reads = 0);

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_IIDCISOREGISTERS_H
