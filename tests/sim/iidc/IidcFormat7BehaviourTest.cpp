/*
 * Drives the Format 7 value setting handshake of simulated cameras through register reads and
 * writes, as a host would. A host writes region, colour coding and packet size, then sets the
 * request bit; the behaviour checks the values, raises flags and recommends a packet size, and the
 * host polls until the bit clears. Most tests use the fixture's camera and change its behaviour
 * object directly to delay the clearing or turn off checking. The last test repeats the handshake
 * on each mode that five presets announce.
 */
#include <gtest/gtest.h>

#include <memory>

#include "sim/iidc/IidcFormat7Behaviour.h"
#include "sim/iidc/IidcPresets.h"

namespace {

constexpr uint32_t kRequest = 0x40000000u;

// Mode 0 of the colour camera: 1920 x 1200 in units of 16 x 2, positions in units of 2, packets
// of 8 up to 8192 bytes, colour codings Mono8, Yuv422, Rgb8, Mono16, Raw8, Raw16, Mono12, Raw12.
class IidcFormat7BehaviourTest : public ::testing::Test {
  protected:
    uint64_t At(uint32_t blockOffset) const {
        return camera->CsrAddress(sim::kFormat7Blocks + blockOffset);
    }
    // The start value cannot pass for a register's content if the read is not acknowledged, so the
    // caller's comparison fails as well.
    uint32_t Read(uint32_t blockOffset) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_TRUE(camera->Registers().Read(At(blockOffset), &value));
        return value;
    }
    void Write(uint32_t blockOffset, uint32_t value) {
        EXPECT_TRUE(camera->Registers().Write(At(blockOffset), value));
    }
    // Region, colour coding id and packet size, then a request; the flags once it completes.
    uint32_t Request(uint32_t position, uint32_t size, uint32_t colorCodingId, uint32_t packet) {
        // The settings must be in place before the request, because writing the request bit is
        // what has them checked. Position and size hold the horizontal part in the upper half and
        // the vertical part in the lower.
        Write(sim::kF7ImagePosition, position);
        Write(sim::kF7ImageSize, size);
        Write(sim::kF7ColorCodingId, colorCodingId << 24);
        Write(sim::kF7BytePerPacket, packet << 16);
        Write(sim::kF7ValueSetting, kRequest);
        return Read(sim::kF7ValueSetting);
    }

    // The camera is declared before the reference because members are initialised in that order
    // and the reference points into the camera. Each test gets a fresh fixture, so flags and
    // delays do not carry over.
    std::shared_ptr<sim::IidcCamera> camera = sim::MakePresetCamera(sim::IidcPreset::kSorvane3);
    sim::IidcFormat7Behaviour& behaviour = *camera->Format7();
};

}  // namespace

TEST_F(IidcFormat7BehaviourTest, ARequestChecksRegionColourCodingAndPacketSize) {
    // 0x00800000 marks a bad region or colour coding, 0x00400000 a bad packet size, and the two
    // are judged independently. For example, 0x028801E0 is 648 wide, not a multiple of 16; left
    // 1024 plus width 1024 is 2048, past 1920; and 8200 is a multiple of 8 but above 8192.
    const struct {
        const char* what;
        uint32_t position, size, colorCodingId, packet;
        uint32_t flags;
    } cases[] = {
        {"good", 0x00100008, 0x028001E0, 9, 4096, 0},
        {"whole sensor", 0, 0x078004B0, 0, 8192, 0},
        {"width off its unit", 0, 0x028801E0, 9, 4096, 0x00800000},
        {"height below its unit", 0, 0x02800001, 9, 4096, 0x00800000},
        {"left off its unit", 0x00010000, 0x028001E0, 9, 4096, 0x00800000},
        {"beyond the right edge", 0x04000000, 0x04000010, 9, 4096, 0x00800000},
        {"beyond the bottom edge", 0x00000300, 0x00100200, 9, 4096, 0x00800000},
        {"colour coding not offered", 0, 0x028001E0, 1, 4096, 0x00800000},
        {"colour coding past the inquiry", 0, 0x028001E0, 255, 4096, 0x00800000},
        {"packet off its unit", 0, 0x028001E0, 9, 4097, 0x00400000},
        {"packet above the maximum", 0, 0x028001E0, 9, 8200, 0x00400000},
        {"packet of 0", 0, 0x028001E0, 9, 0, 0x00400000},
        {"both", 0, 0x02800001, 9, 3, 0x00C00000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Request(c.position, c.size, c.colorCodingId, c.packet), 0x80000000u | c.flags)
            << c.what;
    }
    // Flags hold until the next request, which a good setting clears.
    Request(0, 0x02800001, 9, 3);
    EXPECT_EQ(Read(sim::kF7ValueSetting), 0x80C00000u);
    EXPECT_EQ(Request(0, 0x028001E0, 9, 4096), 0x80000000u);

    // 640 x 480 Raw8 in 120 packets is 2560 bytes each; Mono16 doubles it; the whole sensor in
    // Raw16 would need more than the maximum.
    EXPECT_EQ(Read(sim::kF7BytePerPacket), 0x10000A00u);
    Request(0, 0x028001E0, 5, 4096);
    EXPECT_EQ(Read(sim::kF7BytePerPacket), 0x10001400u);
    Request(0, 0x078004B0, 10, 8192);
    // 1920 x 1200 x 2 bytes over 120 packets would be 38400 bytes each, so the recommendation
    // stops at 8192.
    EXPECT_EQ(Read(sim::kF7BytePerPacket), 0x20002000u);
    // A bad region leaves the recommendation as it was.
    Request(0, 0x02880010, 9, 8192);
    EXPECT_EQ(Read(sim::kF7BytePerPacket), 0x20002000u);
}

TEST_F(IidcFormat7BehaviourTest, TheRequestBitClearsAtOnceAfterSomeReadsOrNever) {
    Write(sim::kF7ValueSetting, kRequest);
    EXPECT_EQ(Read(sim::kF7ValueSetting) & kRequest, 0u);

    // Three reads show the bit still set and the fourth finds it clear; the fifth makes sure that
    // it does not come back.
    behaviour.SetReadsUntilClear(3);
    Write(sim::kF7ValueSetting, kRequest);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(Read(sim::kF7ValueSetting) & kRequest, 0u) << i;
    }
    EXPECT_EQ(Read(sim::kF7ValueSetting) & kRequest, 0u);
    EXPECT_EQ(Read(sim::kF7ValueSetting) & kRequest, 0u);

    behaviour.SetReadsUntilClear(sim::IidcFormat7Behaviour::kNeverClears);
    Write(sim::kF7ValueSetting, kRequest);
    for (int i = 0; i < 1000; ++i) {
        // The assertion stops at the first failure instead of reporting up to a thousand.
        ASSERT_NE(Read(sim::kF7ValueSetting) & kRequest, 0u) << i;
    }
}

TEST_F(IidcFormat7BehaviourTest, WithoutErrorCheckingNoFlagsAreRaised) {
    behaviour.SetErrorChecking(false);
    // The top bit is missing too, so the word reads 0 although both the region and the packet size
    // are bad.
    EXPECT_EQ(Request(0, 0x02800001, 1, 3), 0u);
    behaviour.SetErrorChecking(true);
    EXPECT_EQ(Request(0, 0x02800001, 1, 3), 0x80C00000u);
}

TEST_F(IidcFormat7BehaviourTest, OnlyTheHostsFieldsTakeWrites) {
    Request(0, 0x02800001, 9, 3);  // flags raised
    // This sets every bit except the top bit, the request bit and the two flags. None of the
    // others is stored, and the zeros written over the flags do not clear them.
    Write(sim::kF7ValueSetting, 0x3F3FFFFF);
    EXPECT_EQ(Read(sim::kF7ValueSetting), 0x80C00000u);
    Write(sim::kF7BytePerPacket, 0x12345678);
    // Only the upper half changes; 0x2000 is the recommendation already there, since the bad
    // region above produced none.
    EXPECT_EQ(Read(sim::kF7BytePerPacket), 0x12342000u);
    Write(sim::kF7ColorCodingId, 0x0A123456);
    EXPECT_EQ(Read(sim::kF7ColorCodingId), 0x0A000000u);
    for (uint32_t inquiry : {sim::kF7MaxImageSizeInq, sim::kF7UnitSizeInq, sim::kF7ColorCodingInq,
                             sim::kF7PacketParaInq, sim::kF7UnitPositionInq}) {
        EXPECT_FALSE(camera->Registers().Write(At(inquiry), 0)) << inquiry;
    }
}

TEST_F(IidcFormat7BehaviourTest, ARegionWriteBeyondTheMaximumIsRemembered) {
    // No request is made in this test: the flag follows the region writes themselves. Each write
    // is judged with what the other register then holds, so the size is reduced before the
    // position moves.
    Write(sim::kF7ImageSize, 0x01000100);
    Write(sim::kF7ImagePosition, 0x06800390);  // 1664 + 256 = 1920, 912 + 256 = 1168: inside
    EXPECT_FALSE(behaviour.RegionEverBeyondMaximum());
    Write(sim::kF7ImageSize, 0x01100100);  // 1664 + 272 reaches past 1920
    EXPECT_TRUE(behaviour.RegionEverBeyondMaximum());
    behaviour.ResetRegionFlag();
    EXPECT_FALSE(behaviour.RegionEverBeyondMaximum());
    Write(sim::kF7ImageSize, 0x00100010);
    Write(sim::kF7ImagePosition, 0x000004B0);  // 1200 + 16 reaches past the bottom
    EXPECT_TRUE(behaviour.RegionEverBeyondMaximum());
}

// Every mode the camera announces has the behaviour, whatever the preset.
TEST(IidcFormat7BehaviourPresetsTest, EveryAnnouncedBlockHandshakes) {
    for (sim::IidcPreset preset :
         {sim::IidcPreset::kSorvane3, sim::IidcPreset::kPimlet2, sim::IidcPreset::kNimbett,
          sim::IidcPreset::kTessal, sim::IidcPreset::kLumpetTk}) {
        auto camera = sim::MakePresetCamera(preset);
        uint32_t modes = 0;
        // Each format has one mode inquiry quadlet, so Format 7 is 7 x 4 = 28 bytes in. Modes
        // count from the top bit, mode 0 being 0x80000000.
        ASSERT_TRUE(camera->Registers().Peek(camera->CsrAddress(sim::kVModeInq0 + 28), &modes));
        for (uint32_t mode = 0; mode < 32; ++mode) {
            if ((modes & (0x80000000u >> mode)) == 0) {
                continue;
            }
            // The blocks lie 0x100 bytes apart, one for each mode.
            const uint64_t setting =
                camera->CsrAddress(sim::kFormat7Blocks + 0x100 * mode + sim::kF7ValueSetting);
            // With one read of delay the first read shows presence and request together,
            // 0xC0000000, and the second shows presence alone.
            camera->Format7()->SetReadsUntilClear(1);
            ASSERT_TRUE(camera->Registers().Write(setting, kRequest));
            uint32_t value = 0;
            ASSERT_TRUE(camera->Registers().Read(setting, &value));
            EXPECT_EQ(value, 0xC0000000u) << mode;
            ASSERT_TRUE(camera->Registers().Read(setting, &value));
            EXPECT_EQ(value, 0x80000000u) << mode;  // the preset's own settings are good
        }
        // A GigE camera serves its blocks inside the GVCP window at 0xF0F00000.
        uint32_t quadlets = 0;
        ASSERT_TRUE(camera->Registers().Peek(camera->CsrAddress(sim::kVCsrInq70), &quadlets));
        // The inquiry counts quadlets from 0xF0000000: 0x003C2000 x 4 is 0xF08000.
        EXPECT_EQ(0xF0000000u + 4 * quadlets, 0xF0F08000u);
    }
}
