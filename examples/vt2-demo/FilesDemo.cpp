/*
 * Computes a small colour picture, prints statistics of its channels and saves it as PNG in a new
 * temporary directory. The picture is then converted to grey, measured again with the same
 * statistics object and saved too. A last save with an unsuitable compression level shows how an
 * option is refused. Failed statistics or a missing directory end the tour early, but a failed
 * save or grey conversion is only reported.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vantrel2/Vantrel2.h>
#include "Demos.h"

using namespace Vantrel2;

namespace {

// The channel must have been enabled before the statistics were calculated.
void PrintChannel(const ImageStatistics& stats, ImageStatistics::StatisticsChannel channel,
                  const char* name) {
    unsigned lo = 0, hi = 0;
    float mean = 0;
    stats.GetPixelValueRange(channel, &lo, &hi);
    stats.GetMean(channel, &mean);
    std::printf("  %-10s min %3u  max %3u  mean %7.2f\n", name, lo, hi, mean);
}

}  // namespace

void RunFilesDemo() {
    std::printf("\nImage statistics and files\n");
    // A synthetic colour picture: a hue sweep across, darker towards the bottom.
    const unsigned rows = 120, cols = 160;
    std::vector<unsigned char> pixels(rows * cols * 3);
    for (unsigned y = 0; y < rows; ++y) {
        for (unsigned x = 0; x < cols; ++x) {
            unsigned char* p = &pixels[(y * cols + x) * 3];
            // With 120 rows this runs from 255 down to 136, so the unsigned subtraction cannot
            // wrap.
            const unsigned fade = 255 - y;
            // Multiplies before dividing, as x / cols would be zero everywhere. At x = 80 the
            // sweep gives 127, which stays 127 in the top row and becomes 67 in the bottom one,
            // where fade is 136.
            p[0] = static_cast<unsigned char>(x * 255 / cols * fade / 255);           // blue
            p[1] = static_cast<unsigned char>((cols - x) * 255 / cols * fade / 255);  // green
            p[2] = static_cast<unsigned char>(fade);                                  // red
        }
    }
    // The rows are packed, so the stride is 480 bytes and the whole buffer 57600. The vector is
    // declared first and so outlives the image.
    Image colour(rows, cols, cols * 3, pixels.data(), static_cast<unsigned>(pixels.size()), Bgr,
                 BayerNone);

    ImageStatistics stats;
    stats.EnableAll();
    Error error = colour.CalculateStatistics(&stats);
    if (error != ErrorOk) {
        std::printf("  statistics failed: %s\n", error.GetDescription());
        return;
    }
    std::printf("  a %ux%u BGR image:\n", cols, rows);
    PrintChannel(stats, ImageStatistics::StatisticsChannelRed, "red");
    PrintChannel(stats, ImageStatistics::StatisticsChannelGreen, "green");
    PrintChannel(stats, ImageStatistics::StatisticsChannelBlue, "blue");
    PrintChannel(stats, ImageStatistics::StatisticsChannelHue, "hue");
    PrintChannel(stats, ImageStatistics::StatisticsChannelSaturation, "saturation");
    PrintChannel(stats, ImageStatistics::StatisticsChannelLightness, "lightness");

    // An array because mkdtemp fills in the name in place; dir points into it.
    char dirTemplate[] = "/tmp/vt2-demo-XXXXXX";
    const char* dir = ::mkdtemp(dirTemplate);
    if (dir == nullptr) {
        std::printf("  no temporary directory for the files\n");
        return;
    }
    const std::string colourPath = std::string(dir) + "/colour.png";
    PNGOption png{false, 6};
    error = colour.Save(colourPath.c_str(), &png);
    std::printf("  saved %s: %s\n", colourPath.c_str(), error.GetDescription());

    // The same picture as grey, through the converter, saved by its extension.
    Image grey;
    error = colour.Convert(Mono8, &grey);
    if (error == ErrorOk) {
        const std::string greyPath = std::string(dir) + "/grey.png";
        error = grey.Save(greyPath.c_str());
        std::printf("  saved %s: %s\n", greyPath.c_str(), error.GetDescription());
        // Switches the reused object from the colour channels to the grey one, which has to happen
        // before the next calculation.
        stats.EnableGreyOnly();
        if (grey.CalculateStatistics(&stats) == ErrorOk) {
            PrintChannel(stats, ImageStatistics::StatisticsChannelGrey, "grey");
        }
    } else {
        std::printf("  grey conversion: %s\n", error.GetDescription());
    }
    // A refused option writes nothing.
    PNGOption tooMuch{false, 10};
    // PNG's deflate levels end at 9, so 10 is the first value too high.
    error = colour.Save((std::string(dir) + "/never.png").c_str(), &tooMuch);
    std::printf("  compression level 10: %s\n", error.GetDescription());
}
