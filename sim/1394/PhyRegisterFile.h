#ifndef VANTREL2_SIM_1394_PHYREGISTERFILE_H
#define VANTREL2_SIM_1394_PHYREGISTERFILE_H

#include <cstdint>
#include <map>
#include <tuple>

#include "platform/Mutex.h"

namespace sim {

// PHY registers that a test sets per node, over the bus's built-in answers: the base registers
// 0-7, and the paged registers 8-15 per page and port (page 0 is a port's status page: register
// 8 bit 0x04 connected, register 12 its error count; page 1 registers 10-12 hold the PHY
// vendor id, most significant byte first). A register can also be made to fail its read.
class PhyRegisterFile {
  public:
    enum class Answer { BuiltIn, Value, Failure };

    void Set(uint32_t node, uint32_t page, uint32_t port, uint32_t reg, uint32_t value);
    void Fail(uint32_t node, uint32_t page, uint32_t port, uint32_t reg);
    // The three vendor-id registers of page 1 from a 24-bit id.
    void SetVendorId(uint32_t node, uint32_t vendorId);
    void Clear();

    // What a read of the register answers; `value` is written for Answer::Value.
    Answer Lookup(uint32_t node, uint32_t page, uint32_t port, uint32_t reg, uint32_t* value) const;

  private:
    using Key = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t>;
    static Key MakeKey(uint32_t node, uint32_t page, uint32_t port, uint32_t reg);

    mutable platform::Mutex m_mutex;
    std::map<Key, uint32_t> m_values GUARDED_BY(m_mutex);
    std::map<Key, bool> m_failures GUARDED_BY(m_mutex);
};

}  // namespace sim

#endif  // VANTREL2_SIM_1394_PHYREGISTERFILE_H
