/*
 * Checks register access through the drivers: byte order, retries, bus resets, broadcasts and
 * speed codes. Each test makes a record from the scripted world, injects driver or bus faults
 * where it needs them and calls the library. It then judges the result by the returned code, by
 * the simulated camera's registers and by the driver's request log. Logs and faults carry over
 * within a test, so they are cleared between steps whose attempts are counted.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>

#include "platform/WinError.h"
#include "sim/1394/Ieee1394Driver.h"
#include "sim/iidc/IidcPresets.h"
#include "src/shared/RegisterAccess.h"
#include "src/usb/UsbRegisterAccess.h"
#include "tests/src/1394/Ieee1394TestWorld.h"

namespace {

// The access calls take the low 32 address bits and the high 16 separately: 0xFFFF with this value
// makes the 48-bit address below, which the simulated registers use.
constexpr uint32_t kIsoChannelLow = 0xF0F0060C;
constexpr uint64_t kIsoChannel = 0xFFFFF0F0060Cull;

}  // namespace

TEST_F(Ieee1394WorldTest, RegistersAndBlocksMakeTheRoundTripInBusOrder) {
    CameraInfo record = DriverCameraRecord();
    ASSERT_EQ(HAL_1394WriteRegister(&record, kIsoChannelLow, 0xFFFF, 0x12345678, false), HalOk);
    uint32_t stored = 0;
    ASSERT_TRUE(driverCamera.camera->Registers().Peek(kIsoChannel, &stored));
    EXPECT_EQ(stored, 0x12345678u);
    uint32_t value = 0;
    ASSERT_EQ(HAL_1394ReadRegister(&record, kIsoChannelLow, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0x12345678u);

    // The request carries the data quadlets most significant byte first.
    const auto log = driverCamera.driver->RequestLog();
    const sim::LoggedRequest* write = nullptr;
    // The loop runs to the end of the log, so the last write request is the one examined.
    for (const auto& entry : log) {
        if (entry.code == kIoctlAsyncWrite) {
            write = &entry;
        }
    }
    ASSERT_NE(write, nullptr);
    ASSERT_EQ(write->input.size(), 44u);
    // For 0x12345678 the quadlet in bytes 36 to 39 starts with 0x12 and ends with 0x78, the
    // reverse of its order in little-endian memory.
    EXPECT_EQ(write->input[36], 0x12);
    EXPECT_EQ(write->input[39], 0x78);

    const uint64_t block = 0xFFFFF0F10000ull;
    driverCamera.camera->Registers().DefineRange(block, 8, 0);
    const uint32_t values[8] = {1, 2, 3, 0xA0B0C0D0, 5, 6, 7, 0xFFFFFFFF};
    ASSERT_EQ(HAL_1394WriteRegisterBlock(&record, 0xF0F10000, 0xFFFF, values, 8), HalOk);
    uint32_t back[8] = {};
    ASSERT_EQ(HAL_1394ReadRegisterBlock(&record, 0xF0F10000, 0xFFFF, back, 8), HalOk);
    EXPECT_EQ(std::memcmp(values, back, sizeof(values)), 0);
    // Byte offset 12 is the fourth quadlet. The round trip alone would also succeed if both
    // directions swapped the bytes, so the stored value is checked too.
    ASSERT_TRUE(driverCamera.camera->Registers().Peek(block + 12, &stored));
    EXPECT_EQ(stored, 0xA0B0C0D0u);

    // Node ids with the bus bits reach the cameras behind the bus driver.
    CameraInfo busRecord = BusRecord(3);
    ASSERT_EQ(HAL_1394ReadRegister(&busRecord, 0xF0000410, 0xFFFF, &value), HalOk);
    // Node 3 is the third camera, index 2, because node 2 of this bus has no camera.
    EXPECT_EQ(value, busCameras[2]->Identity().chipIdLow);
}

TEST_F(Ieee1394WorldTest, DataErrorsAreRetriedAsTheirAccessAllows) {
    CameraInfo record = DriverCameraRecord();
    auto& driver = *driverCamera.driver;
    uint32_t value = 0;

    // A read failing four times with the data error waits 50 ms before each retry.
    driver.FailNext(kIoctlAsyncRead, 4, platform::kErrorCrc);
    // Four pauses of 50 ms add up to at least 200 ms. There is no upper bound, so a slow machine
    // does not fail the test.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(HAL_1394ReadRegister(&record, kIsoChannelLow, 0xFFFF, &value), HalOk);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    // Four failed attempts and the one that succeeded.
    EXPECT_EQ(driver.RequestCount(kIoctlAsyncRead), 5u);

    // A write is tried eleven times, without pauses, then fails.
    driver.ClearLog();
    // Eleven faults use up the whole allowance of attempts; a twelfth attempt would have succeeded
    // and shown up in the count.
    driver.FailNext(kIoctlAsyncWrite, 11, platform::kErrorCrc);
    EXPECT_EQ(HAL_1394WriteRegister(&record, kIsoChannelLow, 0xFFFF, 1, false), HalDriverFailure);
    EXPECT_EQ(driver.RequestCount(kIoctlAsyncWrite), 11u);

    // "Device not functioning" once more after 50 ms; "file not found" is a vanished device;
    // a node that does not acknowledge fails at once.
    struct Case {
        uint32_t error;
        uint32_t failures;
        HALError result;
        size_t attempts;
    };
    for (Case c : {Case{platform::kErrorGenFailure, 1, HalOk, 2},
                   Case{platform::kErrorGenFailure, 2, HalDriverFailure, 2},
                   Case{platform::kErrorFileNotFound, 1, HalInvalidHandle, 1},
                   Case{sim::kErrorNoAcknowledge, 1, HalDriverFailure, 1}}) {
        // Faults or requests left from the previous case would alter this one's attempt count.
        driver.ClearFaults();
        driver.ClearLog();
        driver.FailNext(kIoctlAsyncRead, c.failures, c.error);
        EXPECT_EQ(ReadQuad(&record, kIsoChannelLow, 0xFFFF, &value), c.result) << c.error;
        EXPECT_EQ(driver.RequestCount(kIoctlAsyncRead), c.attempts) << c.error;
    }

    // A handle that cannot be closed turns the access into 4.
    driver.ClearFaults();
    driver.SetCloseFailure(platform::kErrorInvalidHandle);
    EXPECT_EQ(ReadQuad(&record, kIsoChannelLow, 0xFFFF, &value), HalDeviceOpenFailed);
    driver.SetCloseFailure(0);
}

TEST_F(Ieee1394WorldTest, BusResetBetweenTheGenerationReadsGives31) {
    CameraInfo record = DriverCameraRecord();
    // The reset comes after the access and before the second generation read, so the two
    // generations differ although the data went through.
    world1394.BusOf(0)->ResetAfterNextAccesses(1);
    EXPECT_EQ(HAL_1394WriteRegister(&record, kIsoChannelLow, 0xFFFF, 0xCAFE0000, false),
              HalBusResetDuringAccess);
    uint32_t stored = 0;
    ASSERT_TRUE(driverCamera.camera->Registers().Peek(kIsoChannel, &stored));
    EXPECT_EQ(stored, 0xCAFE0000u);  // the write reached the camera all the same

    // A driver without generation support counts every access as undisturbed.
    driverCamera.driver->SetGenerationSupported(false);
    world1394.BusOf(0)->ResetAfterNextAccesses(1);
    uint32_t value = 0;
    EXPECT_EQ(HAL_1394ReadRegister(&record, kIsoChannelLow, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0xCAFE0000u);

    // A failing generation read is the result; the access is never made.
    driverCamera.driver->SetGenerationSupported(true);
    // The earlier read is in the log as well; clearing it lets the zero below speak for this call
    // alone.
    driverCamera.driver->ClearLog();
    driverCamera.driver->FailNext(kIoctlBusGeneration, 1, platform::kErrorGenFailure);
    EXPECT_EQ(HAL_1394ReadRegister(&record, kIsoChannelLow, 0xFFFF, &value), HalDriverFailure);
    EXPECT_EQ(driverCamera.driver->RequestCount(kIoctlAsyncRead), 0u);
    EXPECT_EQ(HAL_1394ReadRegister(nullptr, kIsoChannelLow, 0xFFFF, &value), HalInvalidArgument);
}

TEST_F(Ieee1394WorldTest, BroadcastWritesReachEveryCameraAndNeverComeFromUsb) {
    // The record names node 0, yet the broadcast must reach the cameras at nodes 0, 1 and 3 with a
    // single request.
    CameraInfo record = BusRecord(0);
    ASSERT_EQ(HAL_1394WriteRegister(&record, kIsoChannelLow, 0xFFFF, 0x77, true), HalOk);
    for (const auto& camera : busCameras) {
        uint32_t stored = 0;
        ASSERT_TRUE(camera->Registers().Peek(kIsoChannel, &stored));
        EXPECT_EQ(stored, 0x77u);
    }
    EXPECT_EQ(busDriver.driver->BroadcastWrites(), 1u);

    CameraInfo usb = DriverCameraRecord();
    // The same device path is used with a USB kind, so the simulated driver logs what the USB path
    // sends and can show that none of it was a broadcast.
    usb.driverKind = HalKindUsbCamera;
    ASSERT_EQ(HAL_UsbWriteRegister(&usb, kIsoChannelLow, 0xFFFF, 0x55), HalOk);
    EXPECT_EQ(driverCamera.driver->BroadcastWrites(), 0u);
    const auto log = driverCamera.driver->RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().code, kIoctlAsyncWrite);
    EXPECT_EQ(log.back().input[28], 0);
    // USB paths read no generation.
    EXPECT_EQ(driverCamera.driver->RequestCount(kIoctlBusGeneration), 0u);
    EXPECT_EQ(HAL_UsbWriteRegister(nullptr, kIsoChannelLow, 0xFFFF, 0), HalInvalidArgument);
}

TEST_F(Ieee1394WorldTest, SpeedsMapBetweenCodesAndDriverFlags) {
    CameraInfo record = DriverCameraRecord();
    // Flags 1 to 32 give codes 0 to 5, the power of two in each. The USB flags 4096 and 8192
    // follow as 6 and 7, and a flag with no code of its own, such as 64, is read as code 2.
    const struct {
        uint32_t flag;
        uint32_t code;
    } speeds[] = {{1, 0}, {2, 1}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {4096, 6}, {8192, 7}, {64, 2}};
    for (const auto& s : speeds) {
        driverCamera.camera->SetSpeedFlag(s.flag);
        // 99 is no speed code, so an output left unwritten is noticed.
        uint32_t code = 99;
        ASSERT_EQ(HAL_1394GetMaxBusSpeed(&record, &code), HalOk);
        EXPECT_EQ(code, s.code) << s.flag;
    }

    ASSERT_EQ(HAL_1394SetAsyncBusSpeed(&record, 3), HalOk);
    EXPECT_EQ(driverCamera.driver->AsyncSpeedFlag(), 8u);
    // Code 8 is past the last one. The unchanged open log shows that it is refused before the
    // device is opened.
    const size_t opens = driverCamera.driver->OpenLog().size();
    EXPECT_EQ(HAL_1394SetAsyncBusSpeed(&record, 8), HalInvalidArgument);
    EXPECT_EQ(driverCamera.driver->OpenLog().size(), opens);

    // Paths of the class that keeps its own speed are left alone.
    CameraInfo other = record;
    std::snprintf(other.devicePath, sizeof(other.devicePath), "%s",
                  "\\\\?\\1394#x#1#{31646524-2fcb-4da2-afa9-cd9cdba9e1c2}");
    // Code 9 would be out of range, but the path is recognised first and the call succeeds without
    // using the speed.
    EXPECT_EQ(SetAsyncBusSpeed(&other, 9), HalOk);

    CameraInfo gone = record;
    std::snprintf(gone.devicePath, sizeof(gone.devicePath), "%s", "\\\\?\\1394#gone");
    uint32_t code = 0;
    EXPECT_EQ(GetMaxSpeed(&gone, &code), HalInvalidHandle);
    EXPECT_EQ(SetAsyncBusSpeed(&gone, 1), HalInvalidHandle);
    uint32_t generation = 0;
    // For a path without a device the generation read answers HalInvalidArgument, where the speed
    // calls answer HalInvalidHandle.
    EXPECT_EQ(Get1394BusGeneration(gone.devicePath, &generation), HalInvalidArgument);
}
