/*
 * Tests the two internal entry points that take a Camera pointer, the heartbeat switch and packet
 * capture, which are fetched by id from Internal::GetInternal and cast to their function types.
 * The cases run from cameras the entries refuse (null, unconnected, USB) to a connected GigE
 * camera that they accept. Type and description are both compared, since the two entries word
 * their refusals of the same camera differently. Connect(nullptr) takes its camera from the
 * RegistryRig, so registry.started is asserted before each connect.
 */
#include <vantrel2/Camera.h>
#include <vantrel2/Internal.h>

#include <gtest/gtest.h>

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "TestNetwork.h"
#include "WaitUntil.h"
#include "src/GigE/GigEHeartbeat.h"
#include "src/GigE/transport/OriginalPacket.h"
#include "src/shared/MakerSettings.h"
#include "tests/camera/CameraRegistryRig.h"

namespace {

using testsupport::RigBus;
using Vantrel2::Camera;
using Vantrel2::Error;
using Vantrel2::Internal;

// The table holds untyped addresses, so the cast must name the signature that belongs to offset 0;
// the compiler cannot notice a mismatch.
Internal::SetGigEHeartbeatForCameraFunction HeartbeatEntry() {
    return reinterpret_cast<Internal::SetGigEHeartbeatForCameraFunction>(
        Internal::GetInternal(kMakerCompanyId + 0));
}

Internal::SetPacketCaptureFunction PacketCaptureEntry() {
    return reinterpret_cast<Internal::SetPacketCaptureFunction>(
        Internal::GetInternal(kMakerCompanyId + 5));
}

struct Expected {
    Vantrel2::ErrorType type;
    const char* text;
};

void ExpectFailure(const Error& error, const Expected& expected) {
    EXPECT_EQ(error, expected.type);
    EXPECT_STREQ(error.GetDescription(), expected.text);
}

TEST(InternalCameraEntriesTest, ANullOrUnconnectedCameraGetsEachEntrysOwnText) {
    const auto heartbeat = HeartbeatEntry();
    const auto capture = PacketCaptureEntry();
    // Asserted rather than expected, because the test goes on to call through both pointers and a
    // null one would crash the whole program.
    ASSERT_NE(heartbeat, nullptr);
    ASSERT_NE(capture, nullptr);
    auto packets = std::make_shared<std::list<OriginalPacket>>();
    ExpectFailure(heartbeat(nullptr, true), {Vantrel2::ErrorFailed, "GigeCamera pointer is NULL"});
    ExpectFailure(capture(nullptr, packets, nullptr),
                  {Vantrel2::ErrorInvalidParameter, "Invalid Timestamp parameter."});
    // A camera that is not connected cannot describe itself.
    sim::IsolatedState state;
    Camera camera;
    ExpectFailure(heartbeat(&camera, false), {Vantrel2::ErrorFailed, "GetCameraInfo() failed."});
    ExpectFailure(capture(&camera, packets, nullptr),
                  {Vantrel2::ErrorInvalidParameter, "Invalid Timestamp parameter."});
    // The entry keeps no reference of its own.
    EXPECT_EQ(packets.use_count(), 1);
}

// The camera is connected here, so the plain "Failed" comes from its kind and not from the
// argument checks, which have texts of their own.
TEST(InternalCameraEntriesTest, AUsbCameraHasNeitherHeartbeatNorPacketCapture) {
    cameratest::RegistryRig registry(sim::IidcPreset::kPimlet2, RigBus::kUsb2);
    ASSERT_TRUE(registry.started);
    Camera camera;
    ASSERT_EQ(camera.Connect(nullptr), Vantrel2::ErrorOk);
    auto packets = std::make_shared<std::list<OriginalPacket>>();
    const std::vector<uint32_t> filter = {0};
    ExpectFailure(HeartbeatEntry()(&camera, true), {Vantrel2::ErrorFailed, "Failed"});
    ExpectFailure(PacketCaptureEntry()(&camera, packets, &filter),
                  {Vantrel2::ErrorFailed, "Failed"});
    // A count of 1 means the refused capture kept no copy of the shared pointer.
    EXPECT_EQ(packets.use_count(), 1);
}

// A GigE Vision camera listed first: Connect needs no driver check, and the entries reach the
// camera's interface through the serial number it reports.
TEST(InternalCameraEntriesTest, AConnectedGigECameraTakesItsHeartbeatSwitchAndPacketCapture) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    cameratest::RegistryRig registry(sim::IidcPreset::kNimbett, RigBus::kGigE);
    ASSERT_TRUE(registry.started);
    Camera camera;
    const Error connected = camera.Connect(nullptr);
    ASSERT_EQ(connected, Vantrel2::ErrorOk) << connected.GetDescription();
    Vantrel2::CameraInfo info;
    ASSERT_EQ(camera.GetCameraInfo(&info), Vantrel2::ErrorOk);
    EXPECT_EQ(info.interfaceType, Vantrel2::InterfaceGigE);

    // The connect claimed the control channel, which beats; the entry switches that beat.
    const uint32_t beating = hal::gige_heartbeat_threads();
    // The count is unsigned: with no beat running, beating - 1 below would wrap round instead of
    // giving a usable expectation.
    ASSERT_GE(beating, 1u);
    Error result = HeartbeatEntry()(&camera, false);
    EXPECT_EQ(result, Vantrel2::ErrorOk) << result.GetDescription();
    EXPECT_STREQ(result.GetDescription(), "Success");
    // Read at once, without polling, because switching off must have ended the beat thread by the
    // time the entry returns. With one beat at the start the count goes from 1 to 0.
    EXPECT_EQ(hal::gige_heartbeat_threads(), beating - 1);
    result = HeartbeatEntry()(&camera, true);
    EXPECT_EQ(result, Vantrel2::ErrorOk) << result.GetDescription();
    // Switching on may return before the new thread is counted, hence the wait for the old total.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return hal::gige_heartbeat_threads() == beating; }));

    auto packets = std::make_shared<std::list<OriginalPacket>>();
    // A null filter is accepted once the camera is a connected GigE one.
    result = PacketCaptureEntry()(&camera, packets, nullptr);
    EXPECT_EQ(result, Vantrel2::ErrorOk) << result.GetDescription();
    EXPECT_STREQ(result.GetDescription(), "Success");
}

}  // namespace
