#ifndef VANTREL2_SRC_GIGE_GIGEBUSINFO_H
#define VANTREL2_SRC_GIGE_GIGEBUSINFO_H

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <memory>

#include "src/shared/BusEvents.h"

// One GigE bus-event registration. The handle the registrar holds and the bus-event thread
// share the state, so a thread whose callback outlasts the bounded join of a deregistration
// still reads live memory; the state goes when both have let go of it.
struct GigEBusInfo {
    struct State {
        std::atomic<bool> running{true};
        HALBusEventCallback callback = nullptr;
        void* context = nullptr;
        uint64_t reported = 0;  // the loss count at the last report; the thread's own
    };

    std::shared_ptr<State> state;
    boost::thread thread;
};

// The thread of one registration: one bus reset on the GigE interface whenever the process's
// loss count moved since its last report. 0 when it ends.
uint32_t GigEBusEventThread(std::shared_ptr<GigEBusInfo::State> state);

#endif  // VANTREL2_SRC_GIGE_GIGEBUSINFO_H
