// JPEG files through Image::Save beside the image-file library's own JPEG writer: for every
// pixel format the filer codes and every flag the library's writer reads, the two files must be
// the same bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <FreeImage.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <vantrel2/Image.h>
#include "RandomBytes.h"
#include "imaging/ImageFiler.h"
#include "imaging/codec/JpegFileWriter.h"

using namespace Vantrel2;

namespace {

class JpegFile : public testing::Test {
  protected:
    void SetUp() override {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base ? base : "/tmp") + "/vt2-jpeg-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        ASSERT_NE(nullptr, ::mkdtemp(buffer.data()));
        m_dir = buffer.data();
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string Path(const std::string& name) const { return m_dir + "/" + name; }

    std::string m_dir;
};

std::string Contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Smooth ramps under noise, in rows padded past their pixels: both coders see real structure,
// and neither may read the padding.
struct Picture {
    std::vector<uint8_t> bytes;
    Image image;
    unsigned rows, cols, rowBytes, stride, pixelBytes;

    Picture(unsigned rowCount, unsigned colCount, PixelFormat format, unsigned seed = 3)
        : rows(rowCount),
          cols(colCount),
          rowBytes((Image::DetermineBitsPerPixel(format) * colCount + 7) / 8),
          stride(rowBytes + 6),
          pixelBytes(Image::DetermineBitsPerPixel(format) / 8) {
        bytes = vt2test::RandomBytes(static_cast<size_t>(rows) * stride, seed);
        for (unsigned y = 0; y < rows; ++y) {
            for (unsigned x = 0; x < rowBytes; ++x) {
                uint8_t& b = bytes[static_cast<size_t>(y) * stride + x];
                b = static_cast<uint8_t>((x * 7 + y * 3) / 2 + (b & 31));
            }
        }
        image = Image(rows, cols, stride, bytes.data(), static_cast<unsigned>(bytes.size()), format,
                      BayerNone);
    }
    const uint8_t* Row(unsigned y) const { return bytes.data() + static_cast<size_t>(y) * stride; }
};

// The bitmap the image-file library is handed for a picture: bottom-up scan lines, 8-bit grey
// with a grey palette, or 24-bit blue-first colour (a fourth byte dropped).
FIBITMAP* ReferenceBitmap(const Picture& p, PixelFormat format) {
    const bool grey = (format == Mono8 || format == Raw8);
    FIBITMAP* bitmap = FreeImage_Allocate(int(p.cols), int(p.rows), grey ? 8 : 24, 0, 0, 0);
    if (bitmap == nullptr) {
        return nullptr;
    }
    if (grey) {
        RGBQUAD* palette = FreeImage_GetPalette(bitmap);
        for (int i = 0; i < 256; ++i) {
            palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<BYTE>(i);
        }
    }
    const bool redFirst = (format == Rgb8 || format == Rgbu);
    for (unsigned y = 0; y < p.rows; ++y) {
        BYTE* dst = FreeImage_GetScanLine(bitmap, int(p.rows - 1 - y));
        const uint8_t* src = p.Row(y);
        for (unsigned x = 0; x < p.cols; ++x, src += p.pixelBytes) {
            if (grey) {
                dst[x] = src[0];
                continue;
            }
            dst[3 * x + 0] = redFirst ? src[2] : src[0];
            dst[3 * x + 1] = src[1];
            dst[3 * x + 2] = redFirst ? src[0] : src[2];
        }
    }
    return bitmap;
}

struct Reference {
    FIBITMAP* bitmap;
    explicit Reference(FIBITMAP* b) : bitmap(b) {}
    ~Reference() {
        if (bitmap != nullptr) {
            FreeImage_Unload(bitmap);
        }
    }

    // The file the library's writer makes of the bitmap with these flags; empty when it fails.
    std::string Jpeg(int flags) const {
        FIMEMORY* memory = FreeImage_OpenMemory();
        std::string file;
        BYTE* data = nullptr;
        DWORD size = 0;
        if (FreeImage_SaveToMemory(FIF_JPEG, bitmap, memory, flags) == TRUE &&
            FreeImage_AcquireMemory(memory, &data, &size) == TRUE) {
            file.assign(reinterpret_cast<const char*>(data), size);
        }
        FreeImage_CloseMemory(memory);
        return file;
    }
};

// Every flag the library's JPEG writer reads, in combination: plain and named qualities (the
// names win over the number, and 0 means 75), progressive and optimised coding, each
// subsampling (two at once: the first in the library's order wins) and the bare baseline
// stream without a JFIF segment.
std::vector<int> EveryFlagCombination() {
    const int qualities[] = {0,
                             1,
                             37,
                             100,
                             JPEG_QUALITYSUPERB,
                             JPEG_QUALITYAVERAGE | 90,
                             JPEG_QUALITYBAD | JPEG_QUALITYGOOD,
                             JPEG_QUALITYNORMAL};
    const int samplings[] = {0,
                             JPEG_SUBSAMPLING_411,
                             JPEG_SUBSAMPLING_420,
                             JPEG_SUBSAMPLING_422,
                             JPEG_SUBSAMPLING_444,
                             JPEG_SUBSAMPLING_422 | JPEG_SUBSAMPLING_444};
    std::vector<int> flags;
    for (int quality : qualities) {
        for (int sampling : samplings) {
            for (int mode = 0; mode < 8; ++mode) {
                flags.push_back(quality | sampling | ((mode & 1) ? JPEG_PROGRESSIVE : 0) |
                                ((mode & 2) ? JPEG_OPTIMIZE : 0) |
                                ((mode & 4) ? JPEG_BASELINE : 0));
            }
        }
    }
    return flags;
}

const PixelFormat kCodedFormats[] = {Mono8, Raw8, Bgr, Rgb8, Bgru, Rgbu};

}  // namespace

TEST_F(JpegFile, EveryFlagCombinationWritesTheLibrarysBytes) {
    const std::vector<int> flags = EveryFlagCombination();
    const std::string ours = Path("ours.jpg");
    for (PixelFormat format : kCodedFormats) {
        // Neither side a multiple of any block size, so edge blocks are padded.
        Picture picture(37, 53, format, unsigned(format));
        Reference reference(ReferenceBitmap(picture, format));
        ASSERT_NE(nullptr, reference.bitmap);
        for (int f : flags) {
            SCOPED_TRACE(testing::Message()
                         << "format 0x" << std::hex << format << " flags 0x" << f);
            const std::string expected = reference.Jpeg(f);
            const Error saved =
                g_imageFiler.Save(ours.c_str(), ImageFileFormatJpeg, &picture.image, f);
            ASSERT_EQ(ErrorOk, saved.GetType()) << saved.GetDescription();
            ASSERT_GT(expected.size(), 100u);
            ASSERT_EQ(expected, Contents(ours));
        }
    }
}

// Sizes at and around the block and subsampling edges, through the public entry with the
// options an application passes: the quality (0 is the library's default, beyond 100 is 100)
// and the progressive flag.
TEST_F(JpegFile, OptionsAndSizesWriteTheLibrarysBytes) {
    struct Size {
        unsigned rows, cols;
    } sizes[] = {{1, 1}, {2, 3}, {8, 8}, {16, 16}, {17, 33}, {5, 300}, {129, 7}};
    const JPEGOption options[] = {{false, 0}, {false, 1},   {true, 0},
                                  {true, 64}, {false, 100}, {true, 5000}};
    const std::string ours = Path("ours.jpeg");
    for (PixelFormat format : kCodedFormats) {
        for (const Size& size : sizes) {
            Picture picture(size.rows, size.cols, format);
            Reference reference(ReferenceBitmap(picture, format));
            ASSERT_NE(nullptr, reference.bitmap);
            for (JPEGOption option : options) {
                SCOPED_TRACE(testing::Message()
                             << "format 0x" << std::hex << format << std::dec << " " << size.rows
                             << "x" << size.cols << " quality " << option.quality
                             << (option.progressive ? " progressive" : ""));
                const int f = int(std::min(option.quality, 100u)) |
                              (option.progressive ? JPEG_PROGRESSIVE : 0);
                const std::string expected = reference.Jpeg(f);
                ASSERT_FALSE(expected.empty());
                ASSERT_EQ(ErrorOk, picture.image.Save(ours.c_str(), &option).GetType());
                ASSERT_EQ(expected, Contents(ours));
            }
        }
    }
}

// Sources that reach the coder only through a conversion: the file is that of the converted
// temporary. A 12-bit image is reduced to 8 bits and written with the library's defaults,
// whatever the option asked for.
TEST_F(JpegFile, ConvertedSourcesWriteTheFileOfTheirConversion) {
    struct Case {
        PixelFormat source;
        PixelFormat written;
        int flags;
    } cases[] = {{Mono16, Rgb8, 88 | JPEG_PROGRESSIVE},
                 {Rgb16, Rgb8, 60},
                 {Yuv422, Rgb8, 0},
                 {Mono12, Mono8, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format 0x" << std::hex << c.source);
        Picture picture(24, 30, c.source);
        Image converted;
        ASSERT_EQ(ErrorOk, picture.image.Convert(c.written, &converted).GetType());
        unsigned rows, cols, stride;
        PixelFormat format;
        converted.GetDimensions(&rows, &cols, &stride, &format);
        Picture written(rows, cols, c.written);
        for (unsigned y = 0; y < rows; ++y) {
            std::memcpy(written.bytes.data() + size_t(y) * written.stride,
                        converted.GetData() + size_t(y) * stride, written.rowBytes);
        }
        Reference reference(ReferenceBitmap(written, c.written));
        ASSERT_NE(nullptr, reference.bitmap);
        const std::string expected = reference.Jpeg(c.flags);
        ASSERT_FALSE(expected.empty());
        const std::string ours = Path("ours.jpg");
        JPEGOption option{(c.flags & JPEG_PROGRESSIVE) != 0, unsigned(c.flags & 0x7F)};
        if (c.source == Mono12) {
            option = JPEGOption{true, 30};
        }
        ASSERT_EQ(ErrorOk, picture.image.Save(ours.c_str(), &option).GetType());
        EXPECT_EQ(expected, Contents(ours));
    }
}

// A picture the coder cannot hold and a file that cannot take the stream both fail as the
// library's writer did, and leave neither a file nor a temporary behind.
TEST_F(JpegFile, FailuresLeaveNoFile) {
    std::vector<uint8_t> wide(65501, 0x40);
    Image tooWide(1, 65501, 65501, wide.data(), unsigned(wide.size()), Mono8, BayerNone);
    const Error refused = tooWide.Save(Path("wide.jpg").c_str());
    EXPECT_EQ(ErrorFailed, refused.GetType());
    EXPECT_STREQ("The specified file format could not be saved.", refused.GetDescription());
    EXPECT_FALSE(Exists(Path("wide.jpg")));
    std::vector<uint8_t> tall(65500, 0x40);
    Image tallest(65500, 1, 1, tall.data(), unsigned(tall.size()), Mono8, BayerNone);
    EXPECT_EQ(ErrorOk, tallest.Save(Path("tall.jpg").c_str()).GetType());

    // A file size limit stands in for a full disk, both within the first chunk of the stream
    // and after many.
    Picture picture(600, 800, Bgr);
    const std::string old = Path("old.jpg");
    {
        std::ofstream file(old, std::ios::binary);
        file << "previous contents";
    }
    struct rlimit saved;
    ASSERT_EQ(0, ::getrlimit(RLIMIT_FSIZE, &saved));
    std::signal(SIGXFSZ, SIG_IGN);
    for (rlim_t limit : {rlim_t(4096), rlim_t(300000)}) {
        struct rlimit small = saved;
        small.rlim_cur = limit;
        JPEGOption best{false, 100};
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &small));
        const Error full = picture.image.Save(old.c_str(), &best);
        const Error fresh = picture.image.Save(Path("new.jpg").c_str(), &best);
        ASSERT_EQ(0, ::setrlimit(RLIMIT_FSIZE, &saved));
        EXPECT_EQ(ErrorFailed, full.GetType()) << limit;
        EXPECT_EQ(ErrorFailed, fresh.GetType()) << limit;
        EXPECT_EQ("previous contents", Contents(old));
        EXPECT_FALSE(Exists(Path("new.jpg")));
    }
    EXPECT_EQ(2, std::distance(std::filesystem::directory_iterator(m_dir),
                               std::filesystem::directory_iterator()));
}

// The coder reads only the rows its buffer holds, and codes only the 8-bit layouts.
TEST(JpegFileWriter, RefusesWhatItCannotReadSafely) {
    std::vector<uint8_t> bytes(64 * 64 * 4, 0x80);
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(nullptr, sink);
    JpegPixels good;
    good.data = bytes.data();
    good.size = bytes.size();
    good.rows = 64;
    good.cols = 64;
    good.stride = 64 * 4;
    good.format = Bgru;
    const JpegFileWriter writer;
    const JpegFileSettings settings;
    EXPECT_EQ(kJpegOk, writer.Write(good, settings, sink));
    struct Case {
        const char* what;
        JpegPixels pixels;
    } cases[] = {{"16-bit grey", good},
                 {"short stride", good},
                 {"short buffer", good},
                 {"no rows", good},
                 {"no data", good}};
    cases[0].pixels.format = Mono16;
    cases[1].pixels.stride = 64 * 4 - 1;
    cases[2].pixels.size = bytes.size() - 1;
    cases[3].pixels.rows = 0;
    cases[4].pixels.data = nullptr;
    for (const Case& c : cases) {
        EXPECT_EQ(kJpegFailed, writer.Write(c.pixels, settings, sink)) << c.what;
    }
    JpegFileSettings badSampling;
    badSampling.lumaHorizontal = 5;
    EXPECT_EQ(kJpegFailed, writer.Write(good, badSampling, sink));
    std::fclose(sink);
}
