#ifndef VANTREL2_SIM_IIDC_REGISTERSTORE_H
#define VANTREL2_SIM_IIDC_REGISTERSTORE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "platform/Mutex.h"

namespace sim {

// What one register does. A register is plain storage unless it has hooks; the hooks let a
// camera feature give a register its own meaning (a self-clearing bit, a value that follows
// another register) without a new class.
struct RegisterBehaviour {
    uint32_t value = 0;
    // False: a bus write is not acknowledged (configuration ROM, inquiry registers).
    bool writable = true;
    // Only these bits change on a bus write; the others keep what the register holds, the way a
    // camera ignores its reserved and read-only bits.
    uint32_t writeMask = 0xFFFFFFFFu;
    // Answers a read instead of the stored value; false: the node does not acknowledge.
    std::function<bool(uint32_t stored, uint32_t* answer)> onRead;
    // Sees a write before it is stored; may change what is stored (the write mask still
    // applies to it); false: no acknowledge.
    std::function<bool(uint32_t written, uint32_t* stored)> onWrite;
};

// One bus access as the store saw it, in arrival order.
struct RegisterAccess {
    bool write = false;
    uint64_t address = 0;
    uint32_t value = 0;  // written, or answered (0 when the read was not acknowledged)
    bool broadcast = false;
    bool acknowledged = false;

    bool operator==(const RegisterAccess& other) const {
        return write == other.write && address == other.address && value == other.value &&
               broadcast == other.broadcast && acknowledged == other.acknowledged;
    }
};

// Which accesses a failure rule takes; combine with |.
enum RegisterAccessKind : uint32_t {
    kReads = 1,
    kWrites = 2,
};

// A sparse register file over the 48-bit IEEE-1394 address space (address high in bits 32-47).
// Addresses that were never defined do not acknowledge. Hooks run outside the store's lock, so
// they may read and write other registers of the same store. Every bus access is logged; the
// log keeps the latest kLogCapacity accesses, so a camera polled for as long as a benchmark
// runs neither grows without end nor allocates per access.
class RegisterStore {
  public:
    static constexpr size_t kLogCapacity = 1u << 16;

    static uint64_t Address(uint16_t high, uint32_t low) {
        return (static_cast<uint64_t>(high) << 32) | low;
    }

    void Define(uint64_t address, RegisterBehaviour behaviour);
    // `count` plain registers, one quadlet apart.
    void DefineRange(uint64_t first, uint32_t count, uint32_t value, bool writable = true);
    void Remove(uint64_t address);
    bool IsDefined(uint64_t address) const;

    // Bus access, with the hooks. False: no acknowledge (undefined, read-only, refused or
    // failed on purpose).
    bool Read(uint64_t address, uint32_t* value);
    bool Write(uint64_t address, uint32_t value, bool broadcast = false);

    // The failure seam: after `after` further accesses of `kinds` to `address`, the next `count`
    // are not acknowledged, whatever the register would have done. Each bus reports them as it
    // reports an address the camera lacks.
    void FailNext(uint64_t address, uint32_t kinds, uint32_t count, uint32_t after = 0);

    // The stored value, without hooks, log or failures (for tests and for hooks).
    bool Peek(uint64_t address, uint32_t* value) const;
    bool Poke(uint64_t address, uint32_t value);
    // Every stored value by address.
    std::map<uint64_t, uint32_t> Snapshot() const;

    // How many acknowledged bus writes reached the register.
    uint32_t WriteCount(uint64_t address) const;
    // Oldest first.
    std::vector<RegisterAccess> AccessLog() const;
    void ClearAccessLog();
    // Accesses that fell out of the full log since it was last cleared.
    uint64_t DroppedAccesses() const;

  private:
    struct Entry {
        RegisterBehaviour behaviour;
        uint32_t writes = 0;
    };
    struct FailRule {
        uint64_t address;
        uint32_t kinds;
        uint32_t after;
        uint32_t count;
    };
    // Consumes one access of `kind` from the first rule for `address`; true: it fails.
    bool TakeFailure(uint64_t address, uint32_t kind) REQUIRES(m_mutex);
    void Log(const RegisterAccess& access) EXCLUDES(m_mutex);
    void Append(const RegisterAccess& access) REQUIRES(m_mutex);

    mutable platform::Mutex m_mutex;
    std::map<uint64_t, Entry> m_entries GUARDED_BY(m_mutex);
    std::vector<FailRule> m_failures GUARDED_BY(m_mutex);
    // Grows to kLogCapacity, then wraps: m_logStart is the oldest entry.
    std::vector<RegisterAccess> m_log GUARDED_BY(m_mutex);
    size_t m_logStart GUARDED_BY(m_mutex) = 0;
    uint64_t m_dropped GUARDED_BY(m_mutex) = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_REGISTERSTORE_H
