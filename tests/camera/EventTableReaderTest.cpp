/*
 * Feeds tab-separated text to EventTableReader::Read and compares the entries it fills with
 * hand-written rows. ReadAll turns a string into a stream, lends the reader a table of fixed
 * capacity and cuts that table to the returned count, so the tests see just the entries taken. The
 * first test mixes good and bad lines; the second probes the line length and the table capacity at
 * their limits.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "camera/EventTableReader.h"

namespace {

using Vantrel2::EventTableEntry;
using Vantrel2::EventTableReader;

// The table is allocated at full capacity first, because the reader writes through a bare pointer;
// resize then drops the unused tail. A return of 0 gives an empty vector.
std::vector<EventTableEntry> ReadAll(const std::string& text, const std::string& model,
                                     uint32_t capacity = 128) {
    std::istringstream in(text);
    std::vector<EventTableEntry> table(capacity);
    table.resize(EventTableReader::Read(in, model, table.data(), capacity));
    return table;
}

// The numbers are 64 bits wide, above the 32-bit limit the text probes, so an expected value is
// not narrowed before it is compared.
struct Row {
    std::string name;
    uint64_t id, selector, selectorValue, notification, enable, disable;
};

// One table with every kind of line the reader meets; only the rows named "take" are rows of
// model "M1".
TEST(EventTableReaderTest, TakesTheWellFormedRowsOfTheConnectedModelInFileOrder) {
    const std::string longName(600, 'x');
    // The id, selector and notification columns are read as hexadecimal with or without 0x, the
    // value, on and off columns as decimal: 108 becomes 0x108, but 4294967295 stays that number.
    // Digits are taken up to the first other character, so 9junk gives 9, while x1 has no leading
    // digit and loses the row.
    const std::string text =
        "# model\tevent\tid\tselector\tvalue\tnotification\ton\toff\n"
        "M1\ttakePlain\t9000\t0x100\t1\t200\t2\t3\n"
        "M2\tother\t9001\t100\t1\t200\t2\t3\n"                 // another model
        "m1\tcase\t9002\t100\t1\t200\t2\t3\n"                  // differs in case only
        "M1\tseven\t9003\t100\t1\t200\t2\n"                    // 7 fields
        "M1\tnine\t9004\t100\t1\t200\t2\t3\t4\n"               // 9 fields
        "M1\ttakeTabs\t\t\t0X9005\t\t104\t5\t\t204\t6\t7\r\n"  // TAB runs, 0X, CR/LF
        "M1\ttakePlain\t9006\t108\t1\t208\t2\t3\n"             // duplicate name, kept after
        "M1\t" +
        longName +
        "\t9007\t100\t1\t200\t2\t3\n"                            // 600 characters
        "M1\tnoDigits\t9008\t100\tx1\t200\t2\t3\n"               // a number without digits
        "M1\ttooBig\t100000000\t100\t1\t200\t2\t3\n"             // beyond 32 bits (hex)
        "M1\ttooBigDecimal\t9009\t100\t1\t200\t4294967296\t3\n"  // beyond 32 bits (decimal)
        "M1\ttakeTrailing\t0xFFFFFFFF\t10c\t4294967295\t20c\t8 \t9junk\n"
        "\n"
        "M1\ttakeNoBreak\t900a\t0x0\t0\t0\t0\t0";
    const std::vector<Row> expected = {
        {"takePlain", 0x9000, 0x100, 1, 0x200, 2, 3},
        {"takeTabs", 0x9005, 0x104, 5, 0x204, 6, 7},
        {"takePlain", 0x9006, 0x108, 1, 0x208, 2, 3},
        {"takeTrailing", 0xFFFFFFFF, 0x10C, 4294967295u, 0x20C, 8, 9},
        {"takeNoBreak", 0x900A, 0, 0, 0, 0, 0},
    };
    const std::vector<EventTableEntry> table = ReadAll(text, "M1");
    // Stops on a wrong count, since the loop below indexes table by the length of expected.
    ASSERT_EQ(table.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table[i].eventName, expected[i].name);
        EXPECT_EQ(table[i].eventId, expected[i].id);
        EXPECT_EQ(table[i].selectorRegister, expected[i].selector);
        EXPECT_EQ(table[i].selectorValue, expected[i].selectorValue);
        EXPECT_EQ(table[i].notificationRegister, expected[i].notification);
        EXPECT_EQ(table[i].enableValue, expected[i].enable);
        EXPECT_EQ(table[i].disableValue, expected[i].disable);
        EXPECT_EQ(table[i].callback, nullptr);
        EXPECT_FALSE(table[i].registered);
        EXPECT_FALSE(table[i].enabledOnCamera);
    }
    EXPECT_EQ(ReadAll(text, "M2").size(), 1u);
    EXPECT_TRUE(ReadAll(text, "M3").empty());
    EXPECT_TRUE(ReadAll("", "M1").empty());
}

TEST(EventTableReaderTest, LineLengthLimitAndEntryLimit) {
    // The longest line taken is 511 characters; one more and the line is skipped whole, never
    // cut into a piece that reads as a row.
    const std::string fields = "\t1\t2\t3\t4\t5\t6";
    // The prefix takes 3 characters and the six fields 12, so padded(511) holds a name of 496 e's.
    // The line break comes on top, and neither LF nor CR/LF counts towards the 511.
    auto padded = [&](size_t length) {
        return "M1\t" + std::string(length - 3 - fields.size(), 'e') + fields;
    };
    EXPECT_EQ(ReadAll(padded(511) + "\n", "M1").size(), 1u);
    EXPECT_EQ(ReadAll(padded(511) + "\r\n", "M1").size(), 1u);
    EXPECT_TRUE(ReadAll(padded(512) + "\n", "M1").empty());
    const std::string tail = "M1\tcut\t1\t2\t3\t4\t5\t6";
    EXPECT_TRUE(ReadAll(std::string(600 - tail.size(), '#') + tail + "\n", "M1").empty());

    // Rows e0 to e128 are one more than the capacity; the table ends with e127 and the surplus row
    // is left out.
    std::string many;
    for (int i = 0; i < 129; ++i) {
        many += "M1\te" + std::to_string(i) + "\t" + std::to_string(i) + "\t0\t0\t0\t1\t0\n";
    }
    const std::vector<EventTableEntry> table = ReadAll(many, "M1", 128);
    ASSERT_EQ(table.size(), 128u);
    EXPECT_EQ(table.back().eventName, "e127");
}

}  // namespace
