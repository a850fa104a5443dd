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

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_IIDCISOREGISTERS_H
