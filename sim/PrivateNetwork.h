#ifndef VANTREL2_SIM_PRIVATENETWORK_H
#define VANTREL2_SIM_PRIVATENETWORK_H

#include <string>

// The simulated machine runs its network peers in a namespace of its own: tests, benchmarks and
// the demo enter it first, so nothing they send can reach the host's interfaces.
namespace sim {

// Moves the process into a network namespace of its own with only loopback up. Must run
// before any thread starts. Returns false (and records why) when no namespace could be made.
bool EnterPrivateNetwork();

// True when the process runs in a network namespace other than the initial one.
bool InPrivateNetwork();

// Why sockets are unavailable, empty when they are available.
const std::string& NetworkUnavailableReason();

}  // namespace sim

#endif  // VANTREL2_SIM_PRIVATENETWORK_H
