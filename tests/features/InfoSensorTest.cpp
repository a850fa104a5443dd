/*
 * Drives the sensor and colour readers of Info against simulated cameras whose registers the tests
 * set. The camera type leads to a fixed text, a table lookup by sensor id, or a description block
 * held by the camera, and tile, board, sensor or video-mode registers settle colour or mono. Use
 * binds a fresh camera and clears its access log; Set and FailReads then change what the next
 * reads give, and Reads tells which registers were touched and in what order. Texts start with a
 * mark, because many readers may fail without failing the call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "features/Info.h"
#include "sim/iidc/IidcRegisters.h"
#include "sim/iidc/IidcSensorDescription.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using sim::IidcPreset;
using testsupport::CameraRig;
using testsupport::RigBus;

namespace {

// Tile codes are four characters in one quadlet, the first in the top byte: 0x52474742 is R, G, G,
// B. The Bayer orders mean a colour camera, Y800 and YYYY a mono one.
constexpr uint32_t kRggb = 0x52474742;
constexpr uint32_t kGbrg = 0x47425247;
constexpr uint32_t kBggr = 0x42474752;
constexpr uint32_t kY800 = 0x59383030;
constexpr uint32_t kYyyy = 0x59595959;
constexpr uint32_t kUndecided = 0;  // a tile code that decides nothing
// The maker quadlet the video-mode colour test reads first, as an offset from the command base.
constexpr uint32_t kFallbackTile = 0xFF100484;
constexpr uint32_t kMinusOne = 0xFFFFFFFF;

// Gives the text one level below the error, which is the reason that the outer text wraps.
std::string CauseText(const Error& error) {
    return error.GetCause().GetDescription();
}

// Sensor texts as the camera information record holds them, filled with a mark so that a
// reader that writes nothing shows.
struct SensorTexts {
    char info[kTableTextSize];
    char resolution[kTableTextSize];
    SensorTexts() {
        std::strcpy(info, "untouched");
        std::strcpy(resolution, "untouched");
    }
};

class InfoSensorTest : public ::testing::Test {
  protected:
    // Info lets go of the old interface before its rig is destroyed, and the new machine is built
    // after the old one is gone; a plain assignment would have both alive for a moment.
    void Use(IidcPreset preset, RigBus bus = RigBus::kIeee1394Camera) {
        info.ClearHardwareInterface();
        rig.reset();  // one simulated machine at a time
        rig = std::make_unique<CameraRig>(preset, bus);
        ASSERT_NE(rig->Record(), nullptr);
        rig->Bind(info);
        // Reads made while the camera was built and bound must not count in what Reads returns.
        rig->Registers().ClearAccessLog();
    }

    // Gives the camera a register (or a new value for one it has).
    void Set(uint32_t offset, uint32_t value) {
        sim::RegisterBehaviour behaviour;
        behaviour.value = value;
        behaviour.writable = false;
        rig->Registers().Define(rig->Address(offset), std::move(behaviour));
    }
    void Drop(uint32_t offset) { rig->Registers().Remove(rig->Address(offset)); }
    // Makes count reads of the register fail once after reads have passed. With 1 and 1 the first
    // read succeeds, the second fails and later ones succeed again; with the defaults the next
    // read fails.
    void FailReads(uint32_t offset, uint32_t count = 1, uint32_t after = 0) {
        rig->Registers().FailNext(rig->Address(offset), sim::kReads, count, after);
    }

    // The offsets read since the log was last cleared, in order.
    std::vector<uint32_t> Reads() {
        std::vector<uint32_t> offsets;
        for (const sim::RegisterAccess& access : rig->Registers().AccessLog()) {
            if (!access.write) {
                // The cast wraps addresses below the command base: 0xF0000484 less 0xF0F00000 is
                // negative and becomes 0xFF100484, which is kFallbackTile.
                offsets.push_back(static_cast<uint32_t>(access.address - rig->Address(0)));
            }
        }
        return offsets;
    }
    bool ReadAnyOf(uint32_t first, uint32_t end) {
        const std::vector<uint32_t> reads = Reads();
        return std::any_of(reads.begin(), reads.end(),
                           [&](uint32_t offset) { return offset >= first && offset < end; });
    }

    std::unique_ptr<CameraRig> rig;
    Info info;
};

}  // namespace

// One camera, its board, sensor and tile registers set per case: the sensor texts and the
// colour flag every camera type gives. The camera's Format 7 mode 0 is 1920 x 1200.
TEST_F(InfoSensorTest, EachCameraTypeGivesItsSensorTextsAndColour) {
    const struct {
        uint32_t type;
        // Picks the table for the types that choose by board: type 14 stands here with five
        // boards, and a sensor id is looked up in the table of its board.
        uint32_t board;
        uint32_t sensor;
        // kUndecided leaves the colour to the board or the sensor id. Type 4 is colour with board
        // 2 and mono with board 1; type 12 decides the same way from sensor ids 2 and 1.
        uint32_t tile;
        const char* info;
        // For the rows served by a reader this comes from the camera's Format 7 mode 0, so it is
        // 1920x1200 even where the sensor text says 640x480.
        const char* resolution;
        // 0 marks a colour camera and 1 a mono one.
        int color;  // -1: the colour test is not run for this type
    } cases[] = {
        // Fixed texts.
        {0, 0, 0, kRggb, "640x480", "640x480", 0},
        {2, 0, 0, kY800, "640x480", "640x480", 1},
        {3, 0, 0, kGbrg, "", "", 0},
        {8, 0, 0, kYyyy, "", "", 1},
        {13, 0, 0x00000001, kUndecided, "1280x960", "1280x960", 1},
        {25, 0, 0x00000000, kUndecided, "Unknown sensor", "Unknown sensor", 0},
        {4, 0x00000002, 0, kUndecided, "640x480", "640x480", 0},
        {4, 0x00000001, 0, kUndecided, "1024x768", "1024x768", 1},
        {12, 0, 0x00000001, kUndecided, "1024x768", "1024x768", 1},
        {12, 0, 0x00000002, kUndecided, "640x480", "640x480", 0},
        {kMinusOne, 0, 0x00000000, kUndecided, "1024x768", "1024x768", -1},
        // The readers, each table choice of those that choose by board.
        {1, 0x0000000C, 0, kUndecided, "Sony ICX204AK (1/3\" 1024x768 CCD)", "1920x1200", 0},
        {9, 0, 0x0000000F, kUndecided, "Sony ICX445AL (1/3\" 1296x964 CCD)", "1920x1200", 1},
        {7, 0, 0, kY800, "Kodak KAI-0340DM (1/3\" 640x480 CCD)", "1920x1200", 1},
        {7, 0, 0, kBggr, "Kodak KAI-0340DC (1/3\" 640x480 CCD)", "1920x1200", 0},
        {11, 0x00000FFD, 0, kY800, "Micron MT9V022177ATM (1/3\" 640x480 CMOS)", "1920x1200", 1},
        {17, 0x00000001, 0, kUndecided, "Sony ICX445AL (1/3\" 1296x964 CCD)", "1920x1200", 1},
        {18, 0x04C00000, 0xF230FFFA, kUndecided, "Aptina  AR0134 (1280x960 CMOS)", "1920x1200", 0},
        {6, 0, 0x0000000C, kUndecided, "Sony ICX204AK (1/3\" 1024x768 CCD)", "1920x1200", 0},
        {5, 0x00A12345, 0x00500000, kUndecided, "Sony ICX274AQ (1/(1/8)\" 1600x1200 CCD)",
         "1920x1200", 0},
        {16, 0x02500000, 0x00500001, kUndecided, "Sony ICX274AL (1/(1/8)\" 1600x1200 CCD)",
         "1920x1200", 1},
        {24, 0x05800000, 0x03400000, kUndecided, "Sony IMX264LQR-C (2/3\" 2464x2056 CMOS)",
         "1920x1200", 0},
        {19, 0x02200044, 0x00F00001, kUndecided, "Sony ICX445AL (1/3\" 1288x964 CCD)", "1920x1200",
         1},
        {14, 0x01F00000, 0x00800000, kUndecided, "Sony ICX414AQ (1/2\" 648x488 CCD)", "1920x1200",
         0},
        {14, 0x03700000, 0x01300001, kUndecided, "Kodak KAI-01050DM (1/2\" 1024x1024 CCD)",
         "1920x1200", 1},
        {14, 0x02200000, 0x0051FFFF, kUndecided, "Sony ICX274AL (1/1.8\" 1624x1224 CCD)",
         "1920x1200", 1},
        {14, 0x02700000, 0x01A1FFFC, kUndecided, "Sony ICX694 (1\" 2736x2192 CCD)", "1920x1200", 0},
        {14, 0x04100000, 0x01C0FFFF, kUndecided, "Sony ICX687AL (1/1.8\" 1928x1448 CCD)",
         "1920x1200", 1},
        {20, 0x03600000, 0x0000FFFC, kUndecided, "Kodak KAI-02150DC (2/3\" 1920x1080 CCD)",
         "1920x1200", 0},
        {21, 0x04800000, 0x0112FFFF, kUndecided, "Sony ICX625AL (2/3\" 2448x2048 CCD)", "1920x1200",
         1},
        {15, 0x04100123, 0x0290FFFE, kUndecided, "Sony IMX174 (1920x1200 CMOS)", "1920x1200", 0},
        {10, 0x01900000, 0x0010FFFA, kUndecided, "Sony ICX424AQ (1/3\" 648x488 CCD)", "1920x1200",
         0},
        {10, 0x02B00103, 0x5510FFFB, kUndecided, "Sony ICX424AL (1/3\" 640x480 CCD)", "1920x1200",
         1},
        {22, 0x02100000, 0xAB10FFFA, kUndecided, "Sony ICX424AQ (1/3\" 640x480 CCD)", "1920x1200",
         0},
        {22, 0x02918FFF, 0xF010FFF9, kUndecided, "Sony ICX274AL (1/1.8)\" 1600x1200 CCD)",
         "1920x1200", 1},
        {22, 0x03426FFF, 0x0010FFF6, kUndecided, "Sony IMX121 (1/2.5\" 4096x2160 CMOS)",
         "1920x1200", 0},
        {23, 0x04B00210, 0x0230FFFB, kUndecided, "Aptina  AR0134 (1280x960 CMOS)", "1920x1200", 1},
        // An id in no row.
        {9, 0, 0x00000003, kUndecided, "Unknown", "1920x1200", 1},
    };
    Use(IidcPreset::kSorvane3);
    for (const auto& c : cases) {
        // All three registers are set for each row, so no row sees a value left by the one before.
        Set(sim::kMainBoardInfo, c.board);
        Set(sim::kSensorBoardInfo, c.sensor);
        Set(sim::kBayerTileMapping, c.tile);
        SensorTexts texts;
        const Error error =
            info.GetSensorInfo(c.type, texts.info, texts.resolution, InterfaceIeee1394);
        EXPECT_EQ(error.GetType(), ErrorOk) << c.type << ": " << error.GetDescription();
        EXPECT_STREQ(texts.info, c.info) << c.type << " board " << std::hex << c.board;
        EXPECT_STREQ(texts.resolution, c.resolution) << c.type << " board " << std::hex << c.board;
        if (c.color >= 0) {
            uint32_t color = 7;
            EXPECT_EQ(info.GetColorType(c.type, &color), ErrorOk) << c.type;
            EXPECT_EQ(color, static_cast<uint32_t>(c.color)) << c.type;
        }
    }
}

// Connecting must not fail for a camera with a board this library does not know: most
// readers' failures leave the texts as they were. Only the Zarrow and Kestrix readers' failures
// fail the call.
TEST_F(InfoSensorTest, ReaderFailuresAreIgnoredExceptForTwoFamilies) {
    Use(IidcPreset::kSorvane3);
    Set(sim::kMainBoardInfo, 0x09900000);  // no family's board
    // With an unknown board these readers stop before they write a text, and GetSensorInfo drops
    // their error.
    for (uint32_t type : {10u, 14u, 15u, 16u, 18u, 19u, 20u, 21u, 22u, 23u, 24u}) {
        SensorTexts texts;
        EXPECT_EQ(info.GetSensorInfo(type, texts.info, texts.resolution, InterfaceUsb3), ErrorOk)
            << type;
        EXPECT_STREQ(texts.info, "untouched") << type;
        EXPECT_STREQ(texts.resolution, "untouched") << type;
    }
    {
        // The reader on its own says why.
        SensorTexts texts;
        const Error error = info.GetSorvaneSensorName(texts.info, texts.resolution);
        EXPECT_EQ(error.GetType(), ErrorNotSupported);
        EXPECT_STREQ(error.GetDescription(), "Unsupported board version.");
    }
    // The readers without a board check fail on their own sensor read, after the one that
    // GetSensorInfo makes first.
    for (uint32_t type : {6u, 9u}) {
        // The first read passes for GetSensorInfo and the second, made by the reader, fails. The
        // failure is used up by one call, so it is set again for each type.
        FailReads(sim::kSensorBoardInfo, 1, 1);
        SensorTexts texts;
        EXPECT_EQ(info.GetSensorInfo(type, texts.info, texts.resolution, InterfaceUsb3), ErrorOk)
            << type;
        EXPECT_STREQ(texts.info, "untouched") << type;
    }

    SensorTexts texts;
    // The unknown board from the start of the test is still set. The same error that was dropped
    // above now comes out as the cause of a general failure.
    Error error = info.GetSensorInfo(5, texts.info, texts.resolution, InterfaceIeee1394);
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_STREQ(error.GetDescription(), "Could not get sensor name.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorNotSupported);
    EXPECT_EQ(CauseText(error), "Unsupported board version.");
    EXPECT_STREQ(texts.info, "untouched");

    // Type 1 fails at the read itself, before a board value can be judged. The outer error is the
    // same as for type 5, so the cause is what tells the two apart.
    FailReads(sim::kMainBoardInfo);
    error = info.GetSensorInfo(1, texts.info, texts.resolution, InterfaceIeee1394);
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_STREQ(error.GetDescription(), "Could not get sensor name.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(CauseText(error), "Failed to get board version.");
}

TEST_F(InfoSensorTest, FailuresOfTheSharedStepsCarryTheirCause) {
    Use(IidcPreset::kSorvane3);
    SensorTexts texts;
    Error error = info.GetSensorInfo(13, nullptr, texts.resolution, InterfaceIeee1394);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid parameter set to NULL.");

    // The sensor read every table path makes fails them all, passed on with its own text.
    FailReads(sim::kSensorBoardInfo);
    error = info.GetSensorInfo(13, texts.info, texts.resolution, InterfaceIeee1394);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_STREQ(error.GetDescription(), "Failed to get sensor type.");
    // The outer error and its cause have the same text; the failed access itself is one level
    // deeper, which is why the chain is followed twice.
    EXPECT_EQ(CauseText(error), "Failed to get sensor type.");
    EXPECT_EQ(error.GetCause().GetCause().GetType(), ErrorLowLevelFailure);

    // Type 4 needs the board to choose between 640x480 and 1024x768, so here the board read fails
    // the call in the resolution step.
    FailReads(sim::kMainBoardInfo);
    error = info.GetSensorInfo(4, texts.info, texts.resolution, InterfaceIeee1394);
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_STREQ(error.GetDescription(), "Could not determine if camera is Hi Res.");
    EXPECT_EQ(CauseText(error), "Failed to get board version.");

    FailReads(sim::kVModeInq0 + 4);
    bool high = false;
    error = info.IsHighResolution(0, &high);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_STREQ(error.GetDescription(), "Register read failure.");

    // A reader's colour step.
    FailReads(sim::kMainBoardInfo);
    // Called directly, the reader fails in its colour step, which reads the board, before it
    // writes a text.
    error = info.GetVeltrixSensorName(texts.info, texts.resolution);
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_STREQ(error.GetDescription(), "Could not get camera type.");
    EXPECT_EQ(CauseText(error), "Failed to get board version.");
    EXPECT_STREQ(texts.info, "untouched");
}

TEST_F(InfoSensorTest, ATileCodeDecidesAloneAndAnUnreadableOneFallsBackToTheVideoModes) {
    Use(IidcPreset::kPimlet2);  // tile "Y800", mono video modes only
    uint32_t color = 7;
    EXPECT_EQ(info.GetColorType(0, &color), ErrorOk);
    EXPECT_EQ(color, 1u);
    // A single read shows that a tile code with a meaning ends the search: neither the maker
    // quadlet nor the video modes are asked.
    EXPECT_EQ(Reads(), std::vector<uint32_t>{sim::kBayerTileMapping});

    rig->Registers().ClearAccessLog();
    FailReads(sim::kBayerTileMapping);
    EXPECT_EQ(info.GetColorType(11, &color), ErrorOk);
    EXPECT_EQ(color, 1u);
    // The whole chain in order. The failed tile read is in the log too, and the maker quadlet is
    // asked but gives no answer on this camera, so the three video-mode registers decide.
    EXPECT_EQ(Reads(),
              (std::vector<uint32_t>{sim::kBayerTileMapping, kFallbackTile, sim::kVModeInq0,
                                     sim::kVModeInq0 + 4, sim::kVModeInq0 + 8}));

    // The maker quadlet outside the command registers decides before the video modes.
    Set(sim::kBayerTileMapping, kUndecided);
    sim::RegisterBehaviour bggr;
    bggr.value = kBggr;
    // Set takes offsets from the command base, so this register, which lies below it, is defined
    // by its full address.
    rig->Registers().Define(sim::RegisterStore::Address(0xFFFF, 0xF0000484), std::move(bggr));
    EXPECT_EQ(info.GetColorType(3, &color), ErrorOk);
    EXPECT_EQ(color, 0u);

    // A colour video mode in format 1 or 2 makes a colour camera.
    rig->Registers().Remove(sim::RegisterStore::Address(0xFFFF, 0xF0000484));
    // Mode bits count from the top: 0x08000000 is mode 4 of format 2, an RGB mode, and 0x20000000
    // is mode 2, a mono one. One colour mode is enough to give 0.
    Set(sim::kVModeInq0 + 8, 0x08000000);
    EXPECT_EQ(info.GetColorTypeFromVideoModes(&color), ErrorOk);
    EXPECT_EQ(color, 0u);
    Set(sim::kVModeInq0 + 8, 0x20000000);  // a mono mode
    EXPECT_EQ(info.GetColorTypeFromVideoModes(&color), ErrorOk);
    EXPECT_EQ(color, 1u);
}

TEST_F(InfoSensorTest, FindSensorNameMatchesAnyIdAndEitherColour) {
    Use(IidcPreset::kPimlet2);
    SensorTexts texts;
    // The rows of this table accept any sensor id, so the wanted colour alone chooses between the
    // DM and the DC sensor.
    EXPECT_EQ(info.FindSensorName(0x1234, kSensorMono, kZarrowQuillSensorTable, texts.info,
                                  texts.resolution),
              ErrorOk);
    EXPECT_STREQ(texts.info, "Kodak KAI-0340DM (1/3\" 640x480 CCD)");
    EXPECT_STREQ(texts.resolution, "640x480");
    EXPECT_EQ(info.FindSensorName(0x1234, kSensorEither, kZarrowQuillSensorTable, texts.info,
                                  texts.resolution),
              ErrorOk);
    EXPECT_STREQ(texts.info, "Kodak KAI-0340DC (1/3\" 640x480 CCD)");
    // A row's own colour must match a caller's colour; the end row's id matches nothing.
    EXPECT_EQ(
        info.FindSensorName(0x8, kSensorMono, kKestrixSensorTable, texts.info, texts.resolution),
        ErrorOk);
    EXPECT_STREQ(texts.info, "Sony ICX414AL (1/2\" 640x480 CCD)");
    EXPECT_EQ(info.FindSensorName(kSensorTableEnd, kSensorEither, kKestrixSensorTable, texts.info,
                                  texts.resolution),
              ErrorOk);
    EXPECT_STREQ(texts.info, "Unknown");
}

TEST_F(InfoSensorTest, Format7ResolutionIsZeroWithoutAReadableModeZero) {
    Use(IidcPreset::kPimlet2);
    char text[kTableTextSize];
    // The resolution is best effort: a failed read of the mode inquiry, or of the image size after
    // it, gives 0x0 and ErrorOk.
    FailReads(sim::kVCsrInq70);
    EXPECT_EQ(info.GetFormat7Mode0Resolution(text), ErrorOk);
    EXPECT_STREQ(text, "0x0");

    FailReads(sim::kFormat7Blocks + sim::kF7MaxImageSizeInq);
    EXPECT_EQ(info.GetFormat7Mode0Resolution(text), ErrorOk);
    EXPECT_STREQ(text, "0x0");

    // No mode 0: its block would be the bus's own registers at the bottom of the CSR space.
    Set(sim::kVCsrInq70, 0);
    rig->Registers().ClearAccessLog();
    EXPECT_EQ(info.GetFormat7Mode0Resolution(text), ErrorOk);
    EXPECT_STREQ(text, "0x0");
    // The text 0x0 could also come from a failed read of a wrong block, so the log has to show
    // that the call stopped after the inquiry.
    EXPECT_EQ(Reads(), std::vector<uint32_t>{sim::kVCsrInq70});
}

TEST_F(InfoSensorTest, TheDescriptionBlockIsReadInTheBussByteOrder) {
    const std::string sony64 = "SonySonySonySonySonySonySonySonySonySonySonySonySonySonySonySony";
    Use(IidcPreset::kSorvane3, RigBus::kUsb3Vision);
    for (uint32_t i = 0; i < 16; ++i) {
        // The first letter sits in the lowest byte: 0x53 is S, 0x6F o, 0x6E n and 0x79 y. Sixteen
        // quadlets of four bytes fill the 64 byte block.
        Set(sim::kSensorDescriptionBlock + 4 * i, 0x796E6F53);
    }
    std::string text;
    EXPECT_EQ(info.ReadSensorDescription(&text), ErrorOk);
    EXPECT_EQ(text, sony64);  // no NUL in the 64 bytes: all 64 of them

    // What the simulated camera packs is what the reader takes apart.
    sim::DefineSensorDescription(rig->Model(), "Sony IMX174 (1/1.2\" 1920x1200 CMOS)",
                                 sim::TextPacking::kFirstByteLeastSignificant);
    SensorTexts texts;
    // The description wins over the table, whose text for this sensor has no 1/1.2" in it.
    EXPECT_EQ(info.GetSensorInfo(15, texts.info, texts.resolution, InterfaceUsb3), ErrorOk);
    EXPECT_STREQ(texts.info, "Sony IMX174 (1/1.2\" 1920x1200 CMOS)");
    EXPECT_STREQ(texts.resolution, "1920x1200");

    // A failed quadlet fails the read with the access's own error.
    FailReads(sim::kSensorDescriptionBlock + 0x3C);
    const Error error = info.ReadSensorDescription(&text);
    EXPECT_EQ(error.GetType(), ErrorLowLevelFailure);
    EXPECT_EQ(
        std::string(error.GetDescription()).rfind("Low level failure reading register 0x505c", 0),
        0u)
        << error.GetDescription();
}

TEST_F(InfoSensorTest, ABlankOrMissingDescriptionFallsBackToTheTables) {
    Use(IidcPreset::kSorvane3, RigBus::kUsb3Host);
    SensorTexts texts;
    EXPECT_EQ(info.GetSensorInfo(15, texts.info, texts.resolution, InterfaceUsb3), ErrorOk);
    EXPECT_STREQ(texts.info, "Sony IMX174 (1920x1200 CMOS)");

    sim::DefineSensorDescription(rig->Model(), "", sim::TextPacking::kFirstByteLeastSignificant);
    // Drops the reads of the first call, so that the check below proves that the blank block
    // itself was read; the texts would be the same if it had been skipped.
    rig->Registers().ClearAccessLog();
    SensorTexts blank;
    EXPECT_EQ(info.GetSensorInfo(15, blank.info, blank.resolution, InterfaceUsb3), ErrorOk);
    EXPECT_TRUE(ReadAnyOf(sim::kSensorDescriptionBlock, sim::kSensorDescriptionBlock + 64));
    EXPECT_STREQ(blank.info, "Sony IMX174 (1920x1200 CMOS)");
    EXPECT_STREQ(blank.resolution, "1920x1200");
}

TEST_F(InfoSensorTest, Pimlet3ReadsTheDescriptionExceptOnIeee1394) {
    Use(IidcPreset::kSorvane3, RigBus::kUsb3Host);
    // Turns the camera into a type 22 board whose sensor id the table knows, so both sources have
    // an answer and the result shows which was used.
    Set(sim::kMainBoardInfo, 0x02100000);
    Set(sim::kSensorBoardInfo, 0x0010FFFB);
    sim::DefineSensorDescription(rig->Model(), "Described",
                                 sim::TextPacking::kFirstByteLeastSignificant);

    SensorTexts ieee1394;
    // The rig is on USB 3 here: the interface type passed in decides, not the bus the camera is
    // on.
    EXPECT_EQ(info.GetSensorInfo(22, ieee1394.info, ieee1394.resolution, InterfaceIeee1394),
              ErrorOk);
    EXPECT_STREQ(ieee1394.info, "Sony ICX424AL (1/3\" 640x480 CCD)");
    EXPECT_FALSE(ReadAnyOf(sim::kSensorDescriptionBlock, sim::kSensorDescriptionBlock + 64));

    SensorTexts usb;
    EXPECT_EQ(info.GetSensorInfo(22, usb.info, usb.resolution, InterfaceUsb3), ErrorOk);
    EXPECT_STREQ(usb.info, "Described");
}
