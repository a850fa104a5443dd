/*
 * Keeps a camera's registers in a map by address and plays bus accesses against them. Read and
 * Write work in steps: under the lock they consult the failure rules and the entry and copy its
 * hook, then they release the lock, run the hook, and lock again to store or log the result. Peek,
 * Poke and Snapshot go straight to the stored values. The log is a ring that Append fills and
 * AccessLog puts back in order.
 */
#include "sim/iidc/RegisterStore.h"

#include <algorithm>

namespace sim {

void RegisterStore::Define(uint64_t address, RegisterBehaviour behaviour) {
    platform::MutexLock lock(m_mutex);
    // Assigning a fresh entry also sets the write count of a redefined register back to 0.
    m_entries[address] = Entry{std::move(behaviour), 0};
}

void RegisterStore::DefineRange(uint64_t first, uint32_t count, uint32_t value, bool writable) {
    platform::MutexLock lock(m_mutex);
    for (uint32_t i = 0; i < count; ++i) {
        RegisterBehaviour behaviour;
        behaviour.value = value;
        behaviour.writable = writable;
        m_entries[first + 4ull * i] = Entry{std::move(behaviour), 0};
    }
}

void RegisterStore::Remove(uint64_t address) {
    platform::MutexLock lock(m_mutex);
    m_entries.erase(address);
}

bool RegisterStore::IsDefined(uint64_t address) const {
    platform::MutexLock lock(m_mutex);
    return m_entries.count(address) != 0;
}

// Only the first matching rule is touched, so a second rule for the same address and kind waits
// until the first is used up. With `after` 2 and `count` 1, two accesses pass, the third fails and
// the rule is erased.
bool RegisterStore::TakeFailure(uint64_t address, uint32_t kind) {
    auto rule = std::find_if(m_failures.begin(), m_failures.end(), [&](const FailRule& r) {
        return r.address == address && (r.kinds & kind) != 0;
    });
    if (rule == m_failures.end()) {
        return false;
    }
    if (rule->after > 0) {
        --rule->after;
        return false;
    }
    if (--rule->count == 0) {
        m_failures.erase(rule);
    }
    return true;
}

void RegisterStore::Append(const RegisterAccess& access) {
    if (m_log.size() < kLogCapacity) {
        m_log.push_back(access);
        return;
    }
    // The log is full, so the oldest entry is overwritten and the next oldest becomes the start:
    // access 65537 lands in slot 0 and m_logStart moves to 1.
    m_log[m_logStart] = access;
    m_logStart = (m_logStart + 1) % kLogCapacity;
    ++m_dropped;
}

void RegisterStore::Log(const RegisterAccess& access) {
    platform::MutexLock lock(m_mutex);
    Append(access);
}

bool RegisterStore::Read(uint64_t address, uint32_t* value) {
    RegisterAccess access;
    access.address = address;
    std::function<bool(uint32_t, uint32_t*)> hook;
    uint32_t stored = 0;
    {
        platform::MutexLock lock(m_mutex);
        auto it = m_entries.find(address);
        // TakeFailure comes first in the condition, so an access to an undefined address uses up a
        // rule as well.
        if (TakeFailure(address, kReads) || it == m_entries.end()) {
            Append(access);
            return false;
        }
        // The hook is copied because it runs after the lock is released, when the entry may be
        // replaced or removed, even by the hook itself.
        hook = it->second.behaviour.onRead;
        stored = it->second.behaviour.value;
    }
    // Starts as the stored value, so a hook that returns true without setting an answer yields
    // that value.
    uint32_t answer = stored;
    access.acknowledged = !hook || hook(stored, &answer);
    if (access.acknowledged) {
        access.value = answer;
        *value = answer;
    }
    Log(access);
    return access.acknowledged;
}

bool RegisterStore::Write(uint64_t address, uint32_t value, bool broadcast) {
    RegisterAccess access;
    access.write = true;
    access.address = address;
    access.value = value;
    access.broadcast = broadcast;
    std::function<bool(uint32_t, uint32_t*)> hook;
    {
        platform::MutexLock lock(m_mutex);
        auto it = m_entries.find(address);
        if (TakeFailure(address, kWrites) || it == m_entries.end() ||
            !it->second.behaviour.writable) {
            Append(access);
            return false;
        }
        hook = it->second.behaviour.onWrite;
    }
    uint32_t stored = value;
    if (hook && !hook(value, &stored)) {
        Log(access);
        return false;
    }
    platform::MutexLock lock(m_mutex);
    // Looked up again, since the hook may have removed or redefined the register. If it is gone,
    // the write is not acknowledged; if it was redefined, the new mask applies.
    auto it = m_entries.find(address);
    if (it != m_entries.end()) {
        RegisterBehaviour& behaviour = it->second.behaviour;
        // With 0xAA held, mask 0x0F and 0x55 to store, the register becomes 0xA5.
        behaviour.value = (behaviour.value & ~behaviour.writeMask) | (stored & behaviour.writeMask);
        ++it->second.writes;
        access.acknowledged = true;
    }
    Append(access);
    return access.acknowledged;
}

void RegisterStore::FailNext(uint64_t address, uint32_t kinds, uint32_t count, uint32_t after) {
    // A zero count would wrap when TakeFailure decrements it, and a rule without kinds would never
    // match and stay queued.
    if (count == 0 || kinds == 0) {
        return;
    }
    platform::MutexLock lock(m_mutex);
    m_failures.push_back(FailRule{address, kinds, after, count});
}

bool RegisterStore::Peek(uint64_t address, uint32_t* value) const {
    platform::MutexLock lock(m_mutex);
    auto it = m_entries.find(address);
    if (it == m_entries.end()) {
        return false;
    }
    *value = it->second.behaviour.value;
    return true;
}

bool RegisterStore::Poke(uint64_t address, uint32_t value) {
    platform::MutexLock lock(m_mutex);
    auto it = m_entries.find(address);
    if (it == m_entries.end()) {
        return false;
    }
    // Ignores `writable` and the write mask, and does not add to the write count, so hooks and
    // tests can set read-only registers.
    it->second.behaviour.value = value;
    return true;
}

std::map<uint64_t, uint32_t> RegisterStore::Snapshot() const {
    platform::MutexLock lock(m_mutex);
    std::map<uint64_t, uint32_t> values;
    for (const auto& [address, entry] : m_entries) {
        values.emplace_hint(values.end(), address, entry.behaviour.value);
    }
    return values;
}

uint32_t RegisterStore::WriteCount(uint64_t address) const {
    platform::MutexLock lock(m_mutex);
    auto it = m_entries.find(address);
    return it == m_entries.end() ? 0 : it->second.writes;
}

std::vector<RegisterAccess> RegisterStore::AccessLog() const {
    platform::MutexLock lock(m_mutex);
    // Until the log is full m_logStart is 0, and the second part adds nothing.
    std::vector<RegisterAccess> log(m_log.begin() + m_logStart, m_log.end());
    log.insert(log.end(), m_log.begin(), m_log.begin() + m_logStart);
    return log;
}

void RegisterStore::ClearAccessLog() {
    platform::MutexLock lock(m_mutex);
    m_log.clear();
    // Must be reset with the clear, or AccessLog would start beyond the end of the shorter log.
    m_logStart = 0;
    m_dropped = 0;
}

uint64_t RegisterStore::DroppedAccesses() const {
    platform::MutexLock lock(m_mutex);
    return m_dropped;
}

}  // namespace sim
