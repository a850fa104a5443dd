/*
 * Speaks the GigE Vision control protocol (GVCP) from the host's side: it builds big-endian
 * command packets, sends them through the GigE transport and checks the answers. Register and
 * memory access goes through Transact, which hands each datagram to a parser and acts on its
 * verdict: skip it, finish, or wait longer. Discovery and FORCEIP use the fixed request id 1 and
 * collect answers through ReceiveUntil against a deadline. The parsers do no input or output and
 * write results only after their checks. The record carries the time-out shared by these paths,
 * and Transact changes it temporarily.
 */
#include "src/gvcp/gvcp.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/ByteOrder.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/shared/HalTrace.h"

namespace {

// The first eight bytes of an acknowledge, converted to host order. `length` counts the payload
// without these bytes.
struct AckHeader {
    uint16_t status;
    uint16_t code;
    uint16_t length;
    uint16_t id;
};

// Does not judge the values; it only ensures that a whole header is there. The parsers call it
// before they read anything else from the datagram.
bool ReadAckHeader(const uint8_t* ack, uint32_t received, AckHeader* header) {
    if (ack == nullptr || received < kGvcpHeaderSize) {
        return false;
    }
    header->status = platform::LoadBe16(ack);
    header->code = platform::LoadBe16(ack + 2);
    header->length = platform::LoadBe16(ack + 4);
    header->id = platform::LoadBe16(ack + 6);
    return true;
}

// The length field must describe exactly what arrived: nothing is read past it.
bool LengthAgrees(const AckHeader& header, uint32_t received) {
    // ReadAckHeader must have succeeded first: it ensures `received` is at least the header size,
    // so the unsigned subtraction cannot wrap. With the 8-byte header, 12 received bytes require a
    // length of 4.
    return header.length == received - kGvcpHeaderSize;
}

// Ends the transaction with `result`, be it success or failure.
GvcpAckOutcome Complete(HALError result) {
    return {GvcpStep::kComplete, result, 0};
}
// The datagram is not the awaited answer; the result in it carries no meaning and the wait goes
// on.
GvcpAckOutcome Skip() {
    return {GvcpStep::kSkip, HalOk, 0};
}
// The camera has asked for `ms` more milliseconds; Transact limits that figure before using it.
GvcpAckOutcome Pending(uint32_t ms) {
    return {GvcpStep::kPending, HalOk, ms};
}

// What every acknowledge of a request passes before its own checks: a header, the request's
// id (another id is a late answer to be skipped), a length field that describes what arrived.
// False, with `stop` the outcome, when parsing ends here.
bool OpenAck(const uint8_t* ack, uint32_t received, uint16_t requestId, AckHeader* header,
             GvcpAckOutcome* stop) {
    if (!ReadAckHeader(ack, received, header)) {
        *stop = Complete(HalProtocolError);
        return false;
    }
    // The id is compared before the length, so a malformed late answer to an earlier request is
    // skipped and does not fail the current one.
    if (header->id != requestId) {
        *stop = Skip();
        return false;
    }
    if (!LengthAgrees(*header, received)) {
        *stop = Complete(HalProtocolError);
        return false;
    }
    return true;
}

// Fills the first eight bytes of `packet`, which the caller must provide. The length field has 16
// bits, so callers keep `payloadLength` at 65535 or less; it excludes the header.
void WriteCommandHeader(uint8_t* packet, uint16_t command, uint8_t flags, uint16_t requestId,
                        uint32_t payloadLength) {
    packet[0] = kGvcpKey;
    packet[1] = flags;
    platform::StoreBe16(packet + 2, command);
    platform::StoreBe16(packet + 4, static_cast<uint16_t>(payloadLength));
    platform::StoreBe16(packet + 6, requestId);
}

// Sends one command and waits for the acknowledge that `parse` accepts. A PENDING_ACK
// stretches the record's time-out for the rest of the transaction, within bounds, so that a
// camera cannot hold the process-wide GigE mutex indefinitely; the noted time-out is put back
// on every way out.
template <typename Parse>
HALError Transact(void* record, uint16_t command, uint16_t requestId,
                  const std::vector<uint8_t>& payload, Parse parse) {
    if (payload.size() > 0xFFFF) {
        return HalInvalidArgument;
    }
    std::vector<uint8_t> packet(kGvcpHeaderSize + payload.size());
    WriteCommandHeader(packet.data(), command, kGvcpFlagAckRequired, requestId,
                       static_cast<uint32_t>(payload.size()));
    if (!payload.empty()) {
        std::memcpy(packet.data() + kGvcpHeaderSize, payload.data(), payload.size());
    }
    // The command goes out once. A failure here returns before the time-out has been noted or
    // changed, so there is nothing to restore.
    HALError result = gige_send_packet(record, packet.data(), static_cast<uint32_t>(packet.size()));
    if (result != HalOk) {
        return result;
    }
    // Read before the loop, since a PENDING_ACK overwrites the record's value.
    const uint32_t notedTimeout = gige_get_timeout(record);
    uint32_t pendings = 0;
    std::chrono::steady_clock::time_point firstPending;
    uint8_t ack[kGvcpAckBufferSize];
    for (;;) {
        uint32_t received = 0;
        result = hal::gige_recv_ack(record, ack, sizeof ack, &received);
        if (result != HalOk) {
            break;
        }
        const GvcpAckOutcome outcome = parse(ack, received);
        // The next receive starts a fresh wait with the record's current time-out.
        if (outcome.step == GvcpStep::kSkip) {
            continue;
        }
        if (outcome.step == GvcpStep::kComplete) {
            result = outcome.result;
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        // The overall limit runs from the first deferral, not from the sending of the command, and
        // later deferrals do not move it.
        if (pendings == 0) {
            firstPending = now;
        }
        // The count is limited as well as the time, so a stream of short deferrals also comes to
        // an end.
        if (++pendings > kGvcpMaxPendingAcks) {
            result = HalProtocolError;
            break;
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(now - firstPending).count();
        if (elapsed >= static_cast<long long>(kGvcpMaxPendingMs)) {
            result = HalProtocolError;
            break;
        }
        // Cannot wrap: `elapsed` was just found to be below the limit.
        const uint32_t remaining = kGvcpMaxPendingMs - static_cast<uint32_t>(elapsed);
        // The requested time replaces the record's time-out but stays within what is left: with
        // 300 ms remaining, a request for 5000 sets 300. A request for 0 sets 1, so the next
        // receive still has a time to wait.
        gige_set_timeout(record, std::max<uint32_t>(1, std::min(outcome.pendingMs, remaining)));
    }
    // Without a deferral the time-out was never changed. Each way out of the loop is a `break`, so
    // this line is reached after errors too.
    if (pendings != 0) {
        gige_set_timeout(record, notedTimeout);
    }
    return result;
}

// Grows the vector first and takes the pointer afterwards, because the resize may move the
// storage. 0x0A00 is appended as 00 00 0A 00.
void AppendBe32(std::vector<uint8_t>& bytes, uint32_t value) {
    const size_t at = bytes.size();
    bytes.resize(at + 4);
    platform::StoreBe32(bytes.data() + at, value);
}

}  // namespace

// On success the caller owns the new array and releases it with hal::gvcp_free_packet; on failure
// neither output is written. A null payload is accepted only with length 0. Four payload bytes
// after the 8-byte header make a `*size` of 12.
HALError gvcp_build_command(uint8_t** packet, uint32_t* size, uint16_t command, uint8_t flags,
                            uint16_t requestId, const void* payload, uint32_t payloadLength) {
    if (packet == nullptr || size == nullptr || (payload == nullptr && payloadLength != 0) ||
        payloadLength > 0xFFFF) {
        return HalInvalidArgument;
    }
    uint8_t* bytes = new (std::nothrow) uint8_t[kGvcpHeaderSize + payloadLength];
    if (bytes == nullptr) {
        return HalBufferFailure;
    }
    WriteCommandHeader(bytes, command, flags, requestId, payloadLength);
    if (payloadLength != 0) {
        std::memcpy(bytes + kGvcpHeaderSize, payload, payloadLength);
    }
    *packet = bytes;
    *size = kGvcpHeaderSize + payloadLength;
    return HalOk;
}

// Hands out a zeroed buffer of the fixed acknowledge size, whatever the third argument says. The
// caller owns it and releases it with hal::gvcp_free_packet.
HALError gvcp_alloc_ack(uint8_t** buffer, uint32_t* size, uint32_t ignored) {
    (void)ignored;
    if (buffer == nullptr || size == nullptr) {
        return HalInvalidArgument;
    }
    uint8_t* bytes = new (std::nothrow) uint8_t[kGvcpAckBufferSize]();
    if (bytes == nullptr) {
        return HalBufferFailure;
    }
    *buffer = bytes;
    *size = kGvcpAckBufferSize;
    return HalOk;
}

// Writes the acknowledge layout, which opens with the status where a command has its key and
// flags; WriteCommandHeader therefore does not fit here. The caller owns the packet.
HALError gvcp_build_event_ack(uint8_t** packet, uint16_t ackCode, uint16_t ackId, uint16_t status,
                              uint32_t* size) {
    if (packet == nullptr || size == nullptr) {
        return HalInvalidArgument;
    }
    uint8_t* bytes = new (std::nothrow) uint8_t[kGvcpAckBufferSize]();
    if (bytes == nullptr) {
        return HalBufferFailure;
    }
    platform::StoreBe16(bytes, status);
    platform::StoreBe16(bytes + 2, ackCode);
    // The acknowledge carries no payload.
    platform::StoreBe16(bytes + 4, 0);
    platform::StoreBe16(bytes + 6, ackId);
    *packet = bytes;
    *size = kGvcpEventAckSize;
    return HalOk;
}

// Lays out a complete Ethernet frame as a template: 14 bytes Ethernet, 20 IPv4, 8 UDP, 8 GVCP
// header and 12 payload make the 62 of `frame`. Nothing is allocated and nothing is sent here.
HALError gvcp_build_resend_frame(const uint8_t cameraMac[6], const uint8_t hostMac[6],
                                 uint32_t cameraIp, uint32_t hostIp, uint16_t hostPort,
                                 uint16_t streamChannel, uint8_t frame[62]) {
    if (cameraMac == nullptr || hostMac == nullptr || frame == nullptr) {
        return HalInvalidArgument;
    }
    // Fields not set below, such as the block and packet ids, rely on these zeros.
    std::memset(frame, 0, kGvcpResendFrameSize);
    // Ethernet
    std::memcpy(frame, cameraMac, 6);
    // The destination address comes first in an Ethernet header, so the host, as the sender, goes
    // second. The 0x0800 after it announces IPv4.
    std::memcpy(frame + 6, hostMac, 6);
    platform::StoreBe16(frame + 12, 0x0800);
    // IPv4: addresses and the host port arrive in network order already.
    uint8_t* ip = frame + 14;
    // Version 4 with a header of five 32-bit words, that is 20 bytes without options. The total
    // length 48 is those 20 plus the 28 of the UDP datagram; 64 is the time to live and 17 the
    // protocol number of UDP.
    ip[0] = 0x45;
    platform::StoreBe16(ip + 2, 48);
    ip[8] = 64;
    ip[9] = 17;
    // Copied byte for byte: another conversion would reverse them on a little-endian host.
    std::memcpy(ip + 12, &hostIp, 4);
    std::memcpy(ip + 16, &cameraIp, 4);
    // UDP
    uint8_t* udp = ip + 20;
    std::memcpy(udp, &hostPort, 2);
    // Unlike `hostPort`, this constant is in host order and needs the conversion.
    platform::StoreBe16(udp + 2, kGigEControlPort);
    // 8 bytes of UDP header, 8 of GVCP header and 12 of payload.
    platform::StoreBe16(udp + 4, 28);
    // GVCP PACKETRESEND for the stream channel; the driver fills the block and packet ids per
    // request.
    uint8_t* gvcp = udp + 8;
    // Flags of 0 request no acknowledge, in contrast to the commands sent by Transact.
    WriteCommandHeader(gvcp, kGvcpPacketResendCmd, 0, 0, 12);
    platform::StoreBe16(gvcp + kGvcpHeaderSize, streamChannel);
    return HalOk;
}

namespace hal {

// The counterpart of gvcp_build_command, gvcp_alloc_ack and gvcp_build_event_ack, which allocate
// with new[]. Null is allowed and does nothing.
void gvcp_free_packet(uint8_t* packet) {
    delete[] packet;
}

// Fills `values` only when the whole acknowledge has passed; with any other outcome the array is
// untouched.
GvcpAckOutcome gvcp_parse_read_reg_ack(const uint8_t* ack, uint32_t received, uint16_t requestId,
                                       uint32_t* values, uint32_t count) {
    AckHeader header;
    GvcpAckOutcome stop{};
    if (!OpenAck(ack, received, requestId, &header, &stop)) {
        return stop;
    }
    // A deferral must carry a success status here, whereas the write-register parser accepts it
    // with any status.
    if ((header.code != kGvcpReadRegAck && header.code != kGvcpPendingAck) ||
        header.status != kGvcpStatusSuccess) {
        // An invalid address is the caller's mistake, so it is reported apart from the other
        // failures.
        return Complete(header.status == kGvcpStatusInvalidAddress ? HalInvalidArgument
                                                                   : HalProtocolError);
    }
    if (header.length % 4 != 0) {
        return Complete(HalProtocolError);
    }
    const uint8_t* payload = ack + kGvcpHeaderSize;
    if (header.code == kGvcpPendingAck) {
        if (header.length < 4) {
            return Complete(HalProtocolError);
        }
        // The payload 00 00 01 F4 asks for 500 ms.
        return Pending(platform::LoadBe32(payload));
    }
    // Widened to 64 bits because `count` times 4 can overflow 32: 0x40000000 would become 0 and
    // pass. A payload longer than needed is accepted and its tail ignored.
    if (static_cast<uint64_t>(count) * 4 > header.length || (count != 0 && values == nullptr)) {
        return Complete(HalProtocolError);
    }
    for (uint32_t i = 0; i < count; ++i) {
        values[i] = platform::LoadBe32(payload + 4 * i);
    }
    return Complete(HalOk);
}

// Succeeds only if the camera confirms all `pairs` writes. `written` may be null; it is set only
// from an acknowledge with the right code and a success status, so after other outcomes it keeps
// the caller's value.
GvcpAckOutcome gvcp_parse_write_reg_ack(const uint8_t* ack, uint32_t received, uint16_t requestId,
                                        uint32_t pairs, uint32_t* written) {
    AckHeader header;
    GvcpAckOutcome stop{};
    if (!OpenAck(ack, received, requestId, &header, &stop)) {
        return stop;
    }
    if (header.code == kGvcpPendingAck) {
        // A deferral counts whatever its status says.
        if (header.length < 4) {
            return Complete(HalProtocolError);
        }
        return Pending(platform::LoadBe32(ack + kGvcpHeaderSize));
    }
    if (header.code != kGvcpWriteRegAck || header.status != kGvcpStatusSuccess) {
        return Complete(HalProtocolError);
    }
    if (header.length < 4) {
        // Without the index only a single write can be taken as done.
        if (written != nullptr) {
            *written = 0;
        }
        return Complete(pairs <= 1 ? HalOk : HalProtocolError);
    }
    // The second 16-bit word of the payload is the number of writes done. With 5 pairs, an index
    // of 3 stores 3 and fails; 5 succeeds.
    const uint32_t index = platform::LoadBe16(ack + kGvcpHeaderSize + 2);
    // Limited to `pairs`, so a caller can use it as an offset into its own request.
    if (written != nullptr) {
        *written = std::min(index, pairs);
    }
    return Complete(index >= pairs ? HalOk : HalProtocolError);
}

// The data follow a four-byte address in the payload, which is neither copied nor compared.
GvcpAckOutcome gvcp_parse_read_mem_ack(const uint8_t* ack, uint32_t received, uint16_t requestId,
                                       uint8_t* data, uint32_t byteCount) {
    AckHeader header;
    GvcpAckOutcome stop{};
    if (!OpenAck(ack, received, requestId, &header, &stop)) {
        return stop;
    }
    if ((header.code != kGvcpReadMemAck && header.code != kGvcpPendingAck) ||
        header.status != kGvcpStatusSuccess) {
        return Complete(HalProtocolError);
    }
    const uint8_t* payload = ack + kGvcpHeaderSize;
    if (header.code == kGvcpPendingAck) {
        if (header.length < 4) {
            return Complete(HalProtocolError);
        }
        // The waiting time is the second 16-bit word; the first is passed over.
        return Pending(platform::LoadBe16(payload + 2));
    }
    // Reading 16 bytes takes a payload of at least 20. The sum is made in 64 bits, since
    // 0xFFFFFFFF plus 4 would wrap to 3.
    if (static_cast<uint64_t>(byteCount) + 4 > header.length ||
        (byteCount != 0 && data == nullptr)) {
        return Complete(HalProtocolError);
    }
    if (byteCount != 0) {
        std::memcpy(data, payload + 4, byteCount);
    }
    return Complete(HalOk);
}

// Takes no output argument: the code and status alone decide, and a payload is not looked at.
GvcpAckOutcome gvcp_parse_write_mem_ack(const uint8_t* ack, uint32_t received, uint16_t requestId) {
    AckHeader header;
    GvcpAckOutcome stop{};
    if (!OpenAck(ack, received, requestId, &header, &stop)) {
        return stop;
    }
    return Complete(header.code == kGvcpWriteMemAck && header.status == kGvcpStatusSuccess
                        ? HalOk
                        : HalProtocolError);
}

// Leaves `*out` untouched unless every check passes. Id 1 is the one gvcp_discovery puts into its
// command.
HALError gvcp_parse_discovery_ack(const uint8_t* ack, uint32_t received, HALDiscoveryAck* out) {
    AckHeader header;
    if (!ReadAckHeader(ack, received, &header) || out == nullptr) {
        return HalProtocolError;
    }
    if (header.code != kGvcpDiscoveryAck || header.id != 1 || header.status != kGvcpStatusSuccess ||
        !LengthAgrees(header, received) || header.length < kGvcpDiscoveryPayloadSize) {
        return HalProtocolError;
    }
    // Offsets count from the start of the datagram, header included, so the payload begins at 8.
    out->specVersionMajor = platform::LoadBe16(ack + 8);
    out->specVersionMinor = platform::LoadBe16(ack + 10);
    out->deviceMode = platform::LoadBe32(ack + 12);
    // The hardware address is split into its upper 16 and lower 32 bits: 0x0011 and 0x22334455
    // stand for 00:11:22:33:44:55.
    out->macHigh = platform::LoadBe16(ack + 18);
    out->macLow = platform::LoadBe32(ack + 20);
    out->ipConfigOptions = platform::LoadBe32(ack + 24);
    out->ipConfigCurrent = platform::LoadBe32(ack + 28);
    // The three addresses lie 16 bytes apart, at 44, 60 and 76.
    out->currentIp = platform::LoadBe32(ack + 44);
    out->currentSubnetMask = platform::LoadBe32(ack + 60);
    out->defaultGateway = platform::LoadBe32(ack + 76);
    // Each text is copied at its full field width with no NUL added, so readers must bound it by
    // the array size.
    std::memcpy(out->manufacturerName, ack + 80, sizeof out->manufacturerName);
    std::memcpy(out->modelName, ack + 112, sizeof out->modelName);
    std::memcpy(out->deviceVersion, ack + 144, sizeof out->deviceVersion);
    std::memcpy(out->manufacturerInfo, ack + 176, sizeof out->manufacturerInfo);
    std::memcpy(out->serialNumber, ack + 224, sizeof out->serialNumber);
    std::memcpy(out->userDefinedName, ack + 240, sizeof out->userDefinedName);
    return HalOk;
}

// A strict check that turns each deviation into HalProtocolError. To pass over unrelated
// datagrams, use gvcp_parse_force_ip_reply, which calls this one.
HALError gvcp_parse_force_ip_ack(const uint8_t* ack, uint32_t received) {
    AckHeader header;
    if (!ReadAckHeader(ack, received, &header)) {
        return HalProtocolError;
    }
    return header.code == kGvcpForceIpAck && header.id == 1 &&
                   header.status == kGvcpStatusSuccess && LengthAgrees(header, received)
               ? HalOk
               : HalProtocolError;
}

GvcpAckOutcome gvcp_parse_force_ip_reply(const uint8_t* ack, uint32_t received) {
    AckHeader header;
    // A datagram too short for a header is also skipped, since it need not come from the camera.
    // Once code and id match, a bad status or length is a real failure and ends the wait.
    if (!ReadAckHeader(ack, received, &header) || header.code != kGvcpForceIpAck ||
        header.id != 1) {
        return Skip();
    }
    return Complete(gvcp_parse_force_ip_ack(ack, received));
}

}  // namespace hal

// Reads `count` consecutive 32-bit registers with one command. `values` is written only on
// success.
HALError gvcp_read_reg(void* record, uint32_t firstAddress, uint32_t* values, uint32_t count,
                       uint16_t requestId) {
    if (record == nullptr || values == nullptr || count == 0) {
        return HalInvalidArgument;
    }
    // The acknowledge buffer holds 147 values at most.
    if (count > (kGvcpAckBufferSize - kGvcpHeaderSize) / 4) {
        return HalInvalidArgument;
    }
    std::vector<uint8_t> payload;
    payload.reserve(count * 4);
    for (uint32_t i = 0; i < count; ++i) {
        // The command lists each address on its own: 0x0A00 with a count of 3 asks for 0x0A00,
        // 0x0A04 and 0x0A08.
        AppendBe32(payload, firstAddress + 4 * i);
    }
    return Transact(
        record, kGvcpReadRegCmd, requestId, payload, [&](const uint8_t* ack, uint32_t received) {
            return hal::gvcp_parse_read_reg_ack(ack, received, requestId, values, count);
        });
}

// Writes consecutive registers with one command. It is not all or nothing: after a failure the
// first registers may already hold their new values.
HALError gvcp_write_reg(void* record, uint32_t firstAddress, const uint32_t* values, uint32_t count,
                        uint16_t requestId) {
    if (record == nullptr || values == nullptr || count == 0) {
        return HalInvalidArgument;
    }
    // Each register takes eight bytes, address then value. 8191 registers make 65528 bytes; 8192
    // make 65536, which Transact refuses.
    std::vector<uint8_t> payload;
    payload.reserve(count * 8);
    for (uint32_t i = 0; i < count; ++i) {
        AppendBe32(payload, firstAddress + 4 * i);
        AppendBe32(payload, values[i]);
    }
    // Starts at `count`, so a failure without a reported index, such as an error status, is not
    // traced as a partial write.
    uint32_t written = count;
    const HALError result = Transact(
        record, kGvcpWriteRegCmd, requestId, payload, [&](const uint8_t* ack, uint32_t received) {
            return hal::gvcp_parse_write_reg_ack(ack, received, requestId, count, &written);
        });
    if (result == HalProtocolError && written < count) {
        char detail[96];
        // The first register left out follows from the index: starting at 0x0A00 with 3 written,
        // it is 0x0A0C.
        std::snprintf(detail, sizeof detail,
                      "WRITEREG wrote %u of %u registers; 0x%08X not written", written, count,
                      firstAddress + 4 * written);
        HAL_TRACE(detail);
    }
    return result;
}

HALError gvcp_read_mem(void* record, uint32_t address, uint8_t* data, uint32_t byteCount,
                       uint16_t requestId) {
    if (record == nullptr || data == nullptr || byteCount == 0) {
        return HalInvalidArgument;
    }
    // The answer carries four address bytes before the data, so they come off the room as well.
    // The bound also keeps the count within the 16-bit field below.
    if (byteCount > kGvcpAckBufferSize - kGvcpHeaderSize - 4) {
        return HalInvalidArgument;
    }
    std::vector<uint8_t> payload(8);
    platform::StoreBe32(payload.data(), address);
    // The payload is a 32-bit address, a zero 16-bit word and the 16-bit byte count.
    platform::StoreBe16(payload.data() + 4, 0);
    platform::StoreBe16(payload.data() + 6, static_cast<uint16_t>(byteCount));
    return Transact(
        record, kGvcpReadMemCmd, requestId, payload, [&](const uint8_t* ack, uint32_t received) {
            return hal::gvcp_parse_read_mem_ack(ack, received, requestId, data, byteCount);
        });
}

HALError gvcp_write_mem(void* record, uint32_t address, const uint8_t* data, uint32_t byteCount,
                        uint16_t requestId) {
    // Only whole 32-bit words can be written; a count of 6 is refused, not padded.
    if (record == nullptr || data == nullptr || byteCount == 0 || byteCount % 4 != 0) {
        return HalInvalidArgument;
    }
    std::vector<uint8_t> payload(4 + byteCount);
    platform::StoreBe32(payload.data(), address);
    std::memcpy(payload.data() + 4, data, byteCount);
    return Transact(record, kGvcpWriteMemCmd, requestId, payload,
                    [&](const uint8_t* ack, uint32_t received) {
                        return hal::gvcp_parse_write_mem_ack(ack, received, requestId);
                    });
}

namespace {

// Waits for datagrams until `deadline`, handing each to `accept`, which answers true to end the
// wait early. 11 when the deadline passes; a receive failure ends the wait with its code.
template <typename Accept>
HALError ReceiveUntil(void* record, std::chrono::steady_clock::time_point deadline, Accept accept) {
    uint8_t ack[kGvcpAckBufferSize];
    for (;;) {
        // Rounded up, so 0.4 ms left still waits 1 ms; rounding down would give 0 and end the wait
        // before the deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return HalTimeout;
        }
        uint32_t received = 0;
        const HALError result = hal::gige_recv_packet_within(record, ack, sizeof ack, &received,
                                                             static_cast<uint32_t>(left.count()));
        if (result != HalOk) {
            return result;
        }
        // A rejected datagram costs only the time already spent: the next turn computes the rest
        // from the same deadline.
        if (accept(ack, received)) {
            return HalOk;
        }
    }
}

}  // namespace

// On entry `*count` is the capacity of `array`, on return the number of answers. With room for 2
// and three answers it becomes 3 with HalArrayTooSmall, and the first two are stored. A null array
// with 0 merely counts. Answers are not compared, so a camera heard twice is counted twice.
HALError gvcp_discovery(void* record, HALDiscoveryAck* array, uint32_t* count) {
    if (record == nullptr || count == nullptr || (array == nullptr && *count != 0)) {
        return HalInvalidArgument;
    }
    const uint32_t capacity = *count;
    // The command is a header without payload. Its id 1 is what gvcp_parse_discovery_ack demands,
    // so the two must change together.
    uint8_t packet[kGvcpHeaderSize];
    WriteCommandHeader(packet, kGvcpDiscoveryCmd, kGvcpFlagAckRequired | kGvcpFlagAllowBroadcastAck,
                       1, 0);
    HALError result = gige_send_packet(record, packet, sizeof packet);
    if (result != HalOk) {
        return result;
    }
    // Every camera answers within one time-out of the one before it. Datagrams that are not a
    // discovery acknowledge (another application's, a late answer) are skipped and do not
    // stretch the window; answers beyond the array are counted, so a full array says how many
    // answered.
    uint32_t answered = 0;
    const auto window = std::chrono::milliseconds(gige_get_timeout(record));
    auto deadline = std::chrono::steady_clock::now() + window;
    for (;;) {
        HALDiscoveryAck parsed;
        bool valid = false;
        result = ReceiveUntil(record, deadline, [&](const uint8_t* ack, uint32_t received) {
            valid = hal::gvcp_parse_discovery_ack(ack, received, &parsed) == HalOk;
            return valid;
        });
        // Silence for a whole window is the normal end of the search, not an error.
        if (result == HalTimeout) {
            *count = answered;
            return answered > capacity ? HalArrayTooSmall : HalOk;
        }
        if (result != HalOk) {
            *count = std::min(answered, capacity);
            return result;
        }
        if (answered < capacity) {
            array[answered] = parsed;
        }
        ++answered;
        // Only a valid answer gets here and opens a new window.
        deadline = std::chrono::steady_clock::now() + window;
    }
}

// Names the camera by its hardware address, not its current IP address. All numbers are passed in
// host order and converted here.
HALError gvcp_force_ip(void* record, uint16_t macHigh, uint32_t macLow, uint32_t ip, uint32_t mask,
                       uint32_t gateway) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // Zeroed, because the payload has gaps between its fields that are not written below.
    uint8_t packet[kGvcpHeaderSize + kGvcpForceIpPayloadSize] = {};
    WriteCommandHeader(packet, kGvcpForceIpCmd, kGvcpFlagAckRequired, 1, kGvcpForceIpPayloadSize);
    uint8_t* payload = packet + kGvcpHeaderSize;
    platform::StoreBe16(payload + 2, macHigh);
    platform::StoreBe32(payload + 4, macLow);
    // The three addresses lie 16 bytes apart in the payload, at 20, 36 and 52.
    platform::StoreBe32(payload + 20, ip);
    platform::StoreBe32(payload + 36, mask);
    platform::StoreBe32(payload + 52, gateway);
    HALError result = gige_send_packet(record, packet, sizeof packet);
    if (result != HalOk) {
        return result;
    }
    // Only a FORCEIP acknowledge decides; anything else on the bus socket is skipped.
    HALError verdict = HalOk;
    // One fixed window from the moment of sending; skipped datagrams do not extend it.
    result = ReceiveUntil(
        record,
        std::chrono::steady_clock::now() + std::chrono::milliseconds(gige_get_timeout(record)),
        [&](const uint8_t* ack, uint32_t received) {
            const GvcpAckOutcome outcome = hal::gvcp_parse_force_ip_reply(ack, received);
            // A skipped datagram also stores its HalOk here, but that is returned only if a
            // completing answer follows and overwrites it; otherwise the error of ReceiveUntil is
            // returned.
            verdict = outcome.result;
            return outcome.step == GvcpStep::kComplete;
        });
    return result == HalOk ? verdict : result;
}
