#ifndef VANTREL2_SRC_SYSTEMINFO_H
#define VANTREL2_SRC_SYSTEMINFO_H

#include <cstdint>

#include "src/shared/HALError.h"

// Host information of the hardware access layer and its shell launchers. Text results follow
// one size rule: *size counts characters without the NUL; a null text asks for the length; a
// size below the length answers 23 with the length in *size and copies nothing; otherwise the
// text and its NUL are copied (the buffer holds *size + 1 characters).

// Driver-file kinds: 0 "HVNCam.sys", 1 "HVN1394.sys", 5 "HVNVirt.sys", 7 "HVNUSBCam.sys",
// 8 "HVNXHCI.sys", 10 "HVNGigE.sys", 11 "HVNGigEPro.sys", 12 "HvnLwf.sys".
HALError HAL_GetDriverFileVersion(uint32_t driverFileKind, uint32_t version[4]);

HALError HAL_GetOSDescription(uint32_t* osCode, char* text, uint32_t* size);
uint32_t HAL_GetOSCode();
HALError HAL_GetByteOrder(uint32_t* out);
HALError HAL_GetPhysicalMemoryMB(uint32_t* out);
HALError HAL_GetCpuDescription(char* text, uint32_t* size);
HALError HAL_GetProcessorCount(uint32_t* out);
HALError HAL_GetUnsupportedInfo1(char* text, uint32_t* size);
HALError HAL_GetUnsupportedInfo2(char* text, uint32_t* size);
HALError HAL_GetUnsupportedInfo3(char* text, uint32_t* size);
HALError HAL_GetUnsupportedValues(uint32_t* a, uint32_t* b);

// Open an address, a help file or a command line through the shell, never a command
// interpreter. An address or file name that begins with '-' is refused (2), as a launcher would
// read it as an option.
HALError HAL_LaunchBrowser(const char* address);
HALError HAL_LaunchHelp(const char* fileName);
HALError HAL_LaunchCommand(const char* command);

HALError HAL_Unimplemented();

namespace hal {

// The size rule above, for every text result of the layer.
HALError CopyTextResult(const char* value, char* text, uint32_t* size);

}  // namespace hal

#endif  // VANTREL2_SRC_SYSTEMINFO_H
