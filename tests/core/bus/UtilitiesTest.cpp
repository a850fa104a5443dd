/*
 * Exercises the static helper calls for driver checks, version, system information and launching,
 * with simulated devices, hosts and shells in place of the real ones. The device tests watch the
 * number of registry holders around each call, which must start and end at zero. The other tests
 * install a scripted host or shell for their own scope, change its answers and compare both the
 * error code and the exact message text. One test reads the real machine and expects 64-bit Linux.
 */
#include <vantrel2/BusManager.h>
#include <vantrel2/Utilities.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/bus/BusMaster.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/RecordingShell.h"
#include "sim/ScriptedSystemInformation.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "tests/core/bus/BusMasterTestWorld.h"

namespace {

using Vantrel2::BusMaster;
using Vantrel2::Error;
using Vantrel2::HVNGuid;
using Vantrel2::Utilities;

std::string Text(const Error& error) {
    return error.GetDescription();
}

// One IEEE-1394 camera on the camera driver; no BusManager or other user of the registry, so
// every device operation of Utilities creates, starts and destroys it.
class UtilitiesDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The controller has to exist before a node or a camera can be placed on bus 0.
        world1394.AddController();
        world1394.BusOf(0)->SetNode(3, nullptr);
        driverCamera = world1394.AddDriverCamera(0, 2, sim::MakeColorCamera(7));
    }

    // The identity the registry lists the first camera under.
    HVNGuid FirstCamera() {
        HVNGuid guid;
        Vantrel2::BusManager manager;
        EXPECT_EQ(manager.GetCameraFromIndex(0, &guid), Vantrel2::ErrorOk);
        return guid;
    }

    // Members are built in this order and destroyed in reverse: the isolated state outlives
    // everything else, and world must precede world1394, which is constructed from it.
    sim::IsolatedState state;
    sim::World world;
    sim::Ieee1394World world1394{world};
    sim::Ieee1394World::DriverCamera driverCamera;
};

TEST_F(UtilitiesDeviceTest, CheckDriverGivesTheVerdictAsTheRegistrysOnlyUser) {
    const HVNGuid guid = bustest::CameraGuid(*driverCamera.camera);
    // Zero holders before and after show that the call brought the registry up for itself and let
    // go of it again.
    ASSERT_EQ(BusMaster::HolderCount(), 0u);
    const Error ok = Utilities::CheckDriver(&guid);
    EXPECT_EQ(ok, Vantrel2::ErrorOk) << Text(ok);
    EXPECT_EQ(BusMaster::HolderCount(), 0u);

    HVNGuid unknown;
    unknown.value[0] = 0xDEADBEEF;
    // The failure path has to release the registry just as the successful one does, hence the
    // holder count below.
    const Error missing = Utilities::CheckDriver(&unknown);
    EXPECT_EQ(missing, Vantrel2::ErrorNotFound);
    EXPECT_EQ(Text(missing), "Camera not found with specified guid.");
    EXPECT_EQ(BusMaster::HolderCount(), 0u);
}

TEST_F(UtilitiesDeviceTest, AnIncompatibleDriverGivesItsUpdateMessage) {
    driverCamera.driver->Handshake().SetMode(sim::HandshakeMode::WrongAnswer);
    // The wrong handshake answer is already set here, and FirstCamera expects ErrorOk, so such a
    // camera must still be listed; the incompatibility shows only in CheckDriver.
    const HVNGuid guid = FirstCamera();
    ASSERT_EQ(BusMaster::HolderCount(), 0u);
    const Error error = Utilities::CheckDriver(&guid);
    EXPECT_EQ(error, Vantrel2::ErrorIncompatibleDriver);
    EXPECT_EQ(Text(error),
              "An incompatible driver was detected. Please contact Halvorn, Inc. support for an "
              "updated driver.");
}

TEST_F(UtilitiesDeviceTest, DriverDeviceNameIsTheDriversOwn) {
    const HVNGuid guid = bustest::CameraGuid(*driverCamera.camera);
    std::string name;
    const Error error = Utilities::GetDriverDeviceName(&guid, name);
    EXPECT_EQ(error, Vantrel2::ErrorOk) << Text(error);
    EXPECT_EQ(name, sim::Ieee1394World::kCameraDriverDescription);

    HVNGuid unknown;
    unknown.value[1] = 0xDEADBEEF;
    // A marker value: a failed lookup must leave the caller's string alone rather than clear it.
    name = "kept";
    EXPECT_EQ(Utilities::GetDriverDeviceName(&unknown, name), Vantrel2::ErrorNotFound);
    EXPECT_EQ(name, "kept");
}

TEST(UtilitiesTest, NullIdentityFailsBeforeTheRegistryIsMade) {
    sim::IsolatedState state;
    std::string name;
    // Both calls run while the list is built, before the first pass of the loop.
    for (const Error& error :
         {Utilities::CheckDriver(nullptr), Utilities::GetDriverDeviceName(nullptr, name)}) {
        EXPECT_EQ(error, Vantrel2::ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "Invalid guid parameter.");
    }
    EXPECT_EQ(BusMaster::HolderCount(), 0u);
}

TEST(UtilitiesTest, LibraryVersion) {
    Vantrel2::VT2Version version = {};
    EXPECT_EQ(Utilities::GetLibraryVersion(&version), Vantrel2::ErrorOk);
    EXPECT_EQ(version.major, 2u);
    EXPECT_EQ(version.minor, 11u);
    EXPECT_EQ(version.type, 3u);
    EXPECT_EQ(version.build, 425u);
    const Error error = Utilities::GetLibraryVersion(nullptr);
    EXPECT_EQ(error, Vantrel2::ErrorInvalidParameter);
    EXPECT_EQ(Text(error), "pVersion cannot be equal to NULL.");
}

TEST(UtilitiesTest, SystemInfoOfThisMachine) {
    sim::IsolatedState state;
    Vantrel2::SystemInfo info;
    // The 0x55 fill makes each later check meaningful: a zero or an "Unsupported" text can only be
    // there if the call wrote it.
    std::memset(&info, 0x55, sizeof info);
    const Error error = Utilities::GetSystemInfo(&info);
    ASSERT_EQ(error, Vantrel2::ErrorOk) << Text(error);
    EXPECT_EQ(info.osType, Vantrel2::OSLinux64Bit);
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(std::string(info.osDescription).rfind("Linux", 0), 0u) << info.osDescription;
    EXPECT_EQ(info.byteOrder, Vantrel2::ByteOrderLittleEndian);
    EXPECT_GT(info.memorySizeMB, 0u);
    EXPECT_GT(info.numberOfProcessors, 0u);
    EXPECT_STREQ(info.unsupportedInfo1, "Unsupported");
    EXPECT_STREQ(info.unsupportedInfo2, "Unsupported");
    EXPECT_STREQ(info.unsupportedInfo3, "Unsupported");
    EXPECT_EQ(info.unsupportedValue1, 0u);
    EXPECT_EQ(info.unsupportedValue2, 0u);

    const Error null = Utilities::GetSystemInfo(nullptr);
    EXPECT_EQ(null, Vantrel2::ErrorInvalidParameter);
    EXPECT_EQ(Text(null), "pSystemInfo cannot be equal to NULL.");
}

TEST(UtilitiesTest, SystemInfoOfAScriptedWindowsHost) {
    sim::IsolatedState state;
    auto windows = sim::ScriptedSystemInformation::Windows(6, 1, 7601);
    // Set before the query, as the "(64 bit)" in the description and the 64-bit OS type depend on
    // the architecture. Version 6.1 gives the name "Windows 7", and 7601 appears as the build.
    windows->nativeArchitecture = platform::kArchitectureAmd64;
    sim::ScopedSystemInformation installed(windows);
    Vantrel2::SystemInfo info = {};
    ASSERT_EQ(Utilities::GetSystemInfo(&info), Vantrel2::ErrorOk);
    EXPECT_EQ(info.osType, Vantrel2::OSWindows64Bit);
    EXPECT_EQ(std::string(info.osDescription), "Windows 7 (64 bit) (Build 7601)");
    EXPECT_EQ(info.numberOfProcessors, windows->processors);
    EXPECT_EQ(info.memorySizeMB, 8192u);
}

// The field holds 511 characters and its NUL; one more must not be written past it.
TEST(UtilitiesTest, MachineDescriptionFillsTheFieldButNeverOverrunsIt) {
    sim::IsolatedState state;
    auto newer = sim::ScriptedSystemInformation::Windows(10, 0, 19045);
    sim::ScopedSystemInformation installed(newer);

    // 511 characters plus the NUL take exactly 512 bytes, the largest description that fits. The
    // host is already installed, so changing it through the shared pointer affects the next query.
    newer->description = std::string(511, 'L');
    Vantrel2::SystemInfo info = {};
    ASSERT_EQ(Utilities::GetSystemInfo(&info), Vantrel2::ErrorOk);
    EXPECT_EQ(std::string(info.osDescription), newer->description);

    // 512 characters would need 513 bytes, so the call must fail rather than cut the text short.
    newer->description = std::string(512, 'L');
    // Without this reset the memory size from the successful call would remain and hide whether
    // the failed call went past the description.
    std::memset(&info, 0, sizeof info);
    const Error error = Utilities::GetSystemInfo(&info);
    EXPECT_EQ(error, Vantrel2::ErrorLowLevelFailure);
    EXPECT_EQ(Text(error), "Low level failure reading the system Info. Error: 0x17.");
    // Nothing after the description was reached.
    EXPECT_EQ(info.memorySizeMB, 0u);
    EXPECT_EQ(info.cpuDescription[0], '\0');
}

// One row per launcher. The function pointer lets one test body drive all three, which differ only
// in their message texts.
struct LaunchRow {
    const char* what;
    Error (*launch)(const char*);
    const char* nullText;
    const char* failureText;
};

const LaunchRow kLaunchers[] = {
    {"browser", Utilities::LaunchBrowser, "pAddress cannot be equal to NULL.",
     "Low level failure Launching the browser. Error: 0x1."},
    {"help", Utilities::LaunchHelp, "pFileName cannot be equal to NULL.",
     "Low level failure Launching the Help. Error: 0x1."},
    {"command", Utilities::LaunchCommand, "pCommand cannot be equal to NULL.",
     "Low level failure Launching the Command. Error: 0x1."},
};

TEST(UtilitiesTest, LaunchersRefuseNullAndReportARefusingShell) {
    sim::ScopedShell scoped;
    for (const LaunchRow& row : kLaunchers) {
        SCOPED_TRACE(row.what);
        const Error null = row.launch(nullptr);
        EXPECT_EQ(null, Vantrel2::ErrorInvalidParameter);
        EXPECT_EQ(Text(null), row.nullText);

        // The shell's answer decides the result: 42 counts as started, 2 as refused. A refusal is
        // reported as error 0x1, not as the shell's own number.
        scoped.shell->SetAnswer(42);
        EXPECT_EQ(row.launch("target"), Vantrel2::ErrorOk);
        scoped.shell->SetAnswer(2);
        const Error refused = row.launch("target");
        EXPECT_EQ(refused, Vantrel2::ErrorLowLevelFailure);
        EXPECT_EQ(Text(refused), row.failureText);
    }
    // Every non-null call reached the shell, and only those.
    EXPECT_EQ(scoped.shell->Calls().size(), 6u);
}

TEST(UtilitiesTest, CommandSplitsAtTheFirstBlankAndOptionLikeTargetsStartNothing) {
    sim::ScopedShell scoped;
    // Only the first blank separates: "prog" becomes the file, and "a b" keeps its inner blank as
    // the parameters.
    ASSERT_EQ(Utilities::LaunchCommand("prog a b"), Vantrel2::ErrorOk);
    auto calls = scoped.shell->Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, "prog");
    EXPECT_EQ(calls[0].parameters, "a b");

    // A target with a leading dash is turned down before the shell is asked. The code is 0x2 here,
    // distinct from the 0x1 of a refusing shell, and the call count stays at the one from "prog a
    // b".
    const Error browser = Utilities::LaunchBrowser("-x");
    EXPECT_EQ(browser, Vantrel2::ErrorLowLevelFailure);
    EXPECT_EQ(Text(browser), "Low level failure Launching the browser. Error: 0x2.");
    EXPECT_EQ(Text(Utilities::LaunchHelp("-x")),
              "Low level failure Launching the Help. Error: 0x2.");
    EXPECT_EQ(scoped.shell->Calls().size(), 1u);
}

// Passed as a completion callback that must not run; it fails the test if it does.
void NeverCalled(const Error&, void*) {
    ADD_FAILURE() << "the completion ran";
}

TEST(UtilitiesTest, AsyncCommandIsNotAvailable) {
    sim::ScopedShell scoped;
    int data = 0;
    // Null and usable arguments get the same answer, so no argument check comes before the
    // not-implemented error.
    for (const Error& error : {Utilities::LaunchCommandAsync(nullptr, nullptr, nullptr),
                               Utilities::LaunchCommandAsync("prog a", NeverCalled, &data)}) {
        EXPECT_EQ(error, Vantrel2::ErrorNotImplemented);
        EXPECT_EQ(Text(error), "This method has not been implemented yet. ");
    }
    EXPECT_TRUE(scoped.shell->Calls().empty());
}

}  // namespace
