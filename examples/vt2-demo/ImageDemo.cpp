/*
 * Builds images in memory, converts them to several pixel formats and prints the layout, the time
 * taken and selected pixel bytes. A packed 12-bit ramp tests grey input, a small uniform colour
 * image tests channel order, and two conversions at the end show how a refusal is reported.
 * Describe and ShowPixel do the printing and change nothing.
 */
#include <chrono>
#include <cstdio>

#include <vantrel2/Image.h>
#include "Demos.h"

using namespace Vantrel2;

namespace {

const char* FormatName(PixelFormat format) {
    // Formats without a case here, such as Raw8, print as "other".
    switch (static_cast<unsigned int>(format)) {
        case Mono8:
            return "Mono8";
        case Mono12:
            return "Mono12";
        case Mono16:
            return "Mono16";
        case Bgr:
            return "Bgr";
        case Bgru:
            return "Bgru";
        case Rgb8:
            return "Rgb8";
        case Rgbu:
            return "Rgbu";
        case Bgr16:
            return "Bgr16";
        case Yuv422:
            return "Yuv422";
        default:
            return "other";
    }
}

void Describe(const char* what, const Image& image) {
    std::printf("  %-30s %-6s %4u x %-4u stride %5u, %7u bytes\n", what,
                FormatName(image.GetPixelFormat()), image.GetCols(), image.GetRows(),
                image.GetStride(), image.GetDataSize());
}

// Adds no stride, so it shows a pixel of the first row. It works only for formats whose pixels
// take whole bytes, so the packed Mono12 source is never passed to it.
void ShowPixel(const Image& image, unsigned int col, unsigned int bytesPerPixel) {
    const unsigned char* pixel = image.GetData() + col * bytesPerPixel;
    std::printf("    pixel %u:", col);
    for (unsigned int i = 0; i < bytesPerPixel; ++i) {
        std::printf(" %02x", pixel[i]);
    }
    std::printf("\n");
}

}  // namespace

void RunImageDemo() {
    std::printf("\nImages and pixel-format conversion\n");

    // A synthetic 12-bit frame as a camera packs it: two pixels in three bytes, a horizontal
    // ramp from 0 to 0xFFF.
    const unsigned int rows = 480, cols = 640;
    Image packed(rows, cols, Mono12, BayerNone);
    for (unsigned int row = 0; row < rows; ++row) {
        // Rows are found by stride and not by computed width, which stays right if a row is
        // padded.
        unsigned char* line = packed.GetData() + row * packed.GetStride();
        // Each pass writes two pixels, so the number of columns has to be even.
        for (unsigned int col = 0; col < cols; col += 2) {
            // Scaled so that column 0 gives 0 and column 639 exactly 0xFFF. Columns 320 and 321
            // give 2050 (0x802) and 2057 (0x809).
            const unsigned int p0 = col * 0xFFF / (cols - 1);
            const unsigned int p1 = (col + 1) * 0xFFF / (cols - 1);
            unsigned char* pair = line + col / 2 * 3;
            // The outer bytes hold the high eight bits of each pixel, and the middle one both low
            // nibbles, the first pixel's in the lower half. For 0x802 and 0x809 the bytes are 80
            // 92 80, at offset 320 / 2 x 3 = 480.
            pair[0] = static_cast<unsigned char>(p0 >> 4);
            pair[1] = static_cast<unsigned char>((p0 & 0xF) | ((p1 & 0xF) << 4));
            pair[2] = static_cast<unsigned char>(p1 >> 4);
        }
    }
    Describe("synthetic 12-bit ramp", packed);

    const PixelFormat outputs[] = {Mono16, Bgr, Bgru, Mono8};
    for (PixelFormat output : outputs) {
        Image converted;
        // A steady clock cannot jump when the system time is adjusted, and only the conversion
        // lies between the two readings.
        const auto start = std::chrono::steady_clock::now();
        const Error result = packed.Convert(output, &converted);
        const auto end = std::chrono::steady_clock::now();
        if (result != ErrorOk) {
            std::printf("  to %s failed: %s\n", FormatName(output), result.GetDescription());
            continue;
        }
        char label[64];
        std::snprintf(label, sizeof label, "to %s in %.2f ms", FormatName(output),
                      std::chrono::duration<double, std::milli>(end - start).count());
        Describe(label, converted);
        // The last pixel of the ramp is full scale, so this shows how each format represents
        // 0xFFF.
        ShowPixel(converted, cols - 1, converted.GetBitsPerPixel() / 8);
    }

    // Blue-first colour to red-first and back to grey; the default output is Bgr.
    Image colour(2, 4, Bgr, BayerNone);
    // Treats the data as one run of three-byte pixels: 2 rows x 4 columns x 3 bytes = 24 bytes
    // when rows are not padded.
    for (unsigned int i = 0; i < colour.GetDataSize(); i += 3) {
        colour.GetData()[i] = 200;      // blue
        colour.GetData()[i + 1] = 100;  // green
        colour.GetData()[i + 2] = 10;   // red
    }
    Image red(2, 4, Bgr, BayerNone);
    // The target was created as Bgr, so the format printed next shows what the conversion made of
    // it.
    colour.Convert(Rgb8, &red);
    Describe("Bgr (200, 100, 10) to Rgb8", red);
    // With red first, the bytes should read 0a 64 c8, that is 10, 100, 200.
    ShowPixel(red, 0, 3);
    Image grey;
    colour.Convert(Mono8, &grey);
    Describe("the same to Mono8", grey);
    ShowPixel(grey, 0, 1);

    // A target that is no conversion output is refused, and so is a source a target cannot take.
    Image refused;
    Error result = colour.Convert(Yuv422, &refused);
    std::printf("  Bgr to Yuv422: %s\n", result.GetDescription());
    Image deep(1, 4, Bgr16, BayerNone);
    result = deep.Convert(Rgb8, &refused);
    std::printf("  Bgr16 to Rgb8: %s\n", result.GetDescription());
}
