/*
 * Keeps the camera's requests and replies in one list under one mutex, and lets threads wait for
 * its contents to change. Readers get copies, so they can go through them while new entries
 * arrive.
 */
#include "sim/gige/GigESimLog.h"

namespace sim {

void GigESimLog::Append(Entry entry) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.push_back(std::move(entry));
    // Wakes every waiter, because each may be waiting for a different condition.
    m_changed.notify_all();
}

std::vector<GigESimLog::Entry> GigESimLog::Snapshot() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_entries;
}

std::vector<GigESimLog::Entry> GigESimLog::Requests() const {
    std::vector<Entry> out;
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries) {
        if (entry.kind == Entry::Kind::kRequest) {
            out.push_back(entry);
        }
    }
    return out;
}

std::vector<GigESimLog::Entry> GigESimLog::Replies() const {
    std::vector<Entry> out;
    std::lock_guard<std::mutex> hold(m_lock);
    for (const Entry& entry : m_entries) {
        if (entry.kind == Entry::Kind::kReply) {
            out.push_back(entry);
        }
    }
    return out;
}

void GigESimLog::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_entries.clear();
}

bool GigESimLog::WaitFor(const std::function<bool(const std::vector<Entry>&)>& condition,
                         std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> hold(m_lock);
    // The condition is tested before the first wait, so one that already holds returns at once. It
    // runs with m_lock held and must not call this log's methods, which would deadlock.
    return m_changed.wait_for(hold, timeout, [&] { return condition(m_entries); });
}

bool GigESimLog::WaitForRequests(size_t count, std::chrono::milliseconds timeout) const {
    return WaitFor(
        [count](const std::vector<Entry>& entries) {
            size_t requests = 0;
            for (const Entry& entry : entries) {
                requests += entry.kind == Entry::Kind::kRequest ? 1 : 0;
            }
            // Counts everything since the last Clear: with 3 requests logged, a count of 5 waits
            // for two more.
            return requests >= count;
        },
        timeout);
}

}  // namespace sim
