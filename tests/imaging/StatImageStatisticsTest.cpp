// The statistics container: flags, shared records and argument handling.
#include <gtest/gtest.h>

#include <memory>

#include <vantrel2/ImageStatistics.h>

using Vantrel2::ErrorInvalidParameter;
using Vantrel2::ErrorOk;
using Vantrel2::ImageStatistics;

namespace {

const ImageStatistics::StatisticsChannel kAll[] = {
    ImageStatistics::StatisticsChannelGrey,     ImageStatistics::StatisticsChannelRed,
    ImageStatistics::StatisticsChannelGreen,    ImageStatistics::StatisticsChannelBlue,
    ImageStatistics::StatisticsChannelHue,      ImageStatistics::StatisticsChannelSaturation,
    ImageStatistics::StatisticsChannelLightness};

// Packs the channel flags into one number, the enumerator's value giving the bit, so one
// comparison checks all seven channels, including those that should be off. The tests rely on grey
// being bit 0, red to blue bits 1 to 3 and the three HSL channels bits 4 to 6.
unsigned EnabledMask(const ImageStatistics& stats) {
    unsigned mask = 0;
    for (auto channel : kAll) {
        bool on = false;
        EXPECT_EQ(ErrorOk, stats.GetChannelStatus(channel, &on).GetType());
        mask |= (on ? 1u : 0u) << channel;
    }
    return mask;
}

}  // namespace

TEST(StatImageStatistics, NewContainerIsAllZeros) {
    ImageStatistics stats;
    for (auto channel : kAll) {
        // The outputs start non-zero so that a zero afterwards proves the call wrote it.
        unsigned rMin = 1, rMax = 1, pMin = 1, pMax = 1, count = 1;
        float mean = 1;
        int* hist = nullptr;
        ASSERT_EQ(ErrorOk,
                  stats.GetStatistics(channel, &rMin, &rMax, &pMin, &pMax, &count, &mean, &hist)
                      .GetType());
        EXPECT_EQ(0u, rMin + rMax + pMin + pMax + count);
        EXPECT_EQ(0.0f, mean);
        ASSERT_NE(nullptr, hist);
        // A record's histogram has a bin for each 16-bit value, even in a new container.
        for (int v = 0; v < 65536; ++v) {
            ASSERT_EQ(0, hist[v]);
        }
    }
    EXPECT_EQ(0u, EnabledMask(stats));
}

TEST(StatImageStatistics, EnableSetsSelectTheirChannels) {
    ImageStatistics stats;
    stats.EnableAll();
    EXPECT_EQ(0x7Fu, EnabledMask(stats));
    // A set call replaces the whole selection, so grey alone is left after all seven were on.
    // SetChannelStatus changes just its own bit, which turns 0x01 into 0x03 for red.
    stats.EnableGreyOnly();
    EXPECT_EQ(0x01u, EnabledMask(stats));
    stats.SetChannelStatus(ImageStatistics::StatisticsChannelRed, true);
    EXPECT_EQ(0x03u, EnabledMask(stats));
    stats.EnableRGBOnly();
    EXPECT_EQ(0x0Eu, EnabledMask(stats));
    stats.EnableHSLOnly();
    EXPECT_EQ(0x70u, EnabledMask(stats));
    stats.DisableAll();
    EXPECT_EQ(0x00u, EnabledMask(stats));
}

TEST(StatImageStatistics, CopiesShareRecordsAndOutliveTheSource) {
    auto source = std::make_unique<ImageStatistics>();
    ImageStatistics copied(*source);
    ImageStatistics assigned;
    // This flag belongs to the record that assigned holds before the assignment. Afterwards
    // assigned refers to the source's record, so switching channels on through source shows in
    // both copies.
    assigned.SetChannelStatus(ImageStatistics::StatisticsChannelHue, true);
    assigned = *source;
    source->EnableAll();
    EXPECT_EQ(0x7Fu, EnabledMask(copied));
    EXPECT_EQ(0x7Fu, EnabledMask(assigned));
    int* histSource = nullptr;
    int* histCopy = nullptr;
    source->GetHistogram(ImageStatistics::StatisticsChannelBlue, &histSource);
    // The copies must keep the shared record alive from here on. Comparing the two pointers proves
    // the buffer is the very same one, which equal contents would not.
    source.reset();
    copied.GetHistogram(ImageStatistics::StatisticsChannelBlue, &histCopy);
    EXPECT_EQ(histSource, histCopy);
    EXPECT_EQ(0x7Fu, EnabledMask(copied));
    const ImageStatistics& self = assigned;
    assigned = self;  // assigning to itself changes nothing
    EXPECT_EQ(0x7Fu, EnabledMask(assigned));
}

TEST(StatImageStatistics, NullOutputsAreSkippedAndUnknownChannelsRefused) {
    ImageStatistics stats;
    EXPECT_EQ(ErrorOk, stats
                           .GetStatistics(ImageStatistics::StatisticsChannelGrey, nullptr, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr)
                           .GetType());
    EXPECT_EQ(ErrorOk,
              stats.GetChannelStatus(ImageStatistics::StatisticsChannelGrey, nullptr).GetType());
    // The valid channels run from 0 to 6, so these are one below, one past and far past the range.
    // The outputs hold recognisable values to show that a refused call leaves them unwritten.
    for (int bad : {-1, 7, 1000}) {
        const auto channel = static_cast<ImageStatistics::StatisticsChannel>(bad);
        bool on = true;
        float mean = 5;
        int* hist = nullptr;
        EXPECT_EQ(ErrorInvalidParameter, stats.SetChannelStatus(channel, true).GetType());
        EXPECT_EQ(ErrorInvalidParameter, stats.GetChannelStatus(channel, &on).GetType());
        EXPECT_EQ(ErrorInvalidParameter, stats.GetMean(channel, &mean).GetType());
        EXPECT_EQ(ErrorInvalidParameter, stats.GetHistogram(channel, &hist).GetType());
        EXPECT_EQ(
            ErrorInvalidParameter,
            stats.GetStatistics(channel, nullptr, nullptr, nullptr, nullptr, nullptr, &mean, &hist)
                .GetType());
        EXPECT_TRUE(on);
        EXPECT_EQ(5.0f, mean);
        EXPECT_EQ(nullptr, hist);
    }
}
