/*
 * Pins the contents of the sensor-name tables and the lookup from a camera's model name to its
 * type number. The tables carry no length, so the helpers walk each one up to its end row, and the
 * tests compare counts, exact texts and row order. Most lookups go through a helper that expects
 * success, while the argument test calls the lookup directly to see its errors.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "features/InfoTables.h"

using namespace Vantrel2;

namespace {

// The result is the index of the end row as well as the count, which is why callers may read
// table[count]. A table that lacked an end row would be read past its last element.
size_t RowCount(const SensorTableRow* table) {
    size_t count = 0;
    while (table[count].sensorId != kSensorTableEnd) {
        ++count;
    }
    return count;
}

// The name of the first row with this id and colour flag.
std::string NameOf(const SensorTableRow* table, uint32_t id, uint32_t colorFlag = kSensorEither) {
    for (; table->sensorId != kSensorTableEnd; ++table) {
        // The flag is compared for equality, so the default kSensorEither is no wildcard: a row
        // marked kSensorColor is found only by asking for kSensorColor.
        if (table->sensorId == id && table->colorFlag == colorFlag) {
            return table->name;
        }
    }
    return "(no row)";
}

int32_t TypeOf(const char* model) {
    // A start value that no test expects, so a lookup that succeeds without storing a type is
    // noticed.
    int32_t type = 1234;
    const Error error = CameraTypeFromModelName(model, &type);
    EXPECT_EQ(error.GetType(), ErrorOk) << model;
    return type;
}

}  // namespace

TEST(InfoTables, SensorTablesHoldTheirRowsAndEndRows) {
    // Rows per table without the end row, in the order of kSensorTables. The 21 counts add up to
    // the 241 checked below, so adding a row to a table means changing both numbers.
    const size_t expected[kSensorTableCount] = {6,  6, 2,  7, 2,  22, 4,  14, 2,  4, 16,
                                                16, 7, 27, 2, 12, 16, 24, 8,  14, 30};
    size_t total = 0;
    for (size_t i = 0; i < kSensorTableCount; ++i) {
        const SensorTableRow* table = kSensorTables[i];
        const size_t count = RowCount(table);
        EXPECT_EQ(count, expected[i]) << "table " << i;
        EXPECT_EQ(table[count].colorFlag, kSensorEither) << "table " << i;
        EXPECT_STREQ(table[count].name, "") << "table " << i;
        for (size_t row = 0; row < count; ++row) {
            EXPECT_LE(table[row].colorFlag, kSensorEither) << "table " << i << " row " << row;
            EXPECT_NE(table[row].name[0], '\0') << "table " << i << " row " << row;
        }
        total += count;
    }
    EXPECT_EQ(total, 241u);
    EXPECT_EQ(kSensorTables[0], kZarrowSensorTable);
    EXPECT_EQ(kSensorTables[13], kSorvane3SensorTable);
    EXPECT_EQ(kSensorTables[20], kNimbettSensorTable);
}

// Texts are compared byte for byte: the two blanks after MT9P006, the blank after an opening
// bracket and the odd brackets of the ICX274 rows are part of the data, and tidying them in a
// table breaks this test.
TEST(InfoTables, TextsKeepTheirOddities) {
    EXPECT_EQ(NameOf(kVeltrix3SensorTable, 0x0230FFF8), "MT9P006  (1/2.5\" 2592x1944 CMOS)");
    EXPECT_EQ(NameOf(kNimbettSensorTable, 0x0230FFF8), "MT9P006  (1/2.5\" 2592x1944 CMOS)");
    EXPECT_EQ(NameOf(kNimbettSensorTable, 0x0230FFFB), "Aptina  AR0134 (1280x960 CMOS)");
    EXPECT_EQ(NameOf(kPimlet3SensorTable, 0x01D0FFFC), "e2v EV76C570 ( 1600x1200 CMOS)");
    EXPECT_EQ(NameOf(kPimlet3CmosSensorTable, 0x01D0FFFD), "e2v EV76C570 ( 1600x1200 CMOS)");
    EXPECT_EQ(NameOf(kKestrixSensorTable, 0x5, kSensorColor),
              "Sony ICX274AQ (1/(1/8)\" 1600x1200 CCD)");
    EXPECT_EQ(NameOf(kOrbisk3SensorTable, 0x5, kSensorMono),
              "Sony ICX274AL (1/(1/8)\" 1600x1200 CCD)");
    EXPECT_EQ(NameOf(kPimlet2Board2BSensorTable, 0x001FFFF8),
              "Sony ICX274AQ (1/1.8)\" 1600x1200 CCD)");
    EXPECT_EQ(NameOf(kSorvane3SensorTable, 0x01A1FFFA), "Sony ICX814 (3380 x 2704 CCD)");
    EXPECT_EQ(NameOf(kZarrowSensorTable, 0xE), "Sony ICX084AK/ICX424AQ (1/3\" 640x480 CCD)");
}

TEST(InfoTables, RowsSharedByIdsStandOnePerIdInOrder) {
    const uint32_t ids[] = {0x0230FFF8, 0x0230FFF9, 0x0230FFFA, 0x0230FFFB, 0x0010FFFE,
                            0x0010FFFF, 0x01D0FFFE, 0x01D0FFFF, 0x0200FFFE, 0x0200FFFF};
    for (size_t i = 0; i < sizeof(ids) / sizeof(ids[0]); ++i) {
        EXPECT_EQ(kVeltrix3SensorTable[i].sensorId, ids[i]) << i;
    }
    EXPECT_STREQ(kVeltrix3SensorTable[7].name, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)");
    // An id that stands twice: the earlier row is the one a lookup finds.
    EXPECT_EQ(NameOf(kPimlet3CmosSensorTable, 0x0010FFFA), "Sony IMX035 (1/3\" 1280x1024 CMOS)");
    // Read by index, because NameOf stops at the earlier row with the same id and cannot reach
    // this one.
    EXPECT_STREQ(kPimlet3CmosSensorTable[10].name, "Sony IMX035 (1/3\" 1328x1048 CMOS)");
    EXPECT_EQ(kPimlet3CmosSensorTable[10].sensorId, 0x0010FFFAu);
}

TEST(InfoTables, ModelTableHasThirtyRowsAndAnEmptyEndRow) {
    for (size_t i = 0; i < kCameraModelRowCount; ++i) {
        EXPECT_NE(kCameraModelTable[i].name[0], '\0') << i;
    }
    EXPECT_STREQ(kCameraModelTable[kCameraModelRowCount].name, "");
    EXPECT_EQ(kCameraModelTable[kCameraModelRowCount].cameraType, kUnknownCameraType);
    EXPECT_STREQ(kCameraModelTable[0].name, "Lumpet Tk");
    EXPECT_STREQ(kCameraModelTable[29].name, "58-");
}

// No earlier row claims a later row's own name, so every row can be reached.
TEST(InfoTables, EveryModelRowFindsItsOwnType) {
    for (size_t i = 0; i < kCameraModelRowCount; ++i) {
        EXPECT_EQ(TypeOf(kCameraModelTable[i].name), kCameraModelTable[i].cameraType)
            << kCameraModelTable[i].name;
    }
}

TEST(InfoTables, ModelNamesGiveTheirCameraType) {
    // Matching ignores case and finds a name inside a longer text. "Lumpet Tk" gives 11 while
    // "Lumpet" alone gives 0, so 0 is a real type. A single blank is accepted and merely unknown,
    // unlike the empty name refused in the next test.
    const struct {
        const char* model;
        int32_t type;
    } cases[] = {
        {"Lumpet Tk", 11},
        {"Lumpet", 0},
        {"Zarrow2 ZR2-13S2M", 9},
        {"Duostel QL3", 13},
        {"duostel ql3", 13},
        {"DUOSTEL QL3", 13},
        {"Nimbett with other words after it", 23},
        {"Acme Vision 5000", kUnknownCameraType},
        {" ", kUnknownCameraType},
        // The two digits of the last row alone must not claim another maker's model.
        {"Acme 1580", kUnknownCameraType},
        {"58-20419-C", 23},
        {"58-11111", 25},
        // The cameras the simulated machine offers.
        {"Sorvane3 SV3-U3-23S6C", 15},
        {"Pimlet2 PM2-03S2M", 10},
        {"Nimbett NB-GE-13S2C", 23},
        {"Tessal TS-GE-14S5M", 19},
        {"Lumpet Tk LTK-03S2C", 11},
        {"Sim Color 1394", kUnknownCameraType},
        {"Sim Mono 1394", kUnknownCameraType},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TypeOf(c.model), c.type) << c.model;
    }
}

TEST(InfoTables, ModelNameArgumentsAreChecked) {
    // Seeded with 5 so the check below proves that the failing call itself stored
    // kUnknownCameraType.
    int32_t type = 5;
    Error error = CameraTypeFromModelName("", &type);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid model name.");
    EXPECT_EQ(type, kUnknownCameraType);

    type = 5;
    error = CameraTypeFromModelName(nullptr, &type);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid model name.");

    error = CameraTypeFromModelName("Zarrow", nullptr);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid camera type.");
}

TEST(InfoTables, OnlyTheFirst511CharactersOfAModelNameCount) {
    // "Zarrow2" ends at character 512, so only "Zarrow" is left of it.
    std::string model(505, 'x');
    // 505 + 7 = 512, so the final '2' has index 511 and is dropped. The result 1 belongs to
    // "Zarrow"; had all 512 characters counted, "Zarrow2" would give 9.
    model += "Zarrow2";
    ASSERT_EQ(model.size(), 512u);
    EXPECT_EQ(TypeOf(model.c_str()), 1);

    // A full 512-byte buffer without a terminator is read no further than it reaches.
    std::vector<char> unterminated(kTableTextSize, 'q');
    std::memcpy(unterminated.data() + 100, "Tessal", 6);
    EXPECT_EQ(TypeOf(unterminated.data()), 19);
}

TEST(InfoTables, LowerCasingFoldsAsciiLettersOnly) {
    // '@', '[', '`' and '{' are the direct neighbours of A, Z, a and z, so a range that is off by
    // one is caught. The bytes from 0x80 up are negative where char is signed and must pass
    // unchanged.
    char text[] = "AZaz@[`{09 \x80\xC4\xDD\xFF";
    ToLowerCaseAscii(text);
    EXPECT_STREQ(text, "azaz@[`{09 \x80\xC4\xDD\xFF");
    // A null text must be tolerated; returning at all is the check.
    ToLowerCaseAscii(nullptr);

    EXPECT_EQ(TypeOf("\xC4\xFF PIMLET3 \x80"), 22);
}
