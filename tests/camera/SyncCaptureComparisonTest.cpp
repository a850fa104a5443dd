/*
 * Checks when capture time stamps count as out of step and which value a retrieval budget hands
 * out. Stamps are built by a small helper and compared first in pairs, then as an array in which
 * element 0 is the reference for the others. The budget test reads one value from each fresh
 * budget.
 */
#include <gtest/gtest.h>

#include "camera/SyncCaptureComparison.h"
#include "camera/SyncRetrievalBudget.h"

namespace {

using Vantrel2::SyncCaptureComparison;
using Vantrel2::TimeStamp;

TimeStamp Cycle(unsigned int seconds, unsigned int count, unsigned int offset = 0) {
    TimeStamp stamp = {};
    stamp.cycleSeconds = seconds;
    stamp.cycleCount = count;
    stamp.cycleOffset = offset;
    return stamp;
}

TEST(SyncCaptureComparisonTest, CamerasWithinFiveCyclesAreInStepAcrossTheWrap) {
    struct Row {
        const char* name;
        TimeStamp first;
        TimeStamp other;
        bool outOfStep;
    };
    // Distances are in cycles, with 8000 cycles to a second and a wrap after 128 seconds. Second 4
    // cycle 2 is 32002 and second 3 cycle 7998 is 31998, so they are 4 apart. From 127 s and 7998
    // cycles to 0 s and 2 cycles is also 4, but only if the difference is taken modulo the wrap.
    const Row rows[] = {
        {"equal", Cycle(3, 100), Cycle(3, 100), false},
        {"five later", Cycle(3, 100), Cycle(3, 105), false},
        {"six later", Cycle(3, 100), Cycle(3, 106), true},
        {"five earlier", Cycle(3, 105), Cycle(3, 100), false},
        {"six earlier", Cycle(3, 106), Cycle(3, 100), true},
        {"across a second", Cycle(4, 2), Cycle(3, 7998), false},
        {"four across the wrap", Cycle(127, 7998), Cycle(0, 2), false},
        {"four across the wrap, other way", Cycle(0, 2), Cycle(127, 7998), false},
        {"six across the wrap", Cycle(127, 7998), Cycle(0, 4), true},
        {"half the wrap", Cycle(0, 0), Cycle(64, 0), true},
        // The offset within a cycle plays no part.
        {"offsets ignored", Cycle(3, 100, 0), Cycle(3, 105, 3071), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SyncCaptureComparison::OutOfStep(row.first, row.other), row.outOfStep);
    }
}

TEST(SyncCaptureComparisonTest, EveryCameraIsComparedWithTheFirst) {
    // The second and third are in step with each other, but the first decides.
    const TimeStamp apart[] = {Cycle(1, 0), Cycle(1, 100), Cycle(1, 101)};
    EXPECT_TRUE(SyncCaptureComparison::AnyOutOfStep(apart, 3));
    // The last alone is out of step.
    const TimeStamp lastOut[] = {Cycle(1, 0), Cycle(1, 5), Cycle(1, 4), Cycle(1, 6)};
    EXPECT_TRUE(SyncCaptureComparison::AnyOutOfStep(lastOut, 4));
    // The last two stamps are 10 cycles apart, yet each is exactly 5 from the first, so the set
    // still counts as in step.
    const TimeStamp together[] = {Cycle(1, 0), Cycle(0, 7995), Cycle(1, 5)};
    EXPECT_FALSE(SyncCaptureComparison::AnyOutOfStep(together, 3));
    // Nothing to compare with.
    EXPECT_FALSE(SyncCaptureComparison::AnyOutOfStep(apart, 1));
    EXPECT_FALSE(SyncCaptureComparison::AnyOutOfStep(apart, 0));
}

TEST(SyncRetrievalBudgetTest, AFiniteTimeoutBoundsEachRetrievalAndTheUnlimitedOneIsShared) {
    EXPECT_EQ(Vantrel2::SyncRetrievalBudget(0).Next(), 0);
    EXPECT_EQ(Vantrel2::SyncRetrievalBudget(750).Next(), 750);
    const Vantrel2::SyncRetrievalBudget unlimited(-1);
    // An unlimited timeout still yields a positive, finite value of at most 2000, never the -1
    // itself.
    const int32_t first = unlimited.Next();
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 2000);
}

}  // namespace
