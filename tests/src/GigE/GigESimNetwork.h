#ifndef VANTREL2_TESTS_SRC_GIGE_GIGESIMNETWORK_H
#define VANTREL2_TESTS_SRC_GIGE_GIGESIMNETWORK_H

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "TestNetwork.h"
#include "platform/NetworkInterfaceList.h"
#include "platform/Registry.h"
#include "platform/WinError.h"
#include "sim/IsolatedState.h"
#include "sim/gige/GigESimServer.h"
#include "src/shared/HalSettings.h"

namespace vt2test {

// Simulated cameras on loopback addresses of the test's private namespace, with the transport
// limited to loopback and a state directory of the test's own.
class GigESimNetwork : public ::testing::Test {
  protected:
    void SetUp() override {
        VT2_REQUIRE_PRIVATE_NETWORK();
        setenv(platform::kNetworkInterfaceSetting, "lo", 1);
    }
    void TearDown() override {
        for (auto& server : servers) {
            server->Stop();
        }
    }

    // A camera answering both protocols (a maker camera) at 127.0.0.`last`.
    static sim::GigESimCamera::Identity Maker(uint8_t last, const std::string& serial) {
        sim::GigESimCamera::Identity identity;
        identity.ip = 0x7F000000u | last;
        identity.macLow = 0xDE123400u | last;
        identity.serialNumber = serial;
        return identity;
    }
    // A standard camera: GVCP only.
    static sim::GigESimCamera::Identity Standard(uint8_t last, const std::string& serial) {
        sim::GigESimCamera::Identity identity = Maker(last, serial);
        identity.legacy = false;
        identity.manufacturer = "Standard Cameras";
        return identity;
    }
    // A camera of the older protocol only.
    static sim::GigESimCamera::Identity Legacy(uint8_t last) {
        sim::GigESimCamera::Identity identity = Maker(last, "");
        identity.gvcp = false;
        return identity;
    }

    // Serves `identity` at 127.0.0.`last` (by default the identity's own address).
    sim::GigESimCamera& AddCamera(const sim::GigESimCamera::Identity& identity, uint8_t last = 0) {
        auto camera = std::make_shared<sim::GigESimCamera>(identity);
        auto server = std::make_unique<sim::GigESimServer>(camera);
        const uint32_t bound = last != 0 ? (0x7F000000u | last) : identity.ip;
        EXPECT_TRUE(server->Start(htonl(bound)));
        servers.push_back(std::move(server));
        return *camera;
    }

    void SetProduct(const char* name, uint32_t value) {
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                                kHalProductKey, platform::kKeyAllAccess, &key),
                  platform::kErrorSuccess);
        ASSERT_EQ(key.SetDword(name, value), platform::kErrorSuccess);
    }

    sim::IsolatedState state;
    std::vector<std::unique_ptr<sim::GigESimServer>> servers;
};

}  // namespace vt2test

#endif  // VANTREL2_TESTS_SRC_GIGE_GIGESIMNETWORK_H
