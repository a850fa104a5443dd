// A program as a user writes it against the installed library: public headers only, linked to
// libvantrel2.so alone. It converts an image, measures it and records it as H.264, which needs
// the encoder library found beside the main one.
#include <vantrel2/Vantrel2.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace Vantrel2;
    std::printf("Vantrel2 %d.%d.%d.%d\n", VT2_LIBRARY_VERSION_MAJOR, VT2_LIBRARY_VERSION_MINOR,
                VT2_LIBRARY_VERSION_TYPE, VT2_LIBRARY_VERSION_BUILD);

    Image mono(64, 64, Mono8, BayerNone);
    for (unsigned int i = 0; i < mono.GetDataSize(); ++i) {
        mono.GetData()[i] = static_cast<unsigned char>(i);
    }
    Image bgr;
    Error error = mono.Convert(Bgr, &bgr);
    if (error != ErrorOk) {
        error.PrintErrorTrace();
        return 1;
    }

    ImageStatistics statistics;
    statistics.EnableGreyOnly();
    error = mono.CalculateStatistics(&statistics);
    float mean = 0.0f;
    if (error == ErrorOk) {
        error = statistics.GetMean(ImageStatistics::StatisticsChannelGrey, &mean);
    }
    if (error != ErrorOk) {
        error.PrintErrorTrace();
        return 1;
    }
    std::printf("Converted to %u bits per pixel; grey mean %.1f\n", bgr.GetBitsPerPixel(), mean);

    if (argc > 1) {
        AVIRecorder recorder;
        H264Option option;
        option.width = bgr.GetCols();
        option.height = bgr.GetRows();
        const std::string path = std::string(argv[1]) + "/consumer";
        error = recorder.AVIOpen(path.c_str(), &option);
        if (error == ErrorOk) {
            error = recorder.AVIAppend(&bgr);
        }
        if (error == ErrorOk) {
            error = recorder.AVIClose();
        }
        if (error != ErrorOk) {
            error.PrintErrorTrace();
            return 1;
        }
        std::printf("Recorded %s.avi\n", path.c_str());
    }
    return 0;
}
