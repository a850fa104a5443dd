/*
 * Checks how HAL_IsDriverCompatible decides whether an installed driver may be used. The driver's
 * handshake answer decides if there is one; if the driver refuses the request, the checksum of its
 * file is compared with known builds, and a match is remembered. A registry date switch overrides
 * both until its day comes. The tests steer this through the simulated driver's handshake mode,
 * the driver files they write and a fixed clock. The remaining tests cover the update message and
 * the file version.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/Registry.h"
#include "platform/WindowsPaths.h"
#include "sim/DriverFiles.h"
#include "sim/FixedClock.h"
#include "src/SystemInfo.h"
#include "src/shared/DriverCheck.h"
#include "src/shared/HalSettings.h"
#include "tests/src/1394/Ieee1394TestWorld.h"
#include "tests/support/AddressSpaceLimit.h"

using sim::HandshakeMode;

TEST_F(Ieee1394WorldTest, HandshakeAnswerDecidesWheneverTheDriverGivesOne) {
    const char* path = driverCamera.path.c_str();
    // A file with a known checksum is in place from the start, so the refusals below can come only
    // from the handshake and not from a missing file.
    ASSERT_TRUE(sim::WriteDriverFile("hvncam.sys", sim::KnownDriverBuild("hvncam.sys")));
    EXPECT_TRUE(HAL_IsDriverCompatible(path, 0, nullptr));
    driverCamera.driver->Handshake().SetMode(HandshakeMode::WrongAnswer);
    EXPECT_FALSE(HAL_IsDriverCompatible(path, 0, nullptr));  // a known file does not help
    driverCamera.driver->Handshake().SetMode(HandshakeMode::Short);
    EXPECT_FALSE(HAL_IsDriverCompatible(path, 0, nullptr));
    driverCamera.driver->Handshake().SetMode(HandshakeMode::Accept);
    EXPECT_FALSE(HAL_IsDriverCompatible(path, 11, nullptr));  // no table for that kind
    EXPECT_FALSE(HAL_IsDriverCompatible("\\\\?\\1394#gone", 0, nullptr));

    // The handshake request and the access rights of the GigE filter kinds.
    const auto log = driverCamera.driver->RequestLog();
    ASSERT_FALSE(log.empty());
    // The first logged request is the handshake itself. Its 12-byte input holds 1 at offset 0 and
    // 12 at offset 4.
    EXPECT_EQ(log.front().code, 0x22218Cu);
    ASSERT_EQ(log.front().input.size(), 12u);
    EXPECT_EQ(log.front().input[0], 1);
    EXPECT_EQ(log.front().input[4], 12);
    // The result is of no interest here; the call is made so that the access rights used for kind
    // 10 appear as the last entry of the open log.
    HAL_IsDriverCompatible(path, 10, nullptr);
    EXPECT_EQ(driverCamera.driver->OpenLog().back().access, 0x100080u);
}

TEST_F(Ieee1394WorldTest, OldDriversAreJudgedOnceByTheirFileChecksum) {
    const char* path = driverCamera.path.c_str();
    // Refusing the request counts as no answer, unlike the wrong or short answers of the test
    // above, and sends the decision on to the file.
    driverCamera.driver->Handshake().SetMode(HandshakeMode::Refuse);
    EXPECT_FALSE(HAL_IsDriverCompatible(path, 0, nullptr));  // no file: not cached
    // Had the failure just before been remembered, this file would come too late. The next call
    // finds it and accepts the driver, and that result does stay after the file is removed.
    ASSERT_TRUE(sim::WriteDriverFile("HVNCam.sys", sim::KnownDriverBuild("hvncam.sys")));
    EXPECT_TRUE(HAL_IsDriverCompatible(path, 0, nullptr));
    ASSERT_TRUE(sim::RemoveDriverFile("HVNCam.sys"));
    EXPECT_TRUE(HAL_IsDriverCompatible(path, 0, nullptr));  // from the cache

    busDriver.driver->Handshake().SetMode(HandshakeMode::Refuse);
    ASSERT_TRUE(sim::WriteDriverFile("hvn1394.sys", 0x12345678));  // not a released build
    EXPECT_FALSE(HAL_IsDriverCompatible(busDriver.path.c_str(), 1, nullptr));

    // The family name in capitals selects its own file.
    ASSERT_TRUE(sim::WriteDriverFile("orbisk.sys", sim::KnownDriverBuild("orbisk.sys")));
    ASSERT_TRUE(world.AddDevicePath("\\\\?\\1394#ORBISK_CAM#1", driverCamera.driver));
    EXPECT_TRUE(HAL_IsDriverCompatible("\\\\?\\1394#ORBISK_CAM#1", 0, nullptr));
    EXPECT_TRUE(HAL_IsDriverCompatible(nullptr, 0, nullptr));  // hvncam.sys, cached
    ASSERT_TRUE(sim::WriteDriverFile("hvnlwf.sys", 0x1));
    // Without a path there is no device to ask, so the kind alone picks the file: 12 leads to
    // hvnlwf.sys, whose checksum 0x1 is no known build.
    EXPECT_FALSE(HAL_IsDriverCompatible(nullptr, 12, nullptr));
}

TEST_F(Ieee1394WorldTest, DateSwitchAcceptsEveryDriverUntilItsDay) {
    auto clock = std::make_shared<sim::FixedClock>(2021, 3, 9);
    sim::ScopedClock installed(clock);
    platform::RegistryKey key;
    ASSERT_EQ(
        platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kHalProductKey,
                                      platform::kKeyAllAccess | platform::kKeyWow64_64Key, &key),
        0u);
    // The day is stored as a plain decimal number, year * 10000 + month * 100 + day, so a later
    // day is also a larger number.
    ASSERT_EQ(key.SetDword("DisableDriverHandshakeExpiryDate_YYYYMMDD", 20210310), 0u);
    // A missing device and a kind without a table are both refused in the handshake test, so
    // acceptance here comes from the switch alone.
    EXPECT_TRUE(HAL_IsDriverCompatible("\\\\?\\1394#gone", 0, nullptr));
    EXPECT_TRUE(HAL_IsDriverCompatible(nullptr, 11, nullptr));
    // The switch ends on the stored day itself, not after it. The installed clock is shared, so
    // the new day takes effect at once.
    clock->SetDate(2021, 3, 10);
    EXPECT_FALSE(HAL_IsDriverCompatible("\\\\?\\1394#gone", 0, nullptr));
}

TEST(DriverUpdateMessageTest, NamesTheProviderWhenThereIsOne) {
    EXPECT_EQ(HAL_BuildDriverUpdateMessage(""),
              "Please contact vendor support for an updated driver");
    EXPECT_EQ(HAL_BuildDriverUpdateMessage("Maker"),
              "Please contact Maker support for an updated driver");
}

TEST_F(Ieee1394WorldTest, SimulatedDriverFilesCarryTheirVersion) {
    ASSERT_TRUE(
        sim::WriteDriverFile("hvncam.sys", sim::KnownDriverBuild("hvncam.sys"), 2, 8, 3, 7));
    uint32_t version[4] = {};
    // Kind 0 stands for hvncam.sys. The four parts come back in the order they were written, 2, 8,
    // 3, 7.
    ASSERT_EQ(HAL_GetDriverFileVersion(0, version), HalOk);
    EXPECT_EQ(version[0], 2u);
    EXPECT_EQ(version[1], 8u);
    EXPECT_EQ(version[2], 3u);
    EXPECT_EQ(version[3], 7u);
}

TEST_F(Ieee1394WorldTest, ADriverFileLargerThanMemoryIsCheckedWithoutLoadingIt) {
    if (!testsupport::AddressSpaceLimitWorks()) {
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    }
    // A sparse file of twice the headroom: reading it whole could not fit.
    ASSERT_TRUE(sim::WriteDriverFile("hvn1394.sys", 0x12345678));
    const std::string file = platform::DriverFilePath("hvn1394.sys");
    // Here truncate enlarges the file: the 2 GB take up address space only if someone loads them,
    // and the headroom is 1 GB.
    ASSERT_EQ(::truncate(file.c_str(), static_cast<off_t>(2 * testsupport::kOneGigabyte)), 0);
    // A refused handshake is needed to reach the file check at all.
    busDriver.driver->Handshake().SetMode(HandshakeMode::Refuse);
    const std::string path = busDriver.path;
    // The function returns true when the driver is refused, as its checksum is unknown, and the
    // status expected for that is 0.
    const int status = testsupport::RunWithAddressSpaceHeadroom(testsupport::kOneGigabyte, [&] {
        return !HAL_IsDriverCompatible(path.c_str(), 1, nullptr);
    });
    EXPECT_EQ(status, 0);
}
