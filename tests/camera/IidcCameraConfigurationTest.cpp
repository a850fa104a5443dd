/*
 * Checks what a camera object does with a configuration record: which fields it applies, which it
 * leaves alone, and what a later read gives back. Most tests write one record, read the
 * configuration into a second and compare, since a successful SetConfiguration alone does not show
 * which fields took effect. A connection is needed first; without one both calls are refused.
 * Behaviour that depends on the bus is checked on IEEE-1394, USB and, in a separate test, GigE.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "sim/SimDriver.h"
#include "src/shared/RegisterAccess.h"
#include "tests/camera/ConnectedCamera.h"
#include "tests/support/TestNetwork.h"

using namespace Vantrel2;
using cameratest::ConnectedCamera;
using cameratest::Text;
using testsupport::RigBus;

namespace {

// Counts the driver requests with the asynchronous speed code since the log was last cleared,
// working on its own copy of the log.
size_t AsyncSpeedRequests(ConnectedCamera& scene) {
    const std::vector<sim::LoggedRequest> log = scene.registry.rig.Driver()->RequestLog();
    return std::count_if(log.begin(), log.end(), [](const sim::LoggedRequest& request) {
        return request.code == kIoctlAsyncSpeed;
    });
}

TEST(IidcCameraConfigurationTest, ANullRecordIsRefusedOnceTheConnectionHolds) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    VT2Config config;
    // Never connected: the connection check answers first, for both directions.
    EXPECT_EQ(Text(scene.camera.GetConfiguration(nullptr)), "Generation count is incorrect.");
    EXPECT_EQ(Text(scene.camera.SetConfiguration(&config)), "Generation count is incorrect.");

    ASSERT_TRUE(scene.Connect());
    // Both calls run before the first check, because the braces build a list of their results, and
    // the loop then goes over it.
    for (const Error& error :
         {scene.camera.GetConfiguration(nullptr), scene.camera.SetConfiguration(nullptr)}) {
        EXPECT_EQ(error, ErrorFailed);
        EXPECT_EQ(Text(error), "Invalid argument == NULL.");
    }
}

class ConfigurationOnEveryBusTest : public ::testing::TestWithParam<RigBus> {};

TEST_P(ConfigurationOnEveryBusTest, ARecordReadBackAppliesAndTheRegisterTimeoutIsNotKept) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, GetParam());
    ASSERT_TRUE(scene.Connect());

    VT2Config config;
    ASSERT_EQ(scene.camera.GetConfiguration(&config), ErrorOk);
    EXPECT_EQ(config.numBuffers, 10u);
    EXPECT_EQ(config.minNumImageNotifications, 1u);
    EXPECT_EQ(config.grabMode, GrabModeDropFrames);
    // Not read back: they keep what the caller's record held.
    EXPECT_EQ(config.asyncBusSpeed, BusSpeedUnspecified);
    EXPECT_TRUE(std::all_of(std::begin(config.reserved), std::end(config.reserved),
                            [](unsigned int word) { return word == 0; }));
    const bool ieee1394 = GetParam() == RigBus::kIeee1394Camera;
    // Compares two conditions: on IEEE-1394 the value must be something other than unsupported,
    // and on the two USB buses it must be unsupported.
    EXPECT_EQ(config.bandwidthAllocation == BandwidthAllocationUnsupported, !ieee1394);

    // Written back as read: on USB the bandwidth step is skipped rather than refused.
    EXPECT_EQ(scene.camera.SetConfiguration(&config), ErrorOk);

    config.registerTimeout = 2500;
    config.registerTimeoutRetries = 3;
    // The call succeeds although neither value is kept: 2500 and 3 are accepted and both read back
    // as 0 on these three buses.
    ASSERT_EQ(scene.camera.SetConfiguration(&config), ErrorOk);
    VT2Config readBack;
    ASSERT_EQ(scene.camera.GetConfiguration(&readBack), ErrorOk);
    EXPECT_EQ(readBack.registerTimeout, 0u);
    EXPECT_EQ(readBack.registerTimeoutRetries, 0u);
}

INSTANTIATE_TEST_SUITE_P(Buses, ConfigurationOnEveryBusTest,
                         ::testing::Values(RigBus::kIeee1394Camera, RigBus::kUsb2,
                                           RigBus::kUsb3Vision),
                         [](const auto& info) { return testsupport::RigBusName(info.param); });

TEST(IidcCameraConfigurationTest, AnInvalidAsyncSpeedFailsAfterTheEarlierFieldsWereApplied) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    VT2Config config;
    config.numBuffers = 4;
    config.grabTimeout = 750;
    config.grabMode = GrabModeBufferFrames;
    config.highPerformanceRetrieveBuffer = true;
    config.isochBusSpeed = BusSpeedS200;
    // Not a valid speed; the cast gets it past the type check. The other fields hold accepted
    // values, so the failure can only come from this one.
    config.asyncBusSpeed = static_cast<BusSpeed>(9);

    const Error error = scene.camera.SetConfiguration(&config);
    EXPECT_EQ(error, ErrorFailed);
    EXPECT_EQ(Text(error), "Failed to set asynchronous bus speed.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorInvalidParameter);
    EXPECT_EQ(Text(error.GetCause()), "The 1394 speed is invalid.");

    VT2Config readBack;
    ASSERT_EQ(scene.camera.GetConfiguration(&readBack), ErrorOk);
    // Nothing is rolled back: the five values set before the failing step are read back as
    // written, so a caller must not take a failed call as one without effect.
    EXPECT_EQ(readBack.numBuffers, 4u);
    EXPECT_EQ(readBack.grabTimeout, 750);
    EXPECT_EQ(readBack.grabMode, GrabModeBufferFrames);
    EXPECT_TRUE(readBack.highPerformanceRetrieveBuffer);
    EXPECT_EQ(readBack.isochBusSpeed, BusSpeedS200);
}

TEST(IidcCameraConfigurationTest, ADefaultRecordLeavesTheUnspecifiedFieldsAlone) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    // Applied first so that a default record has something to overwrite: keeping 6 buffers, not
    // going back to the 10 of a new connection, shows that the field was skipped.
    VT2Config chosen;
    chosen.numBuffers = 6;
    chosen.numImageNotifications = 3;
    chosen.grabTimeout = 200;
    chosen.grabMode = GrabModeBufferFrames;
    chosen.highPerformanceRetrieveBuffer = true;
    chosen.isochBusSpeed = BusSpeedS200;
    chosen.asyncBusSpeed = BusSpeedS200;
    chosen.bandwidthAllocation = BandwidthAllocationOn;
    ASSERT_EQ(scene.camera.SetConfiguration(&chosen), ErrorOk);
    // Cleared here because the record just applied did choose an asynchronous speed, and a request
    // for it would be counted below.
    scene.registry.rig.Driver()->ClearLog();

    const VT2Config defaults;
    ASSERT_EQ(scene.camera.SetConfiguration(&defaults), ErrorOk);
    VT2Config readBack;
    ASSERT_EQ(scene.camera.GetConfiguration(&readBack), ErrorOk);
    EXPECT_EQ(readBack.numBuffers, 6u);
    EXPECT_EQ(readBack.grabTimeout, 200);
    EXPECT_EQ(readBack.grabMode, GrabModeBufferFrames);
    EXPECT_EQ(readBack.bandwidthAllocation, BandwidthAllocationOn);
    EXPECT_EQ(readBack.isochBusSpeed, BusSpeedS200);
    EXPECT_EQ(AsyncSpeedRequests(scene), 0u);
    // Applied: the switch goes off, and 0 notifications leave the IEEE-1394 stream its count.
    EXPECT_FALSE(readBack.highPerformanceRetrieveBuffer);
    EXPECT_EQ(readBack.numImageNotifications, 3u);
    EXPECT_EQ(readBack.registerTimeout, 0u);
    EXPECT_EQ(readBack.registerTimeoutRetries, 0u);
}

}  // namespace

namespace {

TEST(IidcCameraConfigurationTest, AGigECameraKeepsTheRegisterTimeoutInWholeMilliseconds) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    ConnectedCamera scene(sim::IidcPreset::kNimbett, RigBus::kGigE);
    ASSERT_TRUE(scene.Connect());
    VT2Config config;
    ASSERT_EQ(scene.camera.GetConfiguration(&config), ErrorOk);
    const VT2Config before = config;
    config.registerTimeout = 2500;
    config.registerTimeoutRetries = 3;
    ASSERT_EQ(scene.camera.SetConfiguration(&config), ErrorOk);
    VT2Config readBack;
    ASSERT_EQ(scene.camera.GetConfiguration(&readBack), ErrorOk);
    // 2500 comes back as 2000, that is 2 whole milliseconds; the remaining 500 is dropped. The
    // retry count is kept as given.
    EXPECT_EQ(readBack.registerTimeout, 2000u);
    EXPECT_EQ(readBack.registerTimeoutRetries, 3u);

    // A record applied as constructed leaves the camera the transport's shortest wait and no
    // retry; the camera still answers, slowly enough for the loopback.
    const VT2Config defaults;
    ASSERT_EQ(scene.camera.SetConfiguration(&defaults), ErrorOk);
    ASSERT_EQ(scene.camera.GetConfiguration(&readBack), ErrorOk);
    // Unlike the buffer count or grab timeout, these two are not left alone by a default record:
    // 2000 becomes 1000 and 3 retries become 0.
    EXPECT_EQ(readBack.registerTimeout, 1000u);
    EXPECT_EQ(readBack.registerTimeoutRetries, 0u);
    ASSERT_EQ(scene.camera.SetConfiguration(&before), ErrorOk);
}

}  // namespace
