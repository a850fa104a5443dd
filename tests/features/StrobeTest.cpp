/*
 * Tests the static helpers of Strobe without a camera: the conversion between 12-bit register
 * values and times, and the clearing of a control record.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "features/Strobe.h"

using namespace Vantrel2;

// The scale is not even: values 0 to 1024 cover times up to 1.0, and the other 3071 values stretch
// to 63.93. Times below zero, minus infinity included, convert to 0.
TEST(StrobeTest, ValuesAndTimesConvertThroughOneTable) {
    const struct {
        uint32_t value;
        float time;
    } toTime[] = {{0, 0.0f}, {40, 0.039f}, {80, 0.078f}, {2176, 5.0f}, {4095, 63.93f}};
    for (const auto& c : toTime) {
        SCOPED_TRACE(c.value);
        float time = -1.0f;
        ASSERT_EQ(Strobe::ValueToTime(c.value, &time), ErrorOk);
        EXPECT_FLOAT_EQ(time, c.time);
    }
    float time = -1.0f;
    Error error = Strobe::ValueToTime(4096, &time);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_EQ(std::string(error.GetDescription()), "Invalid value parameter.");
    // A refused value leaves the caller's output as it was.
    EXPECT_EQ(time, -1.0f);

    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        float time;
        uint32_t value;
    } toValue[] = {{0.0f, 0},    {-3.0f, 0},     {-infinity, 0}, {1.0f, 1024},
                   {5.0f, 2176}, {63.93f, 4095}, {0.1f, 102},    {0.078f, 80}};
    for (const auto& c : toValue) {
        SCOPED_TRACE(c.time);
        uint32_t value = 0xFFFF;
        ASSERT_EQ(Strobe::TimeToValue(c.time, &value), ErrorOk);
        EXPECT_EQ(value, c.value);
    }
    const struct {
        float time;
        ErrorType type;
        const char* text;
    } refused[] = {
        {64.0f, ErrorInvalidParameter, "Invalid value parameter."},
        {infinity, ErrorInvalidParameter, "Invalid value parameter."},
        {std::numeric_limits<float>::quiet_NaN(), ErrorFailed, "Could not find value."},
    };
    // NaN is neither above nor below a limit, and it is refused with a type and text of its own.
    // The 7 shows that a refused time writes no value.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.time);
        uint32_t value = 7;
        error = Strobe::TimeToValue(c.time, &value);
        EXPECT_EQ(error.GetType(), c.type);
        EXPECT_EQ(std::string(error.GetDescription()), c.text);
        EXPECT_EQ(value, 7u);
    }
}

// Keeping the source lets a caller still see which output a cleared record belongs to.
TEST(StrobeTest, ClearingKeepsTheSource) {
    StrobeControl control{2, true, 1, 3.0f, 4.0f};
    Strobe::ClearStrobeControl(&control);
    EXPECT_EQ(control.source, 2u);
    EXPECT_FALSE(control.onOff);
    EXPECT_EQ(control.polarity, 0u);
    EXPECT_EQ(control.delay, 0.0f);
    EXPECT_EQ(control.duration, 0.0f);
}
