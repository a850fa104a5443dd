/*
 * Checks the id table behind Internal::GetInternal and the behaviour of the entries at offsets 1
 * to 4 and 6 to 9. Tests fetch a function through Entry, call it, and judge the Error by type and
 * text. The table, flag, stub and virtual driver tests set up what they need themselves. Those on
 * InternalBusTest use a BusMaster whose lists hold an IEEE-1394 and a USB camera, and count the
 * USB driver's requests to show which calls stay off the device.
 */
#include <vantrel2/Internal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "platform/Registry.h"
#include "sim/RecordingShell.h"
#include "src/1394/Ieee1394Virtual.h"
#include "src/shared/MakerSettings.h"
#include "src/shared/ProcessAttach.h"
#include "tests/core/bus/BusMasterTestWorld.h"

namespace {

using Vantrel2::Error;
using Vantrel2::Internal;
using namespace bustest;

constexpr unsigned int kBase = kMakerCompanyId;

// The caller names the function type, since it cannot be deduced from an offset. A missing entry
// is reported with EXPECT because ASSERT works only in functions returning void, so the null
// pointer still reaches the caller.
template <typename Function>
Function Entry(unsigned int offset) {
    void* address = Internal::GetInternal(kBase + offset);
    EXPECT_NE(address, nullptr) << offset;
    return reinterpret_cast<Function>(address);
}

std::string Text(const Error& error) {
    return error.GetDescription();
}

// The result equals the type ErrorOk but not the object VT2_OK(), so comparing two Errors takes in
// more than their type. Callers of these entries have to test against ErrorOk.
void ExpectOwnSuccess(const Error& error) {
    EXPECT_EQ(error, Vantrel2::ErrorOk) << Text(error);
    EXPECT_EQ(Text(error), "Success");
    EXPECT_FALSE(error == VT2_OK());
}

TEST(InternalTest, TheTableAnswersItsIdsOnly) {
    // The nearest ids on both sides of the ten valid ones, and zero.
    for (unsigned int id : {kBase - 1, kBase + 10, 0u}) {
        EXPECT_EQ(Internal::GetInternal(id), nullptr) << std::hex << id;
    }
    for (unsigned int offset = 0; offset < 10; ++offset) {
        EXPECT_NE(Internal::GetInternal(kBase + offset), nullptr) << offset;
    }
    // Not grouped by kind: the heartbeat by serial number sits among the others.
    const auto heartbeat = Entry<Internal::SetGigEHeartbeatForSerialFunction>(7);
    sim::IsolatedState state;
    // The text speaks of a lookup by serial number, which shows that offset 7 holds this very
    // function and not just some non-null address.
    EXPECT_EQ(Text(heartbeat(1, true)), "GetHwInterfaceFromSerialNumber() failed");
}

TEST(InternalTest, HalFlagAndStubsSucceedWithTheirOwnSuccess) {
    sim::IsolatedState state;
    ExpectOwnSuccess(Entry<Internal::CallHalStub1Function>(8)(7));
    ExpectOwnSuccess(Entry<Internal::CallHalStub2Function>(9)(7));

    const auto setFlag = Entry<Internal::SetHalFlagFunction>(6);
    // The switch has to start on, or the check after setFlag(false) would pass even if the entry
    // did nothing.
    ASSERT_TRUE(HAL_IsU3VEnabled());
    ExpectOwnSuccess(setFlag(false));
    // The USB entry points read this switch to choose the USB 2 path.
    EXPECT_FALSE(HAL_IsU3VEnabled());
    // Switching back on shows that the entry passes its argument along instead of merely clearing
    // the switch.
    ExpectOwnSuccess(setFlag(true));
    EXPECT_TRUE(HAL_IsU3VEnabled());
}

TEST(InternalTest, VirtualDriverInstallAndRemoval) {
    sim::IsolatedState state;
    sim::World world;
    sim::Ieee1394World world1394{world};
    world1394.AddController();
    sim::ScopedShell scoped;
    const auto install = Entry<Internal::InstallVirtualCameraDriverFunction>(1);
    const auto remove = Entry<Internal::RemoveVirtualDevicesFunction>(2);

    // Without an install directory the utility cannot run.
    Error error = install();
    EXPECT_EQ(error, Vantrel2::ErrorFailed);
    EXPECT_EQ(Text(error), "Failed");
    // An empty log means the entry gave up before it launched anything, so the single call counted
    // further down belongs to the second install.
    EXPECT_TRUE(scoped.shell->Calls().empty());

    platform::RegistryKey key;
    // The key is opened in the 32-bit registry view, which 64-bit Windows keeps apart from the
    // 64-bit one under SOFTWARE.
    ASSERT_EQ(platform::RegistryKey::Create(
                  platform::RegistryHive::LocalMachine, "SOFTWARE\\Halvorn, Inc.\\Vantrel2",
                  platform::kKeyAllAccess | platform::kKeyWow64_32Key, &key),
              0u);
    ASSERT_EQ(key.SetString("InstallDir", "C:\\Program Files\\Halvorn\\Vantrel2\\"), 0u);
    scoped.shell->SetProgramOutcome(0, 0);
    ExpectOwnSuccess(install());
    EXPECT_EQ(scoped.shell->Calls().size(), 1u);

    // Removal answers "Failed" here even though the install has just succeeded.
    error = remove();
    EXPECT_EQ(error, Vantrel2::ErrorFailed);
    EXPECT_EQ(Text(error), "Failed");
}

// The registry's lists filled once, without its worker, so nothing re-enumerates under a test.
class InternalBusTest : public BusMasterTest {
  protected:
    void SetUp() override {
        BusMasterTest::SetUp();
        ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
        master->SetInitialized(true);
        camera1394 = CameraGuid(*busCamera);
        usb = CameraGuid(*usbCamera);
        // The USB kind is told once from the link speed; asked here, later counts of the
        // driver's requests show only what reached the camera.
        ASSERT_EQ(master->FindHwInterface(usb)->GetInterfaceType(), Vantrel2::InterfaceUsb3);
    }

    HVNGuid camera1394;
    HVNGuid usb;
};

TEST_F(InternalBusTest, HeartbeatBySerialNumberServesGigECamerasOnly) {
    const auto heartbeat = Entry<Internal::SetGigEHeartbeatForSerialFunction>(7);
    const size_t before = usbHost->RequestCount();
    // The low half of the chip id acts as the serial number. Getting "not GigE" instead of the
    // lookup failure shows that the camera was found and then refused for its kind.
    Error error = heartbeat(usbCamera->Identity().chipIdLow, false);
    EXPECT_EQ(error, Vantrel2::ErrorFailed);
    EXPECT_EQ(Text(error), "Specified camera is not GigE");
    // An unchanged count shows that the refusal needed no request to the USB driver.
    EXPECT_EQ(usbHost->RequestCount(), before);

    error = heartbeat(0x7FFFFFF1, false);
    EXPECT_EQ(error, Vantrel2::ErrorFailed);
    EXPECT_EQ(Text(error), "GetHwInterfaceFromSerialNumber() failed");
}

TEST_F(InternalBusTest, StatisticsAndCycleTimeTestArgumentsThenTheCamera) {
    const auto statistics = Entry<Internal::GetBusStatisticsFunction>(3);
    const auto cycleTime = Entry<Internal::GetHostCycleTimeFunction>(4);
    Vantrel2::BusStatistics stats;
    Vantrel2::TimeStamp stamp;
    HVNGuid unknown;
    unknown.value[2] = 0xDEADBEEF;
    // Taken before the table, because the entries are called while the rows are being initialized;
    // the loop afterwards only compares stored results.
    const size_t usbRequests = usbHost->RequestCount();
    // The rows with a null output also carry an unknown guid, yet they report the output, so the
    // pointers are tested before the camera is looked up.
    const struct {
        const char* what;
        Error result;
        Vantrel2::ErrorType type;
        const char* text;
    } rows[] = {
        {"stats, null guid", statistics(nullptr, &stats), Vantrel2::ErrorInvalidParameter,
         "Invalid guid parameter."},
        {"stats, null record", statistics(&unknown, nullptr), Vantrel2::ErrorInvalidParameter,
         "Invalid stats parameter."},
        {"stats, unknown", statistics(&unknown, &stats), Vantrel2::ErrorNotFound,
         "Camera not found with specified guid."},
        {"stats, USB", statistics(&usb, &stats), Vantrel2::ErrorNotImplemented,
         "Not implemented for this type of interface."},
        {"cycle, null guid", cycleTime(nullptr, &stamp), Vantrel2::ErrorInvalidParameter,
         "Invalid guid parameter."},
        {"cycle, null stamp", cycleTime(&unknown, nullptr), Vantrel2::ErrorInvalidParameter,
         "Invalid Timestamp parameter."},
        {"cycle, unknown", cycleTime(&unknown, &stamp), Vantrel2::ErrorNotFound,
         "Camera not found with specified guid."},
        {"cycle, USB", cycleTime(&usb, &stamp), Vantrel2::ErrorNotImplemented,
         "Not implemented for this type of interface."},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.result, row.type) << row.what;
        EXPECT_EQ(Text(row.result), row.text) << row.what;
    }
    EXPECT_EQ(usbHost->RequestCount(), usbRequests);
}

TEST_F(InternalBusTest, StatisticsAndCycleTimeOfAnIeee1394Camera) {
    const auto statistics = Entry<Internal::GetBusStatisticsFunction>(3);
    const auto cycleTime = Entry<Internal::GetHostCycleTimeFunction>(4);
    // The cycle time register packs 7 bits of seconds, 13 of cycle count and 12 of offset:
    // 0x02001003 >> 25 is 1, (0x02001003 >> 12) & 0x1FFF is 1, and the low 12 bits are 3.
    world1394.BusOf(1)->ScriptCycleTime(0x02001003);

    Vantrel2::BusStatistics stats;
    // A cycle time field the entry left alone would keep the 0xA5 pattern and miss its small
    // expected value.
    std::memset(&stats, 0xA5, sizeof stats);
    ExpectOwnSuccess(statistics(&camera1394, &stats));
    EXPECT_EQ(stats.cycleTime.cycleSeconds, 1u);
    EXPECT_EQ(stats.cycleTime.cycleCount, 1u);
    EXPECT_EQ(stats.cycleTime.cycleOffset, 3u);
    EXPECT_NE(stats.vendorName[0], '\0');

    Vantrel2::TimeStamp stamp;
    std::memset(&stamp, 0xA5, sizeof stamp);
    ExpectOwnSuccess(cycleTime(&camera1394, &stamp));
    EXPECT_EQ(stamp.cycleSeconds, 1u);
    EXPECT_EQ(stamp.cycleCount, 1u);
    EXPECT_EQ(stamp.cycleOffset, 3u);

    world1394.BusOf(1)->ResetAfterNextAccesses(1);
    // Guid and stamp are those of the call that just succeeded, so the scripted bus reset alone
    // accounts for the failure. The low-level code appears in hexadecimal at the end of the text.
    const Error reset = cycleTime(&camera1394, &stamp);
    EXPECT_EQ(reset, Vantrel2::ErrorLowLevelFailure);
    EXPECT_EQ(Text(reset), "Unable to get host cycle time. Error 0x1f");
}

}  // namespace
