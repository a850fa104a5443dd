/*
 * Maps buffer addresses to small nonzero integers and back under one mutex; entries are added but
 * never removed, so a number keeps its buffer for the object's life.
 */
#include "src/GigE/GigEBufferTokens.h"

namespace hal {

uint32_t GigEBufferTokens::Find(const uint8_t* buffer) {
    // The map is keyed by token, so finding a buffer means a scan.
    for (const auto& entry : m_buffers) {
        if (entry.second == buffer) {
            return entry.first;
        }
    }
    return 0;
}

uint32_t GigEBufferTokens::TokenFor(uint8_t* buffer) {
    platform::MutexLock hold(m_lock);
    uint32_t token = Find(buffer);
    if (token == 0) {
        token = m_nextToken++;
        m_buffers[token] = buffer;
    }
    return token;
}

uint32_t GigEBufferTokens::TokenOf(const uint8_t* buffer) {
    platform::MutexLock hold(m_lock);
    return Find(buffer);
}

uint8_t* GigEBufferTokens::BufferOf(uint32_t token) {
    platform::MutexLock hold(m_lock);
    const auto found = m_buffers.find(token);
    return found == m_buffers.end() ? nullptr : found->second;
}

}  // namespace hal
