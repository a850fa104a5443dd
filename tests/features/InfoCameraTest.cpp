#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/bus/IEEE1394Interface.h"
#include "features/Info.h"
#include "sim/usb/UsbCameraDriver.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using sim::IidcPreset;
using testsupport::CameraRig;
using testsupport::RigBus;
// The global name is the bus layer's device record.
using CameraRecord = Vantrel2::CameraInfo;

namespace {

constexpr uint32_t kVendorId = 0x00C0DE;

// The record of a camera that has never been connected, with a mark in every field the
// IEEE-1394 and USB cameras leave alone, so that a write to them shows.
CameraRecord Marked() {
    CameraRecord info;
    info.bayerTileFormat = BayerGrbg;
    info.reservedBlock[0] = 0x5A;
    info.reserved[15] = 0x5A5A;
    return info;
}

}  // namespace

// The record of each IEEE-1394 and USB preset, as a connect fills it.
TEST(InfoCameraTest, RecordOfEachPreset) {
    const struct {
        IidcPreset preset;
        RigBus bus;
        uint32_t chipId;
        InterfaceType interfaceType;
        DriverType driverType;
        bool colour;
        const char* sensor;
        const char* resolution;
        const char* driverName;
        const char* firmware;
        const char* buildTime;
        BusSpeed speed;
        PCIeBusSpeed pcie;
        uint32_t unitSubSwVersion;
        uint32_t iidcVersion;
    } cases[] = {
        // The camera driver has no PCI Express query.
        {IidcPreset::kPimlet2, RigBus::kIeee1394Camera, 0x006F679E, InterfaceIeee1394,
         DriverType1394Camera, false, "Sony ICX424AL (1/3\" 640x480 CCD)", "640x480",
         "IEEE1394 Camera Driver (HVNCam.sys) - 2.9.1.12", "1.8.2.11", "Wed Feb 16 19:50:24 2011",
         BusSpeedS400, PCIeBusSpeedUnknown, 0x10, 131},
        // Without firmware registers.
        {IidcPreset::kLumpetTk, RigBus::kIeee1394Bus, 0x00A1C3E5, InterfaceIeee1394,
         DriverType1394Embrix, true, "Micron MT9V022177ATC (1/3\" 640x480 CMOS)", "640x480",
         "Embrix Driver (HVN1394.sys) - 2.8.5.4", "Unknown", "Unknown", BusSpeedS800,
         PCIeBusSpeed2_5, 0x10, 131},
        {IidcPreset::kSorvane3, RigBus::kUsb3Host, 0x00FA4352, InterfaceUsb3,
         DriverTypeUsbHostController, true, "Sony IMX174 (1920x1200 CMOS)", "1920x1200",
         "USB Host Controller Driver (HVNXHCI.sys) - 2.7.3.0", "2.3.1.5",
         "Mon Jan 01 00:00:00 2018", BusSpeedS5000, PCIeBusSpeedUnknown, 0x20, 132},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::RigBusName(c.bus));
        CameraRig rig(c.preset, c.bus);
        ASSERT_NE(rig.Interface(), nullptr);
        Info info;
        rig.Bind(info);
        CameraRecord record = Marked();
        ASSERT_EQ(info.GetCameraInfo(&record), ErrorOk);

        EXPECT_EQ(record.serialNumber, c.chipId);
        EXPECT_STREQ(record.modelName, rig.Model().Identity().modelName.c_str());
        EXPECT_STREQ(record.vendorName, "Halvorn");
        EXPECT_EQ(record.interfaceType, c.interfaceType);
        EXPECT_EQ(record.driverType, c.driverType);
        EXPECT_EQ(record.isColorCamera, c.colour);
        EXPECT_STREQ(record.sensorInfo, c.sensor);
        EXPECT_STREQ(record.sensorResolution, c.resolution);
        EXPECT_STREQ(record.driverName, c.driverName);
        EXPECT_STREQ(record.firmwareVersion, c.firmware);
        EXPECT_STREQ(record.firmwareBuildTime, c.buildTime);
        EXPECT_EQ(record.maximumBusSpeed, c.speed);
        EXPECT_EQ(record.pcieBusSpeed, c.pcie);
        EXPECT_EQ(record.iidcVersion, c.iidcVersion);
        const unsigned int rom[10] = {kVendorId,          0, c.chipId, 0, 0x102,
                                      c.unitSubSwVersion, 0, 0,        0, 0};
        EXPECT_EQ(std::memcmp(&record.configROM, rom, sizeof rom), 0);

        auto* ieee1394 = dynamic_cast<IEEE1394Interface*>(rig.Interface().get());
        if (c.interfaceType == InterfaceIeee1394) {
            ASSERT_NE(ieee1394, nullptr);
            uint16_t bus = 0xFFFF;
            uint16_t node = 0xFFFF;
            ASSERT_EQ(ieee1394->GetBusNumber(&bus), HalOk);
            ASSERT_EQ(ieee1394->GetNodeNumber(&node), HalOk);
            EXPECT_EQ(record.busNumber, bus);
            EXPECT_EQ(record.nodeNumber, node);
        } else {
            EXPECT_EQ(record.busNumber, 0);
            EXPECT_EQ(record.nodeNumber, 0);
        }

        // What this operation never writes: the camera object's tile, the reserved room and
        // the network part.
        const CameraRecord fresh = Marked();
        EXPECT_EQ(record.bayerTileFormat, BayerGrbg);
        EXPECT_EQ(
            std::memcmp(record.reservedBlock, fresh.reservedBlock, sizeof fresh.reservedBlock), 0);
        EXPECT_EQ(record.gigEMajorVersion, 0u);
        EXPECT_EQ(record.gigEMinorVersion, 0u);
        EXPECT_STREQ(record.userDefinedName, "");
        EXPECT_STREQ(record.xmlURL1, "");
        EXPECT_EQ(record.macAddress.octets[5], 0);
        EXPECT_EQ(record.ipAddress.octets[0], 0);
        EXPECT_EQ(record.controlChannelPrivilege, 0u);
        EXPECT_EQ(record.applicationPort, 0u);
        EXPECT_EQ(record.reserved[15], fresh.reserved[15]);
    }
}

// An unbound object reaches no camera: the first step fails with the connection as its cause.
TEST(InfoCameraTest, UnboundFailsAtTheConfigurationStep) {
    Info info;
    CameraRecord record;
    const Error error = info.GetCameraInfo(&record);
    EXPECT_EQ(error.GetType(), ErrorSettingFailed);
    EXPECT_STREQ(error.GetDescription(), "Could not get config info.");
    EXPECT_STREQ(error.GetCause().GetDescription(), "Camera object is not connected to a camera.");
    EXPECT_EQ(record.serialNumber, 0u);
    EXPECT_EQ(record.driverType, DriverTypeUnknown);
}

// A model the table does not know still gets its record; the colour and sensor fields of a
// reused record keep what they held.
TEST(InfoCameraTest, UnknownModelKeepsTheSensorFieldsOfAReusedRecord) {
    sim::IidcPresetDescription d = sim::DescribePreset(IidcPreset::kPimlet2);
    d.identity.modelName = "Quartzline QL-01";
    CameraRig rig(d, RigBus::kIeee1394Camera);
    ASSERT_NE(rig.Interface(), nullptr);
    Info info;
    rig.Bind(info);
    CameraRecord record;
    record.isColorCamera = true;
    std::strcpy(record.sensorInfo, "earlier sensor");
    std::strcpy(record.sensorResolution, "earlier resolution");
    ASSERT_EQ(info.GetCameraInfo(&record), ErrorOk);
    EXPECT_TRUE(record.isColorCamera);
    EXPECT_STREQ(record.sensorInfo, "earlier sensor");
    EXPECT_STREQ(record.sensorResolution, "earlier resolution");
    EXPECT_STREQ(record.modelName, "Quartzline QL-01");
    EXPECT_STREQ(record.firmwareVersion, "1.8.2.11");
    EXPECT_EQ(record.driverType, DriverType1394Camera);
}

// A USB 2 camera of a USB 3.1 release runs at 5 Gbit/s, not at the slowest IEEE-1394 speed.
TEST(InfoCameraTest, UsbCameraOfRelease310IsAFiveGigabitCamera) {
    CameraRig rig(IidcPreset::kSorvane3, RigBus::kUsb2);
    ASSERT_NE(rig.Interface(), nullptr);
    auto* driver = dynamic_cast<sim::UsbCameraDriver*>(rig.Driver().get());
    ASSERT_NE(driver, nullptr);
    driver->Device().SetUsbRelease(0x0310);
    Info info;
    rig.Bind(info);
    CameraRecord record;
    ASSERT_EQ(info.GetCameraInfo(&record), ErrorOk);
    EXPECT_EQ(record.maximumBusSpeed, BusSpeedS5000);
    EXPECT_EQ(record.driverType, DriverTypeUsbCamera);
    EXPECT_STREQ(record.driverName, "USB Camera Driver (HVNUsbCam.sys) - 2.6.4.1");
}

// A record whose driver the layer does not serve has no driver type: the driver step fails,
// and the whole record with it, after the steps before it filled their fields.
TEST(InfoCameraTest, IncompatibleDriverRecordHasNoDriverType) {
    CameraRig rig(IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_NE(rig.Record(), nullptr);
    Info info;
    rig.Bind(info);
    rig.Record()->driverKind = HalKindIncompatible;

    CameraRecord record;
    record.driverType = DriverType1394Camera;
    std::strcpy(record.driverName, "earlier driver");
    const Error error = info.GetDriverInfo(&record);
    EXPECT_EQ(error.GetType(), ErrorLowLevelFailure);
    EXPECT_STREQ(error.GetDescription(), "Can't read the Driver Type from HAL.");
    EXPECT_EQ(record.driverType, DriverTypeUnknown);
    EXPECT_STREQ(record.driverName, "earlier driver");

    CameraRecord full;
    const Error whole = info.GetCameraInfo(&full);
    EXPECT_EQ(whole.GetType(), ErrorSettingFailed);
    EXPECT_STREQ(whole.GetDescription(), "Could not get specific driver information.");
    EXPECT_STREQ(whole.GetCause().GetDescription(), "Can't read the Driver Type from HAL.");
    EXPECT_STREQ(full.firmwareVersion, "1.8.2.11");
    EXPECT_EQ(full.pcieBusSpeed, PCIeBusSpeedUnknown);
}
