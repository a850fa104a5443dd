/*
 * Checks the registry-backed settings readers and the saved idle state against an isolated
 * registry. Tests store a value through the fixture and call the reader straight afterwards, often
 * several times with new values, so a reader that cached its first answer would fail. Out-of-range
 * values must read like missing ones, and the registry view a value is stored in decides whether
 * its reader sees it. The handshake test also replaces the clock, because that switch depends on
 * the current date.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/Registry.h"
#include "platform/WinError.h"
#include "sim/FixedClock.h"
#include "sim/IsolatedState.h"
#include "src/shared/HalSettings.h"

using namespace platform;

namespace {

// GoogleTest builds a new fixture for each test, so each one gets its own isolated state.
class HalSettingsTest : public ::testing::Test {
  protected:
    // The view flag is added to the access mask; 0 leaves the default view. The assertions here
    // end only this helper when they fail, not the test that called it.
    void SetProduct(const char* name, uint32_t value, uint32_t view = 0) {
        RegistryKey key;
        ASSERT_EQ(RegistryKey::Create(RegistryHive::LocalMachine, kHalProductKey,
                                      kKeyAllAccess | view, &key),
                  kErrorSuccess);
        ASSERT_EQ(key.SetDword(name, value), kErrorSuccess);
    }
    void SetMaker(const char* name, uint32_t value) {
        RegistryKey key;
        ASSERT_EQ(
            RegistryKey::Create(RegistryHive::LocalMachine, kHalMakerKey, kKeyAllAccess, &key),
            kErrorSuccess);
        ASSERT_EQ(key.SetDword(name, value), kErrorSuccess);
    }

    sim::IsolatedState state;
};

}  // namespace

TEST_F(HalSettingsTest, ReadersGiveTheirDefaultsWhenNothingIsSet) {
    EXPECT_FALSE(HAL_IsBusEnumerationDisabled(0));
    EXPECT_FALSE(HAL_IsBusEnumerationDisabled(1));
    EXPECT_FALSE(HAL_IsBusEnumerationDisabled(2));
    EXPECT_FALSE(HAL_IsTessalEnumerationEnabled());
    EXPECT_EQ(HAL_GetGigEAsyncTimeout(), 0u);
    // Not set has to differ from a stored 0, which is a valid retry count of its own.
    EXPECT_EQ(HAL_GetGigENumberOfRetries(), 0xFFFFFFFFu);
    EXPECT_EQ(HAL_GetGrabThreadPriority(), 0);
    EXPECT_EQ(HAL_ReadU3VImageBreakupSize(), 0u);
    EXPECT_FALSE(HAL_IsDriverHandshakeDisabled());
    EXPECT_FALSE(HAL_IsEnhancedHaltStateDisabled());
}

TEST_F(HalSettingsTest, ReadersConvertStoredValuesAtEveryCall) {
    struct Case {
        uint32_t stored;
        uint32_t timeoutMs;
    };
    // The stored number is divided by 1000 and the rest dropped, so 250999 gives 250, and 999
    // gives 0, the same answer as an absent value.
    for (Case c : {Case{999, 0}, Case{1000, 1}, Case{250999, 250}, Case{0, 0}}) {
        SetProduct("GigEAsyncTimeout", c.stored);
        EXPECT_EQ(HAL_GetGigEAsyncTimeout(), c.timeoutMs) << c.stored;
    }
    SetProduct("GigENumberOfRetries", 0);
    EXPECT_EQ(HAL_GetGigENumberOfRetries(), 0u);
    SetProduct("GigENumberOfRetries", 7);
    EXPECT_EQ(HAL_GetGigENumberOfRetries(), 7u);
    // The registry holds an unsigned word, so -2 is stored as 0xFFFFFFFE and must come back
    // signed.
    SetProduct("GrabThreadPriority", static_cast<uint32_t>(-2));
    EXPECT_EQ(HAL_GetGrabThreadPriority(), -2);
    SetProduct("U3VImageBreakupSize", 2097152);
    EXPECT_EQ(HAL_ReadU3VImageBreakupSize(), 2097152u);
    // Any nonzero number counts as on, not just 1.
    SetProduct("EnableTessalEnumeration", 5);
    EXPECT_TRUE(HAL_IsTessalEnumerationEnabled());
    SetMaker("EnhancedHaltStateDisable", 1);
    EXPECT_TRUE(HAL_IsEnhancedHaltStateDisabled());
    SetMaker("EnhancedHaltStateDisable", 0);
    EXPECT_FALSE(HAL_IsEnhancedHaltStateDisabled());
}

TEST_F(HalSettingsTest, BusSwitchesAreSeparateAndOtherBusesNeverDisabled) {
    SetProduct("DisableUSBEnumeration", 1);
    EXPECT_FALSE(HAL_IsBusEnumerationDisabled(0));
    EXPECT_TRUE(HAL_IsBusEnumerationDisabled(1));
    EXPECT_FALSE(HAL_IsBusEnumerationDisabled(2));
    SetProduct("Disable1394Enumeration", 1);
    SetProduct("DisableGigEEnumeration", 1);
    EXPECT_TRUE(HAL_IsBusEnumerationDisabled(0));
    EXPECT_TRUE(HAL_IsBusEnumerationDisabled(2));
    // Bus numbers without a switch of their own answer false even while the three known switches
    // are on or have been on.
    EXPECT_FALSE(HAL_IsBusEnumerationDisabled(3));
    EXPECT_FALSE(HAL_IsBusEnumerationDisabled(0xFFFFFFFF));
    // The product key's own (32-bit) view is the one read: a 64-bit-only switch does nothing.
    SetProduct("DisableUSBEnumeration", 0);
    // The default view now holds 0 and the 64-bit view holds 1, so a reader that looked in the
    // wrong view would answer true.
    SetProduct("DisableUSBEnumeration", 1, kKeyWow64_64Key);
    EXPECT_FALSE(HAL_IsBusEnumerationDisabled(1));
}

TEST_F(HalSettingsTest, HandshakeDateSwitchComparesWithTodayInTheWideView) {
    // The test keeps its own pointer to the installed clock, so SetDate changes today's date
    // without installing another.
    auto clock = std::make_shared<sim::FixedClock>(2021, 3, 9);
    sim::ScopedClock installed(clock);
    const char* name = "DisableDriverHandshakeExpiryDate_YYYYMMDD";

    // The date is one decimal number, compared as a whole: on 9 March today is 20210309, below
    // 20210310, so the check is off. On 31 December 2020 it is 20201231, still below, although the
    // month and day are larger.
    SetProduct(name, 20210310, kKeyWow64_64Key);
    EXPECT_TRUE(HAL_IsDriverHandshakeDisabled());
    clock->SetDate(2021, 3, 10);  // the stored day itself: the check runs again
    EXPECT_FALSE(HAL_IsDriverHandshakeDisabled());
    clock->SetDate(2022, 1, 1);
    EXPECT_FALSE(HAL_IsDriverHandshakeDisabled());
    clock->SetDate(2020, 12, 31);
    EXPECT_TRUE(HAL_IsDriverHandshakeDisabled());

    // Only in the 32-bit view: not seen, the check runs.
    SetProduct(name, 0, kKeyWow64_64Key);
    SetProduct(name, 20991231, 0);
    EXPECT_FALSE(HAL_IsDriverHandshakeDisabled());
}

TEST_F(HalSettingsTest, IdleStateIsSavedOnceAndLoadedOnce) {
    uint32_t loaded = 99;
    EXPECT_EQ(HAL_LoadIdleState(&loaded), HalNotFound);  // no settings key yet
    EXPECT_EQ(HAL_LoadIdleState(nullptr), HalInvalidArgument);

    EXPECT_EQ(HAL_SaveIdleState(1), HalOk);
    // The second save succeeds but keeps the first value, as the load of 1 below shows. This
    // protects the state found first from being overwritten by a later one.
    EXPECT_EQ(HAL_SaveIdleState(2), HalOk);
    EXPECT_EQ(HAL_LoadIdleState(&loaded), HalOk);
    EXPECT_EQ(loaded, 1u);
    loaded = 99;
    // Loading used the value up. The key now exists without it, which gives a different error from
    // the missing key at the start, and the output stays untouched.
    EXPECT_EQ(HAL_LoadIdleState(&loaded), HalRegisterReadFailed);
    EXPECT_EQ(loaded, 99u);
    // Once the value has been consumed a new save is accepted, and 0 is stored as a real value,
    // not taken for nothing saved.
    EXPECT_EQ(HAL_SaveIdleState(0), HalOk);
    EXPECT_EQ(HAL_LoadIdleState(&loaded), HalOk);
    EXPECT_EQ(loaded, 0u);
}

// A stored value outside what its users can live with is treated as absent: the reader answers
// its default, and a stream's pieces keep their default size.
TEST_F(HalSettingsTest, OutOfRangeValuesGiveTheDefault) {
    const struct {
        const char* name;
        uint32_t stored;
    } cases[] = {{"U3VImageBreakupSize", 1},
                 {"U3VImageBreakupSize", 511},
                 {"GigEAsyncTimeout", 10000001},
                 {"GigEAsyncTimeout", 0xFFFFFFFF},
                 {"GigENumberOfRetries", 17},
                 {"GrabThreadPriority", 20},
                 {"GrabThreadPriority", static_cast<uint32_t>(-20)},
                 {"GrabThreadPriority", 0x80000000}};
    // Each pass spoils one setting and then calls all four readers, so a bad value must fall back
    // by itself without disturbing the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + std::to_string(c.stored));
        SetProduct(c.name, c.stored);
        EXPECT_EQ(HAL_ReadU3VImageBreakupSize(), 0u);
        EXPECT_EQ(HAL_GetGigEAsyncTimeout(), 0u);
        EXPECT_EQ(HAL_GetGigENumberOfRetries(), 0xFFFFFFFFu);
        EXPECT_EQ(HAL_GetGrabThreadPriority(), 0);
        SetProduct(c.name, 0);
        // Zero clears the other settings but is a valid retry count, so retries must be put back
        // to a number that reads as the default.
        SetProduct("GigENumberOfRetries", 0xFFFFFFFF);
    }
    // The edges are in range.
    SetProduct("U3VImageBreakupSize", 512);
    EXPECT_EQ(HAL_ReadU3VImageBreakupSize(), 512u);
    SetProduct("GigEAsyncTimeout", 10000000);
    EXPECT_EQ(HAL_GetGigEAsyncTimeout(), 10000u);
    SetProduct("GigENumberOfRetries", 16);
    EXPECT_EQ(HAL_GetGigENumberOfRetries(), 16u);
    // The priority range is checked on both signs: 20 and -20 are refused above, and -19 is still
    // accepted.
    SetProduct("GrabThreadPriority", static_cast<uint32_t>(-19));
    EXPECT_EQ(HAL_GetGrabThreadPriority(), -19);
}
