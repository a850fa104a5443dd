/*
 * Checks how a tick count maps to the packed cycle time word, and when the clock is held. A clock
 * with a start hold stands still until the cameras attached to it are all switched on, so Attach()
 * calls come before the switching.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "sim/1394/BusCycleClock.h"

namespace {

using sim::BusCycleClock;

TEST(BusCycleClockTest, TicksReadAsTheCycleTimeWord) {
    struct Row {
        uint64_t ticks;
        uint32_t word;
    };
    // A second is 8000 cycles of 3072 ticks, 24576000 in all. The word keeps seconds from bit 25,
    // cycles from bit 12 and the offset below, so 7999 * 3072 + 5 reads as cycle 7999, offset 5.
    const uint64_t second = BusCycleClock::kTicksPerSecond;
    const Row rows[] = {
        {0, 0},
        {3071, 3071},
        {3072, 1u << 12},
        {7999 * 3072 + 5, (7999u << 12) | 5},
        {second, 1u << 25},
        {127 * second + 7998 * 3072, (127u << 25) | (7998u << 12)},
        // The seconds field wraps at 128.
        {128 * second + 2 * 3072, 2u << 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ticks);
        EXPECT_EQ(BusCycleClock::WordOf(row.ticks), row.word);
    }
    EXPECT_EQ(BusCycleClock::TicksOfMicroseconds(125), 3072u);
    EXPECT_EQ(BusCycleClock::TicksOfMicroseconds(1000000), second);
}

TEST(BusCycleClockTest, AHeldClockStandsStillAndRunsOnFromWhereItStood) {
    BusCycleClock clock;
    clock.Hold();
    const uint64_t held = clock.Ticks();
    EXPECT_EQ(clock.Ticks(), held);
    clock.Release();
    EXPECT_GE(clock.Ticks(), held);
    EXPECT_FALSE(clock.Held());
}

TEST(BusCycleClockTest, TheStartHoldLastsUntilEveryCameraIsOn) {
    BusCycleClock clock;
    clock.SetStartHold(true);
    clock.Attach();
    clock.Attach();
    const uint64_t first = clock.OnSwitchedOn();
    EXPECT_TRUE(clock.Held());
    const uint64_t second = clock.OnSwitchedOn();
    // Both cameras get the same tick, because the clock stood still between the two switches.
    EXPECT_EQ(second, first);
    EXPECT_FALSE(clock.Held());

    // One off and on again: every camera is on after the switch, so nothing holds.
    clock.OnSwitchedOff();
    clock.OnSwitchedOn();
    EXPECT_FALSE(clock.Held());

    // A camera leaving while the others wait lets the clock go.
    clock.OnSwitchedOff();
    clock.OnSwitchedOff();
    // One of two cameras is on, so the hold is back until the one still off detaches.
    clock.OnSwitchedOn();
    EXPECT_TRUE(clock.Held());
    clock.Detach(false);
    EXPECT_FALSE(clock.Held());
}

}  // namespace
