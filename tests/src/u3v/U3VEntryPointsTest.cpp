/*
 * Calls the HAL's USB entry points on one simulated USB3 Vision camera and checks which path
 * carried each call. The simulated camera logs the control-channel commands it receives and its
 * driver counts requests by code, so the tests can tell the two paths apart. HAL_SetU3VEnabled
 * switches an existing record between them, and the probe decides whether a record is marked at
 * all.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "src/shared/ConfigRom.h"
#include "src/shared/ProcessAttach.h"
#include "src/shared/RegisterAccess.h"
#include "src/u3v/U3VControl.h"
#include "src/u3v/U3VFrames.h"
#include "src/usb/UsbRegisterAccess.h"
#include "tests/src/u3v/U3VTestWorld.h"

namespace {

class U3VEntryPointsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        camera = &machine.Add();
        record = camera->record.get();
    }
    // The setting is not tied to a record and would outlive the fixture, so it is restored here,
    // which also runs after a failed assertion.
    void TearDown() override { HAL_SetU3VEnabled(1); }

    U3VTestWorld machine;
    U3VTestWorld::Camera* camera = nullptr;
    CameraInfo* record = nullptr;
};

TEST_F(U3VEntryPointsTest, RegisterEntryPointsUseTheControlChannel) {
    ASSERT_EQ(HAL_UsbWriteRegister(record, 0xF0F00614, 0xFFFF, 0x80000000u), HalOk);
    uint32_t value = 0;
    ASSERT_EQ(HAL_UsbReadRegister(record, 0xF0F00614, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0x80000000u);
    // Register 0xF0F00614 shows up in the camera's memory at offset 0x614 of the IIDC window.
    EXPECT_EQ(camera->camera->ReadU32(sim::U3VSimCamera::kIidcWindow + 0x614), 0x80000000u);

    const uint32_t block[3] = {1, 2, 3};
    ASSERT_EQ(HAL_UsbWriteRegisterBlock(record, 0xF0F00800, 0xFFFF, block, 3), HalOk);
    uint32_t back[3] = {};
    ASSERT_EQ(HAL_UsbReadRegisterBlock(record, 0xF0F00800, 0xFFFF, back, 3), HalOk);
    EXPECT_EQ(0, std::memcmp(block, back, sizeof(block)));
    const auto commands = camera->camera->Commands();
    ASSERT_EQ(commands.size(), 4u);
    // Three 4-byte values make 12 data bytes, and the write command puts 8 address bytes before
    // them, giving 20.
    EXPECT_EQ(commands[2].length, 12u + 8u);
    EXPECT_EQ(commands[3].readLength, 12u);
    EXPECT_EQ(camera->driver->RequestCount(0x222008), 0u);  // no IIDC register request

    uint8_t version[8];
    EXPECT_EQ(HAL_UsbU3VReadMemory(record, 0, 0, version, sizeof(version)), HalOk);
    EXPECT_EQ(HAL_UsbU3VWriteMemory(record, 0x20004, 0, version, 4), HalOk);
}

TEST_F(U3VEntryPointsTest, ConfigInfoByPath) {
    uint32_t base = 0, vendor = 0, chip = 0, sw = 0, subSw = 0;
    char vendorName[512], modelName[512];
    uint32_t vendorSize = sizeof(vendorName), modelSize = sizeof(modelName);
    ASSERT_EQ(HAL_UsbGetConfigInfo(record, &base, &vendor, &chip, &sw, &subSw, vendorName,
                                   modelName, &vendorSize, &modelSize),
              HalOk);
    EXPECT_EQ(chip, 12345678u);  // the serial number
    EXPECT_EQ(vendor, 0x2D1Fu);
    EXPECT_STREQ(modelName, "U3 Sim Camera");

    // With USB3 Vision support off the same camera is read as an IIDC device: its synthesised
    // configuration ROM through the register requests.
    HAL_SetU3VEnabled(0);
    EXPECT_FALSE(HAL_UsbIsU3VCamera(record));
    // The sizes are passed by pointer and may have been changed by the first call, so both go back
    // to the full capacity.
    vendorSize = sizeof(vendorName);
    modelSize = sizeof(modelName);
    ASSERT_EQ(HAL_UsbGetConfigInfo(record, &base, &vendor, &chip, &sw, &subSw, vendorName,
                                   modelName, &vendorSize, &modelSize),
              HalOk);
    EXPECT_EQ(chip, camera->camera->Identity().iidcChipId);
    EXPECT_EQ(vendor, 0x00C0DEu);
    EXPECT_EQ(base, 0xF00000u);
    EXPECT_STREQ(vendorName, "Halvorn");
    EXPECT_STREQ(modelName, "U3 Sim Camera");
    // An unchanged command count after the failing read shows that it did not fall back to the
    // control channel.
    const size_t commands = camera->camera->Commands().size();
    uint32_t value = 0;
    EXPECT_NE(HAL_UsbReadRegister(record, 0xF0F00614, 0xFFFF, &value), HalOk);
    EXPECT_EQ(camera->camera->Commands().size(), commands);
}

TEST_F(U3VEntryPointsTest, ProbeMarksOnlyCamerasThatAnswer) {
    // Starting from an unmarked record and a request id of 7 shows that the probe sets both fields
    // itself: the id ends at 1 after its single command.
    record->isU3V = 0;
    record->u3vRequestId = 7;
    hal::U3VProbeCamera(record);
    EXPECT_EQ(record->isU3V, 1);
    EXPECT_EQ(record->u3vRequestId, 1);
    const auto commands = camera->camera->Commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].address, 0u);
    EXPECT_EQ(commands[0].readLength, 8u);

    // A device whose driver refuses the frames, or that never answers, stays unmarked.
    camera->driver->FailNext(0x222400, 1, 1);
    // The first probe left the mark at 1, so reading 0 afterwards shows that a failed probe clears
    // it.
    hal::U3VProbeCamera(record);
    EXPECT_EQ(record->isU3V, 0);
    sim::U3VAckScript silent;
    silent.noAnswer = true;
    camera->camera->ScriptNext(silent);
    hal::U3VProbeCamera(record);
    EXPECT_EQ(record->isU3V, 0);
}

}  // namespace
