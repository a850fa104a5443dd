/*
 * Checks what happens to a camera object whose device leaves the bus and comes back. The fixture
 * builds a simulated IEEE-1394 bus and starts the bus master on it; each test connects an object,
 * then swaps the device out and in behind it. The object keeps the generation it connected with
 * while the master's count moves on, so guarded operations refuse until Connect takes up the
 * current generation.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "camera/IidcCameraInternal.h"
#include "core/bus/BusMaster.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/events/PlugActions.h"
#include "sim/iidc/IidcPresets.h"
#include "tests/camera/CameraRegistryRig.h"
#include "tests/camera/GuardedOperations.h"
#include "tests/support/WaitUntil.h"

using namespace Vantrel2;
using cameratest::GuardedOperations;
using cameratest::NamedOperation;
using cameratest::Text;
using testsupport::WaitUntil;

namespace {

constexpr auto kLong = std::chrono::milliseconds(20000);
constexpr uint32_t kCurVFormat = 0x608;

// A camera at node 0 of the IEEE-1394 bus driver's bus, the host at node 1, which the test
// unplugs and plugs in again while the registry's worker follows.
class CameraBusChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        world1394.AddController();
        model = sim::MakeMonoCamera(31);
        world1394.BusOf(0)->SetNode(0, model);
        world1394.BusOf(0)->SetNode(1, nullptr);
        busDriver = world1394.AddBusDriver(0);
        master = BusMaster::Acquire();
        ASSERT_EQ(master->Start(), ErrorOk);
        serial = model->Identity().chipIdLow;
        ASSERT_EQ(master->GetCameraFromSerialNumber(serial, &guid), ErrorOk);
    }
    void TearDown() override { BusMaster::Release(); }

    void UnplugAndReplug() {
        const uint32_t before = master->GetGenerationCount(serial);
        sim::UnplugBusCamera(world1394, 0, busDriver, 0);
        // The removal must be seen before the camera is plugged in again. Otherwise the second
        // wait could be met by the old interface, and the worker could miss the change.
        ASSERT_TRUE(WaitUntil([&] { return master->FindHwInterface(guid) == nullptr; }, kLong));
        sim::PlugBusCamera(world1394, 0, busDriver, 0, model);
        ASSERT_TRUE(WaitUntil([&] { return master->FindHwInterface(guid) != nullptr; }, kLong));
        // One step for the removal and one for the arrival: a count of 3 before becomes 5.
        EXPECT_EQ(master->GetGenerationCount(serial), before + 2);
    }

    // Members are destroyed in reverse order, so world1394 goes before the world it was built on,
    // and the isolated state goes last.
    sim::IsolatedState state;
    sim::World world;
    sim::Ieee1394World world1394{world};
    sim::Ieee1394World::BusDriverInterface busDriver;
    std::shared_ptr<sim::IidcCamera> model;
    BusMaster* master = nullptr;
    uint32_t serial = 0;
    HVNGuid guid;
};

TEST_F(CameraBusChangeTest, AfterAnUnplugAndReplugEveryOperationFailsUntilConnectRepairsIt) {
    IidcCameraInternal camera;
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    unsigned int value = 0;
    ASSERT_EQ(camera.ReadRegister(kCurVFormat, &value), ErrorOk);

    UnplugAndReplug();
    // The object still counts as connected; only its generation is stale.
    EXPECT_TRUE(camera.IsConnected());
    EXPECT_FALSE(camera.IsGenerationCurrent());
    for (const NamedOperation& operation : GuardedOperations()) {
        SCOPED_TRACE(operation.name);
        const Error error = operation.run(camera);
        EXPECT_EQ(error, ErrorInvalidGeneration);
        EXPECT_EQ(Text(error), "Generation count is incorrect.");
    }

    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    EXPECT_EQ(camera.CheckConnection(), ErrorOk);
    EXPECT_EQ(camera.ReadRegister(kCurVFormat, &value), ErrorOk);

    // Disconnected with a generation other than 0, the object answers with the generation.
    ASSERT_EQ(camera.Disconnect(), ErrorOk);
    EXPECT_FALSE(camera.IsConnected());
    EXPECT_EQ(Text(camera.CheckConnection()), "Generation count is incorrect.");
}

// The stale generation that blocks the guarded operations must not block Disconnect. Only the
// second call, with nothing left to release, reports ErrorNotConnected.
TEST_F(CameraBusChangeTest, DisconnectFinishesAfterABusChange) {
    IidcCameraInternal camera;
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    UnplugAndReplug();
    ASSERT_EQ(camera.Disconnect(), ErrorOk);
    EXPECT_FALSE(camera.IsConnected());
    EXPECT_EQ(camera.Disconnect(), ErrorNotConnected);
}

}  // namespace
