/*
 * Holds the process's one power service behind a mutex and creates a simulated scheme when it is
 * first needed.
 */
#include "platform/PowerService.h"

#include <mutex>

#include "platform/SimulatedPowerScheme.h"

namespace platform {

namespace {
std::mutex g_serviceMutex;
std::shared_ptr<PowerService> g_service;
}  // namespace

std::shared_ptr<PowerService> CurrentPowerService() {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    if (!g_service) {
        g_service = std::make_shared<SimulatedPowerScheme>();
    }
    return g_service;
}

std::shared_ptr<PowerService> SetPowerService(std::shared_ptr<PowerService> service) {
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    // With nothing installed yet, a new simulated scheme stands in, so the caller gets a service
    // it can put back later.
    auto previous = g_service ? g_service : std::make_shared<SimulatedPowerScheme>();
    g_service = service ? std::move(service) : std::make_shared<SimulatedPowerScheme>();
    return previous;
}

}  // namespace platform
