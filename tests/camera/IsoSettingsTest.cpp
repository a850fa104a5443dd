/*
 * Checks the settings of the stream object Iso without ever starting a capture. Defaults, caller
 * buffers and the callback thread are tested on an object bound to no camera; bus speed,
 * notifications, bandwidth, tiling and packet resend need one bound to a simulated camera through
 * a CameraRig. For those, a test sets a value, reads it back, and where it matters compares the
 * camera's stored register or the access and request logs. Several settings are accepted yet
 * change nothing, so the tests look at the effect as well as at the returned error.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>

#include "camera/Iso.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcRegisters.h"
#include "tests/support/CameraRig.h"
#include "tests/support/ThreadCount.h"

using testsupport::CameraRig;
using testsupport::RigBus;
using testsupport::ThreadCount;
using namespace Vantrel2;

namespace {

// Callers declare the rig before the stream object, so the stream object is destroyed first, while
// the camera it is bound to still exists.
std::shared_ptr<Iso> BoundIso(const CameraRig& rig) {
    auto iso = std::make_shared<Iso>();
    rig.Bind(*iso);
    return iso;
}

// Changes only the speed flag of the preset, so the cases differ in the bus's maximum speed and
// nothing else.
sim::IidcPresetDescription Ieee1394WithSpeedFlag(uint32_t speedFlag) {
    sim::IidcPresetDescription description = sim::DescribePreset(sim::IidcPreset::kPimlet2);
    description.speedFlag = speedFlag;
    return description;
}

}  // namespace

TEST(IsoSettingsTest, ANewStreamObjectHasTheDocumentedDefaults) {
    auto iso = std::make_shared<Iso>();
    // 99 is no default, so a getter that returns ErrorOk without writing its result is caught. The
    // loop below sets it again for the same reason.
    unsigned int value = 99;
    ASSERT_EQ(iso->GetNumBuffers(&value), ErrorOk);
    EXPECT_EQ(value, 10u);
    // The three getters share one signature, so they can be called through member pointers; each
    // must report 0 until a stream is configured.
    for (auto getter : {&Iso::GetBufferSize, &Iso::GetActualImageSize, &Iso::GetPacketSize}) {
        value = 99;
        ASSERT_EQ(((*iso).*getter)(&value), ErrorOk);
        EXPECT_EQ(value, 0u);
    }
    ASSERT_EQ(iso->GetNumImageNotifications(&value), ErrorOk);
    EXPECT_EQ(value, 1u);
    ASSERT_EQ(iso->GetMinNumImageNotifications(&value), ErrorOk);
    EXPECT_EQ(value, 1u);
    GrabMode mode = GrabModeUnspecified;
    ASSERT_EQ(iso->GetGrabMode(&mode), ErrorOk);
    EXPECT_EQ(mode, GrabModeDropFrames);
    int timeout = 0;
    ASSERT_EQ(iso->GetGrabTimeout(&timeout), ErrorOk);
    EXPECT_EQ(timeout, -1);
    bool highPerformance = true;
    ASSERT_EQ(iso->GetHighPerformanceRetrieveBuffer(&highPerformance), ErrorOk);
    EXPECT_FALSE(highPerformance);
    EXPECT_EQ(iso->GetDroppedImageCount(), 0u);
    EXPECT_EQ(iso->GetCorruptImageCount(), 0u);
    EXPECT_EQ(iso->GetDriverDroppedImageCount(), 0u);
    EXPECT_FALSE(iso->IsIsochStarted());

    // A null result pointer gives an error, not a crash, and the text depends on the getter.
    const Error nullMode = iso->GetGrabMode(nullptr);
    EXPECT_EQ(nullMode, ErrorInvalidParameter);
    EXPECT_STREQ(nullMode.GetDescription(), "Invalid grabmode parameter.");
    EXPECT_STREQ(iso->GetNumBuffers(nullptr).GetDescription(), "Invalid NULL parameter.");
    EXPECT_STREQ(iso->SetGrabMode(GrabModeUnspecified).GetDescription(),
                 "Invalid grabmode parameter.");
}

TEST(IsoSettingsTest, CallerBuffersFixTheBufferCountAndSize) {
    auto iso = std::make_shared<Iso>();
    EXPECT_STREQ(iso->SetUserBuffers(nullptr, 1000, 8).GetDescription(),
                 "ppMemBuffers parameter is not set.");
    // 8000 bytes are exactly the 8 buffers of 1000 bytes announced in the next call.
    std::unique_ptr<unsigned char[]> memory(new unsigned char[8000]);
    ASSERT_EQ(iso->SetUserBuffers(memory.get(), 1000, 8), ErrorOk);
    // Both setters return ErrorOk but have no effect while caller buffers are installed: the count
    // stays 8, not 4, and the size 1000, not 50. A caller cannot tell this from the return value.
    ASSERT_EQ(iso->SetNumBuffers(4), ErrorOk);
    ASSERT_EQ(iso->SetBufferSize(50), ErrorOk);
    unsigned int value = 0;
    iso->GetNumBuffers(&value);
    EXPECT_EQ(value, 8u);
    iso->GetBufferSize(&value);
    EXPECT_EQ(value, 1000u);
}

// The speed register after a set, on IEEE-1394 buses of three maximum speeds.
TEST(IsoSettingsTest, BusSpeedWritesTheRegisterFormOfTheBus) {
    struct Case {
        uint32_t speedFlag;  // the driver's flag: 4 S400 (code 2), 8 S800 (3), 4096 code 6
        BusSpeed speed;
        uint32_t before;
        uint32_t expected;
    };
    // The bus's maximum picks the register form. With flag 8, bit 15 is set and the speed code
    // sits in the lowest bits, so 0 becomes 0x8003 for S800. Otherwise bit 15 is cleared and the
    // code goes into bits 25-24: 0x10000000 becomes 0x12000000 for S400. A speed the bus cannot do
    // is written as 0, as when S800 meets an S400 bus: 0x13008000 loses both its 3 and bit 15 and
    // keeps its leading 1.
    const Case cases[] = {
        {8, BusSpeedS480, 0x00008003u, 0x00008000u},     // 1394b form, speed field 0
        {8, BusSpeedS800, 0x00000000u, 0x00008003u},     // 1394b form, code 3
        {4, BusSpeedS800, 0x13008000u, 0x10000000u},     // legacy form, field 0
        {4, BusSpeedS400, 0x10000000u, 0x12000000u},     // legacy form, 2 in bits 25-24
        {4096, BusSpeedS200, 0x20000000u, 0x21000000u},  // code 6 maximum: legacy
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speedFlag);
        SCOPED_TRACE(static_cast<int>(c.speed));
        CameraRig rig(Ieee1394WithSpeedFlag(c.speedFlag), RigBus::kIeee1394Camera);
        auto iso = BoundIso(rig);
        rig.Registers().Poke(rig.Address(sim::kIsoChannelIsoSpeed), c.before);
        BusSpeed read = BusSpeedS100;
        ASSERT_EQ(iso->GetIsochBusSpeed(&read), ErrorOk);
        // The getter reports the speed last set through this object, not what the register holds.
        // In the first case the register already contains code 3, and the answer is still unknown.
        EXPECT_EQ(read, BusSpeedUnknown);
        ASSERT_EQ(iso->SetIsochBusSpeed(c.speed), ErrorOk);
        EXPECT_EQ(rig.Stored(sim::kIsoChannelIsoSpeed), c.expected);
        ASSERT_EQ(iso->GetIsochBusSpeed(&read), ErrorOk);
        // The requested speed is remembered even where the register received 0: S800 on the S400
        // bus reads back as S800. S480 is the exception and reads back as unknown.
        EXPECT_EQ(read, c.speed == BusSpeedS480 ? BusSpeedUnknown : c.speed);
    }
}

TEST(IsoSettingsTest, BusSpeedRefusalsAndMulticastLeaveTheCameraAlone) {
    CameraRig rig(Ieee1394WithSpeedFlag(8), RigBus::kIeee1394Camera);
    auto iso = BoundIso(rig);
    // The cast gets numbers past the enum type that the setter has to refuse. The negative one
    // would slip through a check of the upper bound alone.
    for (int value : {8, 11, 13, -1}) {
        SCOPED_TRACE(value);
        const Error refused = iso->SetIsochBusSpeed(static_cast<BusSpeed>(value));
        EXPECT_EQ(refused, ErrorInvalidParameter);
        EXPECT_STREQ(refused.GetDescription(), "Invalid speed parameter.");
    }
    ASSERT_EQ(iso->SetMulticastMode(true), ErrorOk);
    // Cleared after multicast mode is switched on, so an empty log proves that the speed call
    // itself neither read nor wrote a register.
    rig.Registers().ClearAccessLog();
    ASSERT_EQ(iso->SetIsochBusSpeed(BusSpeedS400), ErrorOk);
    EXPECT_TRUE(rig.Registers().AccessLog().empty());
    BusSpeed read = BusSpeedUnknown;
    ASSERT_EQ(iso->GetIsochBusSpeed(&read), ErrorOk);
    // The speed is still remembered in multicast mode, although the camera was not told.
    EXPECT_EQ(read, BusSpeedS400);

    // The speed given is a valid one, so the refusal can only come from the absent camera.
    auto unbound = std::make_shared<Iso>();
    EXPECT_STREQ(unbound->SetIsochBusSpeed(BusSpeedS400).GetDescription(),
                 "Camera object is not connected to a camera.");
}

TEST(IsoSettingsTest, BusSpeedReadsTheBusOfUsbAndGigE) {
    // GigE stands last because GTEST_SKIP leaves the whole test, not just this round of the loop;
    // the USB cases have been checked by then.
    const std::pair<RigBus, BusSpeed> cases[] = {
        {RigBus::kUsb2, BusSpeedS480},
        {RigBus::kUsb3Vision, BusSpeedS5000},
        {RigBus::kGigE, BusSpeedUnknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::RigBusName(c.first));
        CameraRig rig(sim::IidcPreset::kSorvane3, c.first);
        if (!rig.Interface()) {
            GTEST_SKIP() << "no interface object for this bus";
        }
        auto iso = BoundIso(rig);
        // The set is accepted but does not decide the answer: the getter reports the bus's own
        // speed, or unknown for GigE, and not S200.
        ASSERT_EQ(iso->SetIsochBusSpeed(BusSpeedS200), ErrorOk);
        BusSpeed read = BusSpeedS100;
        ASSERT_EQ(iso->GetIsochBusSpeed(&read), ErrorOk);
        EXPECT_EQ(read, c.second);
    }
}

TEST(IsoSettingsTest, NotificationsBandwidthAndBayerTile) {
    {
        CameraRig rig(sim::IidcPreset::kSorvane3, RigBus::kUsb2);
        auto iso = BoundIso(rig);
        const Error refused = iso->SetNumImageNotifications(3);
        EXPECT_STREQ(refused.GetDescription(),
                     "Image notifications > 1 only available for IEEE1394 cameras.");
        EXPECT_EQ(iso->SetNumImageNotifications(0), ErrorOk);
        BandwidthAllocation allocation = BandwidthAllocationOn;
        // Reading is not an error on this bus; the result says unsupported. Only the attempt to
        // set it fails.
        ASSERT_EQ(iso->GetBandwidthAllocation(&allocation), ErrorOk);
        EXPECT_EQ(allocation, BandwidthAllocationUnsupported);
        EXPECT_STREQ(iso->SetBandwidthAllocation(BandwidthAllocationOn).GetDescription(),
                     "Could not set the bandwidth allocation.");
        // A colour preset names its tiling; text that is no tiling gives none.
        BayerTileFormat tile = BayerNone;
        ASSERT_EQ(iso->GetBayerTileFormat(&tile), ErrorOk);
        EXPECT_NE(tile, BayerNone);
        rig.Registers().Poke(rig.Address(sim::kBayerTileMapping), 0x58585858u);  // "XXXX"
        // The answer follows the register at once, so the tiling is read from the camera on each
        // call and not kept from the first.
        ASSERT_EQ(iso->GetBayerTileFormat(&tile), ErrorOk);
        EXPECT_EQ(tile, BayerNone);
    }
    CameraRig rig(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    auto iso = BoundIso(rig);
    ASSERT_EQ(iso->SetNumImageNotifications(3), ErrorOk);
    // Zero is accepted and ignored, so the count set just before stays at 3.
    ASSERT_EQ(iso->SetNumImageNotifications(0), ErrorOk);
    unsigned int count = 0;
    iso->GetNumImageNotifications(&count);
    EXPECT_EQ(count, 3u);

    // With the log emptied here, finding it empty after the refusal shows that the unspecified
    // value was turned down before anything reached the driver.
    rig.Driver()->ClearLog();
    const Error unspecified = iso->SetBandwidthAllocation(BandwidthAllocationUnspecified);
    EXPECT_STREQ(unspecified.GetDescription(), "Could not set the bandwidth allocation.");
    EXPECT_TRUE(rig.Driver()->RequestLog().empty());
    ASSERT_EQ(iso->SetBandwidthAllocation(BandwidthAllocationOn), ErrorOk);
    BandwidthAllocation allocation = BandwidthAllocationOff;
    ASSERT_EQ(iso->GetBandwidthAllocation(&allocation), ErrorOk);
    EXPECT_EQ(allocation, BandwidthAllocationOn);
}

// Off GigE, switching or reading resend is an error, but the counters simply read 0 and resetting
// them succeeds.
TEST(IsoSettingsTest, PacketResendIsGigEOnly) {
    CameraRig rig(sim::IidcPreset::kSorvane3, RigBus::kUsb2);
    auto iso = BoundIso(rig);
    EXPECT_STREQ(iso->SetPacketResendInfo(true).GetDescription(),
                 "This camera is not using a GigE Interface.");
    bool enabled = true;
    EXPECT_STREQ(iso->GetPacketResendInfo(&enabled).GetDescription(),
                 "This camera is not using a GigE Interface.");
    EXPECT_EQ(iso->GetNumResendPacketsRequested(), 0u);
    EXPECT_EQ(iso->GetNumResendPacketsReceived(), 0u);
    EXPECT_EQ(iso->ResetNumResendPacketsReceived(), ErrorOk);
}

TEST(IsoSettingsTest, PacketResendRoundTripsOnGigE) {
    CameraRig rig(sim::IidcPreset::kNimbett, RigBus::kGigE);
    if (!rig.Interface()) {
        GTEST_SKIP() << "the GigE camera needs the private network";
    }
    auto iso = BoundIso(rig);
    for (bool on : {true, false}) {
        ASSERT_EQ(iso->SetPacketResendInfo(on), ErrorOk);
        // Starts as the opposite of the expected answer, so a getter that writes nothing fails in
        // both rounds.
        bool enabled = !on;
        ASSERT_EQ(iso->GetPacketResendInfo(&enabled), ErrorOk);
        EXPECT_EQ(enabled, on);
    }
    EXPECT_EQ(iso->GetNumResendPacketsRequested(), 0u);
}

namespace {

// Provides two distinct functions so that one callback can replace another. Run needs a
// BusyCallback as its data and casts away the const that the callback signature adds; the counter
// is atomic because Run is called on the stream's callback thread.
struct BusyCallback {
    std::atomic<int> calls{0};
    static void Run(Image*, const void* data) {
        auto* self = static_cast<BusyCallback*>(const_cast<void*>(data));
        self->calls.fetch_add(1);
    }
    static void Other(Image*, const void*) {}
};

}  // namespace

TEST(IsoSettingsTest, TwoInstallsStartOneCallbackThreadAndClearingEndsIt) {
    auto iso = std::make_shared<Iso>();
    // Declared after the stream object, so it would be destroyed before it. The explicit reset at
    // the end drops the stream object while this data still exists.
    BusyCallback data;
    // The baseline for the checks below. The stream object is bound to no camera, so no rig starts
    // or ends threads in between.
    const size_t before = ThreadCount();
    iso->InstallCallback(&BusyCallback::Run, &data);
    EXPECT_EQ(ThreadCount(), before + 1);
    iso->InstallCallback(&BusyCallback::Other, &data);
    // Replacing the callback keeps the running thread; a second one would deliver images twice or
    // out of order.
    EXPECT_EQ(ThreadCount(), before + 1);
    // Clearing twice: the second finds no thread.
    iso->InstallCallback(nullptr, nullptr);
    // Checked with no waiting, so clearing from outside the callback must return only after the
    // thread has ended.
    EXPECT_EQ(ThreadCount(), before);
    iso->InstallCallback(nullptr, nullptr);
    // Even rounds install and odd rounds clear, giving 100 starts and stops in quick succession,
    // where a lost wake-up or a missed join would show as a hang or a crash.
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(iso->SetCallback(i % 2 == 0 ? &BusyCallback::Run : nullptr, &data), ErrorOk);
    }
    // A callback still installed is stopped by the destructor, which joins its thread.
    iso.reset();
}
