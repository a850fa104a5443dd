/*
 * Drives AVIRecorder through its three recording modes and checks both the error texts and the
 * files left on disk. The usual course is to open a recording in a temporary directory, append
 * generated frames, close it or let the destructor do so, and parse the result with ParseAvi. Two
 * tests lower the file-size limit of the whole process to make writes fail. Their order matters:
 * the limit has to be lifted before a failed call is tried again.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <vantrel2/AVIRecorder.h>
#include <vantrel2/Image.h>
#include "tests/imaging/AviFrames.h"
#include "tests/imaging/AviTestSupport.h"

namespace {

using namespace Vantrel2;
using avitest::Avi;
using avitest::BgrFrame;
using avitest::ParseAvi;
using avitest::TempDir;

// Unscoped, so that a value streamed into a failure message prints as a plain number.
enum Mode { Uncompressed, Mjpeg, H264 };

// The type of the option pointer selects the AVIOpen overload. Only the H.264 options need the
// frame size in advance; the other two modes take it from the frames appended later.
Error OpenIn(AVIRecorder& recorder, Mode mode, const std::string& path, uint32_t cols,
             uint32_t rows) {
    AVIOption plain;
    MJPGOption mjpeg;
    H264Option h264;
    h264.width = cols;
    h264.height = rows;
    switch (mode) {
        case Uncompressed:
            return recorder.AVIOpen(path.c_str(), &plain);
        case Mjpeg:
            return recorder.AVIOpen(path.c_str(), &mjpeg);
        default:
            return recorder.AVIOpen(path.c_str(), &h264);
    }
}

// For the path "cut" this gives "cut.avi" in H.264 mode and "cut-0000.avi" in the others, which
// put a part number before the extension.
std::string FileOf(Mode mode, const std::string& path) {
    return mode == H264 ? path + ".avi" : path + "-0000.avi";
}

TEST(AVIRecorder, AnswersWithTheWritersResults) {
    AVIRecorder recorder;
    EXPECT_EQ(ErrorOk, recorder.AVIClose().GetType());  // nothing open

    Image frame = BgrFrame(8, 16, 0);
    Error error = recorder.AVIAppend(&frame);
    EXPECT_EQ(ErrorFailed, error.GetType());
    EXPECT_STREQ("AVI file has not been initialized.", error.GetDescription());

    // The casts choose the overload; a bare nullptr would fit all three pointer types and not
    // compile.
    error = recorder.AVIOpen("unused", static_cast<MJPGOption*>(nullptr));
    EXPECT_EQ(ErrorFailed, error.GetType());
    EXPECT_STREQ("MJPGOptions not specified.", error.GetDescription());
    error = recorder.AVIOpen("unused", static_cast<H264Option*>(nullptr));
    EXPECT_EQ(ErrorFailed, error.GetType());
    EXPECT_STREQ("H264Options not specified.", error.GetDescription());
    error = recorder.AVIOpen("unused", static_cast<AVIOption*>(nullptr));
    EXPECT_EQ(ErrorFailed, error.GetType());
    EXPECT_STREQ("AVIOptions not specified.", error.GetDescription());

    TempDir dir;
    AVIOption option;
    // The directory "missing" does not exist, so the file cannot be created.
    error = recorder.AVIOpen(dir.File("missing/clip").c_str(), &option);
    EXPECT_EQ(ErrorFailed, error.GetType());
    EXPECT_STREQ("Could not open AVI file.", error.GetDescription());
    // A failed open leaves the writer closed in the mode it asked for.
    EXPECT_STREQ("AVI file has not been initialized.", recorder.AVIAppend(&frame).GetDescription());

    // Closed recordings answer in their own mode's words.
    ASSERT_EQ(ErrorOk, OpenIn(recorder, H264, dir.File("h"), 32, 16).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    error = recorder.AVIAppend(&frame);
    EXPECT_EQ(ErrorFailed, error.GetType());
    EXPECT_STREQ("Halvorn video encoding engine has not been initialized.", error.GetDescription());
    EXPECT_EQ(ErrorOk, recorder.AVIClose().GetType());
}

TEST(AVIRecorder, DestroyingAnOpenRecorderFinishesTheFile) {
    for (Mode mode : {Uncompressed, Mjpeg, H264}) {
        TempDir dir;
        {
            // The recorder has a scope of its own so that its destructor has run before the file
            // is parsed.
            AVIRecorder recorder;
            ASSERT_EQ(ErrorOk, OpenIn(recorder, mode, dir.File("open"), 32, 16).GetType());
            for (int i = 0; i < 3; ++i) {
                Image frame = BgrFrame(16, 32, i);
                ASSERT_EQ(ErrorOk, recorder.AVIAppend(&frame).GetType());
            }
        }
        const Avi avi = ParseAvi(FileOf(mode, dir.File("open")));
        ASSERT_EQ("", avi.error) << mode;
        EXPECT_EQ(3u, avi.frames.size()) << mode;
        // Word 4 of the main header is the frame count and word 8 the width.
        EXPECT_EQ(3u, avi.MainHeader(4)) << mode;
        EXPECT_EQ(32u, avi.MainHeader(8)) << mode;
    }
}

// Every write that a recording makes fails in turn, as on a full disk: the failing call says
// so, the frames appended before it stay, and once there is room again the file is finished
// whole.
TEST(AVIRecorder, AWriteFailureAtEachStepLeavesAValidFile) {
    for (Mode mode : {Uncompressed, Mjpeg}) {
        // The size of the complete file tells how far the sweep must go.
        TempDir probe;
        {
            AVIRecorder recorder;
            ASSERT_EQ(ErrorOk, OpenIn(recorder, mode, probe.File("full"), 16, 8).GetType());
            for (int i = 0; i < 3; ++i) {
                Image frame = BgrFrame(8, 16, i, true);
                ASSERT_EQ(ErrorOk, recorder.AVIAppend(&frame).GetType());
            }
            ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
        }
        const size_t fullSize = avitest::ReadBytes(FileOf(mode, probe.File("full"))).size();
        // Up to 240 the limit grows in steps of 8, which probes the 224 or 232 bytes of an empty
        // file closely. Beyond that it grows by 23, an odd step that moves the cut to varying
        // places inside rows, chunk headers and the index.
        for (size_t limit = 0; limit <= fullSize; limit += limit < 240 ? 8 : 23) {
            TempDir dir;
            const std::string path = dir.File("cut");
            AVIRecorder recorder;
            // Declared after the recorder and the directory, so on an early exit it goes first:
            // the limit is lifted before the recorder's destructor runs, and the directory is
            // removed last.
            avitest::FileSizeLimit full(limit);
            const Error open = OpenIn(recorder, mode, path, 16, 8);
            if (open != ErrorOk) {
                EXPECT_STREQ("Could not write AVI file header.", open.GetDescription()) << limit;
                // Without a header there is no recording to append to or to parse, so this limit
                // is done.
                continue;
            }
            size_t appended = 0;
            for (int i = 0; i < 3; ++i) {
                Image frame = BgrFrame(8, 16, i, true);
                const Error error = recorder.AVIAppend(&frame);
                if (error != ErrorOk) {
                    const char* expected = mode == Mjpeg ? "Could not append to MJPEG AVI file."
                                                         : "Failed to write to file.";
                    EXPECT_STREQ(expected, error.GetDescription()) << limit;
                    break;
                }
                ++appended;
            }
            // Closing may need room that the limit denies. A close that fails must leave the
            // recording open, so that the second call below can finish it.
            const Error closeUnderLimit = recorder.AVIClose();
            full.Lift();
            if (closeUnderLimit != ErrorOk) {
                EXPECT_STREQ("Failed to write to file.", closeUnderLimit.GetDescription()) << limit;
                ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType()) << limit;
            }
            const Avi avi = ParseAvi(FileOf(mode, path));
            ASSERT_EQ("", avi.error) << mode << " " << limit;
            // A frame cut off by the limit must not be counted, and one reported as appended must
            // not be lost.
            ASSERT_EQ(appended, avi.frames.size()) << limit;
            // An MJPEG header claims one frame when it has none.
            const size_t claimed = mode == Mjpeg && appended == 0 ? 1 : appended;
            EXPECT_EQ(claimed, avi.MainHeader(4)) << limit;
            // The pixels of uncompressed frames can be compared exactly. A row of 16 pixels takes
            // 48 bytes, already a multiple of four, so nothing is padded.
            for (size_t i = 0; i < appended && mode == Uncompressed; ++i) {
                EXPECT_TRUE(avi.Payload(*avi.frames[i]) ==
                            avitest::StoredRows(BgrFrame(8, 16, static_cast<int>(i), true), 48))
                    << limit;
            }
        }
    }
}

TEST(AVIRecorder, AnH264WriteFailureKeepsTheFramesBeforeIt) {
    TempDir dir;
    AVIRecorder recorder;
    ASSERT_EQ(ErrorOk, OpenIn(recorder, H264, dir.File("h"), 32, 16).GetType());
    Image frame = BgrFrame(16, 32, 0);
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&frame).GetType());
    {
        // The limit equals the size the file has on disk now, so the next append has no room to
        // grow it. Leaving the block lifts the limit again.
        avitest::FileSizeLimit full(avitest::ReadBytes(dir.File("h.avi")).size());
        const Error error = recorder.AVIAppend(&frame);
        EXPECT_EQ(ErrorFailed, error.GetType());
        EXPECT_STREQ("Could not append to H264 AVI file.", error.GetDescription());
    }
    // The recorder must take frames again after the failure. Two of the three appends succeed,
    // hence two frames in the file.
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&frame).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    const Avi avi = ParseAvi(dir.File("h.avi"));
    ASSERT_EQ("", avi.error);
    EXPECT_EQ(2u, avi.frames.size());
}

}  // namespace
