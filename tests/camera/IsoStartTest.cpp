/*
 * Drives StartIsochronous into its failures and special modes on a simulated IEEE-1394 camera.
 * StreamRig builds the camera and the Iso; a test then scripts the interface, the registers or the
 * bus, starts the stream and inspects the error, the register log and the started state. The
 * scripting has to come between construction and start, because the camera and its bus exist only
 * once the rig is built. A stream still running at the end of a test is stopped by StreamRig's
 * destructor.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "sim/stream/IidcIsoRegisters.h"
#include "sim/stream/IsoChannelBus.h"
#include "tests/camera/IsoStreamFixture.h"
#include "tests/support/AddressSpaceLimit.h"
#include "tests/support/WaitUntil.h"

using isotest::StreamRig;
using testsupport::RigBus;
using testsupport::WaitUntil;
using namespace Vantrel2;

namespace {

constexpr uint32_t kRows = 48;
constexpr uint32_t kCols = 64;

struct StartFailure {
    const char* name;
    std::function<void(StreamRig&)> arrange;
    ErrorType type;
    const char* text;
};

}  // namespace

// Every failed start leaves the stream stopped, so that the caller can retrieve ("not
// started"), change settings and start again.
TEST(IsoStartTest, FailedStartsLeaveTheStreamStoppedAndStartable) {
    // The rows fail at different stages: initAnswer replaces the reply of IsoInit, startAnswer
    // that of IsoStart, and the last two spoil the read-back of ISO_EN.
    const StartFailure cases[] = {
        {"set-up refused for bandwidth",
         [](StreamRig& s) { s.interface->initAnswer = static_cast<HALError>(9); },
         ErrorBandwidthExceeded, "Isochronous bandwidth has been exceeded.\n"},
        {"the bus has no bandwidth left",
         [](StreamRig& s) {
             s.iso->SetBandwidthAllocation(BandwidthAllocationOn);
             s.rig.Transmitter()->Bus()->SetBandwidthBudget(1);
         },
         ErrorLowLevelFailure, "Failed isochronous initialization. Error: 0x1."},
        {"no memory for the driver's buffers",
         [](StreamRig& s) { s.interface->startAnswer = static_cast<HALError>(6); },
         ErrorAllocationFailed, "Failed allocating memory for buffers. Error: 0x6."},
        {"ISO_EN does not read back as set",
         [](StreamRig& s) { s.rig.Transmitter()->ScriptEnableReadBack({0}); },
         ErrorIsochStartFailed, "Iso bit was not successfully set."},
        {"ISO_EN cannot be read back",
         [](StreamRig& s) {
             // One failure only, so that the retry below can read the register again.
             s.rig.Registers().FailNext(s.rig.Address(sim::kIsoEn), sim::kReads, 1);
         },
         ErrorReadRegisterFailed, "Failed to read iso bit."},
    };
    for (const StartFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted for every row: without it stream.interface is null, and the resets below go
        // through that pointer.
        StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols, true);
        c.arrange(stream);
        const Error failed = stream.Start();
        EXPECT_EQ(failed, c.type);
        EXPECT_STREQ(failed.GetDescription(), c.text);
        EXPECT_FALSE(stream.iso->IsIsochStarted());
        Image image;
        EXPECT_EQ(stream.iso->RetrieveBuffer(&image), ErrorIsochNotStarted);
        EXPECT_FALSE(stream.rig.Transmitter()->Transmitting());

        // Nothing of the failed start is left in the driver or the stream object.
        stream.interface->initAnswer = HalOk;
        stream.interface->startAnswer = HalOk;
        // Lifts the budget of 1 set by the second row, whose Iso still has bandwidth allocation
        // switched on for the retry.
        stream.rig.Transmitter()->Bus()->SetBandwidthBudget(4915);
        // Frames may already have gone out during the failed start. A budget one above that number
        // leaves a frame for the retry: with 0 sent it is 1, with 2 sent it is 3.
        stream.Configure(kRows * kCols, stream.FramesSent() + 1);
        const Error started = stream.Start();
        ASSERT_EQ(started, ErrorOk) << started.GetDescription();
        stream.iso->SetGrabTimeout(5000);
        EXPECT_EQ(stream.iso->RetrieveBuffer(&image), ErrorOk);
        EXPECT_EQ(stream.iso->StopIsochronous(), ErrorOk);
    }
}

TEST(IsoStartTest, CameraPowerIsSwitchedOnAndWaitedFor) {
    {
        StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
        sim::SetCameraPowerBehaviour(stream.rig.Model(), sim::CameraPower::kAfterReads, 3);
        // Drops the accesses made while the rig was built, so that a power request found below can
        // only come from Start.
        stream.rig.Registers().ClearAccessLog();
        ASSERT_EQ(stream.Start(), ErrorOk);
        bool requested = false;
        for (const sim::RegisterAccess& access : stream.rig.Registers().AccessLog()) {
            requested |= access.write && access.address == stream.rig.Address(sim::kCameraPower) &&
                         access.value == 0x80000000u;
        }
        EXPECT_TRUE(requested);
    }
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    sim::SetCameraPowerBehaviour(stream.rig.Model(), sim::CameraPower::kNever);
    const auto begin = std::chrono::steady_clock::now();
    const Error failed = stream.Start();
    const auto waited = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(failed, ErrorLowLevelFailure);
    EXPECT_STREQ(failed.GetDescription(), "Failed to check setting of power bit.\n");
    // The start must keep waiting for power and not give up at the first look. There is no upper
    // bound, so a slow machine does not fail the test.
    EXPECT_GE(waited, std::chrono::milliseconds(2100));
    EXPECT_FALSE(stream.iso->IsIsochStarted());
}

TEST(IsoStartTest, MulticastStreamsLeaveTransmissionAndPowerAlone) {
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    sim::SetCameraPowerBehaviour(stream.rig.Model(), sim::CameraPower::kOnAtOnce);
    stream.iso->SetMulticastMode(true);
    stream.rig.Registers().ClearAccessLog();
    ASSERT_EQ(stream.Start(), ErrorOk);
    EXPECT_TRUE(stream.iso->IsIsochStarted());
    // Reads are in the log as well as writes, so the start may not even look at either register.
    for (const sim::RegisterAccess& access : stream.rig.Registers().AccessLog()) {
        EXPECT_NE(access.address, stream.rig.Address(sim::kIsoEn));
        EXPECT_NE(access.address, stream.rig.Address(sim::kCameraPower));
    }
    // The stream object's stop leaves ISO_EN to the application that controls the stream.
    ASSERT_EQ(stream.iso->StopIsochronous(), ErrorOk);
    // The log was examined before the stop; this count is taken after it and so covers the stop
    // too.
    EXPECT_EQ(stream.rig.Transmitter()->EnableCount(), 0u);
}

TEST(IsoStartTest, AStartOnARunningStreamChangesNothing) {
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    ASSERT_EQ(stream.Start(), ErrorOk);
    const Error again = stream.Start();
    EXPECT_EQ(again, ErrorIsochAlreadyStarted);
    EXPECT_STREQ(again.GetDescription(), "Isochronous image transfer has already been started.");
    // Image settings are refused while the stream runs. The image retrieved below shows that
    // neither refused call ended the stream.
    EXPECT_EQ(stream.iso->SetCurrentImageSettings(1, 1, 8, Mono8, BayerNone),
              ErrorIsochAlreadyStarted);
    stream.iso->SetGrabTimeout(5000);
    Image image;
    EXPECT_EQ(stream.iso->RetrieveBuffer(&image), ErrorOk);
}

// A library buffer that cannot be allocated never reaches the driver: the start fails first.
TEST(IsoStartTest, BuffersThatCannotBeAllocatedFailTheStart) {
    if (!testsupport::AddressSpaceLimitWorks()) {
        GTEST_SKIP() << "no address-space limit under the sanitizers";
    }
    StreamRig stream(RigBus::kIeee1394Camera, kRows, kCols);
    // Listen-only, so that nothing reaches the camera before the buffers are made.
    stream.iso->SetMulticastMode(true);
    // Two buffers of 512 MiB each face 256 MiB of headroom, so not even the first can be had.
    stream.iso->SetActualImageSize(512u << 20);
    stream.iso->SetNumBuffers(2);
    // The helper hands back a single number, so error type, text and stopped state are folded into
    // one bool; an outcome of 0 is the pass.
    const int outcome = testsupport::RunWithAddressSpaceHeadroom(256u << 20, [&] {
        const Error failed = stream.Start();
        return failed == ErrorAllocationFailed &&
               std::string(failed.GetDescription()) == "Failed allocating memory for buffers." &&
               !stream.iso->IsIsochStarted();
    });
    EXPECT_EQ(outcome, 0);
}
