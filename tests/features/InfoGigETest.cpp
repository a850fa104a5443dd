/*
 * Fills camera records from simulated network cameras and checks each field against what the
 * camera was set up to answer. A test that needs a camera calls Use, which starts one and binds it
 * to the fixture's Info, may then change registers or add fault rules, and queries last. Records
 * often start with marks from MarkedNetwork, so that a field left alone can be told from one
 * written with zero. Three sources of network settings are covered: GigE Vision bootstrap
 * registers, the older protocol's registers, and the discovery answers for a camera in updater
 * mode.
 */
#include <gtest/gtest.h>

#include "TestNetwork.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "features/Info.h"
#include "sim/gige/GigESimCamera.h"
#include "tests/core/bus/ScriptedInterface.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using sim::IidcPreset;
using testsupport::CameraRig;
using testsupport::RigBus;
// The global name is the bus layer's device record.
using CameraRecord = Vantrel2::CameraInfo;

namespace {

constexpr uint32_t kReadReg = 0x0080;

std::string Text(const IPAddress& ip) {
    return std::to_string(ip.octets[0]) + "." + std::to_string(ip.octets[1]) + "." +
           std::to_string(ip.octets[2]) + "." + std::to_string(ip.octets[3]);
}

std::string Text(const MACAddress& mac) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac.octets[0], mac.octets[1],
                  mac.octets[2], mac.octets[3], mac.octets[4], mac.octets[5]);
    return text;
}

// A record whose network part holds marks, so that a write to it shows.
CameraRecord MarkedNetwork() {
    CameraRecord record;
    // 7 is a value that none of these tests' cameras gives for the version, privilege or
    // application fields, so finding it later means the field was not written.
    record.gigEMajorVersion = 7;
    record.gigEMinorVersion = 7;
    std::strcpy(record.userDefinedName, "earlier name");
    std::strcpy(record.xmlURL1, "earlier url");
    record.macAddress = MACAddress{{1, 2, 3, 4, 5, 6}};
    record.ipAddress = IPAddress{{10, 0, 0, 1}};
    record.subnetMask = IPAddress{{255, 255, 0, 0}};
    record.defaultGateway = IPAddress{{10, 0, 0, 254}};
    record.controlChannelPrivilege = 7;
    record.applicationIPAddress = 7;
    record.applicationPort = 7;
    return record;
}

// Field by field: the padding between the addresses and the words after them is nobody's.
void ExpectSameNetworkPart(const CameraRecord& record, const CameraRecord& expected) {
    EXPECT_EQ(record.gigEMajorVersion, expected.gigEMajorVersion);
    EXPECT_EQ(record.gigEMinorVersion, expected.gigEMinorVersion);
    // The whole array is compared, the bytes behind the NUL too, so a write that leaves the
    // visible text the same still shows. This needs two records built alike to agree in those
    // bytes.
    EXPECT_EQ(std::memcmp(record.userDefinedName, expected.userDefinedName,
                          sizeof record.userDefinedName),
              0);
    EXPECT_EQ(std::memcmp(record.xmlURL1, expected.xmlURL1, sizeof record.xmlURL1), 0);
    EXPECT_EQ(std::memcmp(record.xmlURL2, expected.xmlURL2, sizeof record.xmlURL2), 0);
    EXPECT_EQ(Text(record.macAddress), Text(expected.macAddress));
    EXPECT_EQ(Text(record.ipAddress), Text(expected.ipAddress));
    EXPECT_EQ(Text(record.subnetMask), Text(expected.subnetMask));
    EXPECT_EQ(Text(record.defaultGateway), Text(expected.defaultGateway));
    EXPECT_EQ(record.controlChannelPrivilege, expected.controlChannelPrivilege);
    EXPECT_EQ(record.applicationIPAddress, expected.applicationIPAddress);
    EXPECT_EQ(record.applicationPort, expected.applicationPort);
}

void ExpectNetworkMarks(const CameraRecord& record) {
    ExpectSameNetworkPart(record, MarkedNetwork());
}

sim::IidcPresetDescription Nimbett() {
    return sim::DescribePreset(IidcPreset::kNimbett);
}

// The Nimbett camera in updater mode, with the MAC address it answers discovery with (its chip
// id is 0x6789AB) and further answers of the same server.
sim::IidcPresetDescription Updater(uint32_t macLow, std::vector<uint32_t> others = {}) {
    sim::IidcPresetDescription d = Nimbett();
    // The first two octets are fixed and macLow gives the other four, highest byte first:
    // 0xDE6789AB becomes 00:C0:DE:67:89:AB. The casts drop the bits above each byte. The low 24
    // bits decide whether this answer matches the chip id or misses it.
    d.bootstrap->mac = {0x00,
                        0xC0,
                        static_cast<uint8_t>(macLow >> 24),
                        static_cast<uint8_t>(macLow >> 16),
                        static_cast<uint8_t>(macLow >> 8),
                        static_cast<uint8_t>(macLow)};
    d.bootstrap->updaterMode = true;
    d.bootstrap->alsoDiscoveredAs = std::move(others);
    return d;
}

class InfoGigETest : public ::testing::Test {
  protected:
    void SetUp() override { VT2_REQUIRE_PRIVATE_NETWORK(); }

    // Swaps the camera in a fixed order: Info lets go of the old interface while its rig still
    // exists, then the old rig goes, the new one is built and bound. A rig without an interface is
    // a fatal failure that leaves this function before Bind.
    void Use(const sim::IidcPresetDescription& description, RigBus bus) {
        info.ClearHardwareInterface();
        rig.reset();  // one simulated machine at a time
        // Without the reset above, make_unique would build the new machine while the old one still
        // lived, since the assignment destroys the old one last.
        rig = std::make_unique<CameraRig>(description, bus);
        ASSERT_NE(rig->Interface(), nullptr);
        rig->Bind(info);
    }

    std::unique_ptr<CameraRig> rig;
    Info info;
};

}  // namespace

TEST_F(InfoGigETest, GigEVisionCameraRecord) {
    Use(Nimbett(), RigBus::kGigE);
    CameraRecord record;
    ASSERT_EQ(info.GetCameraInfo(&record), ErrorOk);
    // The serial number equals the low 24 bits of the MAC address below, 67:89:AB, which is also
    // the chip id.
    EXPECT_EQ(record.serialNumber, 0x006789ABu);
    EXPECT_STREQ(record.modelName, "Nimbett NB-GE-13S2C");
    EXPECT_EQ(record.interfaceType, InterfaceGigE);
    EXPECT_EQ(record.maximumBusSpeed, BusSpeedS1600);
    EXPECT_EQ(record.pcieBusSpeed, PCIeBusSpeedUnknown);
    EXPECT_TRUE(record.isColorCamera);
    EXPECT_STREQ(record.sensorInfo, "Aptina  AR0134 (1280x960 CMOS)");
    EXPECT_STREQ(record.sensorResolution, "1280x960");
    EXPECT_EQ(record.busNumber, 0);
    EXPECT_EQ(record.nodeNumber, 0);
    EXPECT_EQ(record.gigEMajorVersion, 1u);
    EXPECT_EQ(record.gigEMinorVersion, 2u);
    EXPECT_STREQ(record.userDefinedName, "Line3-Cam");
    // rfind with position 0 tests for a prefix and nothing else; what follows the semicolon is
    // left open.
    EXPECT_EQ(std::string(record.xmlURL1).rfind("Local:sim-gige.xml;", 0), 0u) << record.xmlURL1;
    EXPECT_STREQ(record.xmlURL2, "");
    EXPECT_EQ(Text(record.macAddress), "00:C0:DE:67:89:AB");
    // The address it answers on, with the simulated camera's mask and no gateway.
    EXPECT_EQ(Text(record.ipAddress), "127.0.0.9");
    EXPECT_EQ(Text(record.subnetMask), "255.0.0.0");
    EXPECT_EQ(Text(record.defaultGateway), "0.0.0.0");
    EXPECT_EQ(record.controlChannelPrivilege, 0u);  // nobody has claimed it
    // The socket transport: no driver of ours.
    EXPECT_EQ(record.driverType, DriverTypeUsbNone);
    EXPECT_STREQ(record.driverName, "None");
}

// The marks show which fields this protocol's path writes: the addresses are replaced, while the
// GVCP fields keep their earlier values.
TEST_F(InfoGigETest, OlderProtocolCameraRecord) {
    Use(sim::DescribePreset(IidcPreset::kTessal), RigBus::kGigELegacy);
    CameraRecord record = MarkedNetwork();
    record.busNumber = 9;
    record.nodeNumber = 9;
    ASSERT_EQ(info.GetCameraInfo(&record), ErrorOk);
    EXPECT_EQ(record.interfaceType, InterfaceIeee1394);
    EXPECT_EQ(record.busNumber, 0);
    EXPECT_EQ(record.nodeNumber, 0);
    EXPECT_EQ(record.maximumBusSpeed, BusSpeedS1600);
    EXPECT_EQ(record.pcieBusSpeed, PCIeBusSpeedUnknown);
    EXPECT_FALSE(record.isColorCamera);
    EXPECT_STREQ(record.sensorInfo, "Sony ICX445AL (1/3\" 1288x964 CCD)");
    EXPECT_EQ(Text(record.ipAddress), "192.168.1.20");
    EXPECT_EQ(Text(record.subnetMask), "255.255.255.0");
    EXPECT_EQ(Text(record.defaultGateway), "192.168.1.1");
    // The GVCP part is not this camera's: it stays as it was.
    EXPECT_EQ(record.gigEMajorVersion, 7u);
    EXPECT_STREQ(record.userDefinedName, "earlier name");
    EXPECT_EQ(record.controlChannelPrivilege, 7u);
}

TEST_F(InfoGigETest, OlderProtocolCameraWithoutSubnetMask) {
    Use(sim::DescribePreset(IidcPreset::kTessal), RigBus::kGigELegacy);
    sim::GigESimFaultRule silence;
    silence.legacyOnly = true;
    silence.address = 0xF0F01F38;
    silence.times = -1;
    rig->GigECamera()->Faults().Add(silence);
    CameraRecord record = MarkedNetwork();
    ASSERT_EQ(info.GetTessalInfo(&record), ErrorOk);
    EXPECT_EQ(Text(record.ipAddress), "192.168.1.20");
    EXPECT_EQ(Text(record.subnetMask), "0.0.0.0");
    EXPECT_EQ(Text(record.defaultGateway), "192.168.1.1");
}

TEST_F(InfoGigETest, BootstrapRegistersAsFields) {
    Use(Nimbett(), RigBus::kGigE);
    sim::GigESimCamera& camera = *rig->GigECamera();
    camera.SetRegister(sim::GigESimCamera::kRegMacHigh, 0x00000123);
    camera.SetRegister(sim::GigESimCamera::kRegMacLow, 0x456789AB);
    camera.SetRegister(sim::GigESimCamera::kRegCurrentIp, 0xC0A80A05);
    camera.SetRegister(sim::GigESimCamera::kRegVersion, 0x00020001);
    CameraRecord record;
    ASSERT_EQ(info.GetGigEInfo(&record), ErrorOk);
    EXPECT_EQ(Text(record.macAddress), "01:23:45:67:89:AB");
    EXPECT_EQ(Text(record.ipAddress), "192.168.10.5");
    EXPECT_EQ(record.gigEMajorVersion, 2u);
    EXPECT_EQ(record.gigEMinorVersion, 1u);
}

// The owner of the control channel is a best-effort part: registers the camera refuses read
// as 0 and the rest of the record is filled.
TEST_F(InfoGigETest, UnreadableApplicationRegistersGiveZero) {
    Use(Nimbett(), RigBus::kGigE);
    sim::GigESimCamera& camera = *rig->GigECamera();
    // The registers hold values other than 0, so a 0 in the record comes from the refused read and
    // not from the register. The privilege stays readable and must arrive as 2.
    camera.SetRegister(sim::GigESimCamera::kRegControlPrivilege, 2);
    camera.SetRegister(sim::GigESimCamera::kRegPrimaryPort, 50000);
    camera.SetRegister(sim::GigESimCamera::kRegPrimaryAddress, 0x7F000001);
    for (uint32_t address : {0x0A04u, 0x0A14u}) {
        sim::GigESimFaultRule refuse;
        refuse.fault = sim::GigESimFault::kStatus;
        refuse.status = 0x8003;
        refuse.command = kReadReg;
        refuse.address = address;
        refuse.times = -1;
        camera.Faults().Add(refuse);
    }
    // The marks put 7 in both refused fields, so the zeros below show that a refused read still
    // writes its field.
    CameraRecord record = MarkedNetwork();
    ASSERT_EQ(info.GetGigEInfo(&record), ErrorOk);
    EXPECT_EQ(record.applicationPort, 0u);
    EXPECT_EQ(record.applicationIPAddress, 0u);
    EXPECT_EQ(record.controlChannelPrivilege, 2u);
    EXPECT_EQ(Text(record.macAddress), "00:C0:DE:67:89:AB");
}

// Texts that fill their registers to the last byte still end inside their fields.
TEST_F(InfoGigETest, FullLengthTextsEndInTheirFields) {
    sim::IidcPresetDescription d = Nimbett();
    // 16 characters leave no room in the register for a NUL, so the reader has to add its own.
    d.bootstrap->userDefinedName = "ABCDEFGHIJKLMNOP";
    d.bootstrap->firstUrl = std::string(512, 'u');
    Use(d, RigBus::kGigE);
    CameraRecord record;
    // If the reader copied the 16 bytes and no NUL, the rest of this longer text would show behind
    // them.
    std::strcpy(record.userDefinedName, "a name the camera gave before, longer than 16");
    ASSERT_EQ(info.GetGigEInfo(&record), ErrorOk);
    EXPECT_STREQ(record.userDefinedName, "ABCDEFGHIJKLMNOP");
    // The camera gives 512 characters, but index 511 must hold the NUL, so 511 are kept and the
    // last is dropped. The empty xmlURL2 shows that nothing ran over into the second URL.
    EXPECT_EQ(record.xmlURL1[511], '\0');
    EXPECT_EQ(std::string(record.xmlURL1), std::string(511, 'u'));
    EXPECT_STREQ(record.xmlURL2, "");
}

TEST_F(InfoGigETest, OnlyAGigEInterfaceHasANetworkPart) {
    for (InterfaceType type : {InterfaceUsb2, InterfaceUsb3, InterfaceIeee1394}) {
        Info other;
        other.SetHardwareInterface(std::make_shared<ScriptedInterface>(type), 0xF0F00000,
                                   0xF0000000);
        CameraRecord record = MarkedNetwork();
        const Error error = other.GetGigEInfo(&record);
        EXPECT_EQ(error.GetType(), ErrorFailed) << type;
        EXPECT_STREQ(error.GetDescription(), "Camera is not a GigE camera.");
        ExpectNetworkMarks(record);
    }
}

// A camera being updated answers only discovery: its own answer, found by the low 24 bits of
// its MAC address, gives its network settings.
TEST_F(InfoGigETest, UpdaterModeTakesTheMatchingDiscoveryAnswer) {
    // The low 24 bits decide: 0x6789AB equals the chip id, while 0x111111 and 0x222222 belong to
    // other cameras and must be passed over.
    Use(Updater(0xDE6789AB, {0xDE111111, 0xDE222222}), RigBus::kGigE);
    CameraRecord record = MarkedNetwork();
    std::strcpy(record.sensorInfo, "earlier sensor");
    ASSERT_EQ(info.GetCameraInfo(&record), ErrorOk);
    EXPECT_EQ(record.interfaceType, InterfaceGigE);
    EXPECT_EQ(record.serialNumber, 0x006789ABu);
    // The sensor part is skipped for a camera being updated.
    EXPECT_STREQ(record.sensorInfo, "earlier sensor");
    EXPECT_FALSE(record.isColorCamera);
    EXPECT_EQ(Text(record.macAddress), "00:C0:DE:67:89:AB");
    EXPECT_EQ(Text(record.ipAddress), "127.0.0.9");
    EXPECT_EQ(Text(record.subnetMask), "255.0.0.0");
    EXPECT_EQ(Text(record.defaultGateway), "0.0.0.0");
    EXPECT_EQ(record.gigEMajorVersion, 1u);
    EXPECT_EQ(record.gigEMinorVersion, 2u);
    EXPECT_STREQ(record.userDefinedName, "Line3-Cam");
    EXPECT_STREQ(record.xmlURL1, "");  // discovery does not carry the URLs
    EXPECT_EQ(record.controlChannelPrivilege, 2u);
    EXPECT_EQ(record.applicationIPAddress, 0u);
    EXPECT_EQ(record.applicationPort, 0u);
}

TEST_F(InfoGigETest, UpdaterModeWithoutMatchChangesNothing) {
    // Neither 0x123456 nor 0x111111 equals the chip id 0x6789AB. The call still reports ErrorOk,
    // so a caller can tell a missing answer only from the unchanged fields.
    Use(Updater(0xDE123456, {0xDE111111}), RigBus::kGigE);
    CameraRecord record = MarkedNetwork();
    ASSERT_EQ(info.GetGigEInfo(&record), ErrorOk);
    ExpectNetworkMarks(record);
}

// More cameras answer than the search has room for: the discovery reports 101 answers for its
// 100 records (the matching one last), and the search keeps to the records it owns.
TEST_F(InfoGigETest, UpdaterModeSearchStaysInItsRecords) {
    std::vector<uint32_t> others;
    // Gives 99 answers with low bits 1 to 99, none of them the chip id. With the matching entry
    // and the camera's own 0xDE123456 that makes 101, and the match sits at index 100, one past
    // the last record of the search.
    for (uint32_t i = 1; i < 100; ++i) {
        others.push_back(0xDE000000u | i);
    }
    others.push_back(0xDE6789AB);
    Use(Updater(0xDE123456, others), RigBus::kGigE);
    CameraRecord record = MarkedNetwork();
    ASSERT_EQ(info.GetGigEInfo(&record), ErrorOk);
    ExpectNetworkMarks(record);
}
