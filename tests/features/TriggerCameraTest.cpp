/*
 * Drives the trigger object against simulated cameras and compares both its results and the exact
 * register accesses it makes. A test puts one simulated machine in place, pokes register words
 * straight into it, calls the trigger, then checks the returned error, the stored words or the
 * access log. Setting a mode is a fixed sequence that most of the tests lean on: read the mode
 * register, read the pin direction, write it with the source pin's bit cleared, read it back, then
 * write the mode. Failures are injected into that sequence one access at a time, and the broadcast
 * tests cover which interfaces accept a broadcast and which cameras it reaches.
 */
#include <gtest/gtest.h>

#include "TestNetwork.h"

#include <memory>
#include <string>
#include <vector>

#include "features/Trigger.h"
#include "sim/iidc/IidcPropertyBehaviour.h"
#include "tests/core/bus/ScriptedInterface.h"
#include "tests/features/RigLog.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using riglog::Access;
using riglog::CauseText;
using riglog::Log;
using riglog::Read;
using riglog::Text;
using riglog::Write;
using testsupport::CameraRig;
using testsupport::RigBus;

namespace {

// Offsets, not full addresses: the rig's Address() turns them into the address the simulated
// camera knows. Bits in this file are counted with 31 as the most significant.
constexpr uint32_t kTriggerInq = 0x530;
constexpr uint32_t kTriggerMode = 0x830;
constexpr uint32_t kSoftwareTrigger = 0x62C;
constexpr uint32_t kPioDirection = 0x11F8;

class TriggerCameraTest : public ::testing::Test {
  protected:
    // The trigger lets go of its interface before the rig behind it is destroyed. The explicit
    // reset matters because assigning a new rig would otherwise build the second machine while the
    // first still exists. Clearing the log last keeps anything done during binding out of the
    // exact log comparisons. A failed assertion here returns from this helper only, not from the
    // calling test.
    void Use(sim::IidcPreset preset, RigBus bus) {
        trigger.ClearHardwareInterface();
        rig.reset();  // one simulated machine at a time
        rig = std::make_unique<CameraRig>(preset, bus);
        ASSERT_NE(rig->Interface(), nullptr);
        rig->Bind(trigger);
        rig->Registers().ClearAccessLog();
    }
    // Pins 0-3 free.
    void UseMono1394() { Use(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera); }
    // Pin 0 held as input, pin 1 held as output.
    void UseColourUsb3() { Use(sim::IidcPreset::kSorvane3, RigBus::kUsb3Host); }

    // Stores the word behind the trigger's back. Pokes leave no entry in the access log, so a test
    // may poke after the log was cleared and still compare the log exactly.
    void Poke(uint32_t offset, uint32_t value) {
        ASSERT_TRUE(rig->Registers().Poke(rig->Address(offset), value)) << std::hex << offset;
    }

    std::unique_ptr<CameraRig> rig;
    // Declared after the rig so that it is destroyed first, while the interface's owner is still
    // alive.
    Trigger trigger;
};

// Fields are passed on uncut, so a test can hand over values wider than their register fields.
TriggerMode ModeOf(bool onOff, uint32_t polarity, uint32_t source, uint32_t mode,
                   uint32_t parameter) {
    TriggerMode m{};
    m.onOff = onOff;
    m.polarity = polarity;
    m.source = source;
    m.mode = mode;
    m.parameter = parameter;
    return m;
}

}  // namespace

TEST_F(TriggerCameraTest, TheInquiryDecodesEveryCapability) {
    UseMono1394();
    // Bit 31 is presence, bits 24-27 are four of the capability flags, bits 20-23 give the source
    // mask 0xF and the low 16 bits give the mode mask 0x8000. Bit 16 is clear, hence no software
    // trigger; the next word, 0x8FF18000, differs only in that bit.
    Poke(kTriggerInq, 0x8FF08000);
    TriggerModeInfo info{};
    ASSERT_EQ(trigger.GetTriggerModeInfo(&info), ErrorOk);
    EXPECT_TRUE(info.present && info.readOutSupported && info.onOffSupported &&
                info.polaritySupported && info.valueReadable);
    EXPECT_FALSE(info.softwareTriggerSupported);
    EXPECT_EQ(info.sourceMask, 0xFu);
    EXPECT_EQ(info.modeMask, 0x8000u);

    Poke(kTriggerInq, 0x8FF18000);
    ASSERT_EQ(trigger.GetTriggerModeInfo(&info), ErrorOk);
    EXPECT_TRUE(info.softwareTriggerSupported);

    // Absent, or unreadable: the record is cleared.
    Poke(kTriggerInq, 0x0FF18000);
    // Only bit 31 was dropped, and the record still holds the previous success, so the zeros below
    // prove that it was cleared and not just left alone.
    Error error = trigger.GetTriggerModeInfo(&info);
    EXPECT_EQ(error.GetType(), ErrorPropertyNotPresent);
    EXPECT_EQ(Text(error), "Trigger functionality is not present.");
    EXPECT_FALSE(info.present || info.softwareTriggerSupported || info.valueReadable);
    EXPECT_EQ(info.sourceMask | info.modeMask, 0u);

    Poke(kTriggerInq, 0x8FF18000);
    ASSERT_EQ(trigger.GetTriggerModeInfo(&info), ErrorOk);
    // Armed after a successful read, again so that the record has something to lose.
    rig->Registers().FailNext(rig->Address(kTriggerInq), sim::kReads, 1);
    error = trigger.GetTriggerModeInfo(&info);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Failed to read trigger inquiry register.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    EXPECT_FALSE(info.present || info.softwareTriggerSupported);
    EXPECT_EQ(info.modeMask, 0u);

    EXPECT_EQ(Text(trigger.GetTriggerModeInfo(nullptr)),
              "Invalid trigger mode information parameter.");
}

TEST_F(TriggerCameraTest, TheModeDecodesItsFieldsAndAnAbsentTriggerClearsTheRecord) {
    UseMono1394();
    // Bit 25 is on, bit 24 (polarity) is 0, bits 21-23 hold 101 = source 5, bits 16-19 hold mode 3
    // and the low 12 bits hold parameter 0x123.
    Poke(kTriggerMode, 0x82A30123);
    TriggerMode mode{};
    ASSERT_EQ(trigger.GetTriggerMode(&mode), ErrorOk);
    EXPECT_TRUE(mode.onOff);
    EXPECT_EQ(mode.polarity, 0u);
    EXPECT_EQ(mode.source, 5u);
    EXPECT_EQ(mode.mode, 3u);
    EXPECT_EQ(mode.parameter, 0x123u);

    // Presence is clear while the other fields are full of ones, so a decoder that ignored bit 31
    // would return non-zero values.
    Poke(kTriggerMode, 0x03FFFFFF);
    Error error = trigger.GetTriggerMode(&mode);
    EXPECT_EQ(error.GetType(), ErrorPropertyNotPresent);
    EXPECT_EQ(Text(error), "Trigger functionality is not present.");
    EXPECT_FALSE(mode.onOff);
    EXPECT_EQ(mode.polarity | mode.source | mode.mode | mode.parameter, 0u);

    // Non-zero fields first, so that clearing on a failed read shows.
    mode = ModeOf(true, 1, 2, 3, 4);
    rig->Registers().FailNext(rig->Address(kTriggerMode), sim::kReads, 1);
    error = trigger.GetTriggerMode(&mode);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Failed to read trigger mode register.");
    EXPECT_EQ(mode.polarity | mode.source | mode.mode | mode.parameter, 0u);

    EXPECT_EQ(Text(trigger.GetTriggerMode(nullptr)), "Invalid trigger mode parameter.");
}

TEST_F(TriggerCameraTest, SettingSwitchesTheSourcePinToInputFirst) {
    UseMono1394();
    Poke(kPioDirection, 0xF0000000);  // every pin an output
    Poke(kTriggerMode, 0x80000000);
    // The mode word becomes 0x80000000 | 1 << 25 | 1 << 24 | 2 << 21 = 0x83400000. The second
    // direction read in the log is the check that the pin really changed, and it comes before the
    // mode write.
    const TriggerMode on = ModeOf(true, 1, 2, 0, 0);
    ASSERT_EQ(trigger.SetTriggerMode(&on), ErrorOk);
    EXPECT_EQ(
        Log(rig->Model()),
        (std::vector<Access>{Read(kTriggerMode, 0x80000000), Read(kPioDirection, 0xF0000000),
                             Write(kPioDirection, 0xD0000000),  // pin 2 at bit 29
                             Read(kPioDirection, 0xD0000000), Write(kTriggerMode, 0x83400000)}));

    // Turning the trigger off switches its pin too.
    rig->Registers().ClearAccessLog();
    // Pin 3 is bit 28, so the direction goes from 0xD0000000 to 0xC0000000, and source 3 is still
    // stored although bit 25 is now 0.
    const TriggerMode off = ModeOf(false, 0, 3, 0, 0);
    ASSERT_EQ(trigger.SetTriggerMode(&off), ErrorOk);
    EXPECT_EQ(rig->Stored(kPioDirection), 0xC0000000u);
    EXPECT_EQ(riglog::Writes(rig->Model()).back(), Write(kTriggerMode, 0x80600000));
}

TEST_F(TriggerCameraTest, SettingTheTriggerOnTheGigEVisionCamera) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    Use(sim::IidcPreset::kNimbett, RigBus::kGigE);
    Poke(kPioDirection, 0x00000000);
    Poke(kTriggerMode, 0x80000000);
    const TriggerMode on = ModeOf(true, 1, 2, 0, 0);
    ASSERT_EQ(trigger.SetTriggerMode(&on), ErrorOk);
    // The same request on the same starting mode gives the same word as over IEEE-1394.
    EXPECT_EQ(rig->Stored(kTriggerMode), 0x83400000u);
    TriggerMode read{};
    ASSERT_EQ(trigger.GetTriggerMode(&read), ErrorOk);
    EXPECT_TRUE(read.onOff);
    EXPECT_EQ(read.source, 2u);
}

TEST_F(TriggerCameraTest, SettingKeepsTheCarriedBitsAndCutsEachFieldToItsWidth) {
    UseMono1394();
    Poke(kTriggerMode, 0xFC10F000);  // presence, bits 26-30, the input level and bits 12-15
    // Each value is too wide: polarity 3 is cut to 1, source 9 to 1, mode 0x13 to 3 and parameter
    // 0x1234 to 0x234. The pin bit, however, is taken from the uncut source.
    const TriggerMode mode = ModeOf(true, 3, 9, 0x13, 0x1234);
    ASSERT_EQ(trigger.SetTriggerMode(&mode), ErrorOk);
    const std::vector<Access> writes = riglog::Writes(rig->Model());
    ASSERT_EQ(writes.size(), 2u);
    // Source 9 is field 1 and pin bit 31 - 9 = 22.
    EXPECT_EQ(writes[0].offset, kPioDirection);
    EXPECT_EQ(writes[1],
              Write(kTriggerMode, 0xFC10F000 | 1u << 25 | 1u << 24 | 1u << 21 | 3u << 16 | 0x234));
}

TEST_F(TriggerCameraTest, APinThatStaysAnOutputFailsBeforeTheModeIsWritten) {
    UseColourUsb3();
    const uint32_t before = rig->Stored(kTriggerMode);
    const TriggerMode mode = ModeOf(true, 0, 1, 0, 0);
    const Error error = trigger.SetTriggerMode(&mode);
    EXPECT_EQ(error.GetType(), ErrorTriggerFailed);
    EXPECT_EQ(Text(error), "Failed to set GPIO pin direction. Pin may be optoisolated.");
    // The direction write itself succeeds; the read-back still shows pin 1 as an output, and that
    // stops the call before the mode write.
    EXPECT_EQ(riglog::Offsets(rig->Model(), true), (std::vector<uint32_t>{kPioDirection}));
    EXPECT_EQ(rig->Stored(kTriggerMode), before);

    // A free pin of the same camera works; once the test frees pin 1 it works too.
    const TriggerMode free = ModeOf(true, 0, 2, 0, 0);
    EXPECT_EQ(trigger.SetTriggerMode(&free), ErrorOk);
    // Pin 0 stays held as input, while the empty second mask releases pin 1, whose direction bit
    // is 0x40000000.
    sim::LockPioPins(rig->Model(), 0x80000000, 0);
    EXPECT_EQ(trigger.SetTriggerMode(&mode), ErrorOk);
    EXPECT_EQ(rig->Stored(kPioDirection) & 0x40000000, 0u);
}

TEST_F(TriggerCameraTest, EachFailedAccessOfASetHasItsOwnText) {
    UseMono1394();
    // Rows follow the order of accesses within one set. The "after" value lets that many matching
    // accesses pass first: with 1, the initial direction read succeeds and the read-back fails,
    // giving the same text.
    const struct {
        uint32_t offset;
        uint32_t kinds;
        uint32_t after;
        ErrorType type;
        const char* text;
    } cases[] = {
        {kTriggerMode, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read trigger mode register."},
        {kPioDirection, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read GPIO pin direction."},
        {kPioDirection, sim::kWrites, 0, ErrorWriteRegisterFailed,
         "Failed to write GPIO pin direction."},
        {kPioDirection, sim::kReads, 1, ErrorReadRegisterFailed,
         "Failed to read GPIO pin direction."},
        {kTriggerMode, sim::kWrites, 0, ErrorWriteRegisterFailed,
         "Failed to write trigger mode register."},
    };
    const TriggerMode mode = ModeOf(true, 0, 0, 0, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // One failure is armed per row and used up by the call below, so rows do not affect each
        // other.
        rig->Registers().FailNext(rig->Address(c.offset), c.kinds, 1, c.after);
        const Error error = trigger.SetTriggerMode(&mode);
        EXPECT_EQ(error.GetType(), c.type);
        EXPECT_EQ(Text(error), c.text);
        EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    }

    rig->Registers().ClearAccessLog();
    Poke(kTriggerMode, 0x7FFFFFFF);
    const Error error = trigger.SetTriggerMode(&mode);
    // The setter reports an absent trigger as a general failure, unlike the getters'
    // ErrorPropertyNotPresent, though the text is the same.
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_EQ(Text(error), "Trigger functionality is not present.");
    EXPECT_TRUE(riglog::Writes(rig->Model()).empty());
    EXPECT_EQ(Text(trigger.SetTriggerMode(nullptr)), "Invalid trigger mode parameter.");
}

TEST_F(TriggerCameraTest, TheSoftwareTriggerFiresOnceWhateverTheTriggerState) {
    UseMono1394();
    Poke(kTriggerMode, 0x80000000);  // trigger off
    ASSERT_EQ(trigger.FireSoftwareTrigger(), ErrorOk);
    // A single write is the whole log: neither the mode nor the inquiry register is read first.
    EXPECT_EQ(Log(rig->Model()), (std::vector<Access>{Write(kSoftwareTrigger, 0x80000000)}));
    EXPECT_EQ(rig->Model().SoftwareTriggers(), 1u);
    EXPECT_EQ(rig->Stored(kSoftwareTrigger), 0u);  // the bit clears itself

    rig->Registers().FailNext(rig->Address(kSoftwareTrigger), sim::kWrites, 1);
    const Error error = trigger.FireSoftwareTrigger();
    EXPECT_EQ(error.GetType(), ErrorWriteRegisterFailed);
    EXPECT_EQ(Text(error), "Failed to write software trigger register.");
    EXPECT_EQ(rig->Model().SoftwareTriggers(), 1u);
}

TEST_F(TriggerCameraTest, BroadcastIsRefusedOffIeee1394BeforeAnyAccess) {
    UseColourUsb3();
    const TriggerMode mode = ModeOf(true, 0, 2, 0, 0);
    // Both calls run before the first check, since the list is built before the loop starts.
    for (const Error& error :
         {trigger.SetTriggerMode(&mode, true), trigger.FireSoftwareTrigger(true)}) {
        EXPECT_EQ(error.GetType(), ErrorNotImplemented);
        EXPECT_EQ(Text(error), "Broadcast is not implemented.");
    }
    EXPECT_TRUE(Log(rig->Model()).empty());
    EXPECT_EQ(rig->Model().SoftwareTriggers(), 0u);

    // A GigE interface is refused the same way, by its kind alone.
    auto gige = std::make_shared<ScriptedInterface>(InterfaceGigE);
    Trigger gigeTrigger;
    gigeTrigger.SetHardwareInterface(gige, 0xF0F00000, 0xF0000000);
    EXPECT_EQ(Text(gigeTrigger.SetTriggerMode(&mode, true)), "Broadcast is not implemented.");
    EXPECT_EQ(Text(gigeTrigger.FireSoftwareTrigger(true)), "Broadcast is not implemented.");
    EXPECT_TRUE(gige->Calls().empty());

    // Without an interface there is no kind to ask.
    Trigger unbound;
    for (const Error& error :
         {unbound.SetTriggerMode(&mode, true), unbound.FireSoftwareTrigger(true)}) {
        EXPECT_EQ(error.GetType(), ErrorNotConnected);
        EXPECT_EQ(Text(error), "Camera object is not connected to a camera.");
    }
}

TEST_F(TriggerCameraTest, ABroadcastReachesEveryCameraOfTheBusAndReadsAskOnlyOne) {
    Use(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Bus);
    sim::IidcCamera& peer = *rig->Peer();
    // Use() cleared only the bound camera's log.
    peer.Registers().ClearAccessLog();
    const TriggerMode mode = ModeOf(true, 0, 3, 1, 0);
    ASSERT_EQ(trigger.SetTriggerMode(&mode, true), ErrorOk);
    ASSERT_EQ(trigger.FireSoftwareTrigger(true), ErrorOk);

    // The words are computed from the bound camera's registers and sent to both: 0x80000000 | 1 <<
    // 25 | 3 << 21 | 1 << 16 = 0x82610000.
    const std::vector<Access> writes{Write(kPioDirection, 0x00000000, true),
                                     Write(kTriggerMode, 0x82610000, true),
                                     Write(kSoftwareTrigger, 0x80000000, true)};
    for (sim::IidcCamera* camera : {&rig->Model(), &peer}) {
        EXPECT_EQ(riglog::Writes(*camera), writes);
        EXPECT_EQ(camera->SoftwareTriggers(), 1u);
        uint32_t stored = 0;
        camera->Registers().Peek(camera->CsrAddress(kTriggerMode), &stored);
        EXPECT_EQ(stored, 0x82610000u);
    }
    EXPECT_TRUE(riglog::Offsets(peer, false).empty());
    // Mode, direction and direction read-back, from the bound camera alone.
    EXPECT_EQ(riglog::Offsets(rig->Model(), false),
              (std::vector<uint32_t>{kTriggerMode, kPioDirection, kPioDirection}));
}
