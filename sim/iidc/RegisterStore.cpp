#include "sim/iidc/RegisterStore.h"

namespace sim {

void RegisterStore::Define(uint64_t address, RegisterBehaviour behaviour) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[address] = Entry{std::move(behaviour), 0};
}

void RegisterStore::DefineRange(uint64_t first, uint32_t count, uint32_t value, bool writable) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (uint32_t i = 0; i < count; ++i) {
        RegisterBehaviour behaviour;
        behaviour.value = value;
        behaviour.writable = writable;
        m_entries[first + 4ull * i] = Entry{std::move(behaviour), 0};
    }
}

void RegisterStore::Remove(uint64_t address) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries.erase(address);
}

bool RegisterStore::IsDefined(uint64_t address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.count(address) != 0;
}

bool RegisterStore::Read(uint64_t address, uint32_t* value) {
    std::function<bool(uint32_t, uint32_t*)> hook;
    uint32_t stored = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(address);
        if (it == m_entries.end()) {
            return false;
        }
        hook = it->second.behaviour.onRead;
        stored = it->second.behaviour.value;
    }
    if (hook) {
        return hook(stored, value);
    }
    *value = stored;
    return true;
}

bool RegisterStore::Write(uint64_t address, uint32_t value) {
    std::function<bool(uint32_t, uint32_t*)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_entries.find(address);
        if (it == m_entries.end() || !it->second.behaviour.writable) {
            return false;
        }
        hook = it->second.behaviour.onWrite;
    }
    uint32_t stored = value;
    if (hook && !hook(value, &stored)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(address);
    if (it == m_entries.end()) {
        return false;
    }
    it->second.behaviour.value = stored;
    ++it->second.writes;
    return true;
}

bool RegisterStore::Peek(uint64_t address, uint32_t* value) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(address);
    if (it == m_entries.end()) {
        return false;
    }
    *value = it->second.behaviour.value;
    return true;
}

bool RegisterStore::Poke(uint64_t address, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(address);
    if (it == m_entries.end()) {
        return false;
    }
    it->second.behaviour.value = value;
    return true;
}

uint32_t RegisterStore::WriteCount(uint64_t address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_entries.find(address);
    return it == m_entries.end() ? 0 : it->second.writes;
}

}  // namespace sim
