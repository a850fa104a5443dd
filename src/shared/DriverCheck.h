#ifndef VANTREL2_SRC_SHARED_DRIVERCHECK_H
#define VANTREL2_SRC_SHARED_DRIVERCHECK_H

#include <cstdint>
#include <string>

// The driver compatibility check: a driver that answers the handshake is judged by its answer;
// one that does not is judged, once per process, by the CRC-32 of its driver file. Every failure
// answers false (incompatible).

// `devicePath` may be null (only the file check runs); `deviceClassGuid` is the setup class of
// the device ("{...}" text, any case), null when unknown.
bool HAL_IsDriverCompatible(const char* devicePath, uint32_t driverFileKind,
                            const char* deviceClassGuid);

std::string HAL_BuildDriverUpdateMessage(const std::string& provider);

// The driver file the check reads for a kind, "" for kinds without one.
std::string DriverCheckFileName(uint32_t driverFileKind, const char* devicePath);

#endif  // VANTREL2_SRC_SHARED_DRIVERCHECK_H
