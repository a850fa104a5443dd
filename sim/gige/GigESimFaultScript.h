#ifndef VANTREL2_SIM_GIGE_GIGESIMFAULTSCRIPT_H
#define VANTREL2_SIM_GIGE_GIGESIMFAULTSCRIPT_H

#include <cstdint>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace sim {

// How the simulated camera misbehaves for one request.
enum class GigESimFault {
    kSilence,             // no answer at all
    kLate,                // the answer after delayMs
    kWrongIdFirst,        // an answer with another id (older protocol: another address) first
    kDuplicate,           // the answer twice
    kStatus,              // the answer carries `status` and no payload
    kPendingThenAck,      // PENDING_ACK(pendingMs), then the answer after delayMs
    kPendingThenSilence,  // `repeat` PENDING_ACK(pendingMs), delayMs apart, and nothing more
    kShortAck,            // the answer with `shortBy` payload bytes fewer, consistently framed
    kLengthField,         // the answer's length field set to `lengthField`
    kTruncate,            // the answer's datagram cut (or zero-padded) to `datagramSize` bytes
    kOtherSource,         // the answer sent from another port of the camera's address
    kStrayThenAck,        // `repeat` copies from another port, delayMs apart, then the answer
    kJunkThenAck,         // `raw` from another port, then the answer after delayMs
    kRaw,                 // `raw` sent instead of the answer
};

// One rule: which requests it hits and what it does to them.
struct GigESimFaultRule {
    GigESimFault fault = GigESimFault::kSilence;
    int command = -1;         // GVCP command code, or -1 for any request of either protocol
    int64_t address = -1;     // first address of the request, or -1 for any
    bool legacyOnly = false;  // only requests of the older protocol
    uint32_t skip = 0;        // matching requests let through before the rule applies
    int32_t times = 1;        // matching requests it applies to; -1 for every one
    uint32_t delayMs = 0;
    uint32_t pendingMs = 0;
    uint32_t repeat = 1;
    uint16_t status = 0;
    uint32_t shortBy = 4;
    uint32_t lengthField = 0;
    uint32_t datagramSize = 0;
    std::vector<uint8_t> raw;
};

// The rules in the order they were added; the first rule that matches a request and still has
// uses left applies. A seeded random silence rate covers loss tests.
class GigESimFaultScript {
  public:
    void Add(GigESimFaultRule rule);
    void Clear();
    void SetRandomSilence(double probability, uint32_t seed);

    // The fault for a request (`legacy` tells the protocol), consuming one use of its rule.
    std::optional<GigESimFaultRule> Match(bool legacy, uint16_t command, uint32_t address);

  private:
    struct Entry {
        GigESimFaultRule rule;
        uint32_t seen = 0;
        int32_t used = 0;
    };
    std::mutex m_lock;
    std::vector<Entry> m_rules;
    double m_silence = 0.0;
    std::mt19937 m_random;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMFAULTSCRIPT_H
