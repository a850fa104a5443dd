#include "sim/stream/IidcIsoRegisters.h"

#include "sim/stream/IidcFrameFormat.h"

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
    // The store that holds this hook is the camera's, so the camera outlives it.
    IidcCamera* model = &camera;
    enable.onWrite = [weak, model](uint32_t written, uint32_t* stored) {
        if (auto target = weak.lock()) {
            if ((written & 0x80000000u) != 0) {
                // What the camera sends is fixed when it starts sending.
                FollowFrameShape(*model, target->Source());
            }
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
