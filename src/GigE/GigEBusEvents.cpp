// The GigE bus-event registrations: GigE has no bus that announces arrivals and removals, so a
// camera that stops answering its heartbeat is reported as a bus reset on the GigE interface,
// and the bus registry's re-enumeration finds which camera went.

#include <boost/thread/thread.hpp>
#include <memory>

#include "src/GigE/GigEBusInfo.h"
#include "src/GigE/GigECameraLost.h"
#include "src/GigE/gige_entry.h"

namespace {

constexpr long kDeregisterJoinMs = 1000;

}  // namespace

uint32_t GigEBusEventThread(std::shared_ptr<GigEBusInfo::State> state) {
    hal::GigECameraLost& lost = hal::GigECameraLost::Instance();
    while (state->running) {
        uint64_t seen = state->reported;
        if (!lost.WaitForLoss(&seen, [&] { return !state->running.load(); })) {
            break;
        }
        state->reported = seen;
        if (state->callback != nullptr) {
            // Outside every lock: the bus registry's callback takes its own list locks.
            state->callback(HalBusEventBusReset, state->context, HalBusInterfaceGigE, 0, 0, 0);
        }
    }
    return 0;
}

HALError HAL_GigERegisterBusEvents(void** handle, HALBusEventCallback callback, void* context) {
    if (handle == nullptr) {
        return HalInvalidArgument;
    }
    auto* info = new GigEBusInfo;
    info->state = std::make_shared<GigEBusInfo::State>();
    info->state->callback = callback;
    info->state->context = context;
    // Losses before the registration are not news to it: the registrar enumerates afterwards.
    info->state->reported = hal::GigECameraLost::Instance().Losses();
    info->thread = boost::thread(GigEBusEventThread, info->state);
    *handle = info;
    return HalOk;
}

HALError HAL_GigEDeregisterBusEvents(void* handle) {
    if (handle == nullptr) {
        return HalInvalidArgument;
    }
    auto* info = static_cast<GigEBusInfo*>(handle);
    info->state->running = false;
    hal::GigECameraLost::Instance().WakeAll();
    if (!info->thread.timed_join(boost::posix_time::milliseconds(kDeregisterJoinMs))) {
        // Its callback is still running; the thread keeps its state alive until it leaves.
        info->thread.detach();
    }
    delete info;
    return HalOk;
}
