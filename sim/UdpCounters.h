#ifndef VANTREL2_SIM_UDPCOUNTERS_H
#define VANTREL2_SIM_UDPCOUNTERS_H

#include <cstdint>

namespace sim {

// The UDP counters of this network namespace (/proc/net/snmp): datagrams the kernel dropped
// because a socket's receive buffer was full, and all receive errors.
struct UdpCounters {
    uint64_t receiveBufferErrors = 0;
    uint64_t inErrors = 0;
};
UdpCounters ReadUdpCounters();

}  // namespace sim

#endif  // VANTREL2_SIM_UDPCOUNTERS_H
