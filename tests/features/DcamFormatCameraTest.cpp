/*
 * Runs DcamFormat against a simulated IIDC camera and checks both what its calls return and what
 * reaches the camera's registers. The fixture's Use() builds a rig for one preset and bus, binds
 * the shared format object to it and empties the access log. A test then pokes registers or arms
 * failures, calls the format object, and compares the outputs with the stored values, the logged
 * accesses and the error texts at two levels. Use() has to come first in a fixture test, because
 * until then there is no rig and the object is bound to nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestNetwork.h"
#include "features/DcamFormat.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using testsupport::CameraRig;
using testsupport::RigBus;

namespace {

std::string Text(const Error& error) {
    return error.GetDescription();
}

// Reads one level below the returned error, where the reason for the failed step sits, so the two
// texts can be checked apart.
std::string CauseText(const Error& error) {
    return error.GetCause().GetDescription();
}

// The offsets the log shows for accesses of one kind, in order.
std::vector<uint32_t> Offsets(CameraRig& rig, bool writes) {
    std::vector<uint32_t> offsets;
    for (const sim::RegisterAccess& access : rig.Registers().AccessLog()) {
        if (access.write == writes) {
            // Subtracting the address of offset 0 leaves the offset from the command base, which
            // compares directly with the sim:: register constants.
            offsets.push_back(static_cast<uint32_t>(access.address - rig.Address(0)));
        }
    }
    return offsets;
}

// A DcamFormat bound to a rig's camera over the IEEE-1394 camera driver.
class DcamFormatCameraTest : public ::testing::Test {
  protected:
    // Can be called again within a test to change camera or bus. The order matters: format lets go
    // of the old camera before the rig behind it is destroyed.
    void Use(sim::IidcPreset preset, RigBus bus = RigBus::kIeee1394Camera) {
        format.ClearHardwareInterface();
        // Without this reset, make_unique would build the new rig before the assignment destroyed
        // the old one.
        rig.reset();  // one simulated machine at a time
        rig = std::make_unique<CameraRig>(preset, bus);
        ASSERT_NE(rig->Interface(), nullptr);
        rig->Bind(format);
        // Drops whatever the set-up accessed, so the log holds only what the test itself causes.
        rig->Registers().ClearAccessLog();
    }

    // Declared before format and so destroyed after it: the object goes while the rig it is bound
    // to still exists.
    std::unique_ptr<CameraRig> rig;
    DcamFormat format;
};

}  // namespace

TEST_F(DcamFormatCameraTest, SettingWritesFormatModeAndRateInThatOrder) {
    Use(sim::IidcPreset::kSorvane3);
    ASSERT_EQ(format.SetVideoModeAndFrameRate(VideoMode1024x768Rgb, FrameRate15), ErrorOk);
    std::vector<sim::RegisterAccess> writes;
    for (const sim::RegisterAccess& access : rig->Registers().AccessLog()) {
        if (access.write) {
            writes.push_back(access);
        }
    }
    // The exact count also catches a register written twice or a write to some other register.
    ASSERT_EQ(writes.size(), 3u);
    const uint32_t offsets[3] = {sim::kCurVFormat, sim::kCurVMode, sim::kCurVFrmRate};
    // Each field fills the top three bits. Format 1 is 1 << 29 = 0x20000000, mode 4 is 0x80000000
    // and rate 3 (15 fps) is 0x60000000.
    const uint32_t values[3] = {0x20000000, 0x80000000, 0x60000000};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(writes[i].address, rig->Address(offsets[i])) << i;
        EXPECT_EQ(writes[i].value, values[i]) << i;
        EXPECT_FALSE(writes[i].broadcast);
    }
}

TEST_F(DcamFormatCameraTest, ReadingTheCurrentModeAndRate) {
    Use(sim::IidcPreset::kSorvane3);  // in Format 7
    // In Format 7 the mode field plays no part in the answer: whatever mode is stored, the result
    // is the one value VideoModeFormat7. The rate register is still read, but its content does not
    // show in the result either.
    rig->Registers().Poke(rig->Address(sim::kCurVMode), 0xA3000000);
    VideoMode mode = VideoMode160x120Yuv444;
    FrameRate rate = FrameRate1_875;
    ASSERT_EQ(format.GetVideoModeAndFrameRate(&mode, &rate), ErrorOk);
    EXPECT_EQ(mode, VideoModeFormat7);
    EXPECT_EQ(rate, FrameRateFormat7);
    EXPECT_EQ(Offsets(*rig, false),
              (std::vector<uint32_t>{sim::kCurVFormat, sim::kCurVMode, sim::kCurVFrmRate}));

    // Format 3 has no video modes, so all registers read well and the translation fails
    // afterwards. The caller's mode must keep the value it had.
    rig->Registers().Poke(rig->Address(sim::kCurVFormat), 0x60000000);  // format 3
    mode = VideoMode640x480Rgb;
    Error error = format.GetVideoModeAndFrameRate(&mode, &rate);
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_EQ(Text(error), "Failed to get video mode.");
    EXPECT_EQ(CauseText(error), "Invalid Format (3).");
    EXPECT_EQ(mode, VideoMode640x480Rgb);

    // Format 1, mode 6 (0xC0000000 >> 29) and rate 5 (0xA0000000 >> 29) translate to 800x600
    // Mono16 at 60 fps.
    rig->Registers().Poke(rig->Address(sim::kCurVFormat), 0x20000000);
    rig->Registers().Poke(rig->Address(sim::kCurVMode), 0xC0000000);
    rig->Registers().Poke(rig->Address(sim::kCurVFrmRate), 0xA0000000);
    ASSERT_EQ(format.GetVideoModeAndFrameRate(&mode, &rate), ErrorOk);
    EXPECT_EQ(mode, VideoMode800x600Mono16);
    EXPECT_EQ(rate, FrameRate60);

    EXPECT_EQ(Text(format.GetVideoModeAndFrameRate(nullptr, &rate)), "Invalid videoMode.");
    EXPECT_EQ(Text(format.GetVideoModeAndFrameRate(&mode, nullptr)), "Invalid framerate.");
}

TEST_F(DcamFormatCameraTest, RegisterFailuresCarryTheLowLevelCause) {
    Use(sim::IidcPreset::kSorvane3);
    // Fails just the next read of this register; later reads work again, so the cases below do not
    // disturb each other.
    rig->Registers().FailNext(rig->Address(sim::kCurVMode), sim::kReads, 1);
    VideoMode mode = VideoMode640x480Rgb;
    FrameRate rate = FrameRate240;
    Error error = format.GetVideoModeAndFrameRate(&mode, &rate);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Failed to read current mode.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    // Only the start of the text is compared, as the low-level message goes on after the register
    // offset 0x604.
    EXPECT_EQ(CauseText(error).rfind("Low level failure reading register 0x604.", 0), 0u)
        << CauseText(error);
    // The format had already been read when the mode read failed, yet neither output may change.
    EXPECT_EQ(mode, VideoMode640x480Rgb);
    EXPECT_EQ(rate, FrameRate240);

    // A failed mode write leaves the format written before it.
    rig->Registers().FailNext(rig->Address(sim::kCurVMode), sim::kWrites, 1);
    error = format.SetVideoModeAndFrameRate(VideoMode1024x768Rgb, FrameRate15);
    EXPECT_EQ(error.GetType(), ErrorWriteRegisterFailed);
    EXPECT_EQ(Text(error), "Failed writing register for current mode.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    EXPECT_EQ(rig->Stored(sim::kCurVFormat), 0x20000000u);  // was Format 7
    // Mode and rate keep their earlier values: the mode write was refused, and the rate write that
    // follows it was not attempted.
    EXPECT_EQ(rig->Stored(sim::kCurVMode), 0u);
    EXPECT_EQ(rig->Stored(sim::kCurVFrmRate), 0x80000000u);

    rig->Registers().FailNext(rig->Address(sim::kCurVFormat), sim::kWrites, 1);
    EXPECT_EQ(Text(format.SetVideoModeAndFrameRate(VideoMode1024x768Rgb, FrameRate15)),
              "Failed writing register for current format.");
    rig->Registers().FailNext(rig->Address(sim::kCurVFrmRate), sim::kWrites, 1);
    EXPECT_EQ(Text(format.SetVideoModeAndFrameRate(VideoMode1024x768Rgb, FrameRate15)),
              "Failed writing register for current frame rate.");
    rig->Registers().FailNext(rig->Address(sim::kCurVFrmRate), sim::kReads, 1);
    EXPECT_EQ(Text(format.GetVideoModeAndFrameRate(&mode, &rate)),
              "Failed to get current frame rate.");
    // The inquiry register for the modes of format f lies at kVModeInq0 + 4 * f, so + 4 is the one
    // for format 1, to which 1024x768 RGB belongs. The support check reads it before anything is
    // written.
    rig->Registers().FailNext(rig->Address(sim::kVModeInq0 + 4), sim::kReads, 1);
    error = format.SetVideoModeAndFrameRate(VideoMode1024x768Rgb, FrameRate15);
    EXPECT_EQ(error.GetType(), ErrorSettingFailed);
    EXPECT_EQ(CauseText(error), "Failed to read supported mode register.");
}

TEST_F(DcamFormatCameraTest, SupportComesFromTheInquiryRegisters) {
    Use(sim::IidcPreset::kPimlet2);  // modes 5 and 6 of format 0; mode 5 up to 60 fps
    const struct {
        VideoMode mode;
        FrameRate rate;
        bool supported;
    } cases[] = {
        {VideoMode640x480Mono8, FrameRate60, true},
        {VideoMode640x480Mono8, FrameRate120, false},
        {VideoMode640x480Mono16, FrameRate60, false},
        {VideoMode640x480Mono16, FrameRate1_875, true},
    };
    for (const auto& c : cases) {
        // Starts as the opposite of the expected answer, so a call that returns ErrorOk without
        // setting the flag fails the test.
        bool supported = !c.supported;
        ASSERT_EQ(format.GetVideoModeAndFrameRateInfo(c.mode, c.rate, &supported), ErrorOk);
        EXPECT_EQ(supported, c.supported) << c.mode << " " << c.rate;
    }

    // A clear mode bit answers without a look at the rate inquiry.
    rig->Registers().ClearAccessLog();
    bool supported = true;
    ASSERT_EQ(format.GetVideoModeAndFrameRateInfo(VideoMode640x480Rgb, FrameRate15, &supported),
              ErrorOk);
    EXPECT_FALSE(supported);
    // 640x480 RGB is mode 4 of format 0, which this camera does not announce. One read of the
    // format 0 mode inquiry is enough.
    EXPECT_EQ(Offsets(*rig, false), std::vector<uint32_t>{sim::kVModeInq0});

    // An unsupported pair and a failed support query are told apart by type: ErrorInvalidParameter
    // here, ErrorSettingFailed for the Format 7 query below, with the reason as its cause.
    Error error = format.SetVideoModeAndFrameRate(VideoMode640x480Rgb, FrameRate15);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_EQ(Text(error), "The given video mode and frame rate is not supported by this camera.");

    error = format.SetVideoModeAndFrameRate(VideoModeFormat7, FrameRate15);
    EXPECT_EQ(error.GetType(), ErrorSettingFailed);
    EXPECT_EQ(Text(error), "Unable to determine if this mode and framerate is supported.");
    EXPECT_EQ(CauseText(error), "Format7 not a valid query.");

    const struct {
        VideoMode mode;
        FrameRate rate;
        const char* text;
    } refused[] = {
        {VideoMode640x480Mono8, FrameRateFormat7, "Format7 not a valid query."},
        {static_cast<VideoMode>(-1), FrameRate15, "Invalid video mode."},
        {VideoMode640x480Mono8, static_cast<FrameRate>(-1), "Invalid frame rate."},
    };
    // From here on every query has a bad argument and must be turned down before it touches a
    // register, which the empty log at the end confirms.
    rig->Registers().ClearAccessLog();
    for (const auto& c : refused) {
        error = format.GetVideoModeAndFrameRateInfo(c.mode, c.rate, &supported);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), c.text);
    }
    EXPECT_EQ(
        Text(format.GetVideoModeAndFrameRateInfo(VideoMode640x480Mono8, FrameRate15, nullptr)),
        "Invalid supported flag.");
    EXPECT_TRUE(rig->Registers().AccessLog().empty());
}

TEST_F(DcamFormatCameraTest, TheSameGetAndSetOnEveryBus) {
    for (RigBus bus : testsupport::AllRigBuses()) {
        SCOPED_TRACE(testsupport::RigBusName(bus));
        Use(sim::IidcPreset::kSorvane3, bus);
        ASSERT_EQ(format.SetVideoModeAndFrameRate(VideoMode1280x960Mono8, FrameRate30), ErrorOk);
        EXPECT_EQ(rig->Stored(sim::kCurVFormat), 0x40000000u);
        // Both outputs start with values other than the expected ones, so the read-back cannot
        // pass by leaving them alone.
        VideoMode mode = VideoModeFormat7;
        FrameRate rate = FrameRateFormat7;
        ASSERT_EQ(format.GetVideoModeAndFrameRate(&mode, &rate), ErrorOk);
        EXPECT_EQ(mode, VideoMode1280x960Mono8);
        EXPECT_EQ(rate, FrameRate30);
        format.ClearHardwareInterface();
    }
}

// The maker's GigE Vision camera over GVCP and the older-protocol camera, each carrying the same
// IIDC registers as the cameras of the other buses.
TEST_F(DcamFormatCameraTest, TheSameGetAndSetOnTheGigEBuses) {
    // Stands ahead of the first Use(), so no GigE rig is built before it.
    VT2_REQUIRE_PRIVATE_NETWORK();
    const struct {
        RigBus bus;
        sim::IidcPreset preset;
    } cases[] = {{RigBus::kGigE, sim::IidcPreset::kNimbett},
                 {RigBus::kGigELegacy, sim::IidcPreset::kTessal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::RigBusName(c.bus));
        Use(c.preset, c.bus);
        ASSERT_EQ(format.SetVideoModeAndFrameRate(VideoMode640x480Mono8, FrameRate15), ErrorOk);
        // 640x480 Mono8 is mode 5 of format 0, and 5 << 29 is 0xA0000000.
        EXPECT_EQ(rig->Stored(sim::kCurVMode), 0xA0000000u);
        VideoMode mode = VideoModeFormat7;
        FrameRate rate = FrameRateFormat7;
        ASSERT_EQ(format.GetVideoModeAndFrameRate(&mode, &rate), ErrorOk);
        EXPECT_EQ(mode, VideoMode640x480Mono8);
        EXPECT_EQ(rate, FrameRate15);
        format.ClearHardwareInterface();
    }
}

// Needs no fixture, as no camera is involved. The format register is the first one read, so its
// step is the one named, with the lack of a connection as the cause.
TEST(DcamFormatUnboundTest, AnUnboundObjectIsNotConnected) {
    DcamFormat format;
    VideoMode mode = VideoMode640x480Rgb;
    FrameRate rate = FrameRate15;
    Error error = format.GetVideoModeAndFrameRate(&mode, &rate);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Failed to read current format.");
    EXPECT_EQ(CauseText(error), "Camera object is not connected to a camera.");
}
