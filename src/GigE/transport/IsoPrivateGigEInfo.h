#ifndef VANTREL2_SRC_GIGE_TRANSPORT_ISOPRIVATEGIGEINFO_H
#define VANTREL2_SRC_GIGE_TRANSPORT_ISOPRIVATEGIGEINFO_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <vector>

#include "platform/Mutex.h"
#include "platform/UdpSocket.h"
#include "src/GigE/transport/GvspRecordRing.h"
#include "src/GigE/transport/OriginalPacket.h"
#include "src/GigE/transport/PacketResendInfo.h"
#include "src/shared/HALBuffer.h"

namespace hal {
class GigEStreamRun;
class GigEFilterGrabLoop;
}  // namespace hal
namespace boost {
class thread;
namespace asio {
class io_context;
}
}  // namespace boost

// The stream state of one camera record: built with the record and reused by every stream of
// that camera. The stream set-up, receive paths and packet resend fill it; the control
// transport only constructs it.
//
// Lock order: runLock, then resendLock, then blockLock, then freeListLock, then an image
// buffer's own lock.
// With packet resend the assembly takes resendLock before blockLock for every packet; nothing
// takes resendLock while holding blockLock. pendingLock, completedLock,
// resendQueueLock, captureLock and counterLock are leaves: nothing is taken while one of them is
// held.
struct IsoPrivateGigEInfo {
    // One posted receive of the socket path and its packet buffer.
    struct PacketReceive {
        uint32_t length = 0;  // the packet buffer's size
        uint8_t* data = nullptr;
        size_t received = 0;
        uint32_t index = 0;
        sockaddr_in sender{};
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
    platform::Mutex freeListLock;
    GvspRecordRing<HALBuffer*> freeList GUARDED_BY(freeListLock);
    HALBufferCallback completionCallback = nullptr;
    void* callbackContext = nullptr;
    std::shared_ptr<boost::thread> grabThread;

    std::vector<uint8_t*> packetBuffers;
    std::unique_ptr<uint8_t[]> packetStorage;  // every packet buffer, in one block
    uint32_t packetSize = 0;
    uint32_t packetsPerImage = 0;
    uint32_t imageBufferRequest = 0;
    uint32_t packetBufferCount = 0;
    uint32_t imageSize = 0;

    platform::Mutex pendingLock;
    platform::ConditionVariable pendingCondition;
    GvspRecordRing<PacketReceive*> pendingList GUARDED_BY(pendingLock);
    platform::Mutex completedLock;
    platform::ConditionVariable completedCondition;
    GvspRecordRing<PacketReceive*> completedList GUARDED_BY(completedLock);
    std::shared_ptr<boost::thread> gvspThread;

    PacketResendInfo resendSettings;
    std::shared_ptr<boost::thread> resendThread;
    std::shared_ptr<boost::thread> timerThread;
    platform::ConditionVariable resendCondition;
    platform::Mutex resendQueueLock;
    std::deque<ResentPacket> resendQueue GUARDED_BY(resendQueueLock);
    std::shared_ptr<boost::asio::io_context> timerService;

    platform::Mutex resendLock ACQUIRED_BEFORE(blockLock);
    std::list<std::shared_ptr<ResendRequest>> outstandingResends GUARDED_BY(resendLock);
    bool resendPending GUARDED_BY(resendLock) = false;

    platform::Mutex blockLock ACQUIRED_BEFORE(freeListLock);
    uint16_t currentBlockId GUARDED_BY(blockLock) = 0;
    uint32_t nextPacketId GUARDED_BY(blockLock) = 0;
    HALBuffer* currentImageBuffer = nullptr;

    // Packets withheld from the image for the application (a leaf lock).
    platform::Mutex captureLock;
    std::shared_ptr<std::list<OriginalPacket>> captureList GUARDED_BY(captureLock);
    std::shared_ptr<std::vector<uint32_t>> captureIds GUARDED_BY(captureLock);
    std::atomic<bool> captureSet{false};  // a filter is stored: the assembly looks

    platform::Mutex counterLock;
    uint32_t resendRequested GUARDED_BY(counterLock) = 0;
    uint32_t resendReceived GUARDED_BY(counterLock) = 0;

    // The threads and assembly of the running stream, shared with its threads so that it
    // outlives a join that gives up. Swapped under runLock, which a buffer return holds shared
    // so that it meets the running stream or none (runLock before freeListLock).
    platform::SharedMutex runLock ACQUIRED_BEFORE(freeListLock);
    std::shared_ptr<hal::GigEStreamRun> run GUARDED_BY(runLock);

    // The filter-driver path: the grab thread (swapped under runLock as `run` is), the
    // stream-open record and the driver's stream.
    std::shared_ptr<hal::GigEFilterGrabLoop> filterRun GUARDED_BY(runLock);
    std::vector<uint8_t> filterStreamRequest;
    void* filterStreamHandle = nullptr;
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_ISOPRIVATEGIGEINFO_H
