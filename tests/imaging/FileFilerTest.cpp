// Image files through Image::Save, read back with the image-file library.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <FreeImage.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include <vantrel2/Image.h>
#include "RandomBytes.h"
#include "imaging/ImageFiler.h"

using namespace Vantrel2;

namespace {

// Gives each test an empty directory of its own, which lets a test count the directory's entries
// to prove that a save left nothing extra behind.
class FileFiler : public testing::Test {
  protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/vt2-files-XXXXXX";
        // mkdtemp rewrites the six X characters in place, so it needs a writable, null-terminated
        // copy of the pattern rather than the string itself.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(nullptr, ::mkdtemp(buffer.data()));
        m_dir = buffer.data();
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal through its argument, so a cleanup
        // problem neither throws out of TearDown nor fails the test.
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

// Follows symbolic links, so a link whose target is gone counts as absent. Any other stat failure
// also reads as absent.
bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A missing file gives -1, which keeps it apart from an empty one at 0.
long long FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A file that cannot be opened reads as an empty string. Two missing files would therefore compare
// equal, which is why the tests assert both saves before comparing one file with another.
std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The entries of a directory: a failed save leaves no temporary behind.
int Entries(const std::string& dir) {
    // The iterator leaves out "." and ".." and does not descend, so the distance from begin to end
    // is the number of names directly in the directory, whatever their kind.
    const std::filesystem::directory_iterator entries(dir);
    return static_cast<int>(std::distance(begin(entries), end(entries)));
}

using vt2test::RandomBytes;

// A small image of its own buffer, with padded rows and random pixels.
struct TestImage {
    std::vector<uint8_t> bytes;
    Image image;
    unsigned stride;

    // The stride is the row's bits rounded up to whole bytes plus eight bytes of padding: 64
    // columns at 24 bits take 192 bytes and get a stride of 200, 5 columns at 12 bits take 8 and
    // get 16. The padding is random like the pixels, so a writer that lets it into a file produces
    // a wrong size or wrong bytes.
    TestImage(unsigned rows, unsigned cols, PixelFormat format, unsigned seed = 1)
        : stride(static_cast<unsigned>((Image::DetermineBitsPerPixel(format) * cols + 7) / 8 + 8)) {
        bytes = RandomBytes(static_cast<size_t>(rows) * stride, seed);
        image = Image(rows, cols, stride, bytes.data(), static_cast<unsigned>(bytes.size()), format,
                      BayerNone);
    }
    const uint8_t* Row(unsigned y) const { return bytes.data() + static_cast<size_t>(y) * stride; }
};

// Owns the bitmap and unloads it at the end of the scope, including when a failed ASSERT returns
// from the test early. It must not be copied, since both copies would unload the same bitmap.
struct Loaded {
    FIBITMAP* bitmap = nullptr;
    ~Loaded() {
        if (bitmap != nullptr) {
            FreeImage_Unload(bitmap);
        }
    }
};

// Looks at the signature in the file and not at its name, so it also works for the files that are
// saved without an extension.
FREE_IMAGE_FORMAT TypeOf(const std::string& path) {
    return FreeImage_GetFileType(path.c_str(), 0);
}

}  // namespace

TEST_F(FileFiler, FormatComesFromTheExtensionInAnyCase) {
    // Large enough for the JPEG 2000 coder's resolution levels.
    TestImage source(64, 64, Bgr);
    // For the portable maps the type column is not compared; the magic is checked instead. The
    // source is colour, so "P5" for a.pgm also shows that the extension decides on a conversion to
    // grey.
    struct Case {
        const char* name;
        FREE_IMAGE_FORMAT type;
        const char* magic;  // portable maps are told apart by their first bytes
    } cases[] = {
        {"a.pgm", FIF_UNKNOWN, "P5"},  {"b.PPM", FIF_UNKNOWN, "P6"}, {"c.bmp", FIF_BMP, nullptr},
        {"d.JPEG", FIF_JPEG, nullptr}, {"e.jpg", FIF_JPEG, nullptr}, {"f.tiff", FIF_TIFF, nullptr},
        {"g.TiF", FIF_TIFF, nullptr},  {"h.png", FIF_PNG, nullptr},  {"i.jp2", FIF_JP2, nullptr}};
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        // The path is the only thing that names a format here; no format or option argument is
        // passed.
        ASSERT_EQ(ErrorOk, source.image.Save(path.c_str()).GetType()) << c.name;
        if (c.magic != nullptr) {
            EXPECT_EQ(c.magic, Contents(path).substr(0, 2)) << c.name;
        } else {
            EXPECT_EQ(c.type, TypeOf(path)) << c.name;
        }
    }
    ASSERT_EQ(ErrorOk, source.image.Save(Path("j.RAW").c_str()).GetType());
    // 64 rows of 192 bytes make 12288. With the padding of the 200-byte stride it would be 12800.
    EXPECT_EQ(64 * 64 * 3, FileSize(Path("j.RAW")));

    // Starts at a value other than the expected one, so the comparison with PNG shows that the
    // call really wrote its result.
    ImageFileFormat format = ImageFileFormatBmp;
    EXPECT_EQ(ErrorOk, ImageFiler::GetFormatFromExtension(".png", &format).GetType());
    EXPECT_EQ(ImageFileFormatPng, format);
    // Folding is ASCII: a dotless capital I is no 'i'.
    EXPECT_NE(ErrorOk, ImageFiler::GetFormatFromExtension("x.t\xC4\xB0"
                                                          "f",
                                                          &format)
                           .GetType());

    // Both refusals share the outer error and differ only in its cause, so the cause is what tells
    // an unknown extension from a path too short to have one.
    struct Refused {
        const char* path;
        const char* cause;
    } refused[] = {{"k.gif", "The given path has an unrecognizable file extension."},
                   {"abc", "The path given was too short to hold a file extension."}};
    for (const Refused& r : refused) {
        // "abc" has to stay a bare relative name: with the test directory in front, the path would
        // no longer be too short. The leading 'a' picks it out, as the other entry starts with
        // 'k'.
        const std::string path = r.path[0] == 'a' ? std::string(r.path) : Path(r.path);
        const Error error = source.image.Save(path.c_str());
        EXPECT_EQ(ErrorInvalidParameter, error.GetType());
        EXPECT_STREQ("Unable to determine the file format from the given path.",
                     error.GetDescription());
        EXPECT_STREQ(r.cause, error.GetCause().GetDescription());
        EXPECT_FALSE(Exists(path));
    }
}

TEST_F(FileFiler, ExplicitFormatIgnoresTheExtension) {
    TestImage source(3, 5, Rgb8);
    // Saved without a format argument, an unknown extension is refused, so success here depends on
    // the explicit PNG alone.
    const std::string path = Path("picture.madeup");
    ASSERT_EQ(ErrorOk, source.image.Save(path.c_str(), ImageFileFormatPng).GetType());
    EXPECT_EQ(FIF_PNG, TypeOf(path));
}

TEST_F(FileFiler, EachPixelFormatIsWrittenInAFormTheFileHolds) {
    // Type and depth are what FreeImage reports after loading the file back, not what was handed
    // to the save. Mono16 shows the range: 16-bit grey in a PGM, TIFF or PNG, but 24-bit when it
    // comes back from a JPEG or BMP.
    struct Case {
        PixelFormat format;
        ImageFileFormat file;
        FREE_IMAGE_TYPE type;  // FIT_UNKNOWN: refused
        unsigned bpp;
    } cases[] = {
        {Mono8, ImageFileFormatPgm, FIT_BITMAP, 8},
        {Mono8, ImageFileFormatBmp, FIT_BITMAP, 8},
        {Mono8, ImageFileFormatPng, FIT_BITMAP, 8},
        {Mono16, ImageFileFormatPgm, FIT_UINT16, 16},
        {Mono16, ImageFileFormatTiff, FIT_UINT16, 16},
        {Mono16, ImageFileFormatPng, FIT_UINT16, 16},
        {Mono16, ImageFileFormatJpeg, FIT_BITMAP, 24},
        {Mono16, ImageFileFormatBmp, FIT_BITMAP, 24},
        {Rgb16, ImageFileFormatPgm, FIT_BITMAP, 8},
        {Rgb16, ImageFileFormatTiff, FIT_RGB16, 48},
        {Rgb16, ImageFileFormatPng, FIT_RGB16, 48},
        {Rgb16, ImageFileFormatPpm, FIT_BITMAP, 24},
        {Bgr, ImageFileFormatPgm, FIT_BITMAP, 8},
        {Bgr, ImageFileFormatPpm, FIT_BITMAP, 24},
        {Bgru, ImageFileFormatJpeg, FIT_BITMAP, 24},
        {Bgru, ImageFileFormatPpm, FIT_BITMAP, 24},
        {Bgru, ImageFileFormatPng, FIT_BITMAP, 32},
        {Bgru, ImageFileFormatTiff, FIT_BITMAP, 32},
        {Rgbu, ImageFileFormatBmp, FIT_BITMAP, 32},
        {Mono12, ImageFileFormatPng, FIT_BITMAP, 8},
        {Mono12, ImageFileFormatTiff, FIT_BITMAP, 8},
        {Mono12, ImageFileFormatBmp, FIT_BITMAP, 8},
        {Mono12, ImageFileFormatPgm, FIT_UINT16, 16},
        {Mono12, ImageFileFormatPpm, FIT_BITMAP, 24},
        {SignedRgb16, ImageFileFormatPng, FIT_UNKNOWN, 0},
        {Bgru16, ImageFileFormatTiff, FIT_UNKNOWN, 0},
        {JpegCompressed, ImageFileFormatBmp, FIT_UNKNOWN, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " as " << std::dec << c.file);
        TestImage source(6, 10, c.format, index);
        // The names carry no extension, so only the format argument can decide the file type. The
        // increment comes here, after the index has served as the seed, which gives each case its
        // own pixels and its own file.
        const std::string path = Path("case" + std::to_string(index++));
        const Error error = source.image.Save(path.c_str(), c.file);
        if (c.type == FIT_UNKNOWN) {
            EXPECT_EQ(ErrorInvalidParameter, error.GetType());
            EXPECT_STREQ("The specified output format is not supported.", error.GetDescription());
            EXPECT_FALSE(Exists(path));
            // A refused save has no file to load, so the checks on the bitmap below are left out.
            continue;
        }
        ASSERT_EQ(ErrorOk, error.GetType()) << error.GetDescription();
        // Declared inside the loop, so each bitmap is unloaded before the next case loads its own.
        Loaded loaded;
        loaded.bitmap = FreeImage_Load(TypeOf(path), path.c_str(), 0);
        ASSERT_NE(nullptr, loaded.bitmap);
        EXPECT_EQ(c.type, FreeImage_GetImageType(loaded.bitmap));
        EXPECT_EQ(c.bpp, FreeImage_GetBPP(loaded.bitmap));
        // Rows and columns differ on purpose: the image is built with 6 rows first and 10 columns
        // second, and a swap of the two would show as a width of 6.
        EXPECT_EQ(10u, FreeImage_GetWidth(loaded.bitmap));
        EXPECT_EQ(6u, FreeImage_GetHeight(loaded.bitmap));
    }
}

TEST_F(FileFiler, LosslessFilesHoldExactlyThePixels) {
    struct Case {
        PixelFormat format;
        ImageFileFormat file;
        // Serves as the pixel step for both the source row and the loaded scan line, so a case
        // belongs here only if the file keeps the source's pixel size.
        int bytesPerPixel;  // in the file's bitmap
    } cases[] = {
        {Mono8, ImageFileFormatPgm, 1},  {Mono8, ImageFileFormatBmp, 1},
        {Mono8, ImageFileFormatTiff, 1}, {Mono8, ImageFileFormatPng, 1},
        {Mono16, ImageFileFormatPgm, 2}, {Mono16, ImageFileFormatTiff, 2},
        {Mono16, ImageFileFormatPng, 2}, {Bgr, ImageFileFormatPpm, 3},
        {Rgb8, ImageFileFormatBmp, 3},   {Rgb8, ImageFileFormatPng, 3},
        {Bgr, ImageFileFormatTiff, 3},   {Rgbu, ImageFileFormatPng, 4},
        {Bgru, ImageFileFormatTiff, 4},  {Rgb16, ImageFileFormatPng, 6},
        {Bgr16, ImageFileFormatTiff, 6},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " as " << std::dec << c.file);
        const unsigned rows = 5, cols = 7;
        TestImage source(rows, cols, c.format, 100 + index);
        const std::string path = Path("exact" + std::to_string(index++));
        ASSERT_EQ(ErrorOk, source.image.Save(path.c_str(), c.file).GetType());
        Loaded loaded;
        loaded.bitmap = FreeImage_Load(TypeOf(path), path.c_str(), 0);
        ASSERT_NE(nullptr, loaded.bitmap);
        // FreeImage's 24-bit and 32-bit bitmaps hold blue in byte 0 on a little-endian machine. A
        // red-first source is therefore compared crosswise: its byte 2 with the bitmap's byte 0,
        // and its byte 0 with the bitmap's byte 2.
        const bool redFirst = (c.format == Rgb8 || c.format == Rgbu);
        // The 48-bit bitmap type is the other way round and holds red first, so here the
        // blue-first source is the one that needs its outer samples swapped.
        const bool swap16 = (c.format == Bgr16);
        for (unsigned y = 0; y < rows; ++y) {
            // Scan lines are kept bottom-up: the image's top row is the last one.
            const BYTE* line = FreeImage_GetScanLine(loaded.bitmap, rows - 1 - y);
            const uint8_t* src = source.Row(y);
            for (unsigned x = 0; x < cols; ++x) {
                // The same offset is used on both sides: column 2 at three bytes a pixel is byte 6
                // of the loaded line and byte 6 of the source row. Padding on either side is never
                // reached.
                const BYTE* got = line + x * c.bytesPerPixel;
                const uint8_t* want = src + x * c.bytesPerPixel;
                if (c.bytesPerPixel >= 3 && c.bytesPerPixel <= 4) {
                    ASSERT_EQ(want[redFirst ? 2 : 0], got[0]) << y << "," << x;
                    ASSERT_EQ(want[1], got[1]);
                    ASSERT_EQ(want[redFirst ? 0 : 2], got[2]);
                    if (c.bytesPerPixel == 4) {
                        // The fourth byte must survive as it was, although in a source of random
                        // bytes it is no meaningful opacity.
                        ASSERT_EQ(want[3], got[3]);
                    }
                } else if (c.bytesPerPixel == 6) {
                    // Red, green, blue 16-bit values in the file's bitmap.
                    ASSERT_EQ(0, std::memcmp(swap16 ? want + 4 : want, got, 2));
                    // Each sample is compared as two bytes at a time. For a blue-first source, red
                    // sits at offset 4, green stays at 2 in both orders, and blue sits at 0.
                    ASSERT_EQ(0, std::memcmp(want + 2, got + 2, 2));
                    ASSERT_EQ(0, std::memcmp(swap16 ? want : want + 4, got + 4, 2));
                } else {
                    // One-byte and two-byte grey pixels have no channel order, so their bytes must
                    // match directly.
                    ASSERT_EQ(0, std::memcmp(want, got, c.bytesPerPixel)) << y << "," << x;
                }
            }
        }
    }
}

TEST_F(FileFiler, PortableMapsAreBinaryUnlessAskedForText) {
    TestImage grey(2, 3, Mono8);
    // The flag chooses between text when false and binary when true, which shows in the magic
    // number: P2 or P5 for grey, P3 for colour text.
    PGMOption text{false};
    PGMOption binary{true};
    ASSERT_EQ(ErrorOk, grey.image.Save(Path("t.pgm").c_str(), &text).GetType());
    ASSERT_EQ(ErrorOk, grey.image.Save(Path("b.pgm").c_str(), &binary).GetType());
    // The cast selects the overload. A bare nullptr would fit the option pointers of the other
    // formats equally well and the call would be ambiguous. A null option must behave like the
    // binary one.
    ASSERT_EQ(ErrorOk,
              grey.image.Save(Path("n.pgm").c_str(), static_cast<PGMOption*>(nullptr)).GetType());
    EXPECT_EQ("P2", Contents(Path("t.pgm")).substr(0, 2));
    EXPECT_EQ("P5", Contents(Path("b.pgm")).substr(0, 2));
    EXPECT_EQ("P5", Contents(Path("n.pgm")).substr(0, 2));
    PPMOption colourText{false};
    TestImage colour(2, 3, Bgr);
    ASSERT_EQ(ErrorOk, colour.image.Save(Path("t.ppm").c_str(), &colourText).GetType());
    EXPECT_EQ("P3", Contents(Path("t.ppm")).substr(0, 2));

    // A 16-bit grey map stores each sample most significant byte first.
    std::vector<uint8_t> bytes = {0x34, 0x12, 0xCD, 0xAB};
    // One row of two little-endian samples, 0x1234 and 0xABCD, in a stride of exactly four bytes.
    Image deep(1, 2, 4, bytes.data(), 4, Mono16, BayerNone);
    ASSERT_EQ(ErrorOk, deep.Save(Path("deep.pgm").c_str(), ImageFileFormatPgm).GetType());
    const std::string file = Contents(Path("deep.pgm"));
    ASSERT_GE(file.size(), 4u);
    // The pixels come last in the file, so its final four bytes are the two samples with their
    // bytes swapped, whatever the length of the header.
    EXPECT_EQ(std::string("\x12\x34\xAB\xCD", 4), file.substr(file.size() - 4));
    // The maximum value stands in the header as text, and a reader goes by it: any value above 255
    // means two bytes a sample.
    EXPECT_NE(std::string::npos, file.find("65535"));
}

TEST_F(FileFiler, OptionsAreCheckedAndBoundedBeforeAnythingIsWritten) {
    TestImage source(64, 64, Bgr);
    // Level 10 lies just past the highest level zlib knows; level 9 is accepted further down.
    PNGOption badLevel{false, 10};
    const Error level = source.image.Save(Path("x.png").c_str(), &badLevel);
    EXPECT_EQ(ErrorInvalidParameter, level.GetType());
    EXPECT_STREQ("Invalid compression level.", level.GetDescription());
    EXPECT_FALSE(Exists(Path("x.png")));

    // Zero is cast in to get a method the filer does not recognise. It must be refused rather than
    // replaced by a default, while a null option, tried next, is accepted.
    TIFFOption badMethod{static_cast<TIFFCompressionMethod>(0)};
    const Error method = source.image.Save(Path("x.tif").c_str(), &badMethod);
    EXPECT_EQ(ErrorInvalidParameter, method.GetType());
    EXPECT_STREQ("Unable to determine the file option.", method.GetDescription());
    EXPECT_FALSE(Exists(Path("x.tif")));
    EXPECT_EQ(
        ErrorOk,
        source.image.Save(Path("y.tif").c_str(), static_cast<TIFFOption*>(nullptr)).GetType());
    TIFFOption lzw{TiffCompressionLzw};
    EXPECT_EQ(ErrorOk, source.image.Save(Path("z.tif").c_str(), &lzw).GetType());

    // A quality beyond 100 is 100, never other flag bits (5000 would carry a subsampling flag).
    JPEGOption best{false, 100};
    // 5000 is 4096 + 904. Combined unbounded with the other save flags it would set bit 0x1000,
    // which FreeImage reads as 4:1:1 subsampling.
    JPEGOption huge{false, 5000};
    ASSERT_EQ(ErrorOk, source.image.Save(Path("best.jpg").c_str(), &best).GetType());
    ASSERT_EQ(ErrorOk, source.image.Save(Path("huge.jpg").c_str(), &huge).GetType());
    // Byte-identical files show that the excess quality changed nothing else in the encoding
    // either.
    EXPECT_EQ(Contents(Path("best.jpg")), Contents(Path("huge.jpg")));
    JPEGOption progressive{true, 80};
    EXPECT_EQ(ErrorOk, source.image.Save(Path("p.jpg").c_str(), &progressive).GetType());
    PNGOption interlaced{true, 9};
    EXPECT_EQ(ErrorOk, source.image.Save(Path("i.png").c_str(), &interlaced).GetType());
    // Only success is checked: a ratio this large must not make the save fail.
    JPG2Option ratio{100000};
    EXPECT_EQ(ErrorOk, source.image.Save(Path("r.jp2").c_str(), &ratio).GetType());
}

TEST_F(FileFiler, RawFilesHoldRowsWithoutPadding) {
    std::vector<uint8_t> bytes(480 * 1024, 0x5A);
    // Each row holds 640 pixels and 384 bytes of padding. The file must have 480 x 640 = 307200
    // bytes, while the buffer has 480 x 1024 = 491520.
    Image mono(480, 640, 1024, bytes.data(), static_cast<unsigned>(bytes.size()), Mono8, BayerNone);
    ASSERT_EQ(ErrorOk, mono.Save(Path("m.raw").c_str(), ImageFileFormatRaw).GetType());
    EXPECT_EQ(307200, FileSize(Path("m.raw")));

    // 12-bit packed: 5 columns take 8 bytes a row, written unchanged.
    TestImage packed(3, 5, Mono12);
    ASSERT_EQ(ErrorOk, packed.image.Save(Path("p.raw").c_str()).GetType());
    const std::string file = Contents(Path("p.raw"));
    // Five 12-bit pixels are 60 bits, rounded up to 8 bytes, so three rows make 24. The other 8
    // bytes of each 16-byte stride are dropped.
    ASSERT_EQ(24u, file.size());
    for (unsigned y = 0; y < 3; ++y) {
        EXPECT_EQ(0, std::memcmp(file.data() + 8 * y, packed.Row(y), 8));
    }

    // A compressed image is written as the stream it holds, not as rows.
    std::vector<uint8_t> stream = RandomBytes(1000, 9);
    // 480 rows at a stride of 1280 would need far more than the 1000 bytes given. A check of rows
    // against the buffer size must therefore not be applied to compressed data.
    Image jpeg(480, 640, 1280, stream.data(), 1000, JpegCompressed, BayerNone);
    ASSERT_EQ(ErrorOk, jpeg.Save(Path("j.raw").c_str(), ImageFileFormatRaw).GetType());
    EXPECT_EQ(std::string(stream.begin(), stream.end()), Contents(Path("j.raw")));

    // A buffer shorter than its rows is refused before anything is written.
    Image shortBuffer(481, 640, 1024, bytes.data(), static_cast<unsigned>(bytes.size()), Mono8,
                      BayerNone);
    // One row more than the buffer holds: 481 x 1024 is 492544 bytes against the 491520 available.
    EXPECT_EQ(ErrorInvalidParameter,
              shortBuffer.Save(Path("s.raw").c_str(), ImageFileFormatRaw).GetType());
    EXPECT_FALSE(Exists(Path("s.raw")));
}

TEST_F(FileFiler, IndexedBitmapIsAnEightBitPalette) {
    TestImage source(16, 16, Bgr);
    BMPOption indexed{true};
    ASSERT_EQ(ErrorOk, source.image.Save(Path("i.bmp").c_str(), &indexed).GetType());
    Loaded loaded;
    loaded.bitmap = FreeImage_Load(FIF_BMP, Path("i.bmp").c_str(), 0);
    ASSERT_NE(nullptr, loaded.bitmap);
    EXPECT_EQ(8u, FreeImage_GetBPP(loaded.bitmap));
    // Depth alone would not settle it, because a grey bitmap has 8 bits as well. The colour type
    // shows that the palette holds colours.
    EXPECT_EQ(FIC_PALETTE, FreeImage_GetColorType(loaded.bitmap));

    TestImage grey(16, 16, Mono8);
    ASSERT_EQ(ErrorOk, grey.image.Save(Path("g.bmp").c_str(), &indexed).GetType());
    BMPOption plain{false};
    ASSERT_EQ(ErrorOk, source.image.Save(Path("p.bmp").c_str(), &plain).GetType());
    ASSERT_EQ(ErrorOk,
              source.image.Save(Path("n.bmp").c_str(), static_cast<BMPOption*>(nullptr)).GetType());
    // A null option must give the very file that a plain, non-indexed option gives.
    EXPECT_EQ(Contents(Path("p.bmp")), Contents(Path("n.bmp")));
}

TEST_F(FileFiler, FailedSavesLeaveNoFileAndKeepTheOldOne) {
    TestImage source(64, 64, Bgr);
    const Error missing = source.image.Save((m_dir + "/no/such/dir/x.png").c_str());
    EXPECT_EQ(ErrorLowLevelFailure, missing.GetType());
    EXPECT_STREQ("Failure on file open.", missing.GetDescription());

    const std::string path = Path("old.bmp");
    {
        // The inner block closes the stream, so the old contents are on disk before the save and
        // before the size limit is lowered.
        std::ofstream old(path, std::ios::binary);
        old << "previous contents";
    }
    // A file size limit stands in for a full disk: writes past it fail part-way.
    struct rlimit saved;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the filer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards. 4096 bytes is well below the 12288 bytes of pixels either file needs.
    small.rlim_cur = 4096;
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    const Error bitmap = source.image.Save(path.c_str(), ImageFileFormatBmp);
    const Error raw = source.image.Save(Path("new.raw").c_str());
    // Restored before the results are checked, so that the test's own output is not cut off by the
    // limit.
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &saved));
    // The library may notice the short write itself, or the final flush does.
    EXPECT_NE(ErrorOk, bitmap.GetType());
    EXPECT_EQ(ErrorLowLevelFailure, raw.GetType());
    EXPECT_STREQ("Failure on file write.", raw.GetDescription());
    // The bitmap broke off part-way, yet the old file is intact, so the partial data cannot have
    // gone into it. The single entry counted below is this file.
    EXPECT_EQ("previous contents", Contents(path));
    EXPECT_FALSE(Exists(Path("new.raw")));
    EXPECT_EQ(1, Entries(m_dir));

    EXPECT_EQ(ErrorInvalidParameter, source.image.Save(nullptr).GetType());
    EXPECT_STREQ("The filename was NULL.", source.image.Save(nullptr).GetDescription());
    // The failure names the filer's source file, not where the library was built.
    EXPECT_STREQ("ImageFiler.cpp", source.image.Save(nullptr).GetFilename());
}

// What stands at the path stays what it is: a save writes into a FIFO or a file with several
// names, follows a link, and gives a replaced plain file its old mode.
TEST_F(FileFiler, SavingKeepsWhatStandsAtThePath) {
    TestImage source(4, 6, Mono8, 3);
    std::string rows;
    for (unsigned y = 0; y < 4; ++y) {
        // Takes 6 of the 14 bytes in a row, which leaves 24 bytes in all as the expected contents
        // of the raw files.
        rows.append(reinterpret_cast<const char*>(source.Row(y)), 6);
    }
    auto saveRaw = [&](const std::string& path) {
        return source.image.Save(path.c_str(), ImageFileFormatRaw).GetType();
    };
    struct stat st;

    // A FIFO with a reader: the bytes go down the pipe and the FIFO stays.
    const std::string fifo = Path("pipe.raw");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    // Without O_NONBLOCK, opening the read end would wait for a writer that only comes later in
    // this same thread. The reader must also be open before the save, or the writing side would
    // have nobody to write to.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(ErrorOk, saveRaw(fifo));
    char received[64] = {};
    // 24 bytes fit in the pipe's own buffer, so the save finishes although nothing is read until
    // it has returned.
    EXPECT_EQ(24, ::read(reader, received, sizeof received));
    EXPECT_EQ(rows, std::string(received, 24));
    ::close(reader);
    // lstat looks at the path itself. If the save had put a new file in its place, the path would
    // now be a regular file.
    ASSERT_EQ(0, ::lstat(fifo.c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));

    // A private file stays private.
    const std::string secret = Path("secret.raw");
    { std::ofstream(secret) << "old"; }
    ASSERT_EQ(0, ::chmod(secret.c_str(), 0600));
    EXPECT_EQ(ErrorOk, saveRaw(secret));
    ASSERT_EQ(0, ::stat(secret.c_str(), &st));
    // The mask keeps the permission bits and the set-id and sticky bits, and drops the file type
    // that st_mode also holds.
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ(rows, Contents(secret));

    // Both names of a hard-linked file see the new contents.
    const std::string first = Path("first.raw");
    const std::string second = Path("second.raw");
    { std::ofstream(first) << "old"; }
    ASSERT_EQ(0, ::link(first.c_str(), second.c_str()));
    EXPECT_EQ(ErrorOk, saveRaw(first));
    // Renaming a new file over the first name would leave the second with "old", so the image has
    // to be written into the existing file.
    EXPECT_EQ(rows, Contents(second));
    ASSERT_EQ(0, ::stat(first.c_str(), &st));
    EXPECT_EQ(2u, st.st_nlink);

    // A link stays a link; the file it names gets the image, in any format.
    const std::string target = Path("target.png");
    const std::string alias = Path("alias.png");
    { std::ofstream(target) << "old"; }
    ASSERT_EQ(0, ::chmod(target.c_str(), 0640));
    // A relative target is resolved from the directory of the link, not from the working directory
    // of the test.
    ASSERT_EQ(0, ::symlink("target.png", alias.c_str()));
    EXPECT_EQ(ErrorOk, source.image.Save(alias.c_str()).GetType());
    ASSERT_EQ(0, ::lstat(alias.c_str(), &st));
    // Had the save replaced the link itself, lstat would report a regular file here and the target
    // would still hold "old".
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(FIF_PNG, TypeOf(target));
    ASSERT_EQ(0, ::stat(target.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);

    // Nothing else is left in the directory.
    EXPECT_EQ(6, Entries(m_dir));
}

// Drops the effective capabilities of the calling thread for its scope, so that file modes
// count even for a superuser (the test main may run the tests as root of a user namespace).
class WithoutCapabilities {
  public:
    WithoutCapabilities() {
        // Version 3 of the interface splits the capability sets over two 32-bit halves, hence the
        // arrays of two. The pid of 0 in the header means the calling thread.
        m_ok = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        __user_cap_data_struct none[2];
        std::memcpy(none, m_saved, sizeof none);
        // Only the effective set is cleared. The permitted set stays, and that is what allows the
        // destructor to make the saved capabilities effective again.
        none[0].effective = none[1].effective = 0;
        // Nothing is set if reading failed, and Ok reports whether both calls worked. A test has
        // to check it before it relies on file modes.
        m_ok = m_ok && ::syscall(SYS_capset, &m_header, none) == 0;
    }
    ~WithoutCapabilities() { ::syscall(SYS_capset, &m_header, m_saved); }
    bool Ok() const { return m_ok; }

  private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_ok = false;
};

// A file the caller may not write stays as it is, as writing into it would leave it.
TEST_F(FileFiler, AReadOnlyFileIsNotReplaced) {
    TestImage source(2, 3, Mono8);
    const std::string path = Path("kept.raw");
    { std::ofstream(path) << "old"; }
    ASSERT_EQ(0, ::chmod(path.c_str(), 0444));
    // Taken after the file is prepared and given back when the test body ends, before TearDown
    // removes the directory.
    WithoutCapabilities plainUser;
    ASSERT_TRUE(plainUser.Ok());
    const Error error = source.image.Save(path.c_str());
    // The directory is still writable, so renaming a new file over this one would succeed. The
    // refusal has to come from the mode of the file itself.
    EXPECT_EQ(ErrorLowLevelFailure, error.GetType());
    EXPECT_STREQ("Failure on file open.", error.GetDescription());
    EXPECT_EQ("old", Contents(path));
    EXPECT_EQ(1, Entries(m_dir));
}

// Any name the directory can hold can be saved to, up to the longest one.
TEST_F(FileFiler, NamesUpToTheLongestSave) {
    TestImage source(2, 3, Mono8);
    // 255 bytes is the longest name common Linux file systems allow. At that length a temporary
    // name made by adding to the target's name would no longer fit.
    for (size_t length : {200u, 248u, 255u}) {
        // The length includes the four characters of ".raw".
        const std::string name = std::string(length - 4, 'n') + ".raw";
        EXPECT_EQ(ErrorOk, source.image.Save(Path(name).c_str()).GetType()) << length;
        EXPECT_EQ(6, FileSize(Path(name))) << length;
        // Saving over it replaces it the same way.
        EXPECT_EQ(ErrorOk, source.image.Save(Path(name).c_str()).GetType()) << length;
    }
    // Each name was saved twice but counts once, so neither a second copy nor a temporary is left.
    EXPECT_EQ(3, Entries(m_dir));
}

// The filer is the one global object; there is no other way to reach one.
template <class T, class = void>
struct HasInstance : std::false_type {};
// Preferred only when the address of T::Instance can be formed; otherwise the substitution fails
// quietly and the false case above applies. An inaccessible or overloaded Instance also counts as
// absent.
template <class T>
struct HasInstance<T, std::void_t<decltype(&T::Instance)>> : std::true_type {};
static_assert(!HasInstance<ImageFiler>::value, "the filer is reached through g_imageFiler");

TEST_F(FileFiler, BayerImagesAreColourProcessedForColourFiles) {
    // A mosaic without a tile is grey; with one it is demosaiced. Either way a PPM is 24-bit.
    std::vector<uint8_t> bytes(16 * 16);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The cast wraps at 256, so the values jump about instead of saturating: i = 37 gives 259,
        // stored as 3.
        bytes[i] = static_cast<uint8_t>(i * 7);
    }
    for (BayerTileFormat tile : {BayerNone, BayerBggr}) {
        SCOPED_TRACE(tile);
        Image raw(16, 16, 16, bytes.data(), static_cast<unsigned>(bytes.size()), Raw8, tile);
        Image probe;
        // A trial conversion tells whether mosaics can be processed at all. The skip returns from
        // the whole test, not just from this tile.
        if (raw.Convert(Rgb8, &probe) != ErrorOk) {
            GTEST_SKIP() << "colour processing of mosaics is not available in this build";
        }
        // The tile's number in the name gives each round its own PPM.
        const std::string path = Path("bayer" + std::to_string(tile) + ".ppm");
        ASSERT_EQ(ErrorOk, raw.Save(path.c_str(), ImageFileFormatPpm).GetType());
        Loaded loaded;
        loaded.bitmap = FreeImage_Load(TypeOf(path), path.c_str(), 0);
        ASSERT_NE(nullptr, loaded.bitmap);
        EXPECT_EQ(24u, FreeImage_GetBPP(loaded.bitmap));
        if (tile == BayerNone) {
            const BYTE* top = FreeImage_GetScanLine(loaded.bitmap, 15);
            for (unsigned x = 0; x < 16; ++x) {
                EXPECT_EQ(bytes[x], top[3 * x]);
                EXPECT_EQ(bytes[x], top[3 * x + 1]);
                EXPECT_EQ(bytes[x], top[3 * x + 2]);
            }
        }
        // Other file formats keep the mosaic as 8-bit grey.
        ASSERT_EQ(ErrorOk, raw.Save(Path("bayer.png").c_str()).GetType());
    }
}

// The image-file library and the codecs below it report through the library's trace: a failing
// save never writes to the application's standard error.
TEST_F(FileFiler, FailingSavesPrintNothingToStandardError) {
    // 65536 random pixels do not compress to anything near the 4096-byte limit, so the PNG is
    // bound to fail as well as the uncompressed TIFF.
    TestImage source(256, 256, Mono8, 5);
    struct rlimit saved;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    testing::internal::CaptureStderr();
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
    TIFFOption none{TiffCompressionNone};
    const Error tiff = source.image.Save(Path("full.tif").c_str(), &none);
    const Error png = source.image.Save(Path("full.png").c_str(), ImageFileFormatPng);
    // The JPEG's result is not asserted; what counts for it is that nothing was printed.
    const Error jpeg = source.image.Save(Path("full.jpg").c_str(), ImageFileFormatJpeg);
    // The limit is lifted before the captured text is read and before any check reports.
    ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &saved));
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(ErrorOk, tiff.GetType());
    EXPECT_NE(ErrorOk, png.GetType());
    EXPECT_EQ("", printed);
    (void)jpeg;
}
