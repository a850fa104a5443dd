#ifndef VANTREL2_SRC_GIGE_TRANSPORT_GIGECAMERAINFO_H
#define VANTREL2_SRC_GIGE_TRANSPORT_GIGECAMERAINFO_H

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/UdpSocket.h"
#include "src/GigE/transport/GigEConfigInfoCache.h"
#include "src/GigE/transport/GigERecord.h"
#include "src/GigE/transport/IsoPrivateGigEInfo.h"

// The record of a GigE camera reached through UDP sockets, and with the same type of each local
// interface used for broadcasts (a bus record). Transactions on the control socket are
// serialised by the process-wide GigE mutex; the socket lock guards only the users count.
// Lock order: the GigE mutex, then the request lock, which is held only to step the counter;
// the socket lock is never held together with another.
struct GigECameraInfo : GigERecord {
    // Reads the transport settings ("GigEAsyncTimeout", "GigENumberOfRetries"); the creator
    // sets the kind.
    explicit GigECameraInfo(uint32_t recordKind = kGigEKindSocket);
    ~GigECameraInfo();
    GigECameraInfo(const GigECameraInfo&) = delete;
    GigECameraInfo& operator=(const GigECameraInfo&) = delete;

    std::shared_ptr<platform::UdpSocket> socket;
    uint32_t socketUsers = 0;
    std::shared_ptr<std::mutex> socketLock;
    sockaddr_in cameraAddress{};  // the camera (port 3956) or, for a bus record, the broadcast
    sockaddr_in senderAddress{};  // source of the last datagram received on the control socket
    sockaddr_in localAddress{};   // where the control socket is bound
    std::atomic<uint32_t> timeoutMs{100};
    std::atomic<uint32_t> retries{3};
    uint32_t serialNumber = 0;
    std::shared_ptr<std::string> driverName;
    IsoPrivateGigEInfo stream;
    bool filterPath = false;
    bool gigEVisionCamera = false;  // answered GVCP discovery
    bool updaterMode = false;
    uint16_t requestCounter = 0;
    std::mutex requestLock;  // guards requestCounter
    uint32_t multicastAddress = 0;
    bool receiverOnly = false;
    std::unique_ptr<GigEConfigInfoCache> configCache;
};

namespace hal {

// The camera's serial number from the serial-number text of its discovery acknowledge: the
// leading decimal digits within the field, 0 when there are none or they overflow 32 bits.
uint32_t gige_parse_serial_number(const char* text, size_t fieldSize);

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_GIGECAMERAINFO_H
