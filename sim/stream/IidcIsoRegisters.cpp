#include "sim/stream/IidcIsoRegisters.h"

namespace sim {

std::shared_ptr<IsoTransmitter> AttachIsoTransmitter(IidcCamera& camera,
                                                     std::shared_ptr<IsoChannelBus> bus) {
    auto transmitter = std::make_shared<IsoTransmitter>(std::move(bus));
    std::weak_ptr<IsoTransmitter> weak = transmitter;
    RegisterBehaviour channel;
    channel.onWrite = [weak](uint32_t written, uint32_t* stored) {
        if (auto target = weak.lock()) {
            target->WriteChannelRegister(written);
        }
        *stored = written;
        return true;
    };
    RegisterBehaviour enable;
    enable.onWrite = [weak](uint32_t written, uint32_t* stored) {
        if (auto target = weak.lock()) {
            target->WriteEnableRegister(written);
        }
        *stored = written & 0x80000000u;
        return true;
    };
    camera.Registers().Define(camera.CsrAddress(IsoTransmitter::kIsoChannelOffset),
                              std::move(channel));
    camera.Registers().Define(camera.CsrAddress(IsoTransmitter::kIsoEnableOffset),
                              std::move(enable));
    return transmitter;
}

}  // namespace sim
