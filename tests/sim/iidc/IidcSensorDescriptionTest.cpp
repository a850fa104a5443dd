/*
 * Checks how a text becomes the read-only block of sixteen quadlets describing a camera's sensor.
 * The tests take a preset description, add the text with WithSensorDescription and read the
 * register values back through Quadlet. The last one also builds a camera from the description and
 * looks into its register store.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcSensorDescription.h"

namespace {

using sim::IidcPreset;
using sim::kSensorDescriptionBlock;

// Takes a quadlet index, not a byte offset: index 15 is block offset 60. A missing register
// records a test failure yet still returns 0xDEADBEEF, so the caller's comparison goes on without
// dereferencing the end iterator.
uint32_t Quadlet(const sim::IidcPresetDescription& d, uint32_t index) {
    const auto it = d.registers.find(kSensorDescriptionBlock + 4 * index);
    EXPECT_NE(it, d.registers.end()) << index;
    return it == d.registers.end() ? 0xDEADBEEF : it->second.value;
}

}  // namespace

TEST(IidcSensorDescriptionTest, PresetsHaveNoBlockUntilOneIsAdded) {
    for (IidcPreset preset : {IidcPreset::kSorvane3, IidcPreset::kPimlet2, IidcPreset::kNimbett,
                              IidcPreset::kTessal, IidcPreset::kLumpetTk}) {
        const sim::IidcPresetDescription d = sim::DescribePreset(preset);
        for (uint32_t offset = kSensorDescriptionBlock; offset < kSensorDescriptionBlock + 64;
             offset += 4) {
            EXPECT_EQ(d.registers.count(offset), 0u) << std::hex << offset;
        }
    }
}

TEST(IidcSensorDescriptionTest, TextIsPackedByTheCamerasBus) {
    const std::string text = "Sony IMX174";
    const auto gige = sim::WithSensorDescription(sim::DescribePreset(IidcPreset::kNimbett), text);
    EXPECT_EQ(Quadlet(gige, 0), 0x536F6E79u);  // "Sony"
    EXPECT_EQ(Quadlet(gige, 1), 0x20494D58u);  // " IMX"
    EXPECT_EQ(Quadlet(gige, 2), 0x31373400u);  // "174" and the first padding byte
    EXPECT_EQ(Quadlet(gige, 15), 0u);

    // The same eleven characters packed the other way round: 'S' (0x53) lands in the low byte, and
    // the zero padding after "174" ends up in the high byte.
    const auto usb = sim::WithSensorDescription(sim::DescribePreset(IidcPreset::kSorvane3), text);
    EXPECT_EQ(Quadlet(usb, 0), 0x796E6F53u);
    EXPECT_EQ(Quadlet(usb, 2), 0x00343731u);
    // The older GigE protocol presents the camera as an IEEE-1394 one, and so packs like it.
    EXPECT_EQ(sim::PackingOf(sim::DescribePreset(IidcPreset::kTessal)),
              sim::TextPacking::kFirstByteLeastSignificant);

    // Read-only, as the camera's own text is.
    EXPECT_FALSE(usb.registers.at(kSensorDescriptionBlock).writable);
}

TEST(IidcSensorDescriptionTest, TextFillsAtMostTheSixteenQuadlets) {
    // 74 characters are given for 64 bytes. Quadlet 15 holds characters 60 to 63, all 'A', so its
    // value is the same in either packing, and the rest must not spill over into offset 64.
    const auto d = sim::WithSensorDescription(sim::DescribePreset(IidcPreset::kSorvane3),
                                              std::string(70, 'A') + "BCDE",
                                              sim::TextPacking::kFirstByteMostSignificant);
    EXPECT_EQ(Quadlet(d, 15), 0x41414141u);
    EXPECT_EQ(d.registers.count(kSensorDescriptionBlock + 64), 0u);

    // The block reaches the camera's store like every other register of the description.
    const auto camera = sim::BuildIidcCamera(d);
    uint32_t value = 0;
    ASSERT_TRUE(camera->Registers().Peek(camera->CsrAddress(kSensorDescriptionBlock + 60), &value));
    EXPECT_EQ(value, 0x41414141u);
}
