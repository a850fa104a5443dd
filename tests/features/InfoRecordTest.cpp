/*
 * Checks how Info turns low-level codes and register values into the fields and texts of the
 * camera record. Where a camera is needed, a scripted interface takes its place: the test fixes
 * the answers first, binds the interface with its base addresses, then calls Info and compares.
 * Many fields and buffers start with a wrong value, so that a result counts only if it was
 * written. An unreadable firmware text or driver version is passed over with ErrorOk, while a
 * failed network part ends the record query with an error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "features/Info.h"
#include "sim/DriverFiles.h"
#include "sim/IsolatedState.h"
#include "tests/core/bus/ScriptedInterface.h"

using namespace Vantrel2;
using CameraRecord = Vantrel2::CameraInfo;

namespace {

// A scripted interface that also tells a driver kind, a model name and a PCI Express speed
// (written or not).
class DriverKindInterface : public ScriptedInterface {
  public:
    explicit DriverKindInterface(uint32_t kind) : ScriptedInterface(InterfaceUsb3), m_kind(kind) {}
    HALError GetDriverType(uint32_t* kind) override {
        *kind = m_kind;
        return HalOk;
    }
    HALError GetConfigInfo(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*, char*,
                           char* modelName, uint32_t*, uint32_t*) override {
        std::strcpy(modelName, "Quartzline QL-01");
        return HalOk;
    }
    // Result and write are set apart, so that HalOk without a value, or a value with an error, can
    // be played. Until this is called the query fails and writes nothing.
    void SetPCIe(HALError result, bool writes, uint32_t value) {
        m_pcieResult = result;
        m_pcieWrites = writes;
        m_pcieValue = value;
    }
    HALError GetPCIeBusSpeed(uint32_t* speed) override {
        if (m_pcieWrites) {
            *speed = m_pcieValue;
        }
        return m_pcieResult;
    }

  private:
    const uint32_t m_kind;
    HALError m_pcieResult = HalNotSupported;
    bool m_pcieWrites = false;
    uint32_t m_pcieValue = 0;
};

}  // namespace

TEST(InfoRecordTest, SpeedCodes) {
    // Indexed by code. The order is not by speed: code 6 is S480, between S3200 and S5000. Codes 7
    // and 8 both give S5000, and 9 falls back to S100.
    const BusSpeed expected[] = {BusSpeedS100,  BusSpeedS200,  BusSpeedS400, BusSpeedS800,
                                 BusSpeedS1600, BusSpeedS3200, BusSpeedS480, BusSpeedS5000,
                                 BusSpeedS5000, BusSpeedS100};
    for (uint32_t code = 0; code < 10; ++code) {
        EXPECT_EQ(BusSpeedFromHalSpeed(code), expected[code]) << code;
    }
    EXPECT_EQ(BusSpeedFromHalSpeed(0xFFFFFFFF), BusSpeedS100);
}

// The firmware texts read their register at the command base; an unreadable register is a
// camera that cannot tell, not a failure.
TEST(InfoRecordTest, FirmwareTexts) {
    // One value serves both reads. As a version 0x02031005 splits into 8, 8, 4 and 12 bits: 2, 3,
    // 1, 5. As a build time it is 33755141 seconds after the start of 1970 in UTC, which is 390
    // days and 16:25:41. 0xFFFFFFFF gives 2106, so the count is unsigned.
    const struct {
        uint32_t value;
        HALError read;
        const char* version;
        const char* buildTime;
    } cases[] = {
        {0x02031005, HalOk, "2.3.1.5", "Tue Jan 26 16:25:41 1971"},
        {0x00000000, HalOk, "0.0.0.0", "Thu Jan 01 00:00:00 1970"},
        {0xFFFFFFFF, HalOk, "255.255.15.4095", "Sun Feb 07 06:28:15 2106"},
        {0x12345678, HalFailed, "Unknown", "Unknown"},
        {0x12345678, HalTimeout, "Unknown", "Unknown"},
    };
    for (const auto& c : cases) {
        auto scripted = std::make_shared<ScriptedInterface>(InterfaceIeee1394);
        scripted->SetReadValue(c.value);
        scripted->Answer("ReadRegister", {c.read, c.read});
        Info info;
        info.SetHardwareInterface(scripted, 0xF0F00000, 0xF0000000);
        char version[512] = "stale";
        char buildTime[512] = "stale";
        EXPECT_EQ(info.FormatFirmwareVersion(version), ErrorOk);
        EXPECT_EQ(info.FormatBuildTime(buildTime), ErrorOk);
        EXPECT_STREQ(version, c.version) << std::hex << c.value;
        EXPECT_STREQ(buildTime, c.buildTime) << std::hex << c.value;
        ASSERT_EQ(scripted->Calls().size(), 2u);
        EXPECT_EQ(scripted->Calls()[0].address, 0xF0F01F60u);
        EXPECT_EQ(scripted->Calls()[1].address, 0xF0F01F64u);
    }
}

TEST(InfoRecordTest, IidcVersions) {
    // The first number is compared whole: 0x100102 is not taken for 0x102. Under 0x102 the second
    // number picks 131 or 132, and 0x30 and 0 give 130. A pair that is not known gives 0 with
    // ErrorOk, and the 77 set below shows that this 0 is written.
    const struct {
        unsigned int unitSw;
        unsigned int unitSubSw;
        uint32_t version;
    } cases[] = {
        {0x100, 0, 104},    {0x101, 0x10, 120}, {0x102, 0x10, 131},
        {0x102, 0x20, 132}, {0x102, 0x30, 130}, {0x102, 0, 130},
        {0x103, 0x10, 0},   {0, 0, 0},          {0x100102, 0x10, 0},
    };
    for (const auto& c : cases) {
        ConfigROM rom{};
        rom.unitSWVer = c.unitSw;
        rom.unitSubSWVer = c.unitSubSw;
        uint32_t version = 77;
        EXPECT_EQ(Info::GetIidcVersion(&rom, &version), ErrorOk);
        EXPECT_EQ(version, c.version) << std::hex << c.unitSw << " " << c.unitSubSw;
    }
}

// Every driver kind the layer can name, with the version of its file when it has one that
// reads as more than zeros.
TEST(InfoRecordTest, DriverKinds) {
    // Stays alive for the whole test, since the files written next are read again by the queries
    // below.
    sim::IsolatedState state;
    ASSERT_TRUE(sim::WriteDriverFile("hvncam.sys", 0, 2, 9, 1, 12));
    ASSERT_TRUE(sim::WriteDriverFile("hvn1394.sys", 0, 0, 0, 0, 0));  // reads as no version
    ASSERT_TRUE(sim::WriteDriverFile("hvnvirt.sys", 0, 1, 0, 0, 3));
    ASSERT_TRUE(sim::WriteDriverFile("hvnusbcam.sys", 0, 0, 0, 0, 1));
    ASSERT_TRUE(sim::WriteDriverFile("hvnxhci.sys", 0, 2, 7, 3, 0));
    ASSERT_TRUE(sim::WriteDriverFile("hvngige.sys", 0, 65535, 1, 2, 3));
    ASSERT_TRUE(sim::WriteDriverFile("hvngigepro.sys", 0, 3, 0, 0, 0));
    // No "HvnLwf.sys": its version cannot be read.
    const struct {
        uint32_t kind;
        DriverType type;
        const char* name;
    } cases[] = {
        {0, DriverType1394Camera, "IEEE1394 Camera Driver (HVNCam.sys) - 2.9.1.12"},
        {1, DriverType1394Embrix, "Embrix Driver (HVN1394.sys)"},
        {2, DriverType1394FirewireCore, "firewire_core"},
        {3, DriverType1394Video1394, "video1394"},
        {4, DriverType1394Raw1394, "raw1394"},
        {5, DriverTypeUnknown, "Unknown - 1.0.0.3"},
        {6, DriverType1394None, "None"},
        {7, DriverTypeUsbCamera, "USB Camera Driver (HVNUsbCam.sys) - 0.0.0.1"},
        {8, DriverTypeUsbHostController, "USB Host Controller Driver (HVNXHCI.sys) - 2.7.3.0"},
        {9, DriverTypeUsbNone, "None"},
        {10, DriverTypeGigEFilter, "GigE Filter Driver (HVNGigE.sys) - 65535.1.2.3"},
        {11, DriverTypeGigENetworkInterface,
         "GigE Network Interface Driver (HVNGigEPro.sys) - 3.0.0.0"},
        {12, DriverTypeGigELwf, "GigE Lwf Driver (HvnLwf.sys)"},
        {13, DriverTypeUnknown, "Unknown"},
    };
    for (const auto& c : cases) {
        Info info;
        info.SetHardwareInterface(std::make_shared<DriverKindInterface>(c.kind), 0xF0F00000,
                                  0xF0000000);
        CameraRecord record;
        // Filled to the last byte without a NUL, so the comparison holds only if the text's own
        // end was written.
        std::memset(record.driverName, 'x', sizeof record.driverName);
        ASSERT_EQ(info.GetDriverInfo(&record), ErrorOk) << c.kind;
        EXPECT_EQ(record.driverType, c.type) << c.kind;
        EXPECT_STREQ(record.driverName, c.name) << c.kind;
    }
}

// A PCI Express query that succeeds without writing, or writes a value the record has no name
// for, leaves the speed unknown.
TEST(InfoRecordTest, PCIeSpeedIsKnownOnlyWhenWritten) {
    // The value counts only if the query says HalOk and has written it. The last row writes 0,
    // which would name 2.5, but its error wins.
    const struct {
        HALError result;
        bool writes;
        uint32_t value;
        PCIeBusSpeed speed;
    } cases[] = {
        {HalOk, true, 0, PCIeBusSpeed2_5},
        {HalOk, true, 1, PCIeBusSpeed5_0},
        {HalOk, true, 2, PCIeBusSpeedUnknown},
        {HalOk, false, 0, PCIeBusSpeedUnknown},
        {HalNotSupported, true, 0, PCIeBusSpeedUnknown},
    };
    for (const auto& c : cases) {
        auto scripted = std::make_shared<DriverKindInterface>(8);
        scripted->SetPCIe(c.result, c.writes, c.value);
        Info info;
        info.SetHardwareInterface(scripted, 0xF0F00000, 0xF0000000);
        CameraRecord record;
        record.pcieBusSpeed = PCIeBusSpeed5_0;
        ASSERT_EQ(info.GetCameraInfo(&record), ErrorOk);
        EXPECT_EQ(record.pcieBusSpeed, c.speed) << c.result << " " << c.writes << " " << c.value;
        EXPECT_EQ(record.maximumBusSpeed, BusSpeedS800);  // the scripted speed code 3
    }
}

// An interface that answers the GigE Vision type without being a GigE interface has no network
// part to read: the failure is traced on standard error, then returned with the step's text.
TEST(InfoRecordTest, FailedNetworkPartIsTracedThenReturned) {
    class NotGigE : public DriverKindInterface {
      public:
        NotGigE() : DriverKindInterface(9) {}
        // The base was built for InterfaceUsb3; this override alone claims GigE, which leads
        // GetCameraInfo into the network step.
        InterfaceType GetInterfaceType() override { return InterfaceGigE; }
    };
    Info info;
    info.SetHardwareInterface(std::make_shared<NotGigE>(), 0xF0F00000, 0xF0000000);
    CameraRecord record;
    // The capture spans the one call, so trace holds what that call wrote and nothing from the
    // rest of the test.
    testing::internal::CaptureStderr();
    const Error error = info.GetCameraInfo(&record);
    const std::string trace = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.GetType(), ErrorSettingFailed);
    EXPECT_STREQ(error.GetDescription(), "Could not get GigE specific information.");
    EXPECT_STREQ(error.GetCause().GetDescription(), "Camera is not a GigE camera.");
    EXPECT_NE(trace.find("Camera is not a GigE camera."), std::string::npos) << trace;
    // The steps before it filled their fields; the driver step did not run.
    EXPECT_EQ(record.interfaceType, InterfaceGigE);
    // The scripted register reads as 0, which still makes a version; a failed read would give
    // "Unknown".
    EXPECT_STREQ(record.firmwareVersion, "0.0.0.0");
    // Kind 9 would have given DriverTypeUsbNone, so this value shows that the driver step was not
    // reached.
    EXPECT_EQ(record.driverType, DriverTypeUnknown);
}
