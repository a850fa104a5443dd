/*
 * Keeps one process-wide sink behind a mutex and passes it formatted progress texts.
 */
#include "core/bus/BusMasterProgress.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/Mutex.h"

namespace Vantrel2 {
namespace {

// Created on first use, so it is ready even for calls made during static initialisation.
platform::Mutex& SinkMutex() {
    static platform::Mutex mutex;
    return mutex;
}

// Held by shared pointer so a text being delivered keeps its sink while another thread
// replaces it.
std::shared_ptr<BusMasterProgressSink>& SinkSlot() {
    static std::shared_ptr<BusMasterProgressSink> slot;
    return slot;
}

}  // namespace

BusMasterProgressSink SetBusMasterProgressSink(BusMasterProgressSink sink) {
    // An empty function is stored as null, which is what BusMasterProgress tests.
    auto next = sink ? std::make_shared<BusMasterProgressSink>(std::move(sink)) : nullptr;
    platform::MutexLock lock(SinkMutex());
    std::shared_ptr<BusMasterProgressSink> previous = std::move(SinkSlot());
    SinkSlot() = std::move(next);
    return previous ? *previous : BusMasterProgressSink();
}

void BusMasterProgress(const char* format, ...) {
    std::shared_ptr<BusMasterProgressSink> sink;
    {
        platform::MutexLock lock(SinkMutex());
        // Only the pointer is copied under the lock; formatting and the sink itself run outside
        // it.
        sink = SinkSlot();
    }
    if (!sink) {
        return;
    }
    // Longer texts are cut to 511 characters.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    (*sink)(text);
}

}  // namespace Vantrel2
