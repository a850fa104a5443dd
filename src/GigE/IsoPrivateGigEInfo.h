#ifndef VANTREL2_SRC_GIGE_ISOPRIVATEGIGEINFO_H
#define VANTREL2_SRC_GIGE_ISOPRIVATEGIGEINFO_H

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/UdpSocket.h"
#include "src/GigE/OriginalPacket.h"
#include "src/GigE/PacketResendInfo.h"
#include "src/shared/HALBuffer.h"

namespace boost {
class thread;
namespace asio {
class io_context;
}
}  // namespace boost

// The stream state of one camera record: built with the record and reused by every stream of
// that camera. The stream set-up, receive paths and packet resend fill it; the control
// transport only constructs it.
struct IsoPrivateGigEInfo {
    // One posted receive of the socket path and its packet buffer.
    struct PacketReceive {
        uint32_t length = 0;
        uint8_t* data = nullptr;
        size_t received = 0;
    };
    // One open packet-resend request.
    struct ResendRequest;
    // One resent packet waiting for the resend thread.
    struct ResentPacket {
        std::vector<uint8_t> bytes;
    };

    std::atomic<bool> running{false};
    std::shared_ptr<platform::UdpSocket> streamSocket;
    std::vector<PacketReceive> receives;  // one per packet buffer
    sockaddr_in streamLocalAddress{};
    sockaddr_in streamSenderAddress{};
    uint32_t streamSenderLength = sizeof(sockaddr_in);

    uint32_t imageBufferCount = 0;
    HALBufferArray* imageBuffers = nullptr;
    std::mutex freeListLock;
    std::deque<HALBuffer*> freeList;
    HALBufferCallback completionCallback = nullptr;
    void* callbackContext = nullptr;
    std::shared_ptr<boost::thread> grabThread;

    std::vector<uint8_t*> packetBuffers;
    uint32_t packetSize = 0;
    uint32_t packetsPerImage = 0;
    uint32_t imageBufferRequest = 0;
    uint32_t packetBufferCount = 0;
    uint32_t imageSize = 0;

    std::mutex pendingLock;
    std::condition_variable pendingCondition;
    std::deque<PacketReceive*> pendingList;
    std::mutex completedLock;
    std::condition_variable completedCondition;
    std::deque<PacketReceive*> completedList;
    std::shared_ptr<boost::thread> gvspThread;

    PacketResendInfo resendSettings;
    std::shared_ptr<boost::thread> resendThread;
    std::shared_ptr<boost::thread> timerThread;
    std::condition_variable resendCondition;
    std::mutex resendQueueLock;
    std::deque<ResentPacket> resendQueue;
    std::shared_ptr<boost::asio::io_context> timerService;
    std::list<std::shared_ptr<ResendRequest>> outstandingResends;
    bool resendPending = false;

    std::mutex blockLock;  // guards currentBlockId and nextPacketId
    uint16_t currentBlockId = 0;
    uint32_t nextPacketId = 0;
    HALBuffer* currentImageBuffer = nullptr;
    std::mutex resendLock;  // guards outstandingResends and resendPending

    std::shared_ptr<std::list<OriginalPacket>> captureList;
    std::shared_ptr<std::vector<uint32_t>> captureIds;

    std::mutex counterLock;  // guards the two resend counters
    uint32_t resendRequested = 0;
    uint32_t resendReceived = 0;

    std::vector<uint8_t> filterStreamRequest;
    void* filterStreamHandle = nullptr;
};

#endif  // VANTREL2_SRC_GIGE_ISOPRIVATEGIGEINFO_H
