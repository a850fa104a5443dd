/*
 * Runs the heartbeat entry that takes a serial number, and two Utilities calls that take a guid,
 * against one simulated GigE camera. SetUp puts the camera on the network, lists it through
 * BusMaster and reads guid and serial number back, so the tests address it by the values the
 * master holds.
 */
#include <vantrel2/Internal.h>
#include <vantrel2/Utilities.h>

#include <gtest/gtest.h>

#include <string>

#include "WaitUntil.h"
#include "core/bus/BusMaster.h"
#include "src/GigE/GigEHeartbeat.h"
#include "src/shared/MakerSettings.h"
#include "tests/src/GigE/GigESimNetwork.h"

namespace {

using Vantrel2::BusMaster;
using Vantrel2::Error;
using Vantrel2::HVNGuid;
using Vantrel2::Internal;

// One listed GigE Vision camera on the private loopback.
class InternalGigETest : public vt2test::GigESimNetwork {
  protected:
    void SetUp() override {
        GigESimNetwork::SetUp();
        // The camera has to be on the network before EnumerateLists runs, or the count asserted
        // below would not be 1.
        AddCamera(Standard(3, "2002"));
        master = BusMaster::Acquire();
        ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
        master->SetInitialized(true);
        ASSERT_EQ(master->CameraCount(), 1u);
        ASSERT_EQ(master->GetCameraFromIndex(0, &guid), Vantrel2::ErrorOk);
        ASSERT_EQ(master->GetCameraSerialNumberFromIndex(0, &serial), Vantrel2::ErrorOk);
    }
    // GoogleTest calls TearDown even when an assertion in SetUp has failed, so this also has to
    // cope with a partly finished set-up. The master is released before the network it enumerated
    // is taken down.
    void TearDown() override {
        if (master != nullptr) {
            master->SetInitialized(false);
            BusMaster::Release();
        }
        GigESimNetwork::TearDown();
    }

    BusMaster* master = nullptr;
    HVNGuid guid;
    unsigned int serial = 0;
};

TEST_F(InternalGigETest, HeartbeatBySerialNumberStartsAndStopsTheCamerasBeats) {
    const auto heartbeat = reinterpret_cast<Internal::SetGigEHeartbeatForSerialFunction>(
        Internal::GetInternal(kMakerCompanyId + 7));
    ASSERT_NE(heartbeat, nullptr);
    Error result = heartbeat(serial, true);
    EXPECT_EQ(result, Vantrel2::ErrorOk) << result.GetDescription();
    // The beat thread may be counted only after the entry has returned, so the start is polled
    // for.
    EXPECT_TRUE(testsupport::WaitUntil([] { return hal::gige_heartbeat_threads() == 1; }));
    result = heartbeat(serial, false);
    EXPECT_EQ(result, Vantrel2::ErrorOk);
    EXPECT_STREQ(result.GetDescription(), "Success");
    // Stopping returns once the beat thread has ended.
    EXPECT_EQ(hal::gige_heartbeat_threads(), 0u);
}

TEST_F(InternalGigETest, DriverDeviceNameOfAGigECameraIsLeftAsGiven) {
    // The preset text makes any write to the output visible, even that of an empty string.
    std::string name = "given";
    const Error result = Vantrel2::Utilities::GetDriverDeviceName(&guid, name);
    EXPECT_EQ(result, Vantrel2::ErrorOk) << result.GetDescription();
    EXPECT_EQ(name, "given");
    EXPECT_EQ(Vantrel2::Utilities::CheckDriver(&guid), Vantrel2::ErrorOk);
}

}  // namespace
