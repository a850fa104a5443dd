#ifndef VANTREL2_PLATFORM_NETWORKSTARTUP_H
#define VANTREL2_PLATFORM_NETWORKSTARTUP_H

#include <cstdint>

namespace platform {

// The socket library's start-up and clean-up, which POSIX sockets do not need: both answer 0
// unless a test set another answer.
int NetworkStartup(uint16_t version);
int NetworkCleanup();
void SetNetworkStartupResults(int startup, int cleanup);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_NETWORKSTARTUP_H
