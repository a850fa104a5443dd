#ifndef VANTREL2_SIM_LINKMTU_H
#define VANTREL2_SIM_LINKMTU_H

#include <string>

namespace sim {

// Sets the MTU of a link of the private network namespace (never of the host's: refused
// outside it), so that a test can give loopback the limits of a standard or a jumbo link.
bool SetLinkMtu(const std::string& link, int mtu);
int LinkMtu(const std::string& link);

}  // namespace sim

#endif  // VANTREL2_SIM_LINKMTU_H
