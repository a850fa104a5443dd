/*
 * Pins down the byte layout of AVI files, the names and sizes of their parts, and the answers to
 * opens and frames that are refused. Most tests go through AVIRecorder; the one about parts uses
 * AVIWriter itself, whose constructor takes a small size limit. The usual course is to open,
 * append, close and then compare the file with expected bytes or with what ParseAvi finds. Frames
 * from BgrFrame depend on their arguments alone, so a test can build one again instead of keeping
 * it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include <vantrel2/AVIRecorder.h>
#include <vantrel2/Image.h>
#include "imaging/AVIWriter.h"
#include "imaging/codec/HVNJPEGEncoder.h"
#include "tests/imaging/AviFrames.h"
#include "tests/imaging/AviTestSupport.h"

namespace {

using namespace Vantrel2;
using avitest::Avi;
using avitest::BgrFrame;
using avitest::ParseAvi;
using avitest::TempDir;

// Expected file bytes written as the layout tables give them: four-character codes, 32-bit and
// 16-bit numbers.
struct Field {
    // Both constructors are implicit, so a brace list can mix codes and numbers. Numbers outside
    // Short need the `u` suffix: a plain 0 would fit the pointer as well and be ambiguous.
    Field(const char* code) : code(code) {}
    Field(uint32_t value) : value(value) {}
    static Field Short(uint32_t v) {
        Field f(v);
        f.bytes = 2;
        return f;
    }
    // Null marks a number.
    const char* code = nullptr;
    uint32_t value = 0;
    int bytes = 4;
};

// Writes numbers with the low byte first: 224u becomes E0 00 00 00 and Short(24) becomes 18 00. A
// code gives exactly four characters, hence the space at the end of "DIB ".
std::vector<uint8_t> Bytes(std::initializer_list<Field> fields) {
    std::vector<uint8_t> out;
    for (const Field& f : fields) {
        if (f.code != nullptr) {
            out.insert(out.end(), f.code, f.code + 4);
            continue;
        }
        for (int i = 0; i < f.bytes; ++i) {
            out.push_back(static_cast<uint8_t>(f.value >> (8 * i)));
        }
    }
    return out;
}

// The sizes add up from the inside. "strl" holds 4 + 64 + 48 = 116 bytes and "hdrl" 4 + 64 + 124 =
// 192. The file is 12 + 200 + 12 + 8 = 232 bytes, stored as 224 because the RIFF size leaves out
// its own header.
TEST(AviWriter, EmptyUncompressedRecordingIs232Bytes) {
    TempDir dir;
    AVIRecorder recorder;
    AVIOption option;
    option.frameRate = 15.0f;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("empty.avi").c_str(), &option).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    // clang-format off
    const std::vector<uint8_t> expected = Bytes({
        "RIFF", 224u, "AVI ", "LIST", 192u, "hdrl", "avih", 56u,
        // main header: 1,000,000 / 15, no maximum, no padding, has index, no frames, one
        // stream, S = 10 rows x 32 bytes, 10 x 10
        66666u, 0u, 0u, 0x10u, 0u, 0u, 1u, 320u, 10u, 10u, 0u, 0u, 0u, 0u,
        "LIST", 116u, "strl", "strh", 56u, "vids", "DIB ", 0u, Field::Short(0), Field::Short(0),
        0u, 66666u, 1000000u, 0u, 0u, 320u, 0u, 0u, Field::Short(0), Field::Short(0),
        Field::Short(10), Field::Short(10),
        "strf", 40u, 40u, 10u, 10u, Field::Short(1), Field::Short(24), 0u, 320u, 3780u, 3780u,
        0u, 0u,
        "LIST", 4u, "movi", "idx1", 0u,
    });
    // clang-format on
    ASSERT_EQ(232u, expected.size());
    EXPECT_EQ(expected, avitest::ReadBytes(dir.File("empty-0000.avi")));
}

// The stream header has 48 bytes here, without the rectangle of four 16-bit numbers that the
// uncompressed mode writes. That makes "strl", "hdrl" and the file eight bytes smaller each. The
// image size is 10 x 10 x 3 = 300, with no row padding.
TEST(AviWriter, EmptyMjpegRecordingIs224Bytes) {
    TempDir dir;
    AVIRecorder recorder;
    MJPGOption option;
    option.frameRate = 15.0f;
    option.quality = 75;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("empty.avi").c_str(), &option).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    // clang-format off
    const std::vector<uint8_t> expected = Bytes({
        "RIFF", 216u, "AVI ", "LIST", 184u, "hdrl", "avih", 56u,
        // (1 / 15) x 1,000,000; no bytes yet; one frame claimed even without frames
        66666u, 0u, 0u, 0x10u, 1u, 0u, 1u, 0u, 10u, 10u, 0u, 0u, 0u, 0u,
        "LIST", 108u, "strl", "strh", 48u, "vids", "MJPG", 0u, Field::Short(0), Field::Short(0),
        0u, 66666u, 1000000u, 0u, 1u, 0u, 0u, 0u,
        "strf", 40u, 40u, 10u, 10u, Field::Short(1), Field::Short(24), "MJPG", 300u, 0u, 0u,
        0u, 0u,
        // the movi size covers the index chunk header that follows
        "LIST", 12u, "movi", "idx1", 0u,
    });
    // clang-format on
    ASSERT_EQ(224u, expected.size());
    EXPECT_EQ(expected, avitest::ReadBytes(dir.File("empty-0000.avi")));
}

TEST(AviWriter, UncompressedRowsArePaddedBottomUpWithTheirIndex) {
    TempDir dir;
    AVIRecorder recorder;
    AVIOption option;
    option.frameRate = 15.0f;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("wide").c_str(), &option).GetType());
    // 641 columns: 1923 pixel bytes per row, stored as 1924. The second frame's rows lie at a
    // stride wider than the row, which must not show in the file.
    Image first = BgrFrame(480, 641, 1);
    // Each row is followed by seven bytes of 0xEE, which would show up in the payload if the
    // writer copied whole strides.
    std::vector<uint8_t> padded(static_cast<size_t>(480) * 1930, 0xEE);
    for (uint32_t r = 0; r < 480; ++r) {
        std::memcpy(&padded[r * 1930], first.GetData() + r * first.GetStride(), 1923);
    }
    Image second(480, 641, 1930, padded.data(), static_cast<unsigned int>(padded.size()), Bgr,
                 BayerNone);
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&first).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&second).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());

    const Avi avi = ParseAvi(dir.File("wide-0000.avi"));
    ASSERT_EQ("", avi.error);
    // Main header word 0 is the time per frame in microseconds, and word 7 the suggested buffer
    // size, here one stored frame.
    EXPECT_EQ(66666u, avi.MainHeader(0));
    EXPECT_EQ(2u, avi.MainHeader(4));
    EXPECT_EQ(923520u, avi.MainHeader(7));  // S = 480 x 1924
    EXPECT_EQ(641u, avi.MainHeader(8));
    EXPECT_EQ(480u, avi.MainHeader(9));
    // The stream header gives the same time as a fraction: word 5 over word 6 is 66666 / 1000000
    // of a second per frame.
    EXPECT_EQ(66666u, avi.StreamHeader(5));
    EXPECT_EQ(1000000u, avi.StreamHeader(6));
    EXPECT_EQ(2u, avi.StreamHeader(8));
    EXPECT_EQ(923520u, avi.BitmapInfo(5));
    ASSERT_EQ(2u, avi.frames.size());
    // The first chunk follows the four bytes of the "movi" code directly. The second lies one
    // chunk header and one frame further on, at 923532.
    EXPECT_EQ(4u, avi.index[0].offset);
    EXPECT_EQ(4u + 923520u + 8u, avi.index[1].offset);
    // 0x10 is the key frame flag; an uncompressed frame depends on no other.
    EXPECT_EQ(0x10u, avi.index[1].flags);
    const std::vector<uint8_t> stored = avitest::StoredRows(first, 1924);
    // Both frames carry the same pixels, so one expected payload serves for both although their
    // strides differ.
    EXPECT_TRUE(avi.Payload(*avi.frames[0]) == stored);
    EXPECT_TRUE(avi.Payload(*avi.frames[1]) == stored);
    EXPECT_EQ(0u, avi.bytes[avi.frames[0]->data + 1923]);  // the pad byte of the first row
}

TEST(AviWriter, HeaderTimesFollowTheFrameRate) {
    struct Case {
        float rate;
        uint32_t uncompressed;  // 1,000,000 / r
        uint32_t mjpeg;         // (1 / r) x 1,000,000
    };
    // 1/r is rounded before the multiplication, so the two forms may differ by one.
    const Case cases[] = {{15.0f, 66666, 66666},
                          {7.5f, 133333, 133333},
                          {30.0f, 33333, 33333},
                          {1000.0f, 1000, 1000},
                          {0.5f, 2000000, 2000000}};
    for (const Case& c : cases) {
        TempDir dir;
        AVIRecorder recorder;
        AVIOption plain;
        plain.frameRate = c.rate;
        MJPGOption mjpeg;
        mjpeg.frameRate = c.rate;
        ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("a").c_str(), &plain).GetType());
        // Opening "b" ends the recording of "a" on the same recorder, so a single close completes
        // both files.
        ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("b").c_str(), &mjpeg).GetType());
        ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
        const std::vector<uint8_t> a = avitest::ReadBytes(dir.File("a-0000.avi"));
        const std::vector<uint8_t> b = avitest::ReadBytes(dir.File("b-0000.avi"));
        // The formula and the table check each other: the table holds literal results, the formula
        // shows how they arise. For 15 frames per second, 66666.67 is cut to 66666.
        const double expectedA = std::floor(1000000.0 / static_cast<double>(c.rate));
        const double expectedB = std::floor(1.0 / static_cast<double>(c.rate) * 1000000.0);
        // Offset 32 is the first word of the main header: 12 bytes of RIFF header, 12 of the list
        // and 8 of the chunk header. The stream header's data starts at 108, which puts the scale
        // at 128 and the rate at 132. Both modes share these offsets, since their stream headers
        // differ in length only at the end.
        EXPECT_EQ(static_cast<uint32_t>(expectedA), avitest::U32(a, 32)) << c.rate;
        EXPECT_EQ(static_cast<uint32_t>(expectedA), avitest::U32(a, 128)) << c.rate;
        EXPECT_EQ(static_cast<uint32_t>(expectedB), avitest::U32(b, 32)) << c.rate;
        EXPECT_EQ(static_cast<uint32_t>(expectedB), avitest::U32(b, 128)) << c.rate;
        EXPECT_EQ(c.uncompressed, avitest::U32(a, 32)) << c.rate;
        EXPECT_EQ(c.mjpeg, avitest::U32(b, 32)) << c.rate;
        EXPECT_EQ(1000000u, avitest::U32(a, 132));
        EXPECT_EQ(1000000u, avitest::U32(b, 132));
    }
}

TEST(AviWriter, FileNamesCarryThePartNumber) {
    TempDir dir;
    // The recorder does not create directories, so the one with a dot in its name must exist
    // first.
    ASSERT_EQ(0, ::mkdir(dir.File("rec.2").c_str(), 0700));
    struct Case {
        const char* path;
        const char* file;
    };
    // A dot followed by a directory separator belongs to a directory name and stays.
    const Case cases[] = {
        {"clip.avi", "clip-0000.avi"},         {"clip", "clip-0000.avi"},
        {"rec.2/clip", "rec.2/clip-0000.avi"}, {"rec.2/clip.avi", "rec.2/clip-0000.avi"},
        {"clip.tar.avi", "clip.tar-0000.avi"}, {"back.slash\\clip", "back.slash\\clip-0000.avi"},
    };
    for (const Case& c : cases) {
        AVIRecorder recorder;
        AVIOption option;
        ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File(c.path).c_str(), &option).GetType()) << c.path;
        ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
        // The file is removed right after this check. "clip.avi" and "clip" lead to the same name,
        // and a file left by the first case would let the second pass without creating one.
        EXPECT_TRUE(avitest::FileExists(dir.File(c.file))) << c.path;
        ::unlink(dir.File(c.file).c_str());
    }
    // H.264: the library is given the path with ".avi" appended.
    AVIRecorder recorder;
    H264Option option;
    option.width = 32;
    option.height = 16;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("clip.avi").c_str(), &option).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    EXPECT_TRUE(avitest::FileExists(dir.File("clip.avi.avi")));
}

// Each refused open is made on a recorder that has a recording under way, which must be neither
// closed nor damaged by it.
TEST(AviWriter, RefusedOpensChangeNothing) {
    TempDir dir;
    AVIRecorder recorder;
    AVIOption plain;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("kept").c_str(), &plain).GetType());
    Image frame = BgrFrame(8, 16, 0);
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&frame).GetType());

    // The length counts the directory and the slash that File() adds, so the whole path comes to
    // 1015 characters, one more than the longest base accepted further down. The H.264 path below
    // comes to 256 in the same way.
    const std::string longBase = dir.File(std::string(1015 - dir.Path().size() - 1, 'x'));
    const std::string longH264 = dir.File(std::string(256 - dir.Path().size() - 1, 'y'));
    struct Case {
        const char* what;
        std::string path;
        float rate;
        int mode;  // 0 uncompressed, 1 MJPEG, 2 H.264
        ErrorType type;
        const char* text;
    };
    // NaN compares false with every number, so a plain test for zero or less would let it through;
    // infinity is positive and has to be refused separately.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"rate 0", dir.File("r0"), 0.0f, 0, ErrorInvalidParameter,
         "The frame rate must be a positive number."},
        {"rate -1", dir.File("r1"), -1.0f, 1, ErrorInvalidParameter,
         "The frame rate must be a positive number."},
        {"rate NaN", dir.File("r2"), nan, 0, ErrorInvalidParameter,
         "The frame rate must be a positive number."},
        {"rate inf", dir.File("r3"), inf, 2, ErrorInvalidParameter,
         "The frame rate must be a positive number."},
        {"base name too long", longBase, 15.0f, 0, ErrorInvalidParameter,
         "The file name is too long."},
        {"H.264 path too long", longH264, 15.0f, 2, ErrorInvalidParameter,
         "The file name is too long."},
    };
    for (const Case& c : cases) {
        AVIOption a;
        a.frameRate = c.rate;
        MJPGOption m;
        m.frameRate = c.rate;
        H264Option h;
        h.frameRate = c.rate;
        // A height of 8 is one the H.264 engine refuses too. The expected texts therefore also
        // show that rate and path are checked before the engine is started.
        h.width = 16;
        h.height = 8;
        const Error error = c.mode == 0   ? recorder.AVIOpen(c.path.c_str(), &a)
                            : c.mode == 1 ? recorder.AVIOpen(c.path.c_str(), &m)
                                          : recorder.AVIOpen(c.path.c_str(), &h);
        EXPECT_EQ(c.type, error.GetType()) << c.what;
        EXPECT_STREQ(c.text, error.GetDescription()) << c.what;
    }
    // The 1014-character base still fits (in directories, as one name holds 255 at most).
    std::string longest = dir.Path();
    // Adds directories of 201 characters, slash included, while the total stays below 1014. From a
    // temporary path of 19 characters this reaches 823, and the last name takes the remaining 190
    // after its slash.
    while (longest.size() + 1 + 200 < 1014) {
        longest += "/" + std::string(200, 'd');
        ASSERT_EQ(0, ::mkdir(longest.c_str(), 0700));
    }
    longest += "/" + std::string(1014 - longest.size() - 1, 'z');
    ASSERT_EQ(1014u, longest.size());
    AVIRecorder other;
    // The argument has 1018 characters, but the limit applies to the base without ".avi". With
    // "-0000.avi" the file name comes to 1023.
    ASSERT_EQ(ErrorOk, other.AVIOpen((longest + ".avi").c_str(), &plain).GetType());
    ASSERT_EQ(ErrorOk, other.AVIClose().GetType());
    EXPECT_TRUE(avitest::FileExists(longest + "-0000.avi"));

    // The recording that was open goes on.
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&frame).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    const Avi avi = ParseAvi(dir.File("kept-0000.avi"));
    ASSERT_EQ("", avi.error);
    EXPECT_EQ(2u, avi.frames.size());
    ::unlink((longest + "-0000.avi").c_str());
    // Goes from the innermost directory outwards, since rmdir takes only empty ones. They must be
    // gone before the listing below, which expects a single entry.
    for (std::string d = longest.substr(0, longest.rfind('/')); d.size() > dir.Path().size();
         d = d.substr(0, d.rfind('/'))) {
        ::rmdir(d.c_str());
    }
    DIR* listing = ::opendir(dir.Path().c_str());
    std::vector<std::string> files;
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') {
            files.push_back(entry->d_name);
        }
    }
    ::closedir(listing);
    EXPECT_EQ(std::vector<std::string>{"kept-0000.avi"}, files);  // no refused open made a file
}

TEST(AviWriter, AppendFailuresLeaveTheRecordingUsable) {
    TempDir dir;
    AVIRecorder recorder;
    AVIOption option;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("mixed").c_str(), &option).GetType());
    Image right = BgrFrame(8, 16, 0);
    Image other = BgrFrame(8, 18, 1);
    Image empty;  // no pixels, no format: nothing converts it
    Image noRows(0, 16, 48, nullptr, 0, Bgr, BayerNone);
    struct Case {
        Image* image;
        ErrorType type;
        const char* text;
    };
    // These come before any good frame, while the recording has no frame size yet. None of them
    // may set one, or the 8 x 16 frame that follows would be refused.
    const Case firstFrames[] = {
        {&empty, ErrorImageConversionFailed, "Failed to convert image."},
        {nullptr, ErrorImageConversionFailed, "Failed to convert image."},
        {&noRows, ErrorInvalidParameter, "Could not append an image without rows."},
    };
    for (const Case& c : firstFrames) {
        const Error error = recorder.AVIAppend(c.image);
        EXPECT_EQ(c.type, error.GetType()) << c.text;
        EXPECT_STREQ(c.text, error.GetDescription());
    }
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&right).GetType());
    // The first accepted frame has fixed the size at 16 columns, so one of 18 no longer fits.
    const Error error = recorder.AVIAppend(&other);
    EXPECT_EQ(ErrorFailed, error.GetType());
    EXPECT_STREQ("Could not append image with different dimensions.", error.GetDescription());
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&right).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    const Avi avi = ParseAvi(dir.File("mixed-0000.avi"));
    ASSERT_EQ("", avi.error);
    // The two accepted frames are there, and nothing of the four refused ones.
    EXPECT_EQ(2u, avi.frames.size());
    EXPECT_EQ(16u, avi.MainHeader(8));
}

TEST(AviWriter, OtherPixelFormatsAreRecordedAsBgr) {
    TempDir dir;
    AVIRecorder recorder;
    AVIOption option;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("grey").c_str(), &option).GetType());
    Image grey(4, 6, Mono8, BayerNone);
    for (uint32_t i = 0; i < 4 * grey.GetStride(); ++i) {
        // Steps of 9 make neighboring pixels differ, so a shifted or swapped column would be
        // noticed.
        grey.GetData()[i] = static_cast<uint8_t>(i * 9);
    }
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&grey).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    const Avi avi = ParseAvi(dir.File("grey-0000.avi"));
    ASSERT_EQ("", avi.error);
    ASSERT_EQ(1u, avi.frames.size());
    const std::vector<uint8_t> stored = avi.Payload(*avi.frames[0]);
    ASSERT_EQ(4u * 20u, stored.size());  // 18 pixel bytes padded to 20
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t c = 0; c < 6; ++c) {
            // Rows are stored from the bottom up, so stored row r is source row 3 - r. A grey
            // value must appear unchanged in all three channels.
            const uint8_t g = grey.GetData()[(3 - r) * grey.GetStride() + c];
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(g, stored[r * 20 + c * 3 + ch]);
            }
        }
    }
}

// The JPEG stream the encoder makes of a frame at a quality.
std::vector<uint8_t> EncodeJpeg(const Image& frame, unsigned int quality) {
    HVNJPEGEncoder encoder;
    encoder.Initialize();
    encoder.SetQuality(quality);
    std::vector<uint8_t> buffer(1 << 20);
    // Passes the room in the buffer in and gets the length of the stream back.
    unsigned int length = static_cast<unsigned int>(buffer.size());
    // Callers recognize a failed encoding by the empty vector.
    if (encoder.Encode(&frame, buffer.data(), &length) != 0) {
        return {};
    }
    buffer.resize(length);
    return buffer;
}

TEST(AviWriter, MjpegChunksAreRewrittenPaddedAndDecodable) {
    // Find noisy frames whose JPEG lengths leave each remainder modulo 4.
    std::vector<Image> frames;
    // Runs parallel to `frames`: the stream at i belongs to the frame at i.
    std::vector<std::vector<uint8_t>> streams;
    bool remainder[4] = {false, false, false, false};
    for (int seed = 0; seed < 64 && frames.size() < 4; ++seed) {
        Image frame = BgrFrame(24, 40, seed, true);
        std::vector<uint8_t> jpeg = EncodeJpeg(frame, 75);
        ASSERT_FALSE(jpeg.empty());
        // Keeps the first frame for each remainder, so that padding of 0, 1, 2 and 3 bytes occurs.
        // The search gives up after 64 seeds, and the assertion below reports it.
        if (!remainder[jpeg.size() % 4]) {
            remainder[jpeg.size() % 4] = true;
            frames.push_back(frame);
            streams.push_back(jpeg);
        }
    }
    ASSERT_EQ(4u, frames.size());
    // A small frame too: its stream is larger than its 300 pixel bytes.
    frames.push_back(BgrFrame(10, 10, 3, true));
    streams.push_back(EncodeJpeg(frames.back(), 75));
    // Such a stream would overflow an encoding buffer sized by the pixel bytes alone.
    ASSERT_GT(streams.back().size(), 300u);

    TempDir dir;
    AVIRecorder recorder;
    MJPGOption option;
    option.frameRate = 10.0f;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("m.avi").c_str(), &option).GetType());
    for (Image& frame : frames) {
        ASSERT_EQ(ErrorOk, recorder.AVIAppend(&frame).GetType());
    }
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());

    const Avi avi = ParseAvi(dir.File("m-0000.avi"));
    ASSERT_EQ("", avi.error);
    ASSERT_EQ(frames.size(), avi.frames.size());
    uint32_t payload = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        const std::vector<uint8_t>& jpeg = streams[i];
        // A length of 4k + 1 needs 3 bytes. The outer modulo turns the 4 that a multiple of four
        // would give into 0.
        const size_t padding = (4 - jpeg.size() % 4) % 4;
        const std::vector<uint8_t> chunk = avi.Payload(*avi.frames[i]);
        ASSERT_EQ(jpeg.size() + padding, chunk.size()) << i;
        std::vector<uint8_t> expected = jpeg;
        // The start marker, the APP0 marker and its length take six bytes, so the identifier
        // "JFIF" begins at offset 6. The writer replaces it with "AVI1".
        std::memcpy(&expected[6], "AVI1", 4);
        // The padding repeats the first bytes of the stream instead of using zeros. They are taken
        // from `jpeg`, since a range of `expected` itself could be invalidated by the insertion.
        expected.insert(expected.end(), jpeg.begin(), jpeg.begin() + padding);
        EXPECT_TRUE(chunk == expected) << i;
        if (padding == 3) {
            EXPECT_EQ((std::vector<uint8_t>{0xFF, 0xD8, 0xFF}),
                      std::vector<uint8_t>(chunk.end() - 3, chunk.end()));
        }
        // The 4 stands for the "movi" code and the 8 for the header of the first chunk.
        if (i == 1) {
            EXPECT_EQ(4u + 8u + avi.index[0].size, avi.index[1].offset);
        }
        // The rewritten, padded chunk decodes to what the encoder's own stream gives, and that
        // is the frame up to JPEG's loss on a noisy image.
        uint32_t cols = 0, rows = 0, streamCols = 0, streamRows = 0;
        std::vector<uint8_t> bgr, streamBgr;
        ASSERT_TRUE(avitest::DecodeJpeg(chunk, &cols, &rows, &bgr)) << i;
        ASSERT_TRUE(avitest::DecodeJpeg(jpeg, &streamCols, &streamRows, &streamBgr)) << i;
        EXPECT_EQ(frames[i].GetCols(), cols);
        EXPECT_EQ(frames[i].GetRows(), rows);
        // Decoding must not notice the changed identifier or the bytes after the end of the image.
        EXPECT_TRUE(bgr == streamBgr) << i;
        EXPECT_LT(avitest::MeanDifference(frames[i], bgr), 20.0) << i;
        payload += static_cast<uint32_t>(chunk.size());
    }
    const uint32_t count = static_cast<uint32_t>(frames.size());
    // Starts from the 216 of an empty file; each frame adds 8 bytes of chunk header and 16 of
    // index entry to its payload.
    EXPECT_EQ(payload + 24 * count + 216, avitest::U32(avi.bytes, 4));
    // The code and the frame chunks. Unlike in a file without frames, the index header is not
    // counted here.
    EXPECT_EQ(payload + 8 * count + 4, avi.movi->size);
    EXPECT_EQ(count, avi.MainHeader(4));
    // The maximum byte rate is the mean chunk size times the 10 frames per second, cut to a whole
    // number.
    EXPECT_EQ(static_cast<uint32_t>(static_cast<double>(payload) / count * 10.0),
              avi.MainHeader(1));
    EXPECT_EQ(10u, avi.MainHeader(8));  // the last frame's size
    EXPECT_EQ(10u, avi.MainHeader(9));
    EXPECT_EQ(300u, avi.BitmapInfo(5));
}

TEST(AviWriter, MjpegQualityAbove100RecordsAt75) {
    const Image frame = BgrFrame(16, 24, 2, true);
    const std::vector<uint8_t> at75 = EncodeJpeg(frame, 75);
    const std::vector<uint8_t> at100 = EncodeJpeg(frame, 100);
    // If both qualities gave the same stream, the comparison at the end could not tell them apart.
    ASSERT_NE(at75, at100);
    TempDir dir;
    AVIRecorder recorder;
    MJPGOption option;
    option.quality = 150;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("q").c_str(), &option).GetType());
    Image copy = frame;
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&copy).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    const Avi avi = ParseAvi(dir.File("q-0000.avi"));
    ASSERT_EQ("", avi.error);
    ASSERT_EQ(1u, avi.frames.size());
    std::vector<uint8_t> chunk = avi.Payload(*avi.frames[0]);
    ASSERT_GE(chunk.size(), at75.size());
    ASSERT_GE(at75.size(), 10u);
    // Undoes the two changes the writer makes, the padding at the end and the identifier at offset
    // 6, so that the encoder's own stream can be compared.
    chunk.resize(at75.size());
    std::copy_n("JFIF", 4, chunk.begin() + 6);
    EXPECT_TRUE(chunk == at75);
}

TEST(AviWriter, AFileAtTheSizeLimitGoesOnInTheNextPart) {
    // Frames of 8 x 16: S = 384, so 224 + 3 x (384 + 24) = 1448 holds three frames.
    TempDir dir;
    {
        // The limit applies to the RIFF size, which is eight bytes less than the file. A fourth
        // frame would bring it to 1856, so the file is finished and the next part begun.
        AVIWriter writer(1448);
        AVIOption option;
        ASSERT_EQ(ErrorOk, writer.Open(dir.File("long.avi").c_str(), &option).GetType());
        for (int i = 0; i < 7; ++i) {
            Image frame = BgrFrame(8, 16, i);
            ASSERT_EQ(ErrorOk, writer.AppendFrame(&frame).GetType()) << i;
        }
        ASSERT_EQ(ErrorOk, writer.Close().GetType());
    }
    const char* parts[] = {"long-0000.avi", "long-0001.avi", "long-0002.avi"};
    const size_t counts[] = {3, 3, 1};
    // Runs on across the parts, which shows that no frame is lost, repeated or out of order where
    // one file ends and the next begins.
    int seed = 0;
    for (int p = 0; p < 3; ++p) {
        const Avi avi = ParseAvi(dir.File(parts[p]));
        ASSERT_EQ("", avi.error) << parts[p];
        ASSERT_EQ(counts[p], avi.frames.size()) << parts[p];
        EXPECT_LE(avitest::U32(avi.bytes, 4), 1448u);
        for (const avitest::Chunk* chunk : avi.frames) {
            EXPECT_TRUE(avi.Payload(*chunk) == avitest::StoredRows(BgrFrame(8, 16, seed++), 48));
        }
    }
    // No further part may be started before a frame needs it.
    EXPECT_FALSE(avitest::FileExists(dir.File("long-0003.avi")));

    // MJPEG parts; a frame that cannot fit even an empty file is refused.
    {
        AVIWriter writer(2000);
        MJPGOption option;
        ASSERT_EQ(ErrorOk, writer.OpenMjpeg(dir.File("mj").c_str(), &option).GetType());
        for (int i = 0; i < 6; ++i) {
            Image frame = BgrFrame(16, 16, i);
            ASSERT_EQ(ErrorOk, writer.AppendFrame(&frame).GetType()) << i;
        }
        // The noise keeps this frame from compressing well, so its stream does not fit even into a
        // new part.
        Image huge = BgrFrame(64, 64, 0, true);
        const Error error = writer.AppendFrame(&huge);
        EXPECT_STREQ("Could not append to MJPEG AVI file.", error.GetDescription());
        ASSERT_EQ(ErrorOk, writer.Close().GetType());
    }
    size_t total = 0;
    // Follows the part numbers until one is missing; the single digit serves for up to ten parts.
    for (int p = 0; avitest::FileExists(dir.File("mj-000" + std::to_string(p) + ".avi")); ++p) {
        const Avi avi = ParseAvi(dir.File("mj-000" + std::to_string(p) + ".avi"));
        ASSERT_EQ("", avi.error);
        EXPECT_LE(avitest::U32(avi.bytes, 4), 2000u);
        total += avi.frames.size();
    }
    // The six accepted frames, without the refused one.
    EXPECT_EQ(6u, total);
    // Makes sure that the limit did split the recording; the sum alone would also hold for a
    // single file.
    EXPECT_TRUE(avitest::FileExists(dir.File("mj-0001.avi")));
}

TEST(AviWriter, H264FramesMustMatchTheOptions) {
    TempDir dir;
    AVIRecorder recorder;
    H264Option option;
    option.frameRate = 12.5f;
    option.width = 32;
    option.height = 16;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("h").c_str(), &option).GetType());
    Image right = BgrFrame(16, 32, 0);
    Image narrow = BgrFrame(16, 30, 0);
    Image tall = BgrFrame(18, 32, 0);
    std::vector<uint8_t> padded(16 * 100);
    Image wideStride(16, 32, 100, padded.data(), static_cast<unsigned int>(padded.size()), Bgr,
                     BayerNone);
    // Has the right size but no data. The append reports success and adds no frame, which is why
    // two frames are counted below.
    Image noPixels(16, 32, 96, nullptr, 0, Bgr, BayerNone);
    // One is two columns too narrow and the other two rows too tall, so each dimension is checked
    // by itself.
    for (Image* wrong : {&narrow, &tall}) {
        const Error error = recorder.AVIAppend(wrong);
        EXPECT_EQ(ErrorFailed, error.GetType());
        EXPECT_STREQ("Could not append to H264 AVI file.", error.GetDescription());
    }
    EXPECT_EQ(ErrorOk, recorder.AVIAppend(&noPixels).GetType());  // nothing to hand over
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&right).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&right).GetType());
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    const Avi avi = ParseAvi(dir.File("h.avi"));
    ASSERT_EQ("", avi.error);
    EXPECT_EQ(2u, avi.frames.size());
    // 12.5 frames per second become 12; the fraction is cut off.
    EXPECT_EQ(12u, avi.StreamHeader(6));  // the library gets whole frames per second

    // Frames narrower than a macroblock cannot be encoded: refused when the recording opens.
    for (uint32_t side : {2u, 8u, 14u}) {
        H264Option small = option;
        small.width = side;
        H264Option low = option;
        low.height = side;
        for (H264Option* refused : {&small, &low}) {
            const Error error = recorder.AVIOpen(dir.File("small").c_str(), refused);
            EXPECT_EQ(ErrorFailed, error.GetType()) << side;
            EXPECT_STREQ("Failed to initialize Halvorn video encoding engine.",
                         error.GetDescription());
        }
    }

    // An odd frame size cannot be encoded.
    H264Option odd = option;
    // Well above 16, which leaves the odd width as the reason for the refusal.
    odd.width = 33;
    const Error error = recorder.AVIOpen(dir.File("odd").c_str(), &odd);
    EXPECT_EQ(ErrorFailed, error.GetType());
    EXPECT_STREQ("Failed to initialize Halvorn video encoding engine.", error.GetDescription());
    // After a failed open the recorder stays in H.264 mode without an engine, so the append
    // answers in that mode's words.
    EXPECT_STREQ("Halvorn video encoding engine has not been initialized.",
                 recorder.AVIAppend(&right).GetDescription());
}

TEST(AviWriter, H264FramesWithPaddedRowsArePackedFirst) {
    TempDir dir;
    AVIRecorder recorder;
    H264Option option;
    option.width = 32;
    option.height = 16;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("p").c_str(), &option).GetType());
    const Image packed = BgrFrame(16, 32, 4);
    // The same picture with 4 bytes after each row; the bytes there must not reach the encoder.
    std::vector<uint8_t> bytes(16 * 100, 0xFF);
    for (uint32_t row = 0; row < 16; ++row) {
        std::memcpy(&bytes[row * 100], packed.GetData() + row * packed.GetStride(), 96);
    }
    Image padded(16, 32, 100, bytes.data(), static_cast<unsigned int>(bytes.size()), Bgr,
                 BayerNone);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(ErrorOk, recorder.AVIAppend(&padded).GetType()) << i;
    }
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    const Avi avi = ParseAvi(dir.File("p.avi"));
    ASSERT_EQ("", avi.error);
    EXPECT_EQ(3u, avi.frames.size());

    const std::vector<uint8_t> decoded = avitest::FfmpegBgrFrames(dir.File("p.avi"));
    // An empty result counts as missing tools only when ffprobe is not found either. With ffprobe
    // installed it goes on to the assertion below and fails there.
    if (decoded.empty() && !avitest::FfprobeInstalled()) {
        GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Three frames of 16 rows with 96 bytes each, 4608 in all, with no row padding in ffmpeg's
    // output.
    ASSERT_EQ(3u * 16 * 96, decoded.size());
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> frame(decoded.begin() + i * 16 * 96,
                                         decoded.begin() + (i + 1) * 16 * 96);
        // H.264 loses detail, so the frames are compared by their mean difference and not byte by
        // byte.
        EXPECT_LT(avitest::MeanDifference(packed, frame), 12.0) << i;
    }
}

TEST(AviWriter, ARefusedMjpegFrameLeavesTheHeaderSize) {
    TempDir dir;
    AVIRecorder recorder;
    MJPGOption option;
    ASSERT_EQ(ErrorOk, recorder.AVIOpen(dir.File("r").c_str(), &option).GetType());
    Image good = BgrFrame(8, 8, 1);
    ASSERT_EQ(ErrorOk, recorder.AVIAppend(&good).GetType());
    // A 200 x 100 frame whose buffer holds one row, and a frame without rows.
    std::vector<uint8_t> oneRow(600);
    // Claims 100 rows of 600 bytes over a buffer of 600, so the pixels it announces are not there.
    Image cut(100, 200, 600, oneRow.data(), 600, Bgr, BayerNone);
    Image noRows(0, 5, 15, oneRow.data(), 600, Bgr, BayerNone);
    for (Image* refused : {&cut, &noRows}) {
        const Error error = recorder.AVIAppend(refused);
        // In MJPEG mode a frame without rows gets the general append error, while the uncompressed
        // mode has a text of its own for it.
        EXPECT_EQ(ErrorFailed, error.GetType());
        EXPECT_STREQ("Could not append to MJPEG AVI file.", error.GetDescription());
    }
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    const Avi avi = ParseAvi(dir.File("r-0000.avi"));
    ASSERT_EQ("", avi.error);
    EXPECT_EQ(1u, avi.frames.size());
    // MJPEG headers take the size of the last frame recorded. Had a refused one counted, 200 x 100
    // or 5 x 0 would stand here.
    EXPECT_EQ(8u, avi.MainHeader(8));
    EXPECT_EQ(8u, avi.MainHeader(9));
    EXPECT_EQ(8u, avi.BitmapInfo(1));
    EXPECT_EQ(8u, avi.BitmapInfo(2));
    // 8 x 8 x 3 bytes.
    EXPECT_EQ(192u, avi.BitmapInfo(5));
    if (avitest::FfprobeInstalled()) {
        EXPECT_EQ("codec_name=mjpeg\nwidth=8\nheight=8\nnb_read_frames=1\n",
                  avitest::Ffprobe(dir.File("r-0000.avi")));
        EXPECT_EQ(8u * 8 * 3, avitest::FfmpegBgrFrames(dir.File("r-0000.avi")).size());
    }
}

TEST(AviWriter, FfprobeReadsAllThreeModes) {
    VT2_REQUIRE_FFPROBE();
    TempDir dir;
    AVIRecorder recorder;
    AVIOption plain;
    MJPGOption mjpeg;
    H264Option h264;
    h264.width = 64;
    h264.height = 48;
    // One recorder goes through the modes without a close between them. Each open must finish the
    // file before it, or ffprobe would not find six frames in the first two.
    for (int mode = 0; mode < 3; ++mode) {
        const std::string path = dir.File("mode" + std::to_string(mode));
        const Error open = mode == 0   ? recorder.AVIOpen(path.c_str(), &plain)
                           : mode == 1 ? recorder.AVIOpen(path.c_str(), &mjpeg)
                                       : recorder.AVIOpen(path.c_str(), &h264);
        ASSERT_EQ(ErrorOk, open.GetType());
        for (int i = 0; i < 6; ++i) {
            Image frame = BgrFrame(48, 64, i);
            ASSERT_EQ(ErrorOk, recorder.AVIAppend(&frame).GetType());
        }
    }
    // Ends the H.264 recording, the last one still open.
    ASSERT_EQ(ErrorOk, recorder.AVIClose().GetType());
    // The raw frames have rows of 64 x 3 = 192 bytes, which need no padding.
    EXPECT_EQ("codec_name=rawvideo\nwidth=64\nheight=48\nnb_read_frames=6\n",
              avitest::Ffprobe(dir.File("mode0-0000.avi")));
    EXPECT_EQ("codec_name=mjpeg\nwidth=64\nheight=48\nnb_read_frames=6\n",
              avitest::Ffprobe(dir.File("mode1-0000.avi")));
    EXPECT_EQ("codec_name=h264\nwidth=64\nheight=48\nnb_read_frames=6\n",
              avitest::Ffprobe(dir.File("mode2.avi")));
}

}  // namespace
