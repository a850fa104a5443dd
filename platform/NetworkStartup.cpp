/*
 * Answers start-up and clean-up from two process-wide atomics, which stay 0 until
 * SetNetworkStartupResults stores other values; no network call is made.
 */
#include "platform/NetworkStartup.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<int> g_startup{0};
std::atomic<int> g_cleanup{0};
}  // namespace

int NetworkStartup(uint16_t /*version*/) {
    return g_startup.load();
}

int NetworkCleanup() {
    return g_cleanup.load();
}

void SetNetworkStartupResults(int startup, int cleanup) {
    g_startup.store(startup);
    g_cleanup.store(cleanup);
}

}  // namespace platform
