/*
 * Tests an image as a handle to a pixel buffer that several images may share, and that is either
 * allocated by the library or supplied by the caller. Copies and assignments share the buffer and
 * carry its release callbacks, which run when the last holder lets go by release, destruction,
 * assignment or reallocation. Other tests cover geometry checks, deep copies that must refuse a
 * source whose buffer is too small for its declared size, and process-wide defaults. The last ones
 * follow the converter that living images keep alive together. Tests that change a default put it
 * back, because later tests expect the initial values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include <vantrel2/Image.h>
#include "core/ImageAccess.h"
#include "core/InternalError.h"
#include "core/Singleton.h"
#include "imaging/ImageConverter.h"
#include "tests/support/AddressSpaceLimit.h"

using namespace Vantrel2;

namespace {

// A streamed image: the caller's buffer with a release callback that counts its runs.
void AttachCountingCallback(Image& image, std::atomic<int>& runs) {
    // The callback keeps a reference to the counter, so the counter must outlive every image that
    // shares this buffer. It is atomic because the last release may come from another thread.
    ImageAccess::AddReleaseCallback(image, [&runs]() {
        ++runs;
        return VT2_OK();
    });
}

}  // namespace

TEST(Image, AllocatingConstructorGivesPackedStrideAndSize) {
    struct Case {
        PixelFormat format;
        unsigned int rows;
        unsigned int cols;
        unsigned int stride;
        unsigned int dataSize;
    };
    // A row takes its bits rounded up to whole bytes, with no alignment padding. Three Mono12
    // pixels are 36 bits and so 5 bytes; 641 Bgr pixels are 1923 bytes.
    const Case cases[] = {
        {Mono12, 480, 640, 960, 460800}, {Mono12, 1, 3, 5, 5},       {Mono8, 2, 641, 641, 1282},
        {Bgr, 2, 641, 1923, 3846},       {Bgru, 1, 641, 2564, 2564}, {Bgr16, 1, 641, 3846, 3846},
        {Yuv411, 2, 4, 6, 12},           {Bgru16, 3, 2, 16, 48},
    };
    for (const Case& c : cases) {
        Image image(c.rows, c.cols, c.format, BayerNone);
        EXPECT_EQ(image.GetStride(), c.stride) << std::hex << c.format;
        EXPECT_EQ(image.GetDataSize(), c.dataSize) << std::hex << c.format;
        // Allocating memory does not count as receiving data, so the received size stays 0 while
        // the data size is that of the buffer.
        EXPECT_EQ(image.GetReceivedDataSize(), 0u);
        EXPECT_NE(image.GetData(), nullptr);
    }
    EXPECT_EQ(Image::DetermineBitsPerPixel(static_cast<PixelFormat>(0x40000003u)), 0u);
    EXPECT_EQ(Image::DetermineBitsPerPixel(NumPixelFormats), 0u);
}

TEST(Image, DefaultImageIsEmptyAndOwnsItsAbsentBuffer) {
    Image image;
    EXPECT_EQ(image.GetData(), nullptr);
    EXPECT_EQ(image.GetRows(), 0u);
    EXPECT_EQ(image.GetBlockId(), 0u);
    EXPECT_EQ(image.GetColorProcessing(), ColorProcessingDefault);
    EXPECT_EQ(image[0], nullptr);
    EXPECT_EQ(image(0, 0), nullptr);
    // Owning: growing it is allowed.
    EXPECT_EQ(image.SetDimensions(2, 2, 2, Mono8, BayerNone).GetType(), ErrorOk);
    EXPECT_EQ(image.GetDataSize(), 4u);
}

TEST(Image, IndexOperatorsStayInsideTheBuffer) {
    Image image(2, 3, Mono12, BayerNone);  // stride 5, 10 bytes
    unsigned char* base = image.GetData();
    EXPECT_EQ(image[9], base + 9);
    EXPECT_EQ(image[10], nullptr);
    EXPECT_EQ(image(0, 1), base + 1);  // floor(12 / 8)
    EXPECT_EQ(image(1, 2), base + 5 + 3);
    // Column 3 would start at byte 5 + floor(36 / 8) = 9, still inside the 10 bytes. The result is
    // null because the column itself is out of range, so a check of the byte offset alone is not
    // enough.
    EXPECT_EQ(image(1, 3), nullptr);
    EXPECT_EQ(image(2, 0), nullptr);

    // A caller's buffer smaller than its geometry: the last row lies outside, so no pointer.
    std::vector<unsigned char> small(12);
    Image streamed(2, 4, 8, small.data(), static_cast<unsigned int>(small.size()), Mono16,
                   BayerNone);
    EXPECT_EQ(streamed(0, 3), small.data() + 6);
    // Row 1 begins at byte 8, so column 1 is at 10 and fits, while column 2 is at 12, just past
    // the end of the 12-byte buffer.
    EXPECT_EQ(streamed(1, 1), small.data() + 10);
    EXPECT_EQ(streamed(1, 2), nullptr);
}

TEST(Image, ReleaseCallbacksRunOnceWithTheLastHolder) {
    std::vector<unsigned char> pixels(16);
    std::atomic<int> runs{0};
    Image original(4, 4, 4, pixels.data(), 16, Mono8, BayerNone);
    original.SetBlockId(7);
    AttachCountingCallback(original, runs);
    // The copy shares the pixels and takes the callback list with it. That lets the callback still
    // run after the original has been released.
    Image copy(original);
    EXPECT_EQ(copy.GetData(), original.GetData());
    EXPECT_EQ(copy.GetBlockId(), 0u);  // the block id is not copied

    EXPECT_EQ(original.ReleaseBuffer().GetType(), ErrorOk);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(original.GetData(), nullptr);
    EXPECT_EQ(original.GetDataSize(), 0u);
    EXPECT_EQ(original.GetRows(), 4u);  // geometry stays
    EXPECT_EQ(copy.ReleaseBuffer().GetType(), ErrorOk);
    EXPECT_EQ(runs, 1);
    // Releasing an image that no longer holds a buffer succeeds and does nothing, so callers may
    // release twice.
    EXPECT_EQ(copy.ReleaseBuffer().GetType(), ErrorOk);
    EXPECT_EQ(runs, 1);
}

TEST(Image, ReleaseReportsTheLastCallbacksResultAndDestructorReleases) {
    std::vector<unsigned char> pixels(4);
    // The last holder runs every callback in list order and answers with the last one's result,
    // whichever of them failed.
    struct Case {
        bool firstFails;
        bool secondFails;
        ErrorType expected;
    };
    // In the second row the first callback fails and the second succeeds, so the failure is not
    // reported. A callback whose error matters has to be the last in the list.
    const Case cases[] = {{false, false, ErrorOk},
                          {true, false, ErrorOk},
                          {false, true, ErrorTimeout},
                          {true, true, ErrorTimeout}};
    for (const Case& c : cases) {
        std::vector<int> order;
        Image image(1, 4, 4, pixels.data(), 4, Mono8, BayerNone);
        ImageAccess::AddReleaseCallback(image, [&order, &c]() {
            order.push_back(1);
            return c.firstFails ? VT2_ERROR(ErrorFailed, "First.") : VT2_OK();
        });
        ImageAccess::AddReleaseCallback(image, [&order, &c]() {
            order.push_back(2);
            return c.secondFails ? VT2_ERROR(ErrorTimeout, "Second.") : VT2_OK();
        });
        const Error result = image.ReleaseBuffer();
        // Both callbacks ran, so a failure in the first does not stop the second.
        EXPECT_EQ(order, (std::vector<int>{1, 2}));
        EXPECT_EQ(result.GetType(), c.expected) << c.firstFails << c.secondFails;
        if (c.secondFails) {
            EXPECT_STREQ(result.GetDescription(), "Second.");
        }
        EXPECT_EQ(ImageAccess::ReleaseCallbackCount(image), 0u);  // consumed
        EXPECT_EQ(image.ReleaseBuffer().GetType(), ErrorOk);      // and not run again
        EXPECT_EQ(order.size(), 2u);
    }

    // While another image holds the buffer, releasing runs nothing: the holder that goes last
    // runs its own copies, in list order, when it is destroyed.
    std::vector<int> order;
    {
        Image image(1, 4, 4, pixels.data(), 4, Mono8, BayerNone);
        ImageAccess::AddReleaseCallback(image, [&order]() {
            order.push_back(1);
            return VT2_ERROR(ErrorFailed, "First.");
        });
        ImageAccess::AddReleaseCallback(image, [&order]() {
            order.push_back(2);
            return VT2_OK();
        });
        Image assigned;
        assigned.SetBlockId(9);
        assigned = image;
        EXPECT_EQ(assigned.GetBlockId(), 9u);  // assignment keeps the target's block id
        EXPECT_EQ(ImageAccess::ReleaseCallbackCount(assigned), 2u);
        // The assigned image still holds the buffer, so this release succeeds without running
        // anything. The failure of the first callback cannot appear here.
        const Error result = image.ReleaseBuffer();
        EXPECT_TRUE(order.empty());
        EXPECT_EQ(result.GetType(), ErrorOk);
    }
    // The check stands after the block because the callbacks run only when the assigned image is
    // destroyed there. The vector is declared outside so that it is still alive at that moment.
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(Image, TwoThreadsReleasingSharersRunTheCallbackExactlyOnce) {
    std::vector<unsigned char> pixels(64);
    for (int round = 0; round < 200; ++round) {
        std::atomic<int> runs{0};
        auto first = std::make_unique<Image>(8, 8, 8, pixels.data(), 64, Mono8, BayerNone);
        AttachCountingCallback(*first, runs);
        auto second = std::make_unique<Image>(*first);
        std::atomic<int> ready{0};
        auto release = [&ready](Image* image) {
            ++ready;
            // Each thread spins until both have arrived, so that the two releases overlap as
            // closely as possible. The 200 rounds give a rare interleaving more chances to show.
            while (ready.load() < 2) {
            }
            image->ReleaseBuffer();
        };
        std::thread a(release, first.get());
        std::thread b(release, second.get());
        a.join();
        b.join();
        // A count of 0 would mean that each thread took the other for a remaining holder, and 2
        // that both took themselves for the last.
        ASSERT_EQ(runs, 1) << "round " << round;
    }
}

TEST(Image, AReleaseCallbackMayLetGoOfAnotherImage) {
    std::vector<unsigned char> first(4), second(4);
    std::atomic<int> runs{0};
    auto inner = std::make_unique<Image>(1, 4, 4, second.data(), 4, Mono8, BayerNone);
    AttachCountingCallback(*inner, runs);
    Image outer(1, 4, 4, first.data(), 4, Mono8, BayerNone);
    ImageAccess::AddReleaseCallback(outer, [&inner]() {
        // The inner release is nested in the outer one on the same thread. If a release held a
        // non-recursive lock while running its callbacks, this would deadlock.
        inner.reset();  // releases on this thread, inside the outer release
        return VT2_OK();
    });
    EXPECT_EQ(outer.ReleaseBuffer().GetType(), ErrorOk);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(inner, nullptr);
}

TEST(Image, AssigningOverTheLastHolderRunsItsCallbacks) {
    std::vector<unsigned char> pixels(4);
    std::atomic<int> runs{0};
    Image streamed(1, 4, 4, pixels.data(), 4, Mono8, BayerNone);
    AttachCountingCallback(streamed, runs);
    Image other(1, 1, Mono8, BayerNone);
    // The target is the only holder of its old buffer, so assignment has to release it as
    // ReleaseBuffer would. It then takes over the other image's callback list, which is empty.
    streamed = other;
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(streamed.GetData(), other.GetData());
    EXPECT_EQ(ImageAccess::ReleaseCallbackCount(streamed), 0u);
}

TEST(Image, SetDimensionsRules) {
    // A stride one byte short of the row.
    Image owned(2, 4, Bgr, BayerNone);
    // Four Bgr pixels need 12 bytes. The refused call leaves the old stride in place, so a failed
    // SetDimensions does not half-update the image.
    Error result = owned.SetDimensions(2, 4, 11, Bgr, BayerNone);
    EXPECT_EQ(result.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(result.GetDescription(),
                 "The specified stride is less than the number of bytes required for a row of "
                 "data.");
    EXPECT_EQ(owned.GetStride(), 12u);

    // A caller's buffer that is too small: refused, nothing changes.
    std::vector<unsigned char> pixels(16);
    Image streamed(4, 4, 4, pixels.data(), 16, Mono8, BayerNone);
    // Four rows of 8 bytes need 32, but the caller supplied 16. The library must not replace a
    // buffer it does not own, so it reports an error instead of growing it.
    result = streamed.SetDimensions(4, 4, 8, Mono16, BayerRggb);
    EXPECT_EQ(result.GetType(), ErrorBufferTooSmall);
    EXPECT_EQ(streamed.GetPixelFormat(), Mono8);
    EXPECT_EQ(streamed.GetStride(), 4u);
    EXPECT_EQ(streamed.GetData(), pixels.data());

    // A library image grows; the old buffer's callbacks run when it was their last holder.
    std::atomic<int> runs{0};
    Image grown(2, 2, Mono8, BayerNone);
    AttachCountingCallback(grown, runs);
    // Three rows of 12 bytes need 36, more than the 4 allocated, so a new buffer is made and the
    // old one released. Pointers taken from GetData before such a call are no longer valid.
    ASSERT_EQ(grown.SetDimensions(3, 3, 12, Bgru, BayerGbrg).GetType(), ErrorOk);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(grown.GetDataSize(), 36u);
    EXPECT_EQ(grown.GetBitsPerPixel(), 32u);
    EXPECT_EQ(grown.GetBayerTileFormat(), BayerGbrg);

    // A larger buffer stays and never shrinks.
    const unsigned char* before = grown.GetData();
    ASSERT_EQ(grown.SetDimensions(1, 1, 1, Mono8, BayerNone).GetType(), ErrorOk);
    EXPECT_EQ(grown.GetData(), before);
    EXPECT_EQ(grown.GetDataSize(), 36u);

    // Sizes past 32 bits are refused instead of wrapping to a small buffer.
    Image huge;
    // 0x10000 rows of 0x10000 bytes make 2^32, which is 0 in 32-bit arithmetic and would pass as a
    // tiny request. The size has to be worked out in a wider type or checked before multiplying.
    result = huge.SetDimensions(0x10000u, 0x10000u, 0x10000u, Mono8, BayerNone);
    EXPECT_NE(result.GetType(), ErrorOk);
    EXPECT_EQ(huge.GetData(), nullptr);
    EXPECT_EQ(huge.GetRows(), 0u);
}

TEST(Image, DeepCopyRules) {
    Image target;
    EXPECT_EQ(target.DeepCopy(nullptr).GetType(), ErrorInvalidParameter);

    Image source(2, 3, Bgr, BayerRggb);
    for (unsigned int i = 0; i < source.GetDataSize(); ++i) {
        // The bytes run from 1 to 18, so a target left zeroed or copied at a shifted offset cannot
        // pass the comparison.
        source.GetData()[i] = static_cast<unsigned char>(i + 1);
    }
    source.SetColorProcessing(ColorProcessingDemosaic2);
    std::atomic<int> runs{0};
    target.SetBlockId(5);
    ASSERT_EQ(target.DeepCopy(&source).GetType(), ErrorOk);
    EXPECT_NE(target.GetData(), source.GetData());
    EXPECT_EQ(std::memcmp(target.GetData(), source.GetData(), 18), 0);
    EXPECT_EQ(target.GetBayerTileFormat(), BayerRggb);
    EXPECT_EQ(target.GetColorProcessing(), ColorProcessingDemosaic2);
    EXPECT_EQ(target.GetBlockId(), 5u);

    // A caller's buffer too small for the source: refused and unchanged.
    std::vector<unsigned char> small(8);
    Image streamed(2, 4, 4, small.data(), 8, Mono8, BayerNone);
    AttachCountingCallback(streamed, runs);
    // The source needs 2 rows of 9 bytes, 18 in all, and the caller's buffer has 8.
    EXPECT_EQ(streamed.DeepCopy(&source).GetType(), ErrorBufferTooSmall);
    EXPECT_EQ(streamed.GetPixelFormat(), Mono8);

    // A released source is as unusable as none.
    Image released(source);
    // Only this holder lets go; the source keeps the shared pixels. The released image still
    // reports its rows and columns, so DeepCopy has to check the buffer and not just the geometry.
    released.ReleaseBuffer();
    EXPECT_EQ(target.DeepCopy(&released).GetType(), ErrorInvalidParameter);

    // Sources whose buffer does not back their geometry are refused and the target unchanged:
    // shorter than rows x stride, a stride below the row, and a few kilobytes declaring
    // gigabytes.
    std::vector<unsigned char> shortData(4096, 0xEE);
    Image shortSource(2, 4, 4, shortData.data(), 5, Mono8, BayerNone);
    Image narrowStride(2, 4, 2, shortData.data(), 8, Mono8, BayerNone);
    // 65535 x 65535 is 4294836225, just under 2^32, so an overflow check alone would let it
    // through. The declared size must be compared with the 4096 bytes really there.
    Image huge(65535, 65535, 65535, shortData.data(), 4096, Mono8, BayerNone);
    for (Image* bad : {&shortSource, &narrowStride, &huge}) {
        Image copy(1, 1, Mono8, BayerNone);
        EXPECT_EQ(copy.DeepCopy(bad).GetType(), ErrorInvalidParameter);
        EXPECT_EQ(copy.GetRows(), 1u);
        EXPECT_EQ(copy.GetDataSize(), 1u);
    }
    // The refused copy did not release the target's buffer, so its callback has not run.
    EXPECT_EQ(runs, 0);
}

TEST(Image, DeepCopyOfDeclaredGigabytesAllocatesNothing) {
    if (!testsupport::AddressSpaceLimitWorks()) {
        GTEST_SKIP() << "no address-space limit under a sanitizer";
    }
    std::vector<unsigned char> data(4096);
    // The declared size is about four gigabytes against a headroom of one, so a copy that
    // allocated before checking its source could not get the memory. The lambda also requires that
    // the target stays empty.
    const int status = testsupport::RunWithAddressSpaceHeadroom(testsupport::kOneGigabyte, [&] {
        Image source(65535, 65535, 65535, data.data(), 4096, Mono8, BayerNone);
        Image copy;
        return copy.DeepCopy(&source).GetType() == ErrorInvalidParameter && copy.GetDataSize() == 0;
    });
    EXPECT_EQ(status, 0);
}

TEST(Image, SetDataKeepsDimensionsAndCallbacks) {
    std::vector<unsigned char> pixels(32);
    Image image(2, 2, Mono8, BayerNone);
    ASSERT_EQ(image.SetData(pixels.data(), 32).GetType(), ErrorOk);
    EXPECT_EQ(image.GetData(), pixels.data());
    EXPECT_EQ(image.GetDataSize(), 32u);
    EXPECT_EQ(image.GetRows(), 2u);
    // The buffer is now the caller's: it may not be replaced.
    EXPECT_EQ(image.SetDimensions(8, 8, 8, Mono8, BayerNone).GetType(), ErrorBufferTooSmall);

    // This constructor takes the whole buffer as received data and sets no dimensions, unlike the
    // allocating one, which reports 0 received bytes.
    Image dataOnly(pixels.data(), 32);
    EXPECT_EQ(dataOnly.GetReceivedDataSize(), 32u);
    EXPECT_EQ(dataOnly.GetCols(), 0u);
}

TEST(Image, DefaultsRefuseOnlyTheirPlaceholders) {
    EXPECT_EQ(Image::GetDefaultColorProcessing(), ColorProcessingBlockReplicate);
    EXPECT_EQ(Image::GetDefaultOutputFormat(), Bgr);
    Error result = Image::SetDefaultColorProcessing(ColorProcessingDefault);
    EXPECT_EQ(result.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(result.GetDescription(),
                 "Unable to set the default processing method to default. Please select a "
                 "specific method.");
    EXPECT_EQ(Image::GetDefaultColorProcessing(), ColorProcessingBlockReplicate);
    result = Image::SetDefaultOutputFormat(NumPixelFormats);
    EXPECT_EQ(result.GetType(), ErrorInvalidParameter);
    EXPECT_EQ(Image::GetDefaultOutputFormat(), Bgr);

    // Only the placeholder is refused. Other numbers are stored unchecked, so a successful call
    // does not show that the value names a real algorithm or format.
    EXPECT_EQ(Image::SetDefaultColorProcessing(static_cast<ColorProcessingAlgorithm>(42)).GetType(),
              ErrorOk);
    EXPECT_EQ(Image::GetDefaultColorProcessing(), 42);
    EXPECT_EQ(Image::SetDefaultOutputFormat(static_cast<PixelFormat>(0x1234u)).GetType(), ErrorOk);
    EXPECT_EQ(static_cast<unsigned int>(Image::GetDefaultOutputFormat()), 0x1234u);
    Image::SetDefaultColorProcessing(ColorProcessingBlockReplicate);
    Image::SetDefaultOutputFormat(Bgr);
}

TEST(Image, ConvertWithoutFormatUsesTheDefaultOutput) {
    Image grey(1, 2, Mono8, BayerNone);
    grey.GetData()[0] = 10;
    grey.GetData()[1] = 20;
    Image converted;
    ASSERT_EQ(grey.Convert(&converted).GetType(), ErrorOk);
    EXPECT_EQ(converted.GetPixelFormat(), Bgr);
    ASSERT_EQ(Image::SetDefaultOutputFormat(Rgb8).GetType(), ErrorOk);
    ASSERT_EQ(grey.Convert(&converted).GetType(), ErrorOk);
    EXPECT_EQ(converted.GetPixelFormat(), Rgb8);
    // Byte 3 is the first channel of the second pixel, which carries the grey value 20.
    EXPECT_EQ(converted.GetData()[3], 20);
    Image::SetDefaultOutputFormat(Bgr);
}

TEST(Image, ConverterLivesFromTheFirstImageToTheLast) {
    // Holds only if no image from elsewhere in the process is still alive, so a static Image in
    // this test program would break the counts.
    EXPECT_EQ(Singleton<ImageConverter>::HolderCount(), 0u);
    {
        Image first;
        EXPECT_EQ(Singleton<ImageConverter>::HolderCount(), 1u);
        {
            Image second(first);
            Image third(2, 2, Mono8, BayerNone);
            // One hold for each living image, including the copy: first, second and third. Sharing
            // a buffer does not mean sharing a hold.
            EXPECT_EQ(Singleton<ImageConverter>::HolderCount(), 3u);
        }
        EXPECT_EQ(Singleton<ImageConverter>::HolderCount(), 1u);
    }
    EXPECT_EQ(Singleton<ImageConverter>::HolderCount(), 0u);
    // A later image makes a new converter, which converts as the first did.
    Image again(1, 1, Mono8, BayerNone);
    again.GetData()[0] = 77;
    Image converted;
    ASSERT_EQ(again.Convert(Bgru, &converted).GetType(), ErrorOk);
    EXPECT_EQ(converted.GetData()[0], 77);
    // Mono8 has no alpha, so the conversion fills the fourth Bgru byte with 255.
    EXPECT_EQ(converted.GetData()[3], 255);
    EXPECT_EQ(Singleton<ImageConverter>::HolderCount(), 2u);
}

TEST(Image, ImagesMadeOnManyThreadsShareOneConverter) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                // Both images die at the end of each pass, so the holder count can fall to 0 and
                // rise again while other threads convert. This exercises creating and destroying
                // the converter under contention as well as sharing it.
                Image image(2, 2, Mono8, BayerNone);
                Image converted;
                ASSERT_EQ(image.Convert(Bgru, &converted).GetType(), ErrorOk);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(Singleton<ImageConverter>::HolderCount(), 0u);
}
