#ifndef VANTREL2_SIM_IIDC_REGISTERSTORE_H
#define VANTREL2_SIM_IIDC_REGISTERSTORE_H

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace sim {

// What one register does. A register is plain storage unless it has hooks; the hooks let a
// camera feature give a register its own meaning (a self-clearing bit, a read-only inquiry, a
// value that follows another register) without a new class.
struct RegisterBehaviour {
    uint32_t value = 0;
    bool writable = true;
    // Answers a read instead of the stored value; false: the node does not acknowledge.
    std::function<bool(uint32_t stored, uint32_t* answer)> onRead;
    // Sees a write before it is stored; may change what is stored; false: no acknowledge.
    std::function<bool(uint32_t written, uint32_t* stored)> onWrite;
};

// A sparse register file over the 48-bit IEEE-1394 address space (address high in bits 32-47).
// Addresses that were never defined do not acknowledge. Hooks run outside the store's lock, so
// they may read and write other registers of the same store.
class RegisterStore {
  public:
    static uint64_t Address(uint16_t high, uint32_t low) {
        return (static_cast<uint64_t>(high) << 32) | low;
    }

    void Define(uint64_t address, RegisterBehaviour behaviour);
    // `count` plain registers, one quadlet apart.
    void DefineRange(uint64_t first, uint32_t count, uint32_t value, bool writable = true);
    void Remove(uint64_t address);
    bool IsDefined(uint64_t address) const;

    // Bus access, with the hooks. False: no acknowledge (undefined, read-only or refused).
    bool Read(uint64_t address, uint32_t* value);
    bool Write(uint64_t address, uint32_t value);

    // The stored value, without hooks (for tests and for hooks of other registers).
    bool Peek(uint64_t address, uint32_t* value) const;
    bool Poke(uint64_t address, uint32_t value);

    // How many bus writes reached the register.
    uint32_t WriteCount(uint64_t address) const;

  private:
    struct Entry {
        RegisterBehaviour behaviour;
        uint32_t writes = 0;
    };
    mutable std::mutex m_mutex;
    std::map<uint64_t, Entry> m_entries;
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_REGISTERSTORE_H
