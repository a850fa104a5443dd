/*
 * Checks reading and changing the processor idle state for the Windows versions the code knows,
 * using a simulated power scheme and a scripted version number. The state is 0 for unknown, 1 for
 * allowed and 2 for disabled. A version has to be set before the calls, since it decides which
 * power functions are used, and tests then look at the simulated scheme to see what was written.
 * Versions outside the known ones must leave the power service untouched.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/LocalMemory.h"
#include "platform/PowerService.h"
#include "platform/SimulatedPowerScheme.h"
#include "sim/ScriptedSystemInformation.h"
#include "src/shared/ProcessorIdleState.h"

using platform::SimulatedPowerScheme;
using sim::ScriptedSystemInformation;

namespace {

class IdleStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        scheme = std::make_shared<SimulatedPowerScheme>();
        previous = platform::SetPowerService(scheme);
        // Taken before the test runs, so TearDown can compare the number of live blocks and catch
        // a scheme id left allocated on any path, failed ones included.
        blocksBefore = platform::LiveLocalBlocks();
    }
    // A fresh scheme for the next row of a table.
    void Fresh() {
        scheme = std::make_shared<SimulatedPowerScheme>();
        platform::SetPowerService(scheme);
    }
    void TearDown() override {
        EXPECT_EQ(platform::LiveLocalBlocks(), blocksBefore) << "a scheme id was not freed";
        platform::SetPowerService(previous);
    }
    // The old scope is ended first. Assigning straight away would build the new scope before
    // destroying the old one, and the old one's clean-up would then run last, over the new
    // version.
    void Version(uint32_t major, uint32_t minor) {
        system.reset();
        system = std::make_unique<sim::ScopedSystemInformation>(
            ScriptedSystemInformation::Windows(major, minor));
    }

    std::shared_ptr<SimulatedPowerScheme> scheme;
    std::shared_ptr<platform::PowerService> previous;
    std::unique_ptr<sim::ScopedSystemInformation> system;
    size_t blocksBefore = 0;
};

}  // namespace

TEST_F(IdleStateTest, EachFamilyRoundTripsAndOtherVersionsAreLeftAlone) {
    struct Case {
        uint32_t major;
        uint32_t minor;
        bool handled;
    };
    // Support is a list, not a range: 5.3 and 6.3 are refused although their neighbours below are
    // handled.
    const Case cases[] = {{5, 0, false},  {5, 1, true}, {5, 2, true}, {5, 3, false},
                          {6, 0, true},   {6, 1, true}, {6, 2, true}, {6, 3, false},
                          {10, 0, false}, {4, 0, false}};
    for (const Case& c : cases) {
        Fresh();
        Version(c.major, c.minor);
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        if (!c.handled) {
            EXPECT_EQ(GetProcessorIdleState(), 0u);
            EXPECT_FALSE(SetProcessorIdleState(2));
            EXPECT_EQ(scheme->Calls(), 0u);
            continue;
        }
        // A fresh scheme starts with idle states allowed, which is why each row takes a new one.
        EXPECT_EQ(GetProcessorIdleState(), 1u);
        EXPECT_TRUE(SetProcessorIdleState(2));
        EXPECT_EQ(GetProcessorIdleState(), 2u);
        EXPECT_TRUE(SetProcessorIdleState(1));
        EXPECT_EQ(GetProcessorIdleState(), 1u);
        // 0 and 3 are not states that can be set. They must be refused before the power service is
        // called, so the counter stays where it was.
        const uint32_t calls = scheme->Calls();
        EXPECT_FALSE(SetProcessorIdleState(0));
        EXPECT_FALSE(SetProcessorIdleState(3));
        EXPECT_EQ(scheme->Calls(), calls);
    }
}

TEST_F(IdleStateTest, VersionThatCannotBeReadGivesUnknown) {
    auto info = ScriptedSystemInformation::Windows(6, 1);
    info->versionReadable = false;
    sim::ScopedSystemInformation installed(info);
    EXPECT_EQ(GetProcessorIdleState(), 0u);
    EXPECT_FALSE(SetProcessorIdleState(2));
}

TEST_F(IdleStateTest, Win7MixedSourcesAreUnknown) {
    Version(6, 1);
    scheme->SetIdleDisableIndex(true, 0);
    scheme->SetIdleDisableIndex(false, 1);
    EXPECT_EQ(GetProcessorIdleState(), 0u);
    // With the second write failing, the whole change must report failure, even though the other
    // source could be written.
    scheme->SetFunctionFailure("PowerWriteDCValueIndex", 5);
    EXPECT_FALSE(SetProcessorIdleState(2));
}

TEST_F(IdleStateTest, XpChangeTouchesEveryEntryButTheLastAndNeverPassesTheArrays) {
    Version(5, 1);
    platform::MachineProcessorPowerPolicy all = scheme->XpPolicy();
    for (auto* p : {&all.processorPolicyAc, &all.processorPolicyDc}) {
        // Flag 0x1 is set as well, so the entries hold more than the promotion bit the test looks
        // at.
        for (auto& entry : p->policy) {
            entry.flags = 0x1 | platform::kAllowPromotion;
        }
    }
    scheme->SetXpPolicy(all);
    EXPECT_TRUE(SetProcessorIdleState(2));
    auto policy = scheme->XpPolicy();
    for (auto* p : {&policy.processorPolicyAc, &policy.processorPolicyDc}) {
        // With the scheme's usual count, the first two of the three entries lose the promotion
        // flag and the last keeps it, on both power sources.
        EXPECT_EQ(p->policy[0].flags & platform::kAllowPromotion, 0u);
        EXPECT_EQ(p->policy[1].flags & platform::kAllowPromotion, 0u);
        EXPECT_NE(p->policy[2].flags & platform::kAllowPromotion, 0u);
    }
    // The last entry still allows promotion, so the query reports allowed.
    EXPECT_EQ(GetProcessorIdleState(), 1u);

    // Counts that don't fit the three-entry array: an empty table, one entry, and a count larger
    // than the array.
    for (uint32_t count : {0u, 1u, 7u}) {
        platform::MachineProcessorPowerPolicy odd = scheme->XpPolicy();
        odd.processorPolicyAc.policyCount = count;
        for (auto& entry : odd.processorPolicyAc.policy) {
            entry.flags = platform::kAllowPromotion;
        }
        scheme->SetXpPolicy(odd);
        EXPECT_TRUE(SetProcessorIdleState(2)) << count;
        const auto after = scheme->XpPolicy();
        // The last counted entry is left alone and the array limits the rest: 0 gives 0, 1 gives
        // 0, and 7 gives 2 instead of 6. Zero needs its own branch because 0 - 1 would wrap round
        // in unsigned arithmetic.
        const uint32_t touched = count == 0 ? 0 : (count > 3 ? 2 : count - 1);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ((after.processorPolicyAc.policy[i].flags & platform::kAllowPromotion) == 0,
                      i < touched)
                << count << " entry " << i;
        }
    }
    platform::MachineProcessorPowerPolicy empty = scheme->XpPolicy();
    empty.processorPolicyAc.policyCount = 0;
    scheme->SetXpPolicy(empty);
    // With no entries on one source nothing there allows promotion, so the answer is disabled,
    // although the other source's last entry still allows it.
    EXPECT_EQ(GetProcessorIdleState(), 2u);

    scheme->SetFunctionFailure("ReadProcessorPwrScheme", 1);
    EXPECT_EQ(GetProcessorIdleState(), 0u);
    // The change starts from the policy it reads, so a failed read also fails the change.
    EXPECT_FALSE(SetProcessorIdleState(1));
}

TEST_F(IdleStateTest, VistaRefusedChangeLeavesThatSourceAsItWas) {
    Version(6, 0);
    scheme->SetPossibleValueWriteDenied(true, false);
    EXPECT_FALSE(SetProcessorIdleState(2));
    // Refusing the first source stops the change altogether: the second one, which could have been
    // written, is unchanged too.
    EXPECT_EQ(scheme->IdlePolicyFlags(true), 0);
    EXPECT_EQ(scheme->IdlePolicyFlags(false), 0);

    scheme->SetPossibleValueWriteDenied(false, true);
    EXPECT_FALSE(SetProcessorIdleState(2));
    // Only the refused source is checked here, as the other one may already have been changed by
    // the time this write fails.
    EXPECT_EQ(scheme->IdlePolicyFlags(false), 0);

    scheme->SetPossibleValueWriteDenied(false, false);
    scheme->SetIdlePolicyFlags(true, 0);
    scheme->SetIdlePolicyFlags(false, 2);
    EXPECT_EQ(GetProcessorIdleState(), 2u);  // either source disabled is enough
}

TEST_F(IdleStateTest, MissingRunTimeFunctionMakesNewerFamiliesInert) {
    for (const char* name : {"PowerEnumerate", "PowerSetActiveScheme"}) {
        // Both 6.0 and 6.1 run with one function missing at a time. A single missing name must
        // disable the whole set, so no half-finished change reaches the scheme.
        for (uint32_t minor : {0u, 1u}) {
            Fresh();
            Version(6, minor);
            scheme->SetFunctionOffered(name, false);
            EXPECT_FALSE(LoadPowerSettingFunctions());
            EXPECT_EQ(GetProcessorIdleState(), 0u) << name;
            EXPECT_FALSE(SetProcessorIdleState(2)) << name;
            EXPECT_EQ(scheme->IdleDisableIndex(true), 0u);
        }
    }
}
