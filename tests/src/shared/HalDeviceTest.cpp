/*
 * Exercises the camera record, the speed and path helpers, the trace hooks and the open and cancel
 * helpers. Pure helpers are called directly, while the tests that reach a device create a
 * sim::World first and open paths through it. Failures travel two ways, as the returned code and
 * as the platform's last-error value, and the trace test checks that the second survives both
 * tracing and failed stream starts. Cancelling is judged by the status left in the overlapped
 * blocks.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "platform/DeviceIo.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "sim/ToyDriver.h"
#include "sim/World.h"
#include "src/1394/IsoStream.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"
#include "src/u3v/U3VStream.h"

TEST(CameraInfoTest, FreshRecordHasItsDefaultsAndCopiesShareProviderAndLock) {
    auto* record = new CameraInfo();
    EXPECT_EQ(record->transfersPerBuffer, 10u);
    EXPECT_EQ(record->bandwidthAllocation, 1);
    EXPECT_EQ(record->streamState, nullptr);
    EXPECT_EQ(record->streamHandle, nullptr);
    EXPECT_EQ(record->u3vSbrmAddress, 0u);
    ASSERT_TRUE(record->deviceLock);
    EXPECT_TRUE(record->deviceLock->try_lock());
    record->deviceLock->unlock();
    EXPECT_EQ(record->devicePath[0], '\0');

    record->provider = std::make_shared<std::string>("Maker");
    record->nodeId = 0xFFC2;
    auto* copy = new CameraInfo();
    // Held so that the assignment below can be shown to replace the copy's own lock with the
    // record's, not keep it.
    auto ownLock = copy->deviceLock;
    *copy = *record;
    EXPECT_EQ(copy->nodeId, 0xFFC2);
    EXPECT_EQ(copy->provider, record->provider);
    EXPECT_EQ(copy->deviceLock, record->deviceLock);
    EXPECT_NE(copy->deviceLock, ownLock);
    // The copy goes first, while the record still uses the same provider and lock; the next three
    // lines would fail if freeing one sharer tore down what the other holds.
    EXPECT_EQ(HAL_1394FreeDevice(copy), HalOk);
    EXPECT_EQ(*record->provider, "Maker");
    EXPECT_TRUE(record->deviceLock->try_lock());
    record->deviceLock->unlock();
    EXPECT_EQ(HAL_1394FreeCamera(record), HalOk);

    // The two families report a null record with different codes: the 1394 calls blame the handle,
    // the USB calls the argument.
    EXPECT_EQ(HAL_1394FreeCamera(nullptr), HalInvalidHandle);
    EXPECT_EQ(HAL_1394FreeDevice(nullptr), HalInvalidHandle);
    EXPECT_EQ(HAL_UsbFreeCamera(nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_UsbFreeDevice(nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_UsbFreeCamera(new CameraInfo()), HalOk);
}

TEST(HalDeviceTest, SpeedCodesMapToDriverFlags) {
    // Codes 0 to 5 follow 1 << code, but 6 and 7 jump to 4096 and 8192 where the shift would give
    // 64 and 128, so the mapping can't be reduced to a shift. Unknown codes give 0.
    const uint32_t expected[] = {1, 2, 4, 8, 16, 32, 4096, 8192, 0, 0};
    for (uint32_t code = 0; code < 10; ++code) {
        EXPECT_EQ(SpeedToSpeedFlag(code), expected[code]) << code;
    }
    EXPECT_EQ(SpeedToSpeedFlag(0xFFFFFFFF), 0u);

    // The bytes turn round inside each word while the words keep their places.
    uint32_t words[2] = {0x11223344, 0xA0B0C0D0};
    SwapQuadlets(words, 2);
    EXPECT_EQ(words[0], 0x44332211u);
    EXPECT_EQ(words[1], 0xD0C0B0A0u);
}

TEST(HalDeviceTest, DevicePathFilter) {
    struct Case {
        const char* path;
        bool accepted;
    };
    // The rows show that letter case does not matter and that the interface GUID alone is not
    // enough: the 1234 vendor is refused under the same GUID as the accepted USB rows.
    const Case cases[] = {
        {"\\\\?\\1394#maker&model#0001#{0b098ca3-dbba-4f77-b74c-d2775f88012d}", true},
        {"\\\\?\\root#camera_synchronizer#0000#{0b098ca3-dbba-4f77-b74c-d2775f88012d}", false},
        {"\\\\?\\usb#vid_2d1f&pid_3800#serial#{cc881aae-9030-40c1-9cc3-2e515d68065e}", true},
        {"\\\\?\\USB#VID_C0DE&PID_0001#serial#{cc881aae-9030-40c1-9cc3-2e515d68065e}", true},
        {"\\\\?\\usb#vid_1234&pid_0001#serial#{cc881aae-9030-40c1-9cc3-2e515d68065e}", false},
        // Accepted at once by its row, although it also names the synchronizer.
        {"\\\\?\\usb#vid_2d1f&pid_0001#camera_synchronizer#{guid}", true},
        {"", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsCameraDevicePath(c.path), c.accepted) << c.path;
    }
    EXPECT_FALSE(IsCameraDevicePath(nullptr));
    // Only the first 512 characters count.
    std::string longPath(512, 'x');
    // The 512 filler characters put the refused name at offset 512, just past the part that is
    // examined, so the path is accepted.
    longPath += "camera_synchronizer";
    EXPECT_TRUE(IsCameraDevicePath(longPath.c_str()));
}

// Failure sites trace and then return; the caller reads the driver's error afterwards, so the
// trace between the two must leave it alone: directly, and through entry points that trace on
// the way out of a failed open.
TEST(HalDeviceTest, TraceHooksKeepTheLastError) {
    // An arbitrary marker: if a hook below changed the last error, the check after them would no
    // longer read 1234.
    platform::SetLastError(1234);
    HAL_TraceError("f", "detail", __FILE__, __LINE__);
    HAL_TraceError("f", 31u, __FILE__, __LINE__);
    HAL_TraceLastError("f", __FILE__, __LINE__);
    HAL_DebugPrintf("%s", "x");
    // The open gives a null log here, so the print and close that follow also prove that a null
    // log is accepted.
    HALLogHandle log = HAL_LogOpen("vt2GigELog.log");
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(HAL_LogPrintf(log, "%d", 1), 0);
    HAL_LogClose(log);
    EXPECT_EQ(platform::LastError(), 1234u);

    sim::World world;
    CameraInfo record;
    record.driverKind = HalKind1394Camera;
    std::snprintf(record.devicePath, sizeof(record.devicePath), "%s", "\\\\?\\absent");
    IsoSettings settings;
    settings.packetSize = 512;
    // Cleared so that the file-not-found read below must come from this call; the same reset
    // before U3VStreamInit keeps it from passing on the error IsoInit left.
    platform::SetLastError(0);
    EXPECT_EQ(IsoInit(&record, &settings), HalInvalidHandle);
    EXPECT_EQ(platform::LastError(), platform::kErrorFileNotFound);
    EXPECT_EQ(IsoCleanup(&record, settings), HalOk);
    platform::SetLastError(0);
    // The same missing path gives HalFailed here and HalInvalidHandle from IsoInit, so the cause
    // is shared only through the last error.
    EXPECT_EQ(U3VStreamInit(&record, &settings), HalFailed);
    EXPECT_EQ(platform::LastError(), platform::kErrorFileNotFound);
}

TEST(HalDeviceTest, OpenAndCancelThroughTheToyDriver) {
    sim::World world;
    auto driver = world.MakeDriver<sim::ToyDriver>();
    const char* path = "\\\\?\\toy#0#{guid}";
    ASSERT_TRUE(world.AddDevicePath(path, driver));

    // The plain open reports failure through the returned handle; the overlapped one returns the
    // error code and hands the handle out through its argument.
    EXPECT_EQ(OpenDevice(nullptr), platform::kInvalidHandle);
    platform::Handle handle = nullptr;
    EXPECT_EQ(OpenDeviceOverlapped(nullptr, &handle), platform::kErrorInvalidParameter);
    EXPECT_EQ(OpenDeviceOverlapped("\\\\?\\absent", &handle), platform::kErrorFileNotFound);
    ASSERT_EQ(OpenDeviceOverlapped(path, &handle), platform::kErrorSuccess);
    EXPECT_EQ(driver->OpenLog().back().access, platform::kGenericRead | platform::kGenericWrite);

    // The blocks stay in scope until their requests have ended, because the driver side writes the
    // final status into them.
    platform::Overlapped first;
    platform::Overlapped second;
    uint32_t bytes = 0;
    ASSERT_FALSE(platform::DeviceControl(handle, sim::ToyDriver::kQueue, nullptr, 0, nullptr, 0,
                                         &bytes, &first));
    ASSERT_FALSE(platform::DeviceControl(handle, sim::ToyDriver::kQueue, nullptr, 0, nullptr, 0,
                                         &bytes, &second));
    // With the kernel's per-request cancel: exactly the one request.
    EXPECT_TRUE(CancelIoCompat(handle, &second));
    EXPECT_EQ(second.internalStatus, platform::kErrorOperationAborted);
    EXPECT_EQ(first.internalStatus, platform::kErrorIoPending);
    // Without it: every request of this thread on the handle.
    platform::SetKernelFunctionOffered("CancelIoEx", false);
    // A new request is needed since the second has already ended. The first is still pending, so
    // seeing both it and the third aborted proves that the fallback reaches beyond the block it
    // was given.
    platform::Overlapped third;
    ASSERT_FALSE(platform::DeviceControl(handle, sim::ToyDriver::kQueue, nullptr, 0, nullptr, 0,
                                         &bytes, &third));
    EXPECT_TRUE(CancelIoCompat(handle, &third));
    // Put back before the checks, so that later code finds the per-request cancel offered again.
    platform::SetKernelFunctionOffered("CancelIoEx", true);
    EXPECT_EQ(first.internalStatus, platform::kErrorOperationAborted);
    EXPECT_EQ(third.internalStatus, platform::kErrorOperationAborted);
    EXPECT_TRUE(platform::CloseHandle(handle));

    platform::Handle plain = OpenDevice(path);
    ASSERT_NE(plain, platform::kInvalidHandle);
    EXPECT_FALSE(driver->OpenLog().back().flags & platform::kFileFlagOverlapped);
    platform::CloseHandle(plain);
}
