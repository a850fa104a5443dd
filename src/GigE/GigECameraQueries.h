#ifndef VANTREL2_SRC_GIGE_GIGECAMERAQUERIES_H
#define VANTREL2_SRC_GIGE_GIGECAMERAQUERIES_H

#include <cstdint>
#include <string>

#include "src/shared/HALError.h"

// What a camera record tells about the camera and its path. Addresses and ports in host order.

// 25 for a null record; 36 with the driver-update message for a camera found while no usable
// GigE filter driver was present; else 0 with the message untouched.
HALError HAL_GigECheckDriverCompatibility(void* camera, uint32_t version, std::string& message);
// 11 adapter path, 9 older-protocol camera or no filter driver, 10 and 12 the filter drivers.
HALError HAL_GigEGetDriverType(void* camera, uint32_t* kind);
HALError HAL_GigEIsLegacyCamera(void* camera, bool* legacy);
bool HAL_GigEIsUpdaterMode(void* camera);
// 0 for a null record (2 only for a null output).
HALError HAL_GigEGetCameraIPAddress(void* camera, uint32_t* address);
// The control socket's local address and port of a GVCP socket camera; 0 for other cameras.
HALError HAL_GigEGetHostIPAddress(void* camera, uint32_t* address);
HALError HAL_GigEGetHostPort(void* camera, uint32_t* port);
// Always 20: a GigE camera has no bus speed of its own to report.
HALError HAL_GigEGetPCIeBusSpeed(void* camera, uint32_t* speed);

#endif  // VANTREL2_SRC_GIGE_GIGECAMERAQUERIES_H
