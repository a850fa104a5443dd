/*
 * Keeps per-node overrides of PHY register reads in two maps, values and failures, that share one
 * key form and one mutex. Writers and Lookup build their keys with MakeKey, so an override of a
 * base register is found whatever page and port the reader passes. Lookup tests failures first,
 * then values, and otherwise answers BuiltIn.
 */
#include "sim/1394/PhyRegisterFile.h"

namespace sim {

PhyRegisterFile::Key PhyRegisterFile::MakeKey(uint32_t node, uint32_t page, uint32_t port,
                                              uint32_t reg) {
    // Page and port select only the paged registers.
    if (reg < 8) {
        return Key(node, 0, 0, reg);
    }
    return Key(node, page, port, reg);
}

void PhyRegisterFile::Set(uint32_t node, uint32_t page, uint32_t port, uint32_t reg,
                          uint32_t value) {
    platform::MutexLock lock(m_mutex);
    const Key key = MakeKey(node, page, port, reg);
    // A new value lifts an earlier failure; otherwise Lookup would go on answering Failure.
    m_failures.erase(key);
    m_values[key] = value;
}

void PhyRegisterFile::Fail(uint32_t node, uint32_t page, uint32_t port, uint32_t reg) {
    platform::MutexLock lock(m_mutex);
    // A stored value stays in m_values but is hidden until Set or Clear drops the failure.
    m_failures[MakeKey(node, page, port, reg)] = true;
}

void PhyRegisterFile::SetVendorId(uint32_t node, uint32_t vendorId) {
    // Id 0x123456 puts 0x12, 0x34 and 0x56 in registers 10 to 12; bits above the low 24 are
    // dropped.
    Set(node, 1, 0, 10, (vendorId >> 16) & 0xFF);
    Set(node, 1, 0, 11, (vendorId >> 8) & 0xFF);
    Set(node, 1, 0, 12, vendorId & 0xFF);
}

void PhyRegisterFile::Clear() {
    platform::MutexLock lock(m_mutex);
    m_values.clear();
    m_failures.clear();
}

PhyRegisterFile::Answer PhyRegisterFile::Lookup(uint32_t node, uint32_t page, uint32_t port,
                                                uint32_t reg, uint32_t* value) const {
    platform::MutexLock lock(m_mutex);
    const Key key = MakeKey(node, page, port, reg);
    if (m_failures.count(key) != 0) {
        return Answer::Failure;
    }
    const auto found = m_values.find(key);
    if (found == m_values.end()) {
        return Answer::BuiltIn;
    }
    *value = found->second;
    return Answer::Value;
}

}  // namespace sim
