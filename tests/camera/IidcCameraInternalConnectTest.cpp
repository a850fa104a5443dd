/*
 * Drives the connect, check and disconnect calls of IidcCameraInternal against simulated cameras.
 * A RegistryRig supplies a running simulated camera and the bus master that lists it; each test
 * then makes its own camera object, binds it by GUID and looks at what that did to the object, the
 * camera's registers and the driver's request log. Connect must come first, since register access
 * and Disconnect are refused without a binding. A Connect that fails has to leave the object as it
 * was, whether unbound or bound to another camera.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "TestNetwork.h"
#include "camera/IidcCameraInternal.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/gige/GigESimCamera.h"
#include "src/shared/HalDevice.h"
#include "src/shared/RegisterAccess.h"
#include "tests/camera/CameraRegistryRig.h"
#include "tests/support/WaitUntil.h"

using namespace Vantrel2;
using cameratest::CauseText;
using cameratest::RegistryRig;
using cameratest::Text;
using testsupport::RigBus;

namespace {

// A full bus address, as the simulated register store expects for Poke and Peek. The constant
// after it is only an offset, the form that ReadRegister takes.
constexpr uint64_t kIsoSpeedAddress = 0xFFFFF0F0060Cull;
constexpr uint32_t kCurVFormat = 0x608;

// Builds a well-formed GUID from an identity that no simulated camera here has, so Connect fails
// in the lookup and not on a malformed identifier.
HVNGuid UnknownGuid() {
    HVNGuid guid;
    BusMaster::MakeCameraGuid("Nobody", "Nothing", 424242, &guid);
    return guid;
}

// Two different answers for the same unbound state: the check reports a stale generation, while
// Disconnect reports that there is no connection.
TEST(IidcCameraInternalConnectTest, AFreshObjectFailsItsCheckOnTheGeneration) {
    sim::IsolatedState state;
    IidcCameraInternal camera;
    const Error check = camera.CheckConnection();
    EXPECT_EQ(check, ErrorInvalidGeneration);
    EXPECT_EQ(Text(check), "Generation count is incorrect.");
    EXPECT_FALSE(camera.IsConnected());
    // Nothing to take down: the destructor is silent and so is a refused Disconnect.
    EXPECT_EQ(camera.Disconnect(), ErrorNotConnected);
}

// With no identifier given, Connect asks the bus master for its first camera. The bus master's own
// error stays available as the cause beneath the bus master failure that Connect returns.
TEST(IidcCameraInternalConnectTest, TheFirstCameraOfAnEmptyMachineIsNotFound) {
    sim::IsolatedState state;
    sim::World world;
    IidcCameraInternal camera;
    const Error error = camera.Connect(nullptr);
    EXPECT_EQ(error, ErrorBusMasterFailed);
    EXPECT_EQ(Text(error), "Failed to retrieve HVNGuid of the first camera.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorInvalidParameter);
    EXPECT_FALSE(camera.IsConnected());
}

class ConnectOnEveryBusTest : public ::testing::TestWithParam<RigBus> {};

// Takes one object through its whole life, in order: failed lookup while unbound, bind, failed
// lookup while bound, unbind, and bind again. The last step shows that Disconnect leaves the
// object reusable.
TEST_P(ConnectOnEveryBusTest, ConnectBindsTheCameraAndDisconnectUnbindsIt) {
    RegistryRig registry(sim::IidcPreset::kSorvane3, GetParam());
    ASSERT_TRUE(registry.started);
    IidcCameraInternal camera;

    HVNGuid unknown = UnknownGuid();
    Error error = camera.Connect(&unknown);
    EXPECT_EQ(error, ErrorBusMasterFailed);
    EXPECT_EQ(Text(error), "Failed to retrieve interface to the specified camera.");
    EXPECT_FALSE(camera.IsConnected());

    HVNGuid guid = registry.Guid();
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    EXPECT_TRUE(camera.IsConnected());
    EXPECT_TRUE(camera.IsGenerationCurrent());
    EXPECT_EQ(camera.CheckConnection(), ErrorOk);
    unsigned int value = 0;
    ASSERT_EQ(camera.ReadRegister(kCurVFormat, &value), ErrorOk);
    // Comparing with the rig's stored value shows that the read reached this camera, which a mere
    // success code would not.
    EXPECT_EQ(value, registry.rig.Stored(kCurVFormat));

    // A failed Connect of a connected object leaves the old binding working.
    error = camera.Connect(&unknown);
    EXPECT_EQ(Text(error), "Failed to retrieve interface to the specified camera.");
    EXPECT_TRUE(camera.IsConnected());
    EXPECT_EQ(camera.ReadRegister(kCurVFormat, &value), ErrorOk);

    ASSERT_EQ(camera.Disconnect(), ErrorOk);
    EXPECT_FALSE(camera.IsConnected());
    error = camera.ReadRegister(kCurVFormat, &value);
    EXPECT_EQ(error, ErrorNotConnected);
    EXPECT_EQ(Text(error), "Camera object is not connected to a camera.");
    EXPECT_EQ(camera.Disconnect(), ErrorNotConnected);

    // A null identifier takes the first camera the registry lists; here the rig's.
    ASSERT_EQ(camera.Connect(nullptr), ErrorOk);
    EXPECT_EQ(camera.ReadRegister(kCurVFormat, &value), ErrorOk);
}

// The generator names each instance after its bus, so a failure report shows which bus broke
// instead of an index.
INSTANTIATE_TEST_SUITE_P(Buses, ConnectOnEveryBusTest,
                         ::testing::Values(RigBus::kIeee1394Camera, RigBus::kUsb2,
                                           RigBus::kUsb3Vision),
                         [](const auto& info) { return testsupport::RigBusName(info.param); });

TEST(IidcCameraInternalConnectTest, AFailingConfigurationReadChangesNothing) {
    // The bus driver's bus has a second camera to fail on while the first stays connected.
    RegistryRig registry(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Bus);
    ASSERT_TRUE(registry.started);
    HVNGuid peer;
    // The peer is looked up by its serial number, so the test does not depend on the order in
    // which the registry lists the two cameras.
    ASSERT_EQ(registry.master->GetCameraFromSerialNumber(registry.rig.Peer()->Identity().chipIdLow,
                                                         &peer),
              ErrorOk);
    // The GUID must be resolved before the close. The peer stays listed afterwards, so Connect
    // gets past the lookup and fails at the next step, reading the configuration.
    std::shared_ptr<HardwareInterface> peerInterface = registry.master->FindHwInterface(peer);
    ASSERT_NE(peerInterface, nullptr);
    peerInterface->Close();  // its record is gone: the configuration cannot be read

    IidcCameraInternal fresh;
    Error error = fresh.Connect(&peer);
    EXPECT_EQ(error, ErrorLowLevelFailure);
    // rfind with position 0 matches only at the start of the text, so this is a prefix test. The
    // hexadecimal code that follows is left unchecked.
    EXPECT_EQ(Text(error).rfind(
                  "Could not retrieve configuration information from the camera. Error: 0x", 0),
              0u)
        << Text(error);
    EXPECT_FALSE(fresh.IsConnected());

    IidcCameraInternal camera;
    HVNGuid guid = registry.Guid();
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    // Same failure as for the fresh object, but now there is a binding to lose. The read below
    // shows that the first camera still answers.
    EXPECT_EQ(camera.Connect(&peer), ErrorLowLevelFailure);
    EXPECT_TRUE(camera.IsConnected());
    unsigned int value = 0;
    EXPECT_EQ(camera.ReadRegister(kCurVFormat, &value), ErrorOk);
}

TEST(IidcCameraInternalConnectTest, OnlyIeee1394CamerasHaveTheirSpeedsSetAtConnect) {
    for (RigBus bus : {RigBus::kIeee1394Camera, RigBus::kUsb2, RigBus::kUsb3Vision}) {
        SCOPED_TRACE(testsupport::RigBusName(bus));
        RegistryRig registry(sim::IidcPreset::kPimlet2, bus);
        ASSERT_TRUE(registry.started);
        sim::RegisterStore& store = registry.rig.Registers();
        // The starting value has both speed fields at 0 and a 2 in the top four bits, so the test
        // can see the speeds change and the other bits survive.
        store.Poke(kIsoSpeedAddress, 0x20000000u);
        store.ClearAccessLog();
        // Both logs are emptied after the rig's own setup, so what they hold later comes from
        // Connect alone.
        registry.rig.Driver()->ClearLog();
        IidcCameraInternal camera;
        HVNGuid guid = registry.Guid();
        ASSERT_EQ(camera.Connect(&guid), ErrorOk);

        size_t speedAccesses = 0;
        for (const sim::RegisterAccess& access : registry.rig.Registers().AccessLog()) {
            speedAccesses += access.address == kIsoSpeedAddress ? 1 : 0;
        }
        std::vector<sim::LoggedRequest> asyncSpeed;
        for (const sim::LoggedRequest& request : registry.rig.Driver()->RequestLog()) {
            if (request.code == kIoctlAsyncSpeed) {
                asyncSpeed.push_back(request);
            }
        }
        // On the USB buses Connect must neither touch the speed register nor send the driver an
        // asynchronous speed request.
        if (bus != RigBus::kIeee1394Camera) {
            EXPECT_EQ(speedAccesses, 0u);
            EXPECT_TRUE(asyncSpeed.empty());
            continue;
        }
        EXPECT_EQ(speedAccesses, 2u);  // read, then written back
        // Both speed fields get the camera's fastest, S400.
        uint32_t stored = 0;
        ASSERT_TRUE(store.Peek(kIsoSpeedAddress, &stored));
        // Speed code 2 goes into bits 25-24 and again into the lowest bits: 0x20000000 +
        // 0x02000000 + 0x00000002 = 0x22000002. The top 2 is kept, which is why the register is
        // read before it is written.
        EXPECT_EQ(stored, 0x22000002u);
        uint32_t fastest = 0;
        ASSERT_EQ(registry.RegistryInterface()->GetMaxBusSpeed(&fastest), HalOk);
        ASSERT_EQ(asyncSpeed.size(), 1u);
        // Guards the memcpy below, which reads four bytes from the front of the request's input.
        ASSERT_GE(asyncSpeed[0].input.size(), 4u);
        uint32_t flag = 0;
        std::memcpy(&flag, asyncSpeed[0].input.data(), sizeof flag);
        // The driver takes a flag, not the speed code that GetMaxBusSpeed returns, so the expected
        // value goes through the same conversion.
        EXPECT_EQ(flag, SpeedToSpeedFlag(fastest));
    }
}

TEST(IidcCameraInternalConnectTest, ADescriptionThatCannotBeReadStillConnects) {
    RegistryRig registry(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_TRUE(registry.started);
    sim::RegisterStore& store = registry.rig.Registers();
    store.Poke(kIsoSpeedAddress, 0x20000000u);
    // The description stops at the maximum speed, which the speed register then misses.
    registry.rig.Driver()->FailNext(kIoctlMaxSpeed, 1, 31);
    IidcCameraInternal camera;
    HVNGuid guid = registry.Guid();
    // The camera's description is not a condition for binding: Connect succeeds although reading
    // it failed.
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    EXPECT_TRUE(camera.IsConnected());
    uint32_t stored = 0;
    ASSERT_TRUE(store.Peek(kIsoSpeedAddress, &stored));
    // The register still holds the value poked before Connect. With no maximum speed known, no
    // speed was written.
    EXPECT_EQ(stored, 0x20000000u);

    // The description is read afresh, with the tiling of the camera.
    Vantrel2::CameraInfo info;
    ASSERT_EQ(camera.GetCameraInfo(&info), ErrorOk);
    EXPECT_EQ(info.serialNumber, registry.rig.Model().Identity().chipIdLow);
    EXPECT_EQ(info.interfaceType, InterfaceIeee1394);
    EXPECT_EQ(info.maximumBusSpeed, BusSpeedS400);
    BayerTileFormat tile = BayerBggr;
    ASSERT_EQ(camera.GetBayerTileFormat(&tile), ErrorOk);
    EXPECT_EQ(info.bayerTileFormat, tile);
}

// Follows the control privilege of a GigE Vision camera from outside, by recording what is written
// to its register at 0x0A00: 2 takes control and 0 gives it up.
TEST(IidcCameraInternalConnectTest, AGigEVisionCameraIsControlledWhileConnected) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    RegistryRig registry(sim::IidcPreset::kNimbett, RigBus::kGigE);
    ASSERT_TRUE(registry.started);
    ASSERT_NE(registry.rig.GigECamera(), nullptr);
    std::mutex mutex;
    std::vector<uint32_t> privileges;
    registry.rig.GigECamera()->SetWriteObserver([&](uint32_t address, uint32_t value) {
        if (address == 0x0A00) {
            // The observer may run after the call that caused the write has returned, so the list
            // is shared between threads and needs the lock here and in the reader.
            std::lock_guard<std::mutex> lock(mutex);
            privileges.push_back(value);
        }
    });
    IidcCameraInternal camera;
    HVNGuid guid;
    ASSERT_EQ(registry.master->GetCameraFromIndex(0, &guid), ErrorOk);
    // Compares the whole list, not just its last entry. Matching {2, 0} therefore also shows that
    // control was taken once and not written again before the disconnect.
    auto seen = [&](const std::vector<uint32_t>& expected) {
        // The camera reports a write once it took it, which may be just after its answer.
        return testsupport::WaitUntil([&] {
            std::lock_guard<std::mutex> lock(mutex);
            return privileges == expected;
        });
    };
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    EXPECT_TRUE(seen({2}));
    ASSERT_EQ(camera.Disconnect(), ErrorOk);
    EXPECT_TRUE(seen({2, 0}));
}

}  // namespace
