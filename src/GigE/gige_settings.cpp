/*
 * Each getter copies the current source under one lock and calls it after unlocking, or returns
 * the value that means absent when no source is set.
 */
#include "src/GigE/gige_settings.h"

#include <mutex>
#include <utility>

namespace {

std::mutex g_lock;
std::function<uint32_t()> g_timeout;
std::function<uint32_t()> g_retries;

}  // namespace

uint32_t gige_settings_async_timeout_ms() {
    std::function<uint32_t()> source;
    {
        // Held only for the copy: g_lock is not recursive, so a source that called
        // gige_settings_override under it would deadlock.
        std::lock_guard<std::mutex> hold(g_lock);
        source = g_timeout;
    }
    // Without an override the value is absent until the registry readers are wired in.
    return source ? source() : 0;
}

uint32_t gige_settings_retries() {
    std::function<uint32_t()> source;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        source = g_retries;
    }
    return source ? source() : 0xFFFFFFFFu;
}

void gige_settings_override(std::function<uint32_t()> timeoutMs,
                            std::function<uint32_t()> retries) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_timeout = std::move(timeoutMs);
    g_retries = std::move(retries);
}
