/*
 * Sets up a simulated camera and a matching camera record on loopback for tests of the control
 * path. StartCamera starts the server first, because the record is built from the address the
 * server reports. Derived fixtures and tests then work through the shared `camera`, `server` and
 * `record`.
 */
#ifndef VANTREL2_TESTS_SRC_GIGE_GIGETESTCAMERA_H
#define VANTREL2_TESTS_SRC_GIGE_GIGETESTCAMERA_H

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <memory>

#include "TestNetwork.h"
#include "sim/gige/GigESimServer.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/GigE/transport/gige_transport.h"

namespace vt2test {

// The result is in network byte order, ready for s_addr: Loopback(2) is 127.0.0.2.
inline uint32_t Loopback(uint8_t last) {
    return htonl(0x7F000000u | last);
}

// A camera record of the socket path whose control socket talks to `camera` on loopback.
inline std::unique_ptr<GigECameraInfo> MakeCameraRecord(const sockaddr_in& camera,
                                                        bool gigEVision = true,
                                                        uint32_t timeoutMs = 150,
                                                        uint32_t retries = 3) {
    auto record = std::make_unique<GigECameraInfo>(kGigEKindSocket);
    record->socket = std::make_shared<platform::UdpSocket>();
    // A socket that cannot be opened yields a null record, which callers must check for.
    if (!record->socket->Open(Loopback(1), 4210, 100)) {
        return nullptr;
    }
    record->socket->SetBroadcast(true);
    record->socketUsers = 1;
    record->localAddress = record->socket->LocalAddress();
    record->cameraAddress = camera;
    record->gigEVisionCamera = gigEVision;
    record->timeoutMs = timeoutMs;
    record->retries = retries;
    return record;
}

// One simulated camera on 127.0.0.2:3956 and a record that reaches it.
class GigESimFixture : public ::testing::Test {
  protected:
    void StartCamera(sim::GigESimCamera::Identity identity = {}) {
        camera = std::make_shared<sim::GigESimCamera>(identity);
        // On a second call with another identity, this assignment destroys the earlier server
        // before the new one starts on the same address.
        server = std::make_unique<sim::GigESimServer>(camera);
        ASSERT_TRUE(server->Start(Loopback(2)));
        // The record's GigE Vision flag follows the identity, so both sides agree on the kind of
        // camera.
        record = MakeCameraRecord(server->Address(), identity.gvcp);
        ASSERT_NE(record, nullptr);
    }
    void SetUp() override {
        VT2_REQUIRE_SOCKETS();
        StartCamera();
    }
    void TearDown() override {
        // No server exists when SetUp ended before StartCamera.
        if (server) {
            server->Stop();
        }
    }
    sim::GigESimFaultScript& Faults() { return camera->Faults(); }
    std::vector<sim::GigESimLogEntry> Requests() { return camera->Log().Requests(); }

    std::shared_ptr<sim::GigESimCamera> camera;
    std::unique_ptr<sim::GigESimServer> server;
    std::unique_ptr<GigECameraInfo> record;
};

}  // namespace vt2test

#endif  // VANTREL2_TESTS_SRC_GIGE_GIGETESTCAMERA_H
