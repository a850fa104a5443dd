#ifndef VANTREL2_SRC_GIGE_GIGESTREAMSETTINGS_H
#define VANTREL2_SRC_GIGE_GIGESTREAMSETTINGS_H

#include <cstdint>

#include "src/GigE/transport/PacketResendInfo.h"
#include "src/shared/HALError.h"

// The camera's stream packet size: SCPS0's low 16 bits when they lie in 576..9000, else 8004;
// 8004 for a camera of the older protocol without asking it.
HALError GetPacketSizeFromCamera(void* record, uint32_t* packetSize);

// The packet-resend settings of the record's host interface, one set per interface address,
// shared by every camera on it and made with the defaults on the first look-up.
HALError gige_set_packet_resend_info(void* record, const PacketResendInfo* settings);
HALError gige_get_packet_resend_info(void* record, PacketResendInfo* settings);

#endif  // VANTREL2_SRC_GIGE_GIGESTREAMSETTINGS_H
