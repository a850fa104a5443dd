#include <gtest/gtest.h>

#include "TestNetwork.h"

#include <memory>
#include <string>

#include "features/Info.h"
#include "tests/core/bus/ScriptedInterface.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using sim::IidcPreset;
using testsupport::CameraRig;
using testsupport::RigBus;

// What the cameras of the simulated machine say they are, found as a connect finds it: the
// type from the model name, then the colour and the sensor texts for the bound interface.
TEST(InfoPresetTest, PresetsGiveTheirSensorsAndColour) {
    VT2_REQUIRE_PRIVATE_NETWORK();  // the two GigE presets sit on loopback
    const struct {
        IidcPreset preset;
        RigBus bus;
        int32_t type;
        const char* info;
        const char* resolution;
        uint32_t color;
    } cases[] = {
        {IidcPreset::kPimlet2, RigBus::kIeee1394Camera, 10, "Sony ICX424AL (1/3\" 640x480 CCD)",
         "640x480", kSensorMono},
        {IidcPreset::kLumpetTk, RigBus::kIeee1394Bus, 11,
         "Micron MT9V022177ATC (1/3\" 640x480 CMOS)", "640x480", kSensorColor},
        {IidcPreset::kSorvane3, RigBus::kUsb3Vision, 15, "Sony IMX174 (1920x1200 CMOS)",
         "1920x1200", kSensorColor},
        // The two GigE cameras' registers, on a bus the rig serves: what they answer does not
        // depend on the bus, and neither has a description block whose byte order would.
        {IidcPreset::kNimbett, RigBus::kGigE, 23, "Aptina  AR0134 (1280x960 CMOS)", "1280x960",
         kSensorColor},
        {IidcPreset::kTessal, RigBus::kGigELegacy, 19, "Sony ICX445AL (1/3\" 1288x964 CCD)",
         "640x480", kSensorMono},
    };
    for (const auto& c : cases) {
        Info info;
        CameraRig rig(c.preset, c.bus);
        ASSERT_NE(rig.Interface(), nullptr);
        rig.Bind(info);
        const std::string model = rig.Model().Identity().modelName;

        int32_t type = 0;
        ASSERT_EQ(info.GetCameraTypeFromModelName(model.c_str(), &type), ErrorOk);
        EXPECT_EQ(type, c.type) << model;
        uint32_t color = 7;
        EXPECT_EQ(info.GetColorType(static_cast<uint32_t>(type), &color), ErrorOk) << model;
        EXPECT_EQ(color, c.color) << model;
        char sensor[kTableTextSize] = {};
        char resolution[kTableTextSize] = {};
        EXPECT_EQ(info.GetSensorInfo(static_cast<uint32_t>(type), sensor, resolution,
                                     rig.Interface()->GetInterfaceType()),
                  ErrorOk)
            << model;
        EXPECT_STREQ(sensor, c.info) << model;
        EXPECT_STREQ(resolution, c.resolution) << model;
        info.ClearHardwareInterface();
    }
}

// A GigE Vision camera sends its description text in reading order, the other buses deliver
// each quadlet's first letter in its least significant byte; the bound interface tells which.
TEST(InfoPresetTest, DescriptionByteOrderFollowsTheInterface) {
    const struct {
        InterfaceType type;
        uint32_t quadlet;
    } cases[] = {
        {InterfaceGigE, 0x536F6E79},
        {InterfaceUsb3, 0x796E6F53},
        {InterfaceUsb2, 0x796E6F53},
        {InterfaceIeee1394, 0x796E6F53},
    };
    for (const auto& c : cases) {
        auto scripted = std::make_shared<ScriptedInterface>(c.type);
        scripted->SetReadValue(c.quadlet);  // every quadlet of the block
        Info info;
        info.SetHardwareInterface(scripted, 0xF0F00000, 0xF0000000);
        std::string text;
        ASSERT_EQ(info.ReadSensorDescription(&text), ErrorOk) << c.type;
        std::string expected;
        for (int i = 0; i < 16; ++i) {
            expected += "Sony";
        }
        EXPECT_EQ(text, expected) << c.type;
        ASSERT_EQ(scripted->Calls().size(), 16u);
        EXPECT_EQ(scripted->Calls()[0].address, 0xF0F05020u);
        EXPECT_EQ(scripted->Calls()[15].address, 0xF0F0505Cu);
    }
}
