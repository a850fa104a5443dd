#ifndef VANTREL2_SRC_GIGE_TRANSPORT_ADAPTERCAMERAINFO_H
#define VANTREL2_SRC_GIGE_TRANSPORT_ADAPTERCAMERAINFO_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "src/GigE/transport/GigERecord.h"
#include "src/shared/HALBuffer.h"

namespace boost {
class thread;
}
namespace hal {
class GigEAdapterReceiveLoop;
}

// The record of the adapter-driver path, for bus and camera records alike: every packet to and
// from the camera goes through the adapter driver's channel.
struct AdapterCameraInfo : GigERecord {
    struct Endpoint {
        uint8_t mac[6] = {};
        uint32_t address = 0;  // IPv4, host order
        uint16_t port = 0;
    };

    AdapterCameraInfo();

    void* adapter = nullptr;
    std::string adapterName;
    void* channel = nullptr;
    Endpoint local;
    Endpoint peer;
    uint32_t receiveWaitMs = 200;
    uint32_t receiveMode = 1;
    uint16_t requestId = 1;
    std::mutex requestLock;  // guards requestId
    void* streamHandle = nullptr;
    uint8_t streamOpenRecord[95] = {};
    std::atomic<bool> running{false};
    uint32_t bufferCount = 0;
    HALBuffer* bufferEntries = nullptr;
    HALBufferCallback bufferCallback = nullptr;
    void* callbackContext = nullptr;
    uint32_t packetSize = 0;
    uint32_t imageSize = 0;
    std::shared_ptr<boost::thread> receiveThread;
    std::atomic<uint32_t> timeoutMs{20};
    std::atomic<uint32_t> retries{3};
    void* sharedCounterMapping = nullptr;
    // The running stream's receive thread, the stream's host port, and whether the set-up
    // counted itself in the machine-wide counter.
    std::shared_ptr<hal::GigEAdapterReceiveLoop> receiveLoop;
    uint16_t streamPort = 0;
    bool counted = false;
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_ADAPTERCAMERAINFO_H
