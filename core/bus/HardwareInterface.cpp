/*
 * Zeroes the bus-event counters with separate atomic stores, without taking the object's mutex.
 */
#include "core/bus/HardwareInterface.h"

namespace Vantrel2 {

HardwareInterface::~HardwareInterface() = default;

void HardwareInterface::ClearBusEventCounters() {
    m_arrivals.store(0);
    m_removals.store(0);
    m_busResets.store(0);
    m_busErrors.store(0);
}

}  // namespace Vantrel2
