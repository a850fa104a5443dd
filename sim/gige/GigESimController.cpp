/*
 * Sends GVCP register reads and writes to one camera over UDP and waits for the matching
 * acknowledge. Open must come first, as it stores the camera's address and opens the socket that
 * Transact uses. ReadRegister and WriteRegister build big-endian payloads, and Transact frames
 * them and returns the camera's status, or -1 when no answer was obtained.
 */
#include "sim/gige/GigESimController.h"

#include <chrono>
#include <vector>

#include "platform/ByteOrder.h"

namespace sim {

namespace {

constexpr uint16_t kCmdReadReg = 0x0080;
constexpr uint16_t kCmdWriteReg = 0x0082;
constexpr uint8_t kGvcpKey = 0x42;
constexpr uint8_t kAcknowledgeWanted = 0x01;
constexpr uint32_t kAnswerWithinMs = 1000;

}  // namespace

bool GigESimController::Open(uint32_t address, const sockaddr_in& camera) {
    m_camera = camera;
    return m_socket.Open(address, 0, 1);
}

// A status is an unsigned 16-bit value, so -1 cannot collide with one.
int GigESimController::Transact(uint16_t command, const uint8_t* payload, uint16_t length,
                                uint8_t* answer, size_t capacity, size_t* received) {
    m_requestId = static_cast<uint16_t>(m_requestId + 1 == 0 ? 1 : m_requestId + 1);
    // The length field counts the payload without the 8-byte header: a register write sends 16
    // bytes with length 8.
    std::vector<uint8_t> request(8 + length);
    request[0] = kGvcpKey;
    request[1] = kAcknowledgeWanted;
    platform::StoreBe16(request.data() + 2, command);
    platform::StoreBe16(request.data() + 4, length);
    platform::StoreBe16(request.data() + 6, m_requestId);
    std::copy(payload, payload + length, request.begin() + 8);
    if (m_socket.SendTo(m_camera, request.data(), request.size()) !=
        static_cast<long>(request.size())) {
        return -1;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerWithinMs);
    while (std::chrono::steady_clock::now() < deadline) {
        sockaddr_in sender{};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions, so 0.4 ms left becomes 0; adding 1 keeps the wait from being
        // zero.
        const auto result = m_socket.Receive(
            answer, capacity, static_cast<uint32_t>(left.count()) + 1, received, &sender);
        if (result != platform::UdpSocket::ReceiveResult::kReceived) {
            return -1;
        }
        // An acknowledge carries the command plus one (0x0080 is answered by 0x0081) and the
        // request's id. Other datagrams, such as a late answer to an earlier request, are dropped
        // without extending the deadline.
        if (*received >= 8 && platform::LoadBe16(answer + 2) == command + 1 &&
            platform::LoadBe16(answer + 6) == m_requestId) {
            return platform::LoadBe16(answer);
        }
    }
    return -1;
}

int GigESimController::WriteRegister(uint32_t address, uint32_t value) {
    uint8_t payload[8];
    platform::StoreBe32(payload, address);
    platform::StoreBe32(payload + 4, value);
    uint8_t answer[64];
    size_t received = 0;
    return Transact(kCmdWriteReg, payload, sizeof payload, answer, sizeof answer, &received);
}

int GigESimController::ReadRegister(uint32_t address, uint32_t* value) {
    uint8_t payload[4];
    platform::StoreBe32(payload, address);
    uint8_t answer[64];
    size_t received = 0;
    const int status =
        Transact(kCmdReadReg, payload, sizeof payload, answer, sizeof answer, &received);
    // The value follows the 8-byte header, so 12 bytes are needed; on an error status *value keeps
    // its old content.
    if (status == 0 && received >= 12) {
        *value = platform::LoadBe32(answer + 8);
    }
    return status;
}

}  // namespace sim
