/*
 * Drives the encoder library through its create, write and destroy calls and examines the AVI file
 * it leaves behind. Settings supplies a valid baseline that tests use as it is or spoil, Frame
 * makes moving pictures, and NalTypes with Contains looks inside stored frames. File structure is
 * read back through the avitest helpers, and ffprobe gives an independent decode. Most checks need
 * the handle destroyed before the file is parsed. The last test calls the colour conversion
 * directly, without an encoder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HalvornVideoEncoder.h"
#include "tests/imaging/AviTestSupport.h"
// The library exports only its three functions; the colour conversion is compiled in here.
#include "encoder/BgrToI420.cpp"

namespace {

H264EncoderSettings Settings(const std::string& file, uint32_t width, uint32_t height) {
    H264EncoderSettings s;
    std::memset(&s, 0, sizeof(s));
    s.version = HalvornSettingsVersion;
    s.codec = HalvornCodecH264;
    // The copy stops one byte short of the field, and the memset has already zeroed that byte, so
    // even an overlong path stays terminated.
    std::strncpy(s.fileName, file.c_str(), sizeof(s.fileName) - 1);
    s.sourceHeight = s.outputHeight = height;
    s.sourceWidth = s.outputWidth = width;
    s.sourceFormat = HalvornSourceBgr24;
    // 10 frames a second with a key frame each second puts a key frame at every tenth frame, which
    // the index checks rely on.
    s.frameRate = 10;
    s.keyFrameSeconds = 1;
    s.threadCount = HalvornSingleThread;
    s.bitrate = 500000;
    // Rows are tightly packed, 64 x 3 = 192 bytes for the usual width; a test that changes the
    // width has to keep this in step.
    s.sourceStride = width * 3;
    return s;
}

// A moving gradient, so consecutive frames differ and predicted frames carry data.
std::vector<uint8_t> Frame(uint32_t width, uint32_t height, int number) {
    std::vector<uint8_t> bgr(static_cast<size_t>(width) * height * 3);
    for (uint32_t r = 0; r < height; ++r) {
        for (uint32_t c = 0; c < width; ++c) {
            uint8_t* p = &bgr[(static_cast<size_t>(r) * width + c) * 3];
            // Values wrap at 256: column 63 of frame 2 gives 252 + 6 = 258, stored as 2. Green
            // does not depend on the frame number, so the motion is carried by blue and red alone.
            p[0] = static_cast<uint8_t>(c * 4 + number * 3);
            p[1] = static_cast<uint8_t>(r * 4);
            p[2] = static_cast<uint8_t>((c + r) * 2 + number * 7);
        }
    }
    return bgr;
}

// NAL unit types of an Annex B access unit.
std::vector<int> NalTypes(const std::vector<uint8_t>& au) {
    std::vector<int> types;
    // Looks for the start code 00 00 01 and takes the low five bits of the byte after it, so a
    // header of 0x65 gives type 5. A four-byte start code 00 00 00 01 is found one step later. The
    // bound keeps the header byte inside the buffer, and input shorter than four bytes yields an
    // empty list.
    for (size_t i = 0; i + 3 < au.size(); ++i) {
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) {
            types.push_back(au[i + 3] & 0x1F);
            i += 2;
        }
    }
    return types;
}

bool Contains(const std::vector<int>& v, int x) {
    for (int e : v) {
        if (e == x) {
            return true;
        }
    }
    return false;
}

TEST(HalvornVideoEncoder, RefusesSettingsItCannotHonour) {
    avitest::TempDir dir;
    const std::string file = dir.File("refused.avi");
    struct Case {
        const char* what;
        // A lambda without captures converts to this plain function pointer, which lets each table
        // row carry its own change to the settings.
        void (*spoil)(H264EncoderSettings&);
    };
    const Case cases[] = {
        {"layout version", [](H264EncoderSettings& s) { s.version = 1; }},
        {"codec", [](H264EncoderSettings& s) { s.codec = 1; }},
        {"source format", [](H264EncoderSettings& s) { s.sourceFormat = 2; }},
        {"unterminated name", [](H264EncoderSettings& s) { std::memset(s.fileName, 'a', 260); }},
        {"empty name", [](H264EncoderSettings& s) { s.fileName[0] = '\0'; }},
        {"odd width", [](H264EncoderSettings& s) { s.sourceWidth = s.outputWidth = 63; }},
        {"odd height", [](H264EncoderSettings& s) { s.sourceHeight = s.outputHeight = 47; }},
        {"narrower than a macroblock",
         [](H264EncoderSettings& s) {
             // 14 is even, so the parity rule does not catch it, and the stride of 14 x 3 = 42
             // matches. Only the minimum size of 16 is left to refuse it.
             s.sourceWidth = s.outputWidth = 14;
             s.sourceStride = 42;
         }},
        {"lower than a macroblock",
         [](H264EncoderSettings& s) { s.sourceHeight = s.outputHeight = 2; }},
        {"scaling", [](H264EncoderSettings& s) { s.outputWidth = 32; }},
        {"padded stride", [](H264EncoderSettings& s) { s.sourceStride += 4; }},
        {"frame rate 0", [](H264EncoderSettings& s) { s.frameRate = 0; }},
        {"bitrate 0", [](H264EncoderSettings& s) { s.bitrate = 0; }},
        {"no key frames", [](H264EncoderSettings& s) { s.keyFrameSeconds = 0; }},
    };
    for (const Case& c : cases) {
        // Starting again from valid settings keeps one row's change from leaking into the next.
        H264EncoderSettings s = Settings(file, 64, 48);
        c.spoil(s);
        HalvornVideoEncoderHandle handle = nullptr;
        EXPECT_EQ(HalvornInvalidArgument, HalvornCreateVideoEncoder(&handle, &s)) << c.what;
        EXPECT_EQ(nullptr, handle) << c.what;
        // Refusal has to come before the file is opened, or an empty file would be left on disk.
        EXPECT_FALSE(avitest::FileExists(file)) << c.what;
    }
    H264EncoderSettings s = Settings(file, 64, 48);
    EXPECT_EQ(HalvornInvalidArgument, HalvornCreateVideoEncoder(nullptr, &s));
    HalvornVideoEncoderHandle handle = nullptr;
    EXPECT_EQ(HalvornInvalidArgument, HalvornCreateVideoEncoder(&handle, nullptr));
    EXPECT_EQ(HalvornInvalidArgument, HalvornWriteFrame(nullptr, Frame(64, 48, 0).data()));
    // The refused creations left the handle null, so this passes a valid pointer to a null handle.
    EXPECT_EQ(HalvornInvalidArgument, HalvornDestroyVideoEncoder(&handle));

    // These settings are valid and only the directory is absent, so the error must be the file
    // one, not the argument one.
    s = Settings(dir.File("missing/dir.avi"), 64, 48);
    EXPECT_EQ(HalvornFileError, HalvornCreateVideoEncoder(&handle, &s));
    EXPECT_EQ(nullptr, handle);
}

TEST(HalvornVideoEncoder, WritesAnAviOfH264FramesWithKeyFramesIndexed) {
    avitest::TempDir dir;
    const std::string file = dir.File("clip.avi");
    const H264EncoderSettings s = Settings(file, 64, 48);
    HalvornVideoEncoderHandle handle = nullptr;
    ASSERT_EQ(HalvornOk, HalvornCreateVideoEncoder(&handle, &s));
    ASSERT_NE(nullptr, handle);
    const int frames = 23;  // key frames at 0, 10 and 20
    for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(HalvornOk, HalvornWriteFrame(handle, Frame(64, 48, i).data())) << i;
    }
    ASSERT_EQ(HalvornOk, HalvornDestroyVideoEncoder(&handle));
    EXPECT_EQ(nullptr, handle);

    const avitest::Avi avi = avitest::ParseAvi(file);
    // Parsing has to succeed before the chunk pointers below are followed.
    ASSERT_EQ("", avi.error);
    EXPECT_EQ(224u, avi.movi->data + 4);  // the 224-byte header ends after the "movi" code
    // The first header word is the frame duration in microseconds: 1000000 / 10 = 100000. Word 3
    // holds the flags, where 0x10 says that the file has an index.
    EXPECT_EQ(100000u, avi.MainHeader(0));
    EXPECT_EQ(0x10u, avi.MainHeader(3));
    EXPECT_EQ(static_cast<uint32_t>(frames), avi.MainHeader(4));
    EXPECT_EQ(64u, avi.MainHeader(8));
    EXPECT_EQ(48u, avi.MainHeader(9));
    EXPECT_EQ("vids", avitest::Code(avi.bytes, avi.strh->data));
    EXPECT_EQ("H264", avitest::Code(avi.bytes, avi.strh->data + 4));
    EXPECT_EQ(1u, avi.StreamHeader(5));   // scale
    EXPECT_EQ(10u, avi.StreamHeader(6));  // rate
    EXPECT_EQ(static_cast<uint32_t>(frames), avi.StreamHeader(8));
    // Offset 16 in the bitmap header is its compression code, which must agree with the handler
    // code in the stream header.
    EXPECT_EQ("H264", avitest::Code(avi.bytes, avi.strf->data + 16));
    ASSERT_EQ(static_cast<size_t>(frames), avi.frames.size());
    for (int i = 0; i < frames; ++i) {
        const std::vector<int> nals = NalTypes(avi.Payload(*avi.frames[i]));
        const bool key = i % 10 == 0;
        // The index flag 0x10 marks a key frame. Comparing against key in both directions also
        // fails a file that marks or encodes too many key frames.
        EXPECT_EQ(key ? 0x10u : 0u, avi.index[i].flags) << i;
        EXPECT_EQ(key, Contains(nals, 5)) << i;  // an IDR slice
        EXPECT_EQ(key, Contains(nals, 7)) << i;  // with its sequence parameters
    }
}

TEST(HalvornVideoEncoder, FfprobeDecodesEveryFrame) {
    VT2_REQUIRE_FFPROBE();
    avitest::TempDir dir;
    const std::string file = dir.File("probe.avi");
    const H264EncoderSettings s = Settings(file, 96, 64);
    HalvornVideoEncoderHandle handle = nullptr;
    ASSERT_EQ(HalvornOk, HalvornCreateVideoEncoder(&handle, &s));
    // Twelve frames run past the key frame at 10, so the decode covers predicted frames on both
    // sides of it.
    for (int i = 0; i < 12; ++i) {
        ASSERT_EQ(HalvornOk, HalvornWriteFrame(handle, Frame(96, 64, i).data()));
    }
    ASSERT_EQ(HalvornOk, HalvornDestroyVideoEncoder(&handle));
    EXPECT_EQ("codec_name=h264\nwidth=96\nheight=64\nnb_read_frames=12\n", avitest::Ffprobe(file));
}

TEST(HalvornVideoEncoder, AFrameThatCannotBeWrittenLeavesTheFileWhole) {
    avitest::TempDir dir;
    const std::string file = dir.File("full.avi");
    const H264EncoderSettings s = Settings(file, 64, 48);
    HalvornVideoEncoderHandle handle = nullptr;
    ASSERT_EQ(HalvornOk, HalvornCreateVideoEncoder(&handle, &s));
    ASSERT_EQ(HalvornOk, HalvornWriteFrame(handle, Frame(64, 48, 0).data()));
    // The size is taken while the encoder is still open, so it only serves as a baseline if the
    // first frame has already reached the file.
    const size_t before = avitest::ReadBytes(file).size();
    {
        // Twenty spare bytes are more than the 8-byte header of a RIFF chunk, so a failing write
        // may already have added something. The size check after the block requires that to be
        // taken back.
        avitest::FileSizeLimit limit(before + 20);
        EXPECT_EQ(HalvornFileError, HalvornWriteFrame(handle, Frame(64, 48, 1).data()));
    }
    EXPECT_EQ(before, avitest::ReadBytes(file).size());
    // Space again: the stream goes on from a fresh key frame, so every stored frame decodes.
    ASSERT_EQ(HalvornOk, HalvornWriteFrame(handle, Frame(64, 48, 2).data()));
    ASSERT_EQ(HalvornOk, HalvornWriteFrame(handle, Frame(64, 48, 3).data()));
    ASSERT_EQ(HalvornOk, HalvornDestroyVideoEncoder(&handle));
    const avitest::Avi avi = avitest::ParseAvi(file);
    ASSERT_EQ("", avi.error);
    // Frames 0, 2 and 3 are stored. Entry 1 is therefore the picture sent after the failure, and
    // it must be a key frame although the regular interval would not bring one before frame 10.
    ASSERT_EQ(3u, avi.frames.size());
    EXPECT_EQ(0x10u, avi.index[1].flags);
    EXPECT_TRUE(Contains(NalTypes(avi.Payload(*avi.frames[1])), 5));
    // Asking here instead of requiring ffprobe at the top lets the checks above run on machines
    // without it.
    if (avitest::FfprobeInstalled()) {
        EXPECT_EQ("codec_name=h264\nwidth=64\nheight=48\nnb_read_frames=3\n",
                  avitest::Ffprobe(file));
    }
}

TEST(BgrToI420, GivesStudioRangeBt601PerTwoByTwoBlock) {
    // Left block blue, right block white; top two rows, bottom two rows black.
    const uint32_t width = 4, height = 4;
    // Every 2 x 2 block has a single colour, so the expected chroma does not depend on how the
    // four pixels are averaged.
    std::vector<uint8_t> bgr(width * height * 3, 0);
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            uint8_t* p = &bgr[(r * width + c) * 3];
            if (c < 2) {
                p[0] = 255;
            } else {
                p[0] = p[1] = p[2] = 255;
            }
        }
    }
    std::vector<uint8_t> y(16), u(4), v(4);
    halvorn::BgrToI420(bgr.data(), width * 3, width, height, y.data(), u.data(), v.data());
    // Luma runs from 16 for black to 235 for white, and pure blue adds about 25 to give 41. White
    // and black have neutral chroma of 128, while blue reaches 240 in U and falls to 110 in V.
    EXPECT_EQ(
        (std::vector<uint8_t>{41, 41, 235, 235, 41, 41, 235, 235, 16, 16, 16, 16, 16, 16, 16, 16}),
        y);
    EXPECT_EQ((std::vector<uint8_t>{240, 128, 128, 128}), u);
    EXPECT_EQ((std::vector<uint8_t>{110, 128, 128, 128}), v);
}

}  // namespace
