/*
 * Reads the kernel's UDP error counts by matching column names to values, so the position of a
 * column does not matter; counters it cannot find stay zero.
 */
#include "sim/UdpCounters.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace sim {

UdpCounters ReadUdpCounters() {
    UdpCounters counters;
    std::ifstream snmp("/proc/net/snmp");
    std::string names;
    std::string values;
    std::string line;
    while (std::getline(snmp, line)) {
        if (line.rfind("Udp:", 0) == 0) {
            // The first "Udp:" line holds the column names and the second the numbers, in the same
            // order.
            if (names.empty()) {
                names = line;
            } else {
                values = line;
                break;
            }
        }
    }
    std::istringstream nameStream(names);
    std::istringstream valueStream(values);
    std::string name;
    std::string value;
    while (nameStream >> name && valueStream >> value) {
        if (name == "RcvbufErrors") {
            counters.receiveBufferErrors = std::stoull(value);
        } else if (name == "InErrors") {
            counters.inErrors = std::stoull(value);
        }
    }
    return counters;
}

}  // namespace sim
