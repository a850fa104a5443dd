/*
 * Checks how a camera's configuration ROM turns into identity data: command base, vendor and chip
 * ids, versions and two name strings. ConfigRomBuilder makes an intact ROM along with the quadlet
 * indexes of its directories and leaves, and tests overwrite quadlets at those indexes to provoke
 * a defect or a new layout. The ROM is read either through a camera record with
 * HAL_1394GetConfigInfo or straight from a vector with ParseConfigRom.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/iidc/ConfigRomBuilder.h"
#include "src/shared/ConfigRom.h"
#include "src/shared/RegisterAccess.h"
#include "tests/src/1394/Ieee1394TestWorld.h"

namespace {

// Both sizes are capacities on the way in and needed lengths, terminator included, on the way out.
// A second Read on the same object would offer the first result's length as its capacity, so the
// tests use a fresh object for each read.
struct Info {
    uint32_t registerBase = 0;
    uint32_t vendorId = 0;
    uint32_t chipId = 0;
    uint32_t unitSw = 0;
    uint32_t unitSubSw = 0;
    char vendor[64] = {};
    char model[64] = {};
    uint32_t vendorSize = sizeof(vendor);
    uint32_t modelSize = sizeof(model);

    HALError Read(CameraInfo* record) {
        return HAL_1394GetConfigInfo(record, &registerBase, &vendorId, &chipId, &unitSw, &unitSubSw,
                                     vendor, model, &vendorSize, &modelSize);
    }
};

// The reader refuses indexes past the end of the vector, as if the ROM stopped there. The result
// is the parser's own: 0 on success, -1 on failure.
int ParseQuadlets(const std::vector<uint32_t>& quadlets, ParsedUnit* unit) {
    std::vector<uint32_t> rom(kConfigRomQuadlets, 0);
    const ConfigRomReader read = [&](uint32_t index, uint32_t* value) {
        if (index >= quadlets.size()) {
            return false;
        }
        *value = quadlets[index];
        return true;
    };
    return hal::ParseConfigRom(read, unit, rom.data(), kConfigRomQuadlets);
}

}  // namespace

TEST_F(Ieee1394WorldTest, ConfigurationInformationComesFromTheRom) {
    CameraInfo record = DriverCameraRecord();
    Info info;
    ASSERT_EQ(info.Read(&record), HalOk);
    EXPECT_EQ(std::string(info.vendor), "Halvorn Inc");
    EXPECT_EQ(std::string(info.model), "Sim Color 1394");
    EXPECT_EQ(info.registerBase, 0xF00000u);
    EXPECT_EQ(info.vendorId, 0x00C0DEu);
    EXPECT_EQ(info.chipId, 0x10000007u);
    EXPECT_EQ(info.unitSw, 0x102u);
    EXPECT_EQ(info.unitSubSw, 0x10u);

    // Sizes only, then a buffer one short.
    uint32_t vendorSize = 0;
    uint32_t modelSize = 0;
    EXPECT_EQ(HAL_1394GetConfigInfo(&record, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, &vendorSize, &modelSize),
              HalOk);
    // The terminator is counted: "Halvorn Inc" has 11 characters and "Sim Color 1394" has 14.
    EXPECT_EQ(vendorSize, 12u);
    EXPECT_EQ(modelSize, 15u);
    Info small;
    // 14 would hold the model text but not its terminator. The call still reports both needed
    // sizes and leaves the model empty.
    small.modelSize = 14;
    EXPECT_EQ(small.Read(&record), HalArrayTooSmall);
    EXPECT_EQ(small.vendorSize, 12u);
    EXPECT_EQ(small.modelSize, 15u);
    EXPECT_EQ(small.model[0], '\0');
}

TEST_F(Ieee1394WorldTest, DamagedRomsFailAsTheirDefectSays) {
    CameraInfo record = DriverCameraRecord();
    const sim::ConfigRom good = sim::ConfigRomBuilder(driverCamera.camera->Identity()).Build();
    const sim::ConfigRom noVendor =
        sim::ConfigRomBuilder(driverCamera.camera->Identity()).WithoutVendorLeaf().Build();
    struct Case {
        const char* what;
        std::vector<uint32_t> rom;
        HALError result;
    };
    std::vector<Case> cases;
    cases.push_back({"no vendor-name leaf", noVendor.quadlets, HalFailed});
    auto bad = good.quadlets;
    bad[1] = 0x31333935;
    cases.push_back({"bus name not 1394", bad, HalFailed});
    // Each defect starts from a new copy of the good ROM, so none carries over into the next case.
    bad = good.quadlets;
    bad[good.unitDirectory + 1] = sim::ConfigRomBuilder::Entry(0x12, 0x00A02E);
    cases.push_back({"foreign unit specifier", bad, HalFailed});
    bad = good.quadlets;
    // One quadlet is too short for a text leaf, whose text follows two quadlets of descriptor
    // data.
    bad[good.vendorLeaf] = sim::ConfigRomBuilder::Header(1);
    cases.push_back({"leaf of length 1", bad, HalProtocolError});
    bad = good.quadlets;
    bad[good.modelLeaf] = sim::ConfigRomBuilder::Header(0xFFFF);
    cases.push_back({"leaf past the ROM", bad, HalProtocolError});
    for (const Case& c : cases) {
        driverCamera.camera->LoadConfigRom(c.rom);
        Info info;
        EXPECT_EQ(info.Read(&record), c.result) << c.what;
        EXPECT_EQ(info.vendor[0], '\0') << c.what;
    }
}

TEST(ConfigRomParserTest, LastUnitDirectoryStandsAndEntriesStayInsideTheCapacity) {
    sim::IidcIdentity identity;
    const sim::ConfigRom rom = sim::ConfigRomBuilder(identity).Build();
    std::vector<uint32_t> q = rom.quadlets;
    // A second unit directory (software version 0x200, its own unit-dependent directory with
    // command base 0x100 and no names) after the first one in the root.
    const size_t second = q.size();
    q.push_back(sim::ConfigRomBuilder::Header(3));
    q.push_back(sim::ConfigRomBuilder::Entry(0x12, kIidcUnitSpecId));
    q.push_back(sim::ConfigRomBuilder::Entry(0x13, 0x200));
    // Key 0xD4 with value 1 points one quadlet past itself: the entry sits at second + 3, and the
    // unit-dependent directory starts at second + 4.
    q.push_back(sim::ConfigRomBuilder::Entry(0xD4, 1));
    q.push_back(sim::ConfigRomBuilder::Header(1));
    q.push_back(sim::ConfigRomBuilder::Entry(0x40, 0x100));
    const size_t root = rom.rootDirectory;
    // A directory entry stores the distance in quadlets from itself to its target, so each root
    // slot subtracts its own index.
    q[root + 2] =
        sim::ConfigRomBuilder::Entry(0xD1, static_cast<uint32_t>(rom.unitDirectory - (root + 2)));
    q[root + 4] = sim::ConfigRomBuilder::Entry(0xD1, static_cast<uint32_t>(second - (root + 4)));
    ParsedUnit unit;
    ASSERT_EQ(ParseQuadlets(q, &unit), 0);
    EXPECT_EQ(unit.unitSwVersion, 0x200u);
    // Ordinals count from 0, so 1 is the second directory. The directory offset is in bytes, with
    // quadlet 0 at 0x400.
    EXPECT_EQ(unit.unitOrdinal, 1u);
    EXPECT_EQ(unit.unitDirectoryOffset, 0x400u + 4 * second);
    EXPECT_EQ(unit.commandBase, 0x100u);
    EXPECT_FALSE(unit.hasVendorName);

    // A capacity too small for the root directory, and one below seven quadlets.
    std::vector<uint32_t> raw(8, 0);
    // This reader never fails, answering 0 past the end, so the two -1 results come from the
    // capacity alone.
    const ConfigRomReader read = [&](uint32_t index, uint32_t* value) {
        *value = index < q.size() ? q[index] : 0;
        return true;
    };
    EXPECT_EQ(hal::ParseConfigRom(read, &unit, raw.data(), 8), -1);
    EXPECT_EQ(hal::ParseConfigRom(read, &unit, raw.data(), 6), -1);
}

TEST(ConfigRomParserTest, CameraDeviceIdIsUpperCaseWithoutBlanks) {
    char id[64];
    MakeCameraDeviceId(id, sizeof(id), "Abc Co", "cam x", 0x1234, 0xA);
    // The two ids are printed as eight hex digits each. In 8 bytes the text is cut to 7 characters
    // plus the terminator.
    EXPECT_STREQ(id, "ABC_CO&CAM_X&000012340000000A");
    char small[8];
    MakeCameraDeviceId(small, sizeof(small), "Abc Co", "cam x", 0x1234, 0xA);
    EXPECT_STREQ(small, "ABC_CO&");
}

TEST_F(Ieee1394WorldTest, VirtualCameraRomIsReadInBlocksWithWholeLeaves) {
    CameraInfo record = DriverCameraRecord();
    record.driverKind = HalKindVirtual1394;
    record.nodeId = 2;  // virtual-driver cameras are addressed by node number
    Info info;
    ASSERT_EQ(info.Read(&record), HalOk);
    EXPECT_EQ(std::string(info.model), "Sim Color 1394");  // longer than one leaf block
    EXPECT_EQ(std::string(info.vendor), "Halvorn Inc");
    EXPECT_EQ(info.registerBase, 0xF00000u);
    EXPECT_EQ(info.vendorId, 0x00C0DEu);
    EXPECT_EQ(info.chipId, 0x10000007u);

    Info tooSmall;
    // The virtual-driver path answers a short buffer with HalProtocolError, where the camera
    // driver's path gives HalArrayTooSmall.
    tooSmall.modelSize = 8;
    EXPECT_EQ(tooSmall.Read(&record), HalProtocolError);
    EXPECT_EQ(tooSmall.model[0], '\0');

    const sim::ConfigRom good = sim::ConfigRomBuilder(driverCamera.camera->Identity()).Build();
    auto bad = good.quadlets;
    // Puts key 0x17 into the unit directory's third entry, which this path does not accept there.
    bad[good.unitDirectory + 3] = sim::ConfigRomBuilder::Entry(0x17, 1);
    driverCamera.camera->LoadConfigRom(bad);
    Info keyed;
    EXPECT_EQ(keyed.Read(&record), HalProtocolError);
}
