/*
 * Builds the resend command on the stack, a header followed by twelve big-endian payload bytes,
 * and returns whether the transport accepted it for sending, not whether the camera resends
 * anything.
 */
#include "src/GigE/GigEResendSender.h"

#include "platform/ByteOrder.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/gvcp/gvcp.h"

namespace hal {

bool GigEResendSender::SendResend(uint16_t blockId, uint32_t first, uint32_t last) {
    uint8_t command[kGvcpHeaderSize + 12];
    command[0] = kGvcpKey;
    command[1] = 0;  // no acknowledge
    platform::StoreBe16(command + 2, kGvcpPacketResendCmd);
    platform::StoreBe16(command + 4, 12);
    platform::StoreBe16(command + 6, gige_next_request_id(m_camera));
    uint8_t* payload = command + kGvcpHeaderSize;
    platform::StoreBe16(payload, 0);  // stream channel
    platform::StoreBe16(payload + 2, blockId);
    // Packet ids are 24 bits wide here, so the top byte of each field stays zero.
    platform::StoreBe32(payload + 4, first & 0xFFFFFF);
    platform::StoreBe32(payload + 8, last & 0xFFFFFF);
    return gige_send_packet(m_camera, command, sizeof command) == HalOk;
}

}  // namespace hal
