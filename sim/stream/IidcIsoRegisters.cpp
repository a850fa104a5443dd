/*
 * Gives a simulated camera the registers that control its stream and its power, by defining them
 * with hooks in the camera's register store. Writes to the channel and enable registers are handed
 * on to the transmitter, and a start first brings the frame source up to date with the current
 * format. The power register is independent of the stream and keeps its own state, shared by its
 * two hooks.
 */
#include "sim/stream/IidcIsoRegisters.h"

#include <mutex>

#include "sim/stream/IidcFrameFormat.h"

namespace sim {

namespace {

constexpr uint32_t kBasicFuncInqOffset = 0x400;
constexpr uint32_t kCameraPowerOffset = 0x610;
constexpr uint32_t kFrameInfoOffset = 0x12F8;

}  // namespace

std::shared_ptr<IsoTransmitter> AttachIsoTransmitter(IidcCamera& camera,
                                                     std::shared_ptr<IsoChannelBus> bus) {
    auto transmitter = std::make_shared<IsoTransmitter>(std::move(bus));
    // The hooks do not own the transmitter. Once it is gone, the registers still acknowledge and
    // store writes.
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
    enable.onRead = [weak](uint32_t stored, uint32_t* answer) {
        auto target = weak.lock();
        // A scripted read-back, when there is one to take, replaces the stored value for this read
        // only.
        if (!target || !target->TakeScriptedReadBack(answer)) {
            *answer = stored;
        }
        return true;
    };
    // The store that holds this hook is the camera's, so the camera outlives it.
    IidcCamera* model = &camera;
    // Only the top bit is stored: writing 0x80000001 leaves 0x80000000.
    enable.onWrite = [weak, model](uint32_t written, uint32_t* stored) {
        if (auto target = weak.lock()) {
            if ((written & 0x80000000u) != 0) {
                // What the camera sends is fixed when it starts sending.
                FollowFrameShape(*model, target->Source());
            }
            // Comes after the shape is taken, so the source already has it when the transmitter
            // learns of the start.
            target->WriteEnableRegister(written);
        }
        *stored = written & 0x80000000u;
        return true;
    };
    camera.Registers().Define(camera.CsrAddress(IsoTransmitter::kIsoChannelOffset),
                              std::move(channel));
    camera.Registers().Define(camera.CsrAddress(IsoTransmitter::kIsoEnableOffset),
                              std::move(enable));
    const uint64_t frameInfo = camera.CsrAddress(kFrameInfoOffset);
    RegisterStore* store = &camera.Registers();
    // Holds a plain pointer to the store, so it must not be called after the camera is destroyed.
    // An undefined register gives 0, that is, no items.
    transmitter->SetFrameInfoSource([store, frameInfo] {
        uint32_t value = 0;
        return store->Peek(frameInfo, &value) ? value : 0u;
    });
    return transmitter;
}

void SetCameraPowerBehaviour(IidcCamera& camera, CameraPower behaviour, uint32_t reads) {
    struct State {
        std::mutex mutex;
        bool requested = false;
        uint32_t readsLeft = 0;
    };
    // Shared, because the store copies a hook before calling it and each copy must see the same
    // state. It has its own mutex since hooks run outside the store's lock.
    auto state = std::make_shared<State>();
    state->readsLeft = reads;
    RegisterBehaviour power;
    power.value = 0;
    power.onWrite = [state, behaviour](uint32_t written, uint32_t* stored) {
        std::lock_guard<std::mutex> lock(state->mutex);
        state->requested = (written & 0x80000000u) != 0;
        *stored = state->requested && behaviour == CameraPower::kOnAtOnce ? 0x80000000u : 0;
        return true;
    };
    power.onRead = [state, behaviour](uint32_t stored, uint32_t* answer) {
        std::lock_guard<std::mutex> lock(state->mutex);
        *answer = stored;
        // The stored value stays 0 in this mode; only the answer changes. With `reads` 3, the
        // first two reads after the request answer 0 and the third 0x80000000. Switching off and
        // on again does not refill the count.
        if (state->requested && behaviour == CameraPower::kAfterReads) {
            if (state->readsLeft > 0) {
                --state->readsLeft;
            }
            *answer = state->readsLeft == 0 ? 0x80000000u : 0;
        }
        return true;
    };
    camera.Registers().Define(camera.CsrAddress(kCameraPowerOffset), std::move(power));
    const uint64_t inquiry = camera.CsrAddress(kBasicFuncInqOffset);
    uint32_t value = 0;
    camera.Registers().Peek(inquiry, &value);
    // Adds the bit to those already present. Poke works even if the register is read-only on the
    // bus, and does nothing if it is undefined.
    camera.Registers().Poke(inquiry, value | 0x8000u);
}

}  // namespace sim
