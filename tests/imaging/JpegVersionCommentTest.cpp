#include <gtest/gtest.h>

#include <string>

#include <vantrel2/Vantrel2Version.h>
#include "imaging/codec/JpegCompressor.h"

namespace {

#define VT2_TEST_TEXT2(x) #x
#define VT2_TEST_TEXT(x) VT2_TEST_TEXT2(x)

// The comment every JPEG carries names the library's one version; a missing version header
// would leave the macro names themselves in the text instead of failing the build.
TEST(JpegVersionComment, NamesTheGeneratedLibraryVersion) {
    const std::string expected =
        "Vantrel2 JPEG encoder [" VT2_TEST_TEXT(VT2_LIBRARY_VERSION_MAJOR) "." VT2_TEST_TEXT(
            VT2_LIBRARY_VERSION_MINOR) "." VT2_TEST_TEXT(VT2_LIBRARY_VERSION_TYPE) "]";
    const std::string comment = Vantrel2::JpegCompressor::CommentText();
    EXPECT_EQ(comment.substr(0, expected.size()), expected);
    EXPECT_EQ(comment.find("VT2_"), std::string::npos) << comment;
}

}  // namespace
