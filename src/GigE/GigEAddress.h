#ifndef VANTREL2_SRC_GIGE_GIGEADDRESS_H
#define VANTREL2_SRC_GIGE_GIGEADDRESS_H

#include <cstdint>

#include "src/shared/HALError.h"

// Addresses of the two sides of a camera or bus record, host order. The host side of an
// adapter-path record is the adapter driver's fixed 192.168.99.99/16.

// The camera's IPv4 address; 0 for a null record.
uint32_t gige_get_camera_ip(const void* record);
// The address of the record's local interface; 0 for a null record.
uint32_t gige_get_host_ip(const void* record);
// The mask of the local interface that holds the record's local address, 255.255.0.0 when no
// interface does; 0 for a null record.
uint32_t gige_get_host_mask(const void* record);

// The local interface that has the address `addressText` (dotted): its mask as dotted text
// (`maskText`, at least 16 bytes) and its hardware address (`mac`, 6 bytes), each only when
// given. Every IPv4 address of an interface counts. False when no allowed interface has it.
bool gige_lookup_adapter(const char* addressText, char* maskText, uint8_t* mac);

// The hardware address of the record's host side: 0 when found, 1 when not, 2 for null
// arguments.
HALError GetDeviceMAC(const void* record, uint8_t mac[6]);

#endif  // VANTREL2_SRC_GIGE_GIGEADDRESS_H
