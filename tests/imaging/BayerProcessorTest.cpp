#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>
#include <cstdint>
#include <cstring>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "MosaicKit.h"
#include "demosaic/BayerToColor.h"
#include "imaging/BayerProcessor.h"

using namespace Vantrel2;

namespace {

unsigned int BytesPerPixel(PixelFormat format) {
    switch (format) {
        case Raw8:
            return 1;
        case Raw16:
            return 2;
        case Bgr:
        case Rgb8:
            return 3;
        case Bgru:
        case Rgbu:
            return 4;
        case Bgr16:
        case Rgb16:
            return 6;
        default:
            return 8;
    }
}

// A mosaic of the given format and size (samples of the synthetic scene) and a destination
// buffer of the given format, prefilled.
struct Frame {
    PixelFormat sourceFormat, destinationFormat;
    unsigned int rows, cols;
    std::vector<std::uint8_t> source;
    std::vector<std::uint8_t> destination;

    Frame(PixelFormat sourceFmt, PixelFormat destinationFmt, unsigned int rowCount,
          unsigned int colCount, std::uint32_t seed = 5)
        : sourceFormat(sourceFmt),
          destinationFormat(destinationFmt),
          rows(rowCount),
          cols(colCount),
          destination(std::size_t(rowCount) * colCount * BytesPerPixel(destinationFmt), 0x33) {
        const bool wide = sourceFmt == Raw16;
        const vt2test::ColourImage scene =
            vt2test::MakeSyntheticScene(rows, cols, wide ? 16 : 8, seed);
        if (wide) {
            const std::vector<std::uint16_t> mosaic = vt2test::MakeMosaic16(scene, BayerTileGbrg);
            source.resize(mosaic.size() * 2);
            std::memcpy(source.data(), mosaic.data(), source.size());
        } else {
            source = vt2test::MakeMosaic8(scene, BayerTileGbrg);
        }
    }

    Error Process(BayerProcessor& processor, ColorProcessingAlgorithm method,
                  BayerTileFormat tile = BayerGbrg) {
        return processor.Process(sourceFormat, source.data(), rows, cols, destinationFormat,
                                 destination.data(), method, tile);
    }

    // The whole image in one library call on this thread.
    std::vector<std::uint8_t> Direct(BayerTileIndex tile = BayerTileGbrg) const {
        std::vector<std::uint8_t> out(destination.size(), 0x33);
        EXPECT_EQ(
            BayerToColor(
                static_cast<BayerSourceKind>(BayerProcessor::GetBayerOutputKind(sourceFormat)),
                source.data(), rows, cols,
                static_cast<BayerOutputKind>(BayerProcessor::GetBayerOutputKind(destinationFormat)),
                out.data(), BayerAlgorithm0, tile),
            BayerResultSuccess);
        return out;
    }
};

}  // namespace

TEST(BayerProcessor, MapsMethodsFormatsAndTiles) {
    const std::pair<int, BayerAlgorithm> kMethods[] = {
        {3, BayerAlgorithm1}, {4, BayerAlgorithm2}, {5, BayerAlgorithm5},
        {7, BayerAlgorithm3}, {8, BayerAlgorithm4}, {2, BayerAlgorithm0},
        {6, BayerAlgorithm0}, {0, BayerAlgorithm0}, {9, BayerAlgorithm0}};
    for (const auto& [method, algorithm] : kMethods) {
        EXPECT_EQ(BayerProcessor::GetBayerAlgorithm(ColorProcessingAlgorithm(method)), algorithm)
            << method;
    }
    const std::pair<PixelFormat, unsigned int> kFormats[] = {
        {Bgr, 2},   {Bgru, 3},  {Bgr16, 4}, {Rgb8, 6},   {Rgbu, 7},
        {Rgb16, 8}, {Raw16, 1}, {Raw8, 0},  {Bgru16, 0}, {Mono8, 0}};
    for (const auto& [format, kind] : kFormats) {
        EXPECT_EQ(BayerProcessor::GetBayerOutputKind(format), kind) << std::hex << format;
    }
    const std::pair<int, BayerTileIndex> kTiles[] = {{1, 0}, {2, 1}, {3, 2}, {4, 3},
                                                     {0, 0}, {5, 0}, {-1, 0}};
    for (const auto& [tileFormat, tile] : kTiles) {
        EXPECT_EQ(BayerProcessor::GetBayerTileIndex(BayerTileFormat(tileFormat)), tile)
            << tileFormat;
    }
}

// The split over the two workers must give exactly the single call's result, whatever the
// formats; 4 rows is the smallest split (two jobs of 2 rows).
TEST(BayerProcessor, SplitGivesExactlyTheSingleCallResult) {
    struct Case {
        PixelFormat source, destination;
        unsigned int rows, cols;
    };
    const Case kCases[] = {{Raw8, Bgr, 480, 640},  {Raw8, Rgbu, 480, 641}, {Raw16, Bgr16, 96, 70},
                           {Raw16, Rgb8, 100, 38}, {Raw16, Rgb16, 4, 6},   {Raw8, Bgr, 4, 2}};
    BayerProcessor processor;
    for (const Case& c : kCases) {
        Frame frame(c.source, c.destination, c.rows, c.cols);
        ASSERT_EQ(frame.Process(processor, ColorProcessingBlockReplicate), ErrorOk);
        EXPECT_EQ(frame.destination, frame.Direct()) << std::hex << c.source << " " << c.destination
                                                     << std::dec << " " << c.rows << "x" << c.cols;
    }
}

// A destination format without a library kind fails in the library; the message tells the
// route: the split path for block replication of a row count divisible by 4, else the direct
// path. Tile formats 0 and 5 are run as the RGGB phase.
TEST(BayerProcessor, RouteAndFailureOfEachPath) {
    struct Case {
        ColorProcessingAlgorithm method;
        unsigned int rows;
        ErrorType type;
        const char* message;
    };
    const char* kSplit = "There was an error performing Bayer processing on the image.";
    const char* kDirect = "The color processing encountered an error.";
    const Case kCases[] = {{ColorProcessingBlockReplicate, 480, ErrorImageLibraryFailure, kSplit},
                           {ColorProcessingBlockReplicate, 4, ErrorImageLibraryFailure, kSplit},
                           {ColorProcessingBlockReplicate, 482, ErrorFailed, kDirect},
                           {ColorProcessingBlockReplicate, 6, ErrorFailed, kDirect},
                           {ColorProcessingIpp, 4, ErrorFailed, kDirect},
                           {ColorProcessingDemosaic1, 480, ErrorFailed, kDirect}};
    BayerProcessor processor;
    for (const Case& c : kCases) {
        Frame frame(Raw8, Bgru16, c.rows, 16);
        const Error error = frame.Process(processor, c.method);
        EXPECT_EQ(error.GetType(), c.type) << c.method << " " << c.rows;
        EXPECT_STREQ(error.GetDescription(), c.message) << c.method << " " << c.rows;
        EXPECT_STREQ(error.GetFilename(), "BayerProcessor");
        EXPECT_EQ(error.GetCause().GetType(), ErrorUninitialized);  // no cause is passed on
    }
    for (int tileFormat : {0, 5}) {
        Frame frame(Raw8, Bgr, 8, 8);
        ASSERT_EQ(
            frame.Process(processor, ColorProcessingBlockReplicate, BayerTileFormat(tileFormat)),
            ErrorOk);
        EXPECT_EQ(frame.destination, frame.Direct(BayerTileRggb)) << tileFormat;
    }
}

// Calls from several threads are served one at a time; every image comes out as its own
// single call would make it.
TEST(BayerProcessor, ConcurrentCallersEachGetTheirOwnResult) {
    BayerProcessor processor;
    std::vector<std::unique_ptr<Frame>> frames;
    for (unsigned int i = 0; i < 4; ++i) {
        frames.push_back(std::make_unique<Frame>(Raw8, i % 2 ? Rgb8 : Bgru, 64 + 4 * i, 48, i));
    }
    std::vector<std::thread> callers;
    std::vector<int> failures(frames.size(), 0);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        callers.emplace_back([&, i] {
            for (int round = 0; round < 25; ++round) {
                // Alternate between the split and the direct route.
                const auto method = round % 2 ? ColorProcessingBlockReplicate : ColorProcessingIpp;
                failures[i] += frames[i]->Process(processor, method) != ErrorOk;
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(failures[i], 0);
        EXPECT_EQ(frames[i]->destination, frames[i]->Direct()) << i;
    }
}

TEST(BayerProcessor, DestructionEndsTheWorkersWithOrWithoutSplitPasses) {
    for (int i = 0; i < 20; ++i) {
        BayerProcessor idle;
    }
    for (int i = 0; i < 5; ++i) {
        BayerProcessor used;
        Frame frame(Raw8, Bgr, 8, 8);
        ASSERT_EQ(frame.Process(used, ColorProcessingBlockReplicate), ErrorOk);
    }
}

// A caller whose thread has an interruption pending still sees its split pass through: the
// call returns the whole image, later passes meet their workers as before, and the request is
// kept for the caller's next interruption point.
TEST(BayerProcessor, APendingInterruptionDoesNotBreakASplitPass) {
    BayerProcessor processor;
    Frame frame(Raw16, Bgr16, 1024, 1024);
    std::promise<void> interrupted;
    bool threw = false;
    bool stillRequested = false;
    Error result;
    boost::thread caller([&] {
        interrupted.get_future().wait();
        try {
            result = frame.Process(processor, ColorProcessingBlockReplicate);
        } catch (const boost::thread_interrupted&) {
            threw = true;
        }
        stillRequested = boost::this_thread::interruption_requested();
    });
    caller.interrupt();
    interrupted.set_value();
    caller.join();
    EXPECT_FALSE(threw);
    EXPECT_EQ(result, ErrorOk);
    EXPECT_TRUE(stillRequested);
    EXPECT_EQ(frame.destination, frame.Direct());

    Frame next(Raw8, Bgr, 8, 8);
    ASSERT_EQ(next.Process(processor, ColorProcessingBlockReplicate), ErrorOk);
    EXPECT_EQ(next.destination, next.Direct());
}
