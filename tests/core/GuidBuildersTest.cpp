/*
 * Fixes the exact GUID values derived from text, and the text that each builder composes before
 * hashing. The hash is checked first against known words and then for how far a byte's influence
 * reaches. The builder tests rest on it: they hash the expected text and compare GUIDs, so a
 * mismatch there means different text as long as the hash tests pass.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/GuidBuilders.h"

using namespace Vantrel2;
using namespace Vantrel2::GuidBuilders;

namespace {

HVNGuid FromText(const std::string& text) {
    HVNGuid guid;
    EXPECT_TRUE(MakeGuidFromString(text, &guid) == ErrorOk);
    return guid;
}

void ExpectWords(const HVNGuid& guid, unsigned int w0, unsigned int w1, unsigned int w2,
                 unsigned int w3) {
    EXPECT_EQ(guid.value[0], w0);
    EXPECT_EQ(guid.value[1], w1);
    EXPECT_EQ(guid.value[2], w2);
    EXPECT_EQ(guid.value[3], w3);
}

}  // namespace

TEST(GuidBuilders, HashOfWorkedTexts) {
    ExpectWords(FromText("abc"), 0x9E1F1B06u, 0xAD2D14A6u, 0xC1E786F3u, 0xFD074683u);
    ExpectWords(FromText(""), 0, 0, 0, 0);
    // The byte is sign-extended: 0xE9 enters the hash as 0xFFFFFFE9, not 0x000000E9. Reading
    // characters as unsigned would change the GUID of non-ASCII text.
    ExpectWords(FromText("\xE9"), 0xFFFFFFE9u, 0xFFFFFFE9u, 0xFFFFFFE9u, 0xFFFFFFE9u);
}

TEST(GuidBuilders, OnlyTheLastBytesReachTheHighWords) {
    const HVNGuid a = FromText("XYZ-12345678901");
    const HVNGuid b = FromText("ABC-12345678901");  // differs 12 bytes before the end
    EXPECT_EQ(a.value[3], b.value[3]);
    EXPECT_EQ(a.value[2], b.value[2]);
    EXPECT_NE(a.value[0], b.value[0]);
    EXPECT_NE(a.value[1], b.value[1]);
    const HVNGuid c = FromText("ABC-123456789");  // 11 bytes after the change
    // With two digits fewer behind it, the changed third letter still reaches word 2 but no longer
    // word 3.
    const HVNGuid d = FromText("ABD-123456789");
    EXPECT_NE(c.value[2], d.value[2]);
    EXPECT_EQ(c.value[3], d.value[3]);
}

TEST(GuidBuilders, ComposedTexts) {
    struct Case {
        const char* name;
        HVNGuid built;
        const char* text;
    };
    HVNGuid camera, gige, gigeLegacy, device, negative;
    MakeCameraGuid("Acme", "Cam", 0x1234, &camera);
    MakeGigEGuid("Acme", "Cam", 12345, static_cast<int>(0xC0A8010Au), false, &gige);
    MakeGigEGuid("Acme", "Cam", 12345, static_cast<int>(0xC0A8010Au), true, &gigeLegacy);
    MakeDeviceGuid(0, 0x3FF, 1, 4, &device);
    MakeCameraGuid("V", "M", -1, &negative);
    // Numbers are written as unsigned lowercase hex without padding: 12345 becomes 3039, and -1
    // becomes ffffffff. The GigE flag is the final 0 or 1, and the device numbers 0, 0x3FF, 1 and
    // 4 run together as 03ff14.
    const Case cases[] = {
        {"camera", camera, "Acme&Cam&1234"},
        {"gige", gige, "Acme&Cam&3039c0a8010a0"},
        {"gige legacy", gigeLegacy, "Acme&Cam&3039c0a8010a1"},
        {"device", device, "03ff14"},
        {"negative serial", negative, "V&M&ffffffff"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.built == FromText(c.text)) << c.name;
    }
    EXPECT_TRUE(gige != gigeLegacy);
}
