/*
 * Checks which parts of the camera's lookup tables take writes, and how memory channels save and
 * load settings. The table test writes bit patterns to control, shape and data registers, then
 * looks at what is stored and where the data block ends. The channel test follows a host: it
 * changes settings, selects a channel, starts a save, polls until it is done, and later loads
 * channels by writing the current channel register.
 */
#include <gtest/gtest.h>

#include "sim/iidc/IidcLutBehaviour.h"
#include "sim/iidc/IidcMemoryChannelBehaviour.h"
#include "sim/iidc/IidcPresets.h"

namespace {

uint32_t Stored(sim::IidcCamera& camera, uint32_t offset) {
    uint32_t value = 0xDEADBEEF;
    camera.Registers().Peek(camera.CsrAddress(offset), &value);
    return value;
}

}  // namespace

// Only the switches of either table take writes; shapes, status and offsets are the camera's.
TEST(IidcLutBehaviourTest, TablesTakeWritesOnlyInTheirSwitchesAndData) {
    auto colour = sim::MakePresetCamera(sim::IidcPreset::kSorvane3);
    sim::RegisterStore& c = colour->Registers();
    // All ones go in, so a bit missing from 0x0400000F is one that the register did not accept.
    ASSERT_TRUE(c.Write(colour->CsrAddress(sim::kBankLutBlock + 8), 0xFFFFFFFF));
    EXPECT_EQ(Stored(*colour, sim::kBankLutBlock + 8), 0x0400000Fu);
    for (uint32_t offset : {0u, 4u, 12u, 16u}) {
        EXPECT_FALSE(c.Write(colour->CsrAddress(sim::kBankLutBlock + offset), 0)) << offset;
    }
    ASSERT_TRUE(c.Write(colour->CsrAddress(0xFFFC), 0x12345678));
    EXPECT_EQ(Stored(*colour, 0xFFFC), 0x12345678u);

    auto mono = sim::MakePresetCamera(sim::IidcPreset::kPimlet2);
    // Writing 0 leaves the shape bits standing, so a host cannot resize the table by accident.
    ASSERT_TRUE(mono->Registers().Write(mono->CsrAddress(sim::kLutLoCrtl), 0));
    EXPECT_EQ(Stored(*mono, sim::kLutLoCrtl), 0x840C0400u);
    EXPECT_FALSE(mono->Registers().Write(mono->CsrAddress(sim::kLutHiInq), 0));

    // Reshaped: the block follows the word, and the old block's tail is gone.
    EXPECT_EQ(sim::IidcLutBehaviour::LocationBlockQuadlets(0x840C0400), 512u);
    // The sizes shrink from 1024 to 192 to 8 quadlets and then grow to 512, so both a leftover
    // tail and a block that fails to grow would be noticed.
    const struct {
        uint32_t control;
        uint32_t quadlets;
    } shapes[] = {{0x8B0C0400, 1024}, {0x8C080100, 192}, {0x8C0A0004, 8}, {0x800C0400, 512}};
    for (const auto& s : shapes) {
        sim::IidcLutBehaviour::ShapeLocationLut(*mono, s.control);
        EXPECT_EQ(Stored(*mono, sim::kLutLoCrtl), s.control);
        const uint64_t data = mono->CsrAddress(sim::kLocationLutData);
        // The last quadlet must exist and the one after it must not, which pins the block's exact
        // end.
        EXPECT_TRUE(mono->Registers().IsDefined(data + 4 * (s.quadlets - 1))) << s.control;
        EXPECT_FALSE(mono->Registers().IsDefined(data + 4 * s.quadlets)) << s.control;
    }
    // Of all the bits below the top one, only 0x02000000 gets through.
    ASSERT_TRUE(mono->Registers().Write(mono->CsrAddress(sim::kLutLoCrtl), 0x7FFFFFFF));
    EXPECT_EQ(Stored(*mono, sim::kLutLoCrtl), 0x820C0400u);
}

TEST(IidcMemoryChannelBehaviourTest, SavesSnapshotTheSettingsAndLoadsBringThemBack) {
    auto camera = sim::MakePresetCamera(sim::IidcPreset::kSorvane3);
    sim::RegisterStore& r = camera->Registers();
    sim::IidcMemoryChannelBehaviour::Options options;
    // A save shows its busy bit for one read, so the second read finds 0.
    options.busyReads = 1;
    auto behaviour = sim::IidcMemoryChannelBehaviour::Install(*camera, options);
    // These are read before any write, as the reference for the later loads.
    const uint32_t factoryGain = Stored(*camera, sim::kBrightness + 0x20);
    const uint32_t factoryFormat = Stored(*camera, sim::kCurVFormat);

    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kBrightness + 0x20), 0x82000077));
    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kCurVFormat), 0x20000000));
    // The top four bits select the channel, so 0x20000000 is channel 2.
    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kMemSaveCh), 0x20000000));
    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kMemorySave), 0x80000000));
    uint32_t value = 0;
    ASSERT_TRUE(r.Read(camera->CsrAddress(sim::kMemorySave), &value));
    EXPECT_EQ(value, 0x80000000u);
    ASSERT_TRUE(r.Read(camera->CsrAddress(sim::kMemorySave), &value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(behaviour->Saved(2).at(sim::kBrightness + 0x20), 0x82000077u);
    EXPECT_EQ(behaviour->Saved(2).at(sim::kCurVFormat), 0x20000000u);
    EXPECT_EQ(behaviour->Saved(2).count(sim::kIsoEn), 0u);  // not a setting the channel keeps

    // The factory channel takes no save.
    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kMemSaveCh), 0));
    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kMemorySave), 0x80000000));
    // The refused save is counted too: the count covers save commands, not changed channels. The
    // gain register held 0x82000077 at that moment, so a save that went through would have
    // replaced the factory gain.
    EXPECT_EQ(behaviour->SaveCount(), 2u);
    EXPECT_EQ(behaviour->Saved(0).at(sim::kBrightness + 0x20), factoryGain);

    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kCurMemCh), 0));
    EXPECT_EQ(Stored(*camera, sim::kBrightness + 0x20), factoryGain);
    EXPECT_EQ(Stored(*camera, sim::kCurVFormat), factoryFormat);
    // Writing the current channel is what loads it. Channel 2 brings back its gain, and the
    // register still names channel 2 afterwards.
    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kCurMemCh), 0x20000000));
    EXPECT_EQ(Stored(*camera, sim::kBrightness + 0x20), 0x82000077u);
    EXPECT_EQ(Stored(*camera, sim::kCurMemCh), 0x20000000u);
    // A channel never saved holds the factory settings.
    ASSERT_TRUE(r.Write(camera->CsrAddress(sim::kCurMemCh), 0xF0000000));
    EXPECT_EQ(Stored(*camera, sim::kCurVFormat), factoryFormat);
}
