/*
 * Exercises the diagnostic calls of a connected camera: statistics, embedded image information,
 * pin directions and the cycle time. Each scene pairs a simulated register file with a bus type.
 * Tests shape the registers before connecting or make single accesses fail afterwards, then
 * compare the returned values, the error texts and, where traffic matters, the access log. The log
 * also holds whatever Connect did, so it is cleared before a call whose accesses are to be
 * counted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sim/1394/Ieee1394Bus.h"
#include "sim/iidc/IidcRegisters.h"
#include "tests/camera/ConnectedCamera.h"
#include "tests/support/TestNetwork.h"

using namespace Vantrel2;
using cameratest::ConnectedCamera;
using cameratest::Text;
using testsupport::RigBus;

namespace {

constexpr uint32_t kFrameInfo = 0x12F8;
constexpr uint32_t kPioDirection = 0x11F8;
// Inquiry and value registers share the element index: element 11 gives 0x500 + 44 = 0x52C here
// and 0x800 + 44 = 0x82C below.
constexpr uint32_t kTemperatureInq = 0x500 + 4 * 11;
constexpr uint32_t kTemperature = 0x800 + 4 * 11;

// Offsets from the command base that the camera saw read, in order.
std::vector<uint32_t> ReadOffsets(ConnectedCamera& scene, uint32_t from, uint32_t to) {
    std::vector<uint32_t> offsets;
    for (const sim::RegisterAccess& access : scene.Registers().AccessLog()) {
        const uint32_t offset =
            static_cast<uint32_t>(access.address - scene.registry.rig.Address(0));
        // The range is half open and writes are skipped, so the result holds only reads of the
        // list under test, in the order they were made.
        if (!access.write && offset >= from && offset < to) {
            offsets.push_back(offset);
        }
    }
    return offsets;
}

// Fills the record with a nonzero pattern before a call. A field GetStats forgets to write then
// shows up as garbage instead of passing as a zero.
CameraStats Scribbled() {
    CameraStats stats;
    std::memset(&stats, 0xA5, sizeof stats);
    return stats;
}

TEST(CameraInternalDiagnosticsTest, QuadletsReadAsSinglesWithTheInfinitiesAsSentinels) {
    // 0x40A00000 has exponent 129 and fraction 1.25, so 1.25 * 2^2 = 5.0. The infinities become
    // 99999 with their sign, while a NaN gives +99999 even with its sign bit set. Negative zero
    // compares equal to 0.0, and the smallest denormal, 2^-149, must survive without being flushed
    // to zero.
    const struct {
        uint32_t quadlet;
        double value;
    } cases[] = {
        {0x40A00000u, 5.0},
        {0x7F800000u, 99999.0},
        {0xFF800000u, -99999.0},
        {0x7FC00000u, 99999.0},
        {0xFFC00001u, 99999.0},
        {0x80000000u, 0.0},
        {0x00000001u, std::ldexp(1.0, -149)},
        {0xC0000000u, -2.0},
        {0x3E800000u, 0.25},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CameraInternal::QuadletToFloat(c.quadlet), c.value) << std::hex << c.quadlet;
    }
}

struct ListCase {
    const char* name;
    // Bit 31 says the list is present, and the count starts at bit 12: 0x80003000 announces 3
    // values and 0x8000C000 announces 12. Without bit 31 the count is ignored.
    uint32_t inquiry;
    // Counted in quadlets, so the byte offset is four times the low 16 bits: 0x0500 * 4 = 0x1400
    // and 0x06A0 * 4 = 0x1A80.
    uint32_t quadletOffset;
    uint32_t listAt;  // where the test places the quadlets below, from the command base
    std::vector<uint32_t> quadlets;
    // What GetStats must store, at most the 8 entries the record has room for. The size is also
    // the expected voltageCount.
    std::vector<float> expected;
};

TEST(CameraInternalDiagnosticsTest, TheVoltageListIsFoundThroughItsInquiryAndOffset) {
    const std::vector<uint32_t> example = {0x40A00000u, 0x7F800000u, 0xFF800000u};
    std::vector<uint32_t> twelve;
    for (uint32_t i = 0; i < 12; ++i) {
        // The ninth to twelfth values differ from the first eight, so a copy running past the
        // voltages would leave 10.0 in a neighbouring field.
        twelve.push_back(i < 8 ? 0x3F800000u : 0x41200000u);  // 1.0, then 10.0 past the record
    }
    const ListCase cases[] = {
        {"three values", 0x80003000u, 0x003C0500u, 0x1400, example, {5.0f, 99999.0f, -99999.0f}},
        {"only the low 16 bits of the offset count",
         0x80003000u,
         0x00000500u,
         0x1400,
         example,
         {5.0f, 99999.0f, -99999.0f}},
        {"a list of 12 stores 8", 0x8000C000u, 0x003C06A0u, 0x1A80, twelve,
         std::vector<float>(8, 1.0f)},
        {"no list", 0x0000C000u, 0x003C06A0u, 0x1A80, twelve, {}},
        {"an empty list", 0x80000000u, 0x003C06A0u, 0x1A80, twelve, {}},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh preset, so the inquiry and list of one case cannot leak
        // into the next.
        sim::IidcPresetDescription description = sim::DescribePreset(sim::IidcPreset::kPimlet2);
        description.ReadOnly(sim::kVoltageLoInq, c.inquiry);
        description.ReadOnly(sim::kVoltageHiInq, c.quadletOffset);
        // The currents stay where the camera keeps them, clear of the longest list.
        description.ReadOnly(sim::kCurrentHiInq, sim::QuadletOffsetOf(0x1B80));
        // These are the singles 0.25 and 0.5. The longest voltage list ends at 0x1A80 + 12 * 4 =
        // 0x1AB0, well below 0x1B80.
        description.ReadOnly(0x1B80, 0x3E800000u);
        description.ReadOnly(0x1B84, 0x3F000000u);
        for (size_t i = 0; i < c.quadlets.size(); ++i) {
            description.ReadOnly(c.listAt + 4 * static_cast<uint32_t>(i), c.quadlets[i]);
        }
        ConnectedCamera scene(description, RigBus::kIeee1394Camera);
        ASSERT_TRUE(scene.Connect());
        // Drops the accesses made by Connect, leaving only those of GetStats for the comparison
        // below.
        scene.Registers().ClearAccessLog();

        CameraStats stats = Scribbled();
        ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
        ASSERT_EQ(stats.voltageCount, c.expected.size());
        // Slots past the count must be cleared to 0, not left with the scribbled pattern.
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(stats.voltages[i], i < c.expected.size() ? c.expected[i] : 0.0f) << i;
        }
        std::vector<uint32_t> expectedReads;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            expectedReads.push_back(c.listAt + 4 * static_cast<uint32_t>(i));
        }
        // The window of 0x40 bytes spans 16 quadlets, more than the 12 placed. A ninth read would
        // appear in it, so the limit of 8 is shown to apply to the reads as well as to the stored
        // values.
        EXPECT_EQ(ReadOffsets(scene, c.listAt, c.listAt + 0x40), expectedReads);
        // The record past the voltages is the current list's, whatever the camera announced.
        ASSERT_EQ(stats.currentCount, 2u);
        EXPECT_EQ(stats.currents[0], 0.25f);
        EXPECT_EQ(stats.currents[1], 0.5f);
    }
}

// The cycle time and the PHY error counts belong to an IEEE-1394 bus. On USB the call still
// succeeds and must write zeros over the scribbled bus fields, while the values held in camera
// registers come through as usual.
TEST(CameraInternalDiagnosticsTest, StatisticsOnUsbReadTheCameraAndLeaveTheBusFieldsZero) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kUsb2);
    ASSERT_TRUE(scene.Connect());
    CameraStats stats = Scribbled();
    ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
    EXPECT_EQ(stats.portErrorCount, 0u);
    EXPECT_EQ(stats.cycleTime.seconds, 0);
    EXPECT_EQ(stats.cycleTime.microSeconds, 0u);
    EXPECT_EQ(stats.cycleTime.cycleSeconds, 0u);
    EXPECT_EQ(stats.cycleTime.cycleCount, 0u);
    EXPECT_EQ(stats.cycleTime.cycleOffset, 0u);
    EXPECT_EQ(stats.droppedImageCount, 0u);
    EXPECT_EQ(stats.corruptImageCount, 0u);
    EXPECT_EQ(stats.driverDroppedImageCount, 0u);
    EXPECT_EQ(stats.resendPacketsRequested, 0u);
    EXPECT_EQ(stats.resendPacketsReceived, 0u);
    EXPECT_EQ(stats.registerReadFailureCount, 0u);
    EXPECT_EQ(stats.registerWriteFailureCount, 0u);
    EXPECT_EQ(stats.transmitFailureCount, 3u);
    EXPECT_TRUE(stats.cameraPowerOn);
    EXPECT_EQ(stats.temperature, 0x19Fu);
    EXPECT_EQ(stats.register12E0, 0x00010203u);
    EXPECT_EQ(stats.register12E4, 0x04050607u);
    ASSERT_EQ(stats.voltageCount, 3u);
    EXPECT_EQ(stats.voltages[0], 5.0f);
    // 3.3 and 1.8 have no exact single representation, so these compare within a few units in the
    // last place; 5.0 is exact.
    EXPECT_FLOAT_EQ(stats.voltages[1], 3.3f);
    EXPECT_FLOAT_EQ(stats.voltages[2], 1.8f);
    EXPECT_EQ(stats.voltages[3], 0.0f);
    EXPECT_EQ(stats.currentCount, 2u);

    // A null record is refused with an error text instead of being written through.
    EXPECT_EQ(Text(scene.camera.GetStats(nullptr)),
              "Invalid camera diagnostic information parameter.");
}

TEST(CameraInternalDiagnosticsTest, StatisticsOnIeee1394ReportThePortErrorsAndTheCycleTime) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    const std::shared_ptr<sim::Ieee1394Bus> bus = scene.registry.rig.Ieee1394BusOf();
    ASSERT_NE(bus, nullptr);
    sim::PhyRegisterFile& phy = bus->Phy();
    // Ports 0 and 2 connected; the error count of the unconnected port 1 does not count.
    for (uint32_t node = 0; node < 2; ++node) {
        // Register 8 carries the connected bit, 0x04, and register 12 the error count of the port.
        // Both nodes get the same values, so the expected 5 + 7 = 12 is the sum of one node:
        // adding both would give 24, and counting port 1 would give 112.
        phy.Set(node, 0, 0, 8, 0x04);
        phy.Set(node, 0, 0, 12, 5);
        phy.Set(node, 0, 1, 8, 0x00);
        phy.Set(node, 0, 1, 12, 100);
        phy.Set(node, 0, 2, 8, 0x04);
        phy.Set(node, 0, 2, 12, 7);
    }
    // The cycle timer packs seconds from bit 25, the cycle count in bits 12 to 24 and the offset
    // in the low 12 bits. The three distinct numbers reveal a swapped or wrongly shifted field.
    bus->ScriptCycleTime((5u << 25) | (1234u << 12) | 567u);
    ASSERT_TRUE(scene.Connect());

    CameraStats stats = Scribbled();
    ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
    EXPECT_EQ(stats.portErrorCount, 12u);
    EXPECT_EQ(stats.cycleTime.seconds, 0);
    EXPECT_EQ(stats.cycleTime.microSeconds, 0u);
    EXPECT_EQ(stats.cycleTime.cycleSeconds, 5u);
    EXPECT_EQ(stats.cycleTime.cycleCount, 1234u);
    EXPECT_EQ(stats.cycleTime.cycleOffset, 567u);

    // GetCycleTime on its own must decode the same register value as the statistics do.
    TimeStamp stamp = {};
    ASSERT_EQ(scene.camera.GetCycleTime(&stamp), ErrorOk);
    EXPECT_EQ(stamp.cycleCount, 1234u);

    // A PHY that cannot be read leaves the sum at 0 and the call a success.
    phy.Fail(0, 0, 0, 2);
    phy.Fail(1, 0, 0, 2);
    ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
    EXPECT_EQ(stats.portErrorCount, 0u);
}

TEST(CameraInternalDiagnosticsTest, AnAbsentTemperatureReadsZeroAndFailedOptionalReadsDoNotFail) {
    sim::IidcPresetDescription description = sim::DescribePreset(sim::IidcPreset::kPimlet2);
    // Clearing the inquiry as well as the value makes the temperature absent while its registers
    // still answer. That is not a failed read and does not enter the failure count below.
    description.Set(kTemperatureInq, 0);
    description.Set(kTemperature, 0);
    // A removed register does not answer at all. Its field becomes 0, and the reads after it, such
    // as register12E4, still take place.
    description.Remove(sim::kStatus12E0);
    description.Remove(sim::kVoltageLoInq);
    ConnectedCamera scene(description, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    CameraStats stats = Scribbled();
    ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
    EXPECT_EQ(stats.temperature, 0u);
    EXPECT_EQ(stats.register12E0, 0u);
    EXPECT_EQ(stats.register12E4, 0x04050607u);
    EXPECT_EQ(stats.voltageCount, 0u);
    EXPECT_EQ(stats.voltages[0], 0.0f);
    // The two reads the camera did not answer are counted.
    EXPECT_EQ(stats.registerReadFailureCount, 2u);
}

TEST(CameraInternalDiagnosticsTest, TheTwoRequiredRegistersFailTheStatistics) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    CameraStats stats = Scribbled();
    // One failed read is enough. The call reports its own error type and text and keeps the
    // low-level failure as the cause, so both layers stay visible to the caller.
    scene.Registers().FailNext(scene.registry.rig.Address(sim::kXmitFailure), sim::kReads, 1);
    Error error = scene.camera.GetStats(&stats);
    EXPECT_EQ(error, ErrorRegisterFailed);
    EXPECT_EQ(Text(error), "Error reading transmit failure register of the camera.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    EXPECT_EQ(stats.droppedImageCount, 0u);  // what came before stays written

    // The earlier failure has been used up, so this call gets past the transmit failure register
    // and stops at the power register.
    scene.Registers().FailNext(scene.registry.rig.Address(sim::kCameraPower), sim::kReads, 1);
    error = scene.camera.GetStats(&stats);
    EXPECT_EQ(Text(error), "Error reading power register of the camera.");
    // The record was scribbled only once, before the first call, so false here means the field was
    // cleared although its register could not be read.
    EXPECT_FALSE(stats.cameraPowerOn);
}

TEST(CameraInternalDiagnosticsTest, ResetClearsTheCountersAndTheCamerasTransmitFailures) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    unsigned int value = 0;
    // The camera does not answer at 0x1234. The failed read and the failed write each raise their
    // own counter by one, giving the statistics something to reset.
    EXPECT_NE(scene.camera.ReadRegister(0x1234, &value), ErrorOk);
    EXPECT_NE(scene.camera.WriteRegister(0x1234, 1), ErrorOk);
    CameraStats stats = Scribbled();
    ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
    EXPECT_EQ(stats.registerReadFailureCount, 1u);
    EXPECT_EQ(stats.registerWriteFailureCount, 1u);
    EXPECT_EQ(stats.transmitFailureCount, 3u);

    // The failure counters belong to the host side, while the 3 transmit failures sit in a camera
    // register. ResetStats has to clear both, the latter by a write.
    ASSERT_EQ(scene.camera.ResetStats(), ErrorOk);
    stats = Scribbled();
    ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
    EXPECT_EQ(stats.registerReadFailureCount, 0u);
    EXPECT_EQ(stats.registerWriteFailureCount, 0u);
    EXPECT_EQ(stats.transmitFailureCount, 0u);
    EXPECT_EQ(stats.droppedImageCount, 0u);

    // If that register write fails, the whole reset is reported as failed.
    scene.Registers().FailNext(scene.registry.rig.Address(sim::kXmitFailure), sim::kWrites, 1);
    const Error error = scene.camera.ResetStats();
    EXPECT_EQ(error, ErrorRegisterFailed);
    EXPECT_EQ(Text(error), "Error resetting transmit failure register of the camera.");
}

TEST(CameraInternalDiagnosticsTest, TheEmbeddedProbeFindsTheItemsAndPutsTheRegisterBack) {
    sim::IidcPresetDescription description = sim::DescribePreset(sim::IidcPreset::kPimlet2);
    // The last argument is the mask of writable bits. 0x1FF covers bits 0 to 8, so a one written
    // to bit 9 does not stick.
    description.ReadWrite(kFrameInfo, 0x80000001u, 0x000001FFu);  // item 9 cannot be embedded
    ConnectedCamera scene(description, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    scene.Registers().ClearAccessLog();

    EmbeddedImageInfo info;
    // Starts with every flag set, so each false expected below must have been written by the call.
    std::memset(&info, 0xFF, sizeof info);
    ASSERT_EQ(scene.camera.GetEmbeddedImageInfo(&info), ErrorOk);
    for (int k = 0; k < 10; ++k) {
        // The on state comes from the original value, whose low ten bits are 0x001; availability
        // comes from the bits that stuck during the probe.
        EXPECT_EQ(info.item[k].onOff, k == 0) << k;
        EXPECT_EQ(info.item[k].available, k < 9) << k;
    }
    EXPECT_EQ(scene.Stored(kFrameInfo), 0x80000001u);
    std::vector<uint32_t> written;
    for (const sim::RegisterAccess& access : scene.Registers().AccessLog()) {
        if (access.write && access.address == scene.registry.rig.Address(kFrameInfo)) {
            written.push_back(access.value);
        }
    }
    // The probe sets all ten item bits, 0x80000001 | 0x3FF = 0x800003FF, reads back which of them
    // held, then writes the original value. The order matters: without the second write the probe
    // would leave every available item switched on.
    EXPECT_EQ(written, (std::vector<uint32_t>{0x800003FFu, 0x80000001u}));

    EXPECT_EQ(Text(scene.camera.GetEmbeddedImageInfo(nullptr)),
              "Invalid embedded image information parameter.");
    EXPECT_EQ(Text(scene.camera.SetEmbeddedImageInfo(nullptr)),
              "Invalid embedded image information parameter.");
}

TEST(CameraInternalDiagnosticsTest, SettingTheItemsKeepsTheOtherBitsOfTheRegister) {
    sim::IidcPresetDescription description = sim::DescribePreset(sim::IidcPreset::kPimlet2);
    description.ReadWrite(kFrameInfo, 0x800003FFu, 0x000003FFu);
    ConnectedCamera scene(description, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());

    EmbeddedImageInfo info = {};
    for (auto& item : info.item) {
        // The caller's available flags play no part in a set; only onOff decides each bit.
        item.available = true;  // not consulted
    }
    ASSERT_EQ(scene.camera.SetEmbeddedImageInfo(&info), ErrorOk);
    // With every item off, the low ten bits are cleared and bit 31 stays: 0x800003FF becomes
    // 0x80000000.
    EXPECT_EQ(scene.Stored(kFrameInfo), 0x80000000u);

    info.item[0].onOff = true;
    info.item[9].onOff = true;
    ASSERT_EQ(scene.camera.SetEmbeddedImageInfo(&info), ErrorOk);
    // Item k is bit k, so items 0 and 9 add 0x001 + 0x200 to the kept 0x80000000.
    EXPECT_EQ(scene.Stored(kFrameInfo), 0x80000201u);

    // A failed write is passed on as it came.
    scene.Registers().FailNext(scene.registry.rig.Address(kFrameInfo), sim::kWrites, 1);
    const Error error = scene.camera.SetEmbeddedImageInfo(&info);
    EXPECT_EQ(error, ErrorLowLevelFailure);
    // rfind with position 0 matches only at the start, so this checks the beginning of the text
    // and leaves the rest free. The error type is the low-level one, not a wrapped one as in
    // GetStats.
    EXPECT_EQ(Text(error).rfind("Low level failure writing register 0x12f8", 0), 0u) << Text(error);
}

TEST(CameraInternalDiagnosticsTest, PinDirectionsAreOneBitEachAndBadArgumentsTouchNothing) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    // Pin n is bit 31 - n, so 0x90000000 has bits 31 and 28 set, making pins 0 and 3 outputs with
    // direction 1.
    ASSERT_TRUE(scene.Registers().Poke(scene.registry.rig.Address(kPioDirection), 0x90000000u));

    const struct {
        unsigned int pin;
        unsigned int direction;
    } reads[] = {{0, 1}, {1, 0}, {2, 0}, {3, 1}, {31, 0}};
    for (const auto& r : reads) {
        // 7 is no valid direction, so a call that succeeds without storing a result is noticed.
        unsigned int direction = 7;
        ASSERT_EQ(scene.camera.GetGPIOPinDirection(r.pin, &direction), ErrorOk);
        EXPECT_EQ(direction, r.direction) << r.pin;
    }

    scene.Registers().ClearAccessLog();
    unsigned int direction = 7;
    const struct {
        Error error;
        const char* text;
    } refusals[] = {
        {scene.camera.GetGPIOPinDirection(32, &direction), "Invalid GPIO pin value."},
        {scene.camera.GetGPIOPinDirection(1, nullptr), "Invalid direction parameter."},
        {scene.camera.SetGPIOPinDirection(32, 1), "Invalid GPIO pin value."},
        {scene.camera.SetGPIOPinDirection(1, 2), "Invalid direction value for GPIO pin."},
    };
    for (const auto& r : refusals) {
        EXPECT_EQ(r.error, ErrorInvalidParameter);
        EXPECT_EQ(Text(r.error), r.text);
    }
    EXPECT_EQ(direction, 7u);
    EXPECT_TRUE(scene.Registers().AccessLog().empty());

    // Each set reads the register, changes one bit and writes it back. From 0x90000000, setting
    // pin 2 adds bit 29 for 0xB0000000, and clearing pin 0 removes bit 31 for 0x30000000. The
    // third argument selects a broadcast write; left out, the write goes to this camera alone.
    ASSERT_EQ(scene.camera.SetGPIOPinDirection(2, 1, true), ErrorOk);
    ASSERT_EQ(scene.camera.SetGPIOPinDirection(0, 0), ErrorOk);
    EXPECT_EQ(scene.Stored(kPioDirection), 0x30000000u);
    const std::vector<sim::RegisterAccess> log = scene.Registers().AccessLog();
    ASSERT_EQ(log.size(), 4u);  // read and write, twice
    EXPECT_TRUE(log[1].write && log[1].broadcast);
    EXPECT_TRUE(log[3].write && !log[3].broadcast);

    scene.Registers().FailNext(scene.registry.rig.Address(kPioDirection), sim::kReads, 1);
    Error error = scene.camera.GetGPIOPinDirection(0, &direction);
    EXPECT_EQ(error, ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Failed to read PIO direction register.");
    // The read half of the set succeeds here and the write half fails, which must give the write
    // error and not the read error seen above.
    scene.Registers().FailNext(scene.registry.rig.Address(kPioDirection), sim::kWrites, 1);
    error = scene.camera.SetGPIOPinDirection(0, 1);
    EXPECT_EQ(error, ErrorWriteRegisterFailed);
    EXPECT_EQ(Text(error), "Failed to write PIO direction register.");
}

TEST(CameraInternalDiagnosticsTest, TheCycleTimeNeedsAConnectionAndAnIeee1394Bus) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kUsb2);
    TimeStamp stamp = {};
    // The connection is checked before the bus type: the same USB camera gives ErrorNotConnected
    // now, the bus refusal once connected, and the connection text again after Disconnect.
    Error error = scene.camera.GetCycleTime(&stamp);
    EXPECT_EQ(error, ErrorNotConnected);
    EXPECT_EQ(Text(error), "Camera object is not connected to a camera.");

    ASSERT_TRUE(scene.Connect());
    error = scene.camera.GetCycleTime(&stamp);
    EXPECT_EQ(error, ErrorInvalidParameter);
    EXPECT_EQ(Text(error), "This function is only valid for IEEE1394 cameras.");

    ASSERT_EQ(scene.camera.Disconnect(), ErrorOk);
    EXPECT_EQ(Text(scene.camera.GetCycleTime(&stamp)),
              "Camera object is not connected to a camera.");
}

TEST(CameraInternalDiagnosticsTest, AGigECameraHasNoCycleTimeAndNoPortErrors) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    ConnectedCamera scene(sim::IidcPreset::kNimbett, RigBus::kGigE);
    ASSERT_TRUE(scene.Connect());
    TimeStamp stamp = {};
    const Error error = scene.camera.GetCycleTime(&stamp);
    EXPECT_EQ(error, ErrorInvalidParameter);
    EXPECT_EQ(Text(error), "This function is only valid for IEEE1394 cameras.");
    CameraStats stats = Scribbled();
    ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
    // GetCycleTime refuses on this bus, but GetStats does not pass such a refusal on. It succeeds
    // and replaces the scribbled pattern with zeros.
    EXPECT_EQ(stats.portErrorCount, 0u);
    EXPECT_EQ(stats.cycleTime.cycleSeconds, 0u);
    EXPECT_EQ(stats.cycleTime.cycleCount, 0u);
}

}  // namespace
