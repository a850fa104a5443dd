#ifndef VANTREL2_SRC_GIGE_GIGEDISCOVERY_H
#define VANTREL2_SRC_GIGE_GIGEDISCOVERY_H

#include <cstdint>
#include <functional>

#include "src/GigE/transport/GigECameraInfo.h"
#include "src/gvcp/HALDiscoveryAck.h"
#include "src/shared/HALError.h"

// Bus records: one broadcast record per local interface for one discovery or ForceIP
// operation. A socket bus record listens on its interface's wildcard address, so the
// acknowledges that cameras outside the interface's subnet broadcast reach it too; its local
// address is the interface's.

// `*count` in: capacity; out: records opened. 23 for more interfaces than capacity, 1 for a
// socket failure (the records opened so far are closed then).
HALError gige_open_socket_buses(GigECameraInfo** buses, uint32_t* count);
HALError gige_close_socket_bus(GigECameraInfo* bus);
// The socket bus records, then the adapter driver's (none while no adapter driver is present).
HALError gige_open_buses(void** records, uint32_t* count);
HALError gige_close_buses(void** records, uint32_t count);

// Discovery over every bus record: each camera once, whichever interfaces it answered on.
// `*count` in: capacity; out: the cameras found; 23 when they are more than the capacity (the
// first `capacity` are stored).
HALError gige_discover_cameras(HALDiscoveryAck* acks, uint32_t* count);
HALError HAL_GvcpDiscovery(HALDiscoveryAck* acks, uint32_t* count);

// True when `address` is the host's own or the current address of any acknowledge but the one
// at `skipIndex`.
bool gige_ip_in_use(const HALDiscoveryAck* acks, uint32_t count, uint32_t address,
                    uint32_t hostAddress, uint32_t skipIndex);

HALError gige_force_ip(uint16_t macHigh, uint32_t macLow, uint32_t address, uint32_t mask,
                       uint32_t gateway);
HALError gige_force_all_ip();
HALError gige_force_ip_by_serial(uint32_t serialNumber);

// The ForceIP entry points: the three operations under the process-wide GigE mutex.
HALError HAL_GigEForceIPAddress(uint16_t macHigh, uint32_t macLow, uint32_t address, uint32_t mask,
                                uint32_t gateway);
HALError HAL_GigEForceAllIPAddresses();
HALError HAL_GigEForceIPAddressBySerial(uint32_t serialNumber);

namespace hal {

// The address choice of the automatic ForceIP on one interface (host `host`, mask `mask`, host
// order): every acknowledge `only` selects (all when `only` is the count) that lies outside the
// subnet or clashes with the host or another acknowledge gets the next free host number, and
// `force` is called with it. One counter serves all cameras and hands out host numbers 1 ...
// all-ones minus 1 once; a camera that finds none left keeps its address. A subnet with fewer
// than two usable host numbers forces nothing.
void GigEChooseAddresses(const HALDiscoveryAck* acks, uint32_t count, uint32_t host, uint32_t mask,
                         uint32_t only,
                         const std::function<void(const HALDiscoveryAck&, uint32_t)>& force);

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEDISCOVERY_H
