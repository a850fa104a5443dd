#ifndef VANTREL2_SRC_USB_USBTOPOLOGY_H
#define VANTREL2_SRC_USB_USBTOPOLOGY_H

#include <cstddef>
#include <cstdint>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// One entry of the host-controller driver's USB topology, in host byte order.
struct UsbSelfId {
    uint16_t deviceAddress;  // the device's number on its bus, compared with the node id
    uint16_t reserved;
    uint32_t rootPort;     // the root-hub port the device hangs under
    uint32_t routeString;  // nibble k: the downstream port of the hub at tier k+1; 0 on a root port
    uint32_t reserved2;
};
static_assert(sizeof(UsbSelfId) == 16, "the driver's entry");
static_assert(offsetof(UsbSelfId, rootPort) == 4 && offsetof(UsbSelfId, routeString) == 8,
              "the driver's entry");

constexpr uint32_t kIoctlUsbHostRegister = 0x22217C;

// The topology of a host-controller record: its node (low 6 bits of the node id), its bus, and
// the entries. `count` is the capacity of `entries` on input (ignored when `entries` is null)
// and the number of entries the driver reports on output; at most the capacity is copied.
HALError HAL_UsbReadTopology(CameraInfo* record, uint16_t* node, uint32_t* bus, uint32_t* count,
                             UsbSelfId* entries);
// The root port the record's device hangs on; 0 when no entry names its address.
HALError UsbGetRootPortNumber(CameraInfo* record, uint32_t* port);
// A register of the host controller.
HALError HAL_UsbReadCardRegister(CameraInfo* record, uint32_t offset, uint32_t* value);
// The link information (PORTLI) and the port status and control (PORTSC) of the record's root
// port; 13 when the device is on no root port of the topology.
HALError HAL_UsbGetLinkInfo(CameraInfo* record, uint32_t* value);
HALError HAL_UsbGetPortStatus(CameraInfo* record, uint32_t* value);

#endif  // VANTREL2_SRC_USB_USBTOPOLOGY_H
