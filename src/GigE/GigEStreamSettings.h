#ifndef VANTREL2_SRC_GIGE_GIGESTREAMSETTINGS_H
#define VANTREL2_SRC_GIGE_GIGESTREAMSETTINGS_H

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "src/GigE/transport/OriginalPacket.h"
#include "src/GigE/transport/PacketResendInfo.h"
#include "src/shared/HALError.h"

// The camera's stream packet size: SCPS0's low 16 bits when they lie in 576..9000, else 8004;
// 8004 for a camera of the older protocol without asking it.
HALError GetPacketSizeFromCamera(void* record, uint32_t* packetSize);

// The time one image of `imageSize` bytes takes on the wire at `packetSize`, from the camera's
// link speed (0 counts as 100 Mbit/s), its delay between packets and its tick frequency, in
// whole milliseconds. 2 for a null argument; a failed register read is the result.
HALError GetImagePeriod(void* record, uint32_t packetSize, uint32_t imageSize, uint32_t* periodMs);

// The packet-resend settings of the record's host interface, one set per interface address,
// shared by every camera on it and made with the defaults on the first look-up.
HALError gige_set_packet_resend_info(void* record, const PacketResendInfo* settings);
HALError gige_get_packet_resend_info(void* record, PacketResendInfo* settings);

// The resend limits of the record's stream (set up already) from its share of a gigabit at the
// camera's maximum frame rate: maximum packets (1 to packets per image), time-out 2000 ms,
// block age 2. The enabled flag is left as it was.
HALError gige_get_resend_timing(void* record, PacketResendInfo* settings);

// The stream's resend counters: packets asked for again, and resent packets taken. An adapter
// camera reads 0.
HALError gige_get_resend_requested(void* camera, uint32_t* count);
HALError gige_get_resend_received(void* camera, uint32_t* count);
HALError gige_reset_resend_requested(void* camera);
HALError gige_reset_resend_received(void* camera);

// Packets whose id is in `filter` are copied to `packets` instead of the image while packet
// resend runs; a null or empty filter ends that (the list stays). 5 for an adapter camera.
HALError gige_set_packet_capture(void* camera, std::shared_ptr<std::list<OriginalPacket>> packets,
                                 const std::vector<uint32_t>* filter);

#endif  // VANTREL2_SRC_GIGE_GIGESTREAMSETTINGS_H
