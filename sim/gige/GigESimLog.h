#ifndef VANTREL2_SIM_GIGE_GIGESIMLOG_H
#define VANTREL2_SIM_GIGE_GIGESIMLOG_H

#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

// One thing the simulated GigE Vision camera saw or did, with the monotonic time it happened.
struct GigESimLogEntry {
    enum class Kind { kRequest, kReply };
    enum class Protocol { kGvcp, kLegacy, kUnknown };

    std::chrono::steady_clock::time_point time;
    Kind kind = Kind::kRequest;
    Protocol protocol = Protocol::kUnknown;
    uint16_t code = 0;       // GVCP command or acknowledge code; older protocol: the type word
    uint16_t requestId = 0;  // GVCP only
    uint32_t address = 0;    // first register or memory address
    uint32_t count = 0;      // registers (READREG, WRITEREG) or bytes (memory, older protocol)
    uint32_t value = 0;      // WRITEREG: the first value written
    uint32_t size = 0;       // datagram bytes
    sockaddr_in peer{};      // source of a request, destination of a reply
    std::string note;        // the fault applied, if any
};

// The camera's log. Tests wait on its contents (bounded), never on sleeps.
class GigESimLog {
  public:
    using Entry = GigESimLogEntry;

    void Append(Entry entry);
    std::vector<Entry> Snapshot() const;
    std::vector<Entry> Requests() const;  // the requests only, in arrival order
    std::vector<Entry> Replies() const;
    void Clear();

    // Waits until `condition` holds for the entries, at most `timeout`; true when it held.
    bool WaitFor(const std::function<bool(const std::vector<Entry>&)>& condition,
                 std::chrono::milliseconds timeout) const;
    // Waits until at least `count` requests have arrived.
    bool WaitForRequests(size_t count, std::chrono::milliseconds timeout) const;

  private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    std::vector<Entry> m_entries;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMLOG_H
