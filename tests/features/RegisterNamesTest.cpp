/*
 * Checks that LookupRegisterName turns a register offset into a fixed text: a name, "Unknown" for
 * a multiple of 4 without one, or "Invalid" for an offset that is not a multiple of 4.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "features/RegisterNames.h"

using Vantrel2::LookupRegisterName;

TEST(RegisterNamesTest, NamesUnknownAndInvalidOffsets) {
    const struct {
        unsigned int offset;
        const char* name;
    } cases[] = {
        {0x0000, "INITIALIZE"},        {0x0614, "ISO_EN"},
        {0x0830, "TRIGGER_MODE"},      {0x1A40, "LUT_LO_CRTL"},
        {0x1F7C, "FIRMWARE_STRING_6"}, {0x0004, "Unknown"},
        {0x0490, "Unknown"},           {0x2000, "Unknown"},
        {0x2004, "Unknown"},           {0xFFFFFFFC, "Unknown"},
        {0x0002, "Invalid"},           {0x2001, "Invalid"},
        {0xFFFFFFFF, "Invalid"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(LookupRegisterName(c.offset), c.name) << std::hex << c.offset;
    }
}

TEST(RegisterNamesTest, TheTableHas255NamesEachReturnedAsOneStaticText) {
    const char* unknown = LookupRegisterName(0x2000);
    EXPECT_EQ(LookupRegisterName(0x2004), unknown);
    EXPECT_EQ(LookupRegisterName(0x0003), LookupRegisterName(0x2001));
    unsigned int named = 0;
    // Steps through the 2049 aligned offsets from 0 to 0x2000, both ends included.
    for (unsigned int offset = 0; offset <= 0x2000; offset += 4) {
        const char* name = LookupRegisterName(offset);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(LookupRegisterName(offset), name);
        // Compares addresses, not characters; the text check below keeps a second copy of
        // "Unknown" from counting as a name.
        if (name != unknown) {
            ++named;
            EXPECT_STRNE(name, "Unknown") << std::hex << offset;
        }
    }
    EXPECT_EQ(named, 255u);
}
