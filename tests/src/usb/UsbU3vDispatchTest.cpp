#include <gtest/gtest.h>

#include "src/shared/HalDevice.h"
#include "src/shared/ProcessAttach.h"
#include "src/usb/UsbEntry.h"
#include "src/usb/UsbEnumeration.h"
#include "tests/src/1394/StreamTestSupport.h"
#include "tests/src/u3v/U3vTestWorld.h"

namespace {

constexpr uint32_t kIidcSetup = 0x22212C;

// A camera that answers the USB3 Vision probe goes to the USB3 Vision stream; with USB3 Vision
// switched off in the process the same record takes the IIDC-style stream.
TEST(UsbU3vDispatch, ProbedCameraTakesTheUsb3VisionStreamUnlessSwitchedOff) {
    U3vTestWorld u3v;
    auto& camera = u3v.Add();
    CameraInfo* records[4] = {};
    uint32_t count = 4;
    ASSERT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    ASSERT_EQ(count, 1u);
    CameraInfo* record = records[0];
    EXPECT_EQ(record->isU3V, 1u);
    EXPECT_EQ(record->driverKind, HalKindUsbHost);

    IsoSettings settings = MakeSettings(7, 4096, 4096, 2, 0, 1, 0);
    HAL_UsbStreamInit(record, &settings);
    HAL_UsbStreamDeinit(record, settings);
    EXPECT_EQ(camera.driver->RequestCount(kIidcSetup), 0u);

    ASSERT_EQ(HAL_SetU3VEnabled(0), HalOk);
    EXPECT_EQ(HAL_UsbStreamInit(record, &settings), HalDriverFailure);
    EXPECT_EQ(camera.driver->RequestCount(kIidcSetup), 1u);
    EXPECT_EQ(HAL_UsbStreamDeinit(record, settings), HalOk);
    HAL_SetU3VEnabled(1);
    HAL_UsbFreeCamera(record);
}

}  // namespace
