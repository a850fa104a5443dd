// The synchronised start's own refusals, on the implementation.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include <vantrel2/Error.h>

#include "TestNetwork.h"
#include "camera/IidcCameraInternal.h"
#include "sim/iidc/IidcRegisters.h"
#include "tests/camera/CameraRegistryRig.h"

namespace {

using cameratest::RegistryRig;
using testsupport::RigBus;
using Vantrel2::CameraInternal;

// An empty list is no error, but it still goes through the pause: the call must take at least 550
// ms. The steady clock keeps changes of the system time out of the measurement.
TEST(CameraInternalSyncCaptureTest, NoCameraSucceedsAfterThePause) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(Vantrel2::CameraInternal::StartSyncCapture(0, {}, nullptr, nullptr),
              Vantrel2::ErrorOk);
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(550));
}

TEST(CameraInternalSyncCaptureTest, MoreThan64CamerasAreRefusedBeforeAnyIsTouched) {
    // Null entries: touching any of them would crash.
    std::vector<std::shared_ptr<Vantrel2::CameraInternal>> cameras(65);
    const Vantrel2::Error error =
        Vantrel2::CameraInternal::StartSyncCapture(65, cameras, nullptr, nullptr);
    EXPECT_EQ(error, Vantrel2::ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "At most 64 cameras can be started synchronously.");
}

TEST(CameraInternalSyncCaptureTest, AGigEVisionCameraIsRefused) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    RegistryRig registry(sim::IidcPreset::kNimbett, RigBus::kGigE);
    ASSERT_TRUE(registry.started);
    // The start takes shared pointers to the base class, hence a shared object here and not a
    // local one.
    auto camera = std::make_shared<Vantrel2::IidcCameraInternal>();
    Vantrel2::HVNGuid guid = registry.Guid();
    ASSERT_EQ(camera->Connect(&guid), Vantrel2::ErrorOk);
    // Read after connecting, so that any later difference in the register would come from the
    // refused start.
    const uint32_t frameInfo = registry.rig.Stored(sim::kFrameInfo);
    const Vantrel2::Error error = CameraInternal::StartSyncCapture(1, {camera}, nullptr, nullptr);
    EXPECT_EQ(error, Vantrel2::ErrorNotSupported);
    EXPECT_STREQ(error.GetDescription(), "StartSyncCapture() with GigE Cameras is not supported.");
    // Refused before its embedded information changed or anything started.
    EXPECT_EQ(registry.rig.Stored(sim::kFrameInfo), frameInfo);
    // Shows from the camera object's side that no stream was left behind; the disconnect then
    // succeeds as usual.
    EXPECT_EQ(camera->StopCapture(), Vantrel2::ErrorIsochNotStarted);
    EXPECT_EQ(camera->Disconnect(), Vantrel2::ErrorOk);
}

}  // namespace
