// Every acknowledge parser of the control transport over arbitrary datagrams. The first bytes
// of the input choose what the waiting transaction asked for; the rest is the datagram, copied
// into a block of exactly its size so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"
#include "src/GigE/gige_legacy.h"
#include "src/gvcp/gvcp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) {
        return 0;
    }
    const uint16_t requestId = platform::LoadBe16(data);
    // Up to 150 registers and 600 bytes: a little more than any caller asks for.
    const uint32_t count = 1 + data[2] % 150;
    const uint32_t bytes = 4 * (1 + data[3] % 150);
    const std::vector<uint8_t> datagram(data + 4, data + size);
    const uint32_t received = static_cast<uint32_t>(datagram.size());
    const uint8_t* ack = datagram.empty() ? nullptr : datagram.data();

    std::vector<uint32_t> values(count);
    std::vector<uint8_t> memory(bytes);
    hal::gvcp_parse_read_reg_ack(ack, received, requestId, values.data(), count);
    uint32_t written = 0;
    hal::gvcp_parse_write_reg_ack(ack, received, requestId, count, &written);
    hal::gvcp_parse_read_mem_ack(ack, received, requestId, memory.data(), bytes);
    hal::gvcp_parse_write_mem_ack(ack, received, requestId);
    HALDiscoveryAck discovery;
    hal::gvcp_parse_discovery_ack(ack, received, &discovery);
    hal::gvcp_parse_force_ip_ack(ack, received);
    hal::gvcp_parse_force_ip_reply(ack, received);

    // Half the time the reply names the address the read waits for, so the copy path runs.
    uint32_t address = 0xF3000000;
    if ((data[0] & 1) != 0 && received >= 6) {
        std::memcpy(&address, ack + 2, 4);
        address = __builtin_bswap32(address);
    }
    hal::gige_parse_legacy_read_reply(ack, received, address, memory.data(), bytes);
    hal::gige_parse_legacy_write_ack(ack, received, address);
    return 0;
}
