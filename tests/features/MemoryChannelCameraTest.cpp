/*
 * Runs MemoryChannel against a simulated camera and judges it by the register accesses it causes.
 * The fixture binds the object to a rig and clears the access log, a test then makes a call, and
 * Writes and Reads pick the traffic out of that log. Saving takes two writes and a polling loop,
 * restoring takes one write, and both first ask the camera for its highest channel. Failures are
 * injected into the register store for a given address before the call under test.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "features/MemoryChannel.h"
#include "sim/iidc/IidcMemoryChannelBehaviour.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using sim::IidcMemoryChannelBehaviour;
using testsupport::CameraRig;
using testsupport::RigBus;

namespace {

std::string Text(const Error& error) {
    return error.GetDescription();
}

// A MemoryChannel bound to the colour preset (channels 0 to 2) on the IEEE-1394 camera driver.
class MemoryChannelCameraTest : public ::testing::Test {
  protected:
    // The binding is dropped before the rig it points into is destroyed, and the log is cleared
    // last so that nothing done while binding is counted as the test's own traffic. It returns
    // void because the ASSERT macros need that.
    void Use(sim::IidcPreset preset, RigBus bus) {
        channels.ClearHardwareInterface();
        rig.reset();  // one simulated machine at a time
        rig = std::make_unique<CameraRig>(preset, bus);
        ASSERT_NE(rig->Record(), nullptr);
        rig->Bind(channels);
        rig->Registers().ClearAccessLog();
    }
    void SetUp() override { Use(sim::IidcPreset::kSorvane3, RigBus::kIeee1394Camera); }
    // A camera whose saves stay under way for `busyReads` reads of MEMORY_SAVE.
    void SaveTakes(uint32_t busyReads, uint32_t busyValue = 0) {
        IidcMemoryChannelBehaviour::Options options;
        options.busyReads = busyReads;
        options.busyValue = busyValue;
        behaviour = IidcMemoryChannelBehaviour::Install(rig->Model(), options);
    }

    // Gives every write in order and whatever its address, so a check of the size also catches a
    // stray write to some other register.
    std::vector<sim::RegisterAccess> Writes() const {
        std::vector<sim::RegisterAccess> writes;
        for (const sim::RegisterAccess& access : rig->Registers().AccessLog()) {
            if (access.write) {
                writes.push_back(access);
            }
        }
        return writes;
    }
    size_t Reads(uint32_t offset) const {
        size_t n = 0;
        for (const sim::RegisterAccess& access : rig->Registers().AccessLog()) {
            // The conditional binds more loosely than &&, so this adds one for each read of the
            // given register. Failed reads are in the log as well and count.
            n += !access.write && access.address == rig->Address(offset) ? 1 : 0;
        }
        return n;
    }

    std::unique_ptr<CameraRig> rig;
    std::shared_ptr<IidcMemoryChannelBehaviour> behaviour;
    // Declared after `rig` and so destroyed before it, which keeps the same order as Use.
    MemoryChannel channels;
};

}  // namespace

TEST_F(MemoryChannelCameraTest, SaveWritesChannelThenStartAndPollsUntilClear) {
    SaveTakes(2);  // clears on the third poll
    ASSERT_EQ(channels.SaveToMemoryChannel(2), ErrorOk);
    const std::vector<sim::RegisterAccess> writes = Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].address, rig->Address(sim::kMemSaveCh));
    // The channel number goes in the top four bits, so 2 becomes 0x20000000. It has to be written
    // first, because the next write starts the save with whatever channel is selected.
    EXPECT_EQ(writes[0].value, 0x20000000u);
    EXPECT_EQ(writes[1].address, rig->Address(sim::kMemorySave));
    EXPECT_EQ(writes[1].value, 0x80000000u);
    EXPECT_FALSE(writes[0].broadcast || writes[1].broadcast);
    EXPECT_EQ(Reads(sim::kMemorySave), 3u);
    EXPECT_EQ(behaviour->SaveCount(), 1u);

    // Any bit still set is a save under way.
    SaveTakes(3, 0x40000000);
    rig->Registers().ClearAccessLog();
    ASSERT_EQ(channels.SaveToMemoryChannel(1), ErrorOk);
    EXPECT_EQ(Reads(sim::kMemorySave), 4u);

    // A failed poll ends the wait at once.
    SaveTakes(IidcMemoryChannelBehaviour::kNeverClears);
    rig->Registers().ClearAccessLog();
    // One poll gets through and the next one fails, hence the two reads expected below. A loop
    // that carried on after the error would go on to its poll limit, since this save never clears.
    rig->Registers().FailNext(rig->Address(sim::kMemorySave), sim::kReads, 1, 1);
    const Error error = channels.SaveToMemoryChannel(1);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Register read failed.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    EXPECT_EQ(Reads(sim::kMemorySave), 2u);
}

TEST_F(MemoryChannelCameraTest, SaveThatNeverClearsGivesUpAfterFiveHundredPolls) {
    SaveTakes(IidcMemoryChannelBehaviour::kNeverClears);
    const Error error = channels.SaveToMemoryChannel(0);
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_EQ(Text(error), "The memory save bit never self-cleared.");
    // The limit is a count of reads, the one right after the start included.
    EXPECT_EQ(Reads(sim::kMemorySave), 500u);
}

TEST_F(MemoryChannelCameraTest, ChannelsUpToTheHighestAreAccepted) {
    // Only the factory channel: 0 is still one to save to and restore from.
    ASSERT_TRUE(rig->Registers().Poke(rig->Address(sim::kBasicFuncInq), 0xD0809800));
    unsigned int highest = 9;
    ASSERT_EQ(channels.GetMemoryChannelInfo(&highest), ErrorOk);
    EXPECT_EQ(highest, 0u);
    EXPECT_EQ(channels.SaveToMemoryChannel(0), ErrorOk);
    EXPECT_EQ(channels.RestoreFromMemoryChannel(0), ErrorOk);
    rig->Registers().ClearAccessLog();
    // Both calls run while the list is built, before the loop body. The channel is checked ahead
    // of any write, so a refused save never reaches the start bit.
    for (const Error& error :
         {channels.SaveToMemoryChannel(1), channels.RestoreFromMemoryChannel(1)}) {
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "The specified channel is not supported by this camera.");
    }
    EXPECT_TRUE(Writes().empty());

    // A failed inquiry is passed on as it is.
    rig->Registers().FailNext(rig->Address(sim::kBasicFuncInq), sim::kReads, 2);
    for (const Error& error :
         {channels.SaveToMemoryChannel(0), channels.RestoreFromMemoryChannel(0)}) {
        EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
        EXPECT_EQ(Text(error), "Register read failed.");
        EXPECT_EQ(Text(error.GetCause()), "Register read failed.");
    }
    EXPECT_TRUE(Writes().empty());
    EXPECT_EQ(Text(channels.GetMemoryChannelInfo(nullptr)), "The pNumChannels parameter was NULL.");
    EXPECT_EQ(Text(channels.GetMemoryChannel(nullptr)), "The pCurrentChannel parameter was NULL.");
}

TEST_F(MemoryChannelCameraTest, RestoreWritesOnlyTheCurrentChannel) {
    ASSERT_EQ(channels.RestoreFromMemoryChannel(1), ErrorOk);
    const std::vector<sim::RegisterAccess> writes = Writes();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].address, rig->Address(sim::kCurMemCh));
    EXPECT_EQ(writes[0].value, 0x10000000u);
    EXPECT_FALSE(writes[0].broadcast);

    // 15 is above the preset's highest channel, yet it is reported as read: only save and restore
    // check the range.
    ASSERT_TRUE(rig->Registers().Poke(rig->Address(sim::kCurMemCh), 0xF0000000));
    unsigned int current = 0;
    ASSERT_EQ(channels.GetMemoryChannel(&current), ErrorOk);
    EXPECT_EQ(current, 15u);
    rig->Registers().FailNext(rig->Address(sim::kCurMemCh), sim::kReads, 1);
    EXPECT_EQ(Text(channels.GetMemoryChannel(&current)), "Read Register Failure.");
    rig->Registers().FailNext(rig->Address(sim::kCurMemCh), sim::kWrites, 1);
    const Error error = channels.RestoreFromMemoryChannel(2);
    EXPECT_EQ(error.GetType(), ErrorWriteRegisterFailed);
    EXPECT_EQ(Text(error), "Register write failed.");
}

TEST_F(MemoryChannelCameraTest, SavedSettingsComeBackOnRestore) {
    for (RigBus bus : {RigBus::kIeee1394Camera, RigBus::kUsb3Host}) {
        SCOPED_TRACE(testsupport::RigBusName(bus));
        Use(sim::IidcPreset::kSorvane3, bus);
        const uint32_t factory = rig->Stored(sim::kBrightness);
        // Channel 1 stores 0x82000123, the register is then changed to 0x82000042, and the restore
        // must bring the first word back. Restoring channel 0 afterwards shows that saving to 1
        // left the factory settings alone.
        ASSERT_TRUE(rig->Registers().Write(rig->Address(sim::kBrightness), 0x82000123));
        ASSERT_EQ(channels.SaveToMemoryChannel(1), ErrorOk);
        ASSERT_TRUE(rig->Registers().Write(rig->Address(sim::kBrightness), 0x82000042));
        ASSERT_EQ(channels.RestoreFromMemoryChannel(1), ErrorOk);
        EXPECT_EQ(rig->Stored(sim::kBrightness), 0x82000123u);
        unsigned int current = 0;
        ASSERT_EQ(channels.GetMemoryChannel(&current), ErrorOk);
        EXPECT_EQ(current, 1u);
        ASSERT_EQ(channels.RestoreFromMemoryChannel(0), ErrorOk);
        EXPECT_EQ(rig->Stored(sim::kBrightness), factory);
    }
}
