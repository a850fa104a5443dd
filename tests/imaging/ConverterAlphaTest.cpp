#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <vantrel2/Image.h>
#include "ThreadCount.h"
#include "WaitUntil.h"
#include "imaging/AlphaChannelSetter.h"

using namespace Vantrel2;
using testsupport::ThreadCount;

TEST(ConverterAlpha, FillsOnlyTheFourthByteOfEveryPixel) {
    struct Case {
        unsigned int rows;
        unsigned int cols;
        unsigned int stride;
    };
    // Packed rows, and rows whose bytes past the pixels must stay.
    for (const Case& c : {Case{2, 2, 8}, Case{2, 2, 11}, Case{3, 1, 6}}) {
        std::vector<unsigned char> bytes(c.rows * c.stride, 0x11);
        Image image(c.rows, c.cols, c.stride, bytes.data(), static_cast<unsigned int>(bytes.size()),
                    Bgru, BayerNone);
        AlphaChannelSetter setter;
        ASSERT_EQ(setter.SetAlpha(&image).GetType(), ErrorOk);
        for (unsigned int i = 0; i < bytes.size(); ++i) {
            const unsigned int column = i % c.stride;
            const bool fourth = column < c.cols * 4 && column % 4 == 3;
            EXPECT_EQ(bytes[i], fourth ? 255 : 0x11) << "byte " << i << " stride " << c.stride;
        }
    }
}

TEST(ConverterAlpha, JobIdsCountUpAndEveryWaitReturns) {
    AlphaChannelSetter setter;
    std::vector<unsigned char> bytes(16);
    Image image(2, 2, 8, bytes.data(), 16, Bgru, BayerNone);
    EXPECT_EQ(setter.SubmitJob(&image), 0u);
    EXPECT_EQ(setter.SubmitJob(&image), 1u);
    EXPECT_EQ(setter.WaitForJob(1).GetType(), ErrorOk);
    EXPECT_EQ(setter.WaitForJob(0).GetType(), ErrorOk);
    // Waiting again, or for an id never handed out, returns at once.
    EXPECT_NE(setter.WaitForJob(0).GetType(), ErrorOk);
    EXPECT_NE(setter.WaitForJob(99).GetType(), ErrorOk);
    // A job whose fill cannot run still completes.
    Image empty;
    EXPECT_EQ(setter.SetAlpha(&empty).GetType(), ErrorOk);

    std::vector<unsigned int> ids;
    std::mutex idsMutex;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                const unsigned int id = setter.SubmitJob(&image);
                ASSERT_EQ(setter.WaitForJob(id).GetType(), ErrorOk);
                std::lock_guard<std::mutex> lock(idsMutex);
                ids.push_back(id);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::sort(ids.begin(), ids.end());
    for (unsigned int i = 0; i < ids.size(); ++i) {
        ASSERT_EQ(ids[i], i + 3);
    }
}

// The threads of this process, as the kernel lists them.
// A setter destroyed with jobs still queued stops its worker and drops them: the worker is gone,
// and the images of the dropped jobs may go at once (under the address sanitizer, a fill that
// went on would write freed memory).
TEST(ConverterAlpha, TeardownWithQueuedJobsEnds) {
    const unsigned int rows = 1024, cols = 1024;
    auto bytes = std::make_unique<std::vector<unsigned char>>(4 * rows * cols, 0);
    auto image = std::make_unique<Image>(rows, cols, 4 * cols, bytes->data(),
                                         static_cast<unsigned int>(bytes->size()), Bgru, BayerNone);
    const size_t threads = ThreadCount();
    auto setter = std::make_unique<AlphaChannelSetter>();
    EXPECT_EQ(ThreadCount(), threads + 1);
    for (int i = 0; i < 50; ++i) {
        setter->SubmitJob(image.get());
    }
    setter.reset();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return ThreadCount() == threads; }));
    // Each fill that ran, ran whole: every fourth byte is 255 or none is.
    const unsigned char first = (*bytes)[3];
    EXPECT_TRUE(first == 0 || first == 255);
    for (size_t i = 3; i < bytes->size(); i += 4) {
        ASSERT_EQ((*bytes)[i], first) << i;
    }
    image.reset();
    bytes.reset();
}
