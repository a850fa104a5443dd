#ifndef VANTREL2_SRC_GIGE_GIGEINTERFACES_H
#define VANTREL2_SRC_GIGE_GIGEINTERFACES_H

#include <cstdint>
#include <vector>

#include "platform/NetworkInterfaceList.h"
#include "src/shared/HALError.h"

// The address the IP configuration file names (network order): 0 when the file opens (an
// unreadable first word gives 255.255.255.255), else 13 and 0.
HALError ReadIpConfigFile(uint32_t* address);

namespace hal {

// The local interfaces the GigE transport uses: the allowed ones, and of those only the one with
// the IP configuration file's address while that file exists.
std::vector<platform::NetworkInterface> GigEUsedInterfaces();

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEINTERFACES_H
