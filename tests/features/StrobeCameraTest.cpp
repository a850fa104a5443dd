/*
 * Runs Strobe against a simulated camera and checks the results, the error texts and the register
 * traffic. A test picks a camera through the fixture, which binds strobe to a new rig and empties
 * the log; it then pokes registers, calls strobe and compares the log with an expected list. An
 * operation starts with the inquiry registers. After that an info query borrows the pin as an
 * output for one read, a get reads the control word, and a set switches the pin for good before it
 * writes the control word.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "features/Strobe.h"
#include "tests/features/RigLog.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using riglog::Access;
using riglog::Log;
using riglog::Read;
using riglog::Text;
using riglog::Write;
using testsupport::CameraRig;
using testsupport::RigBus;

namespace {

// Offsets from the command base 0xF0F00000. The option word flags strobe in bit 28, which is why
// 0x50000000 offers it and 0x40000000 does not.
constexpr uint32_t kOptFunctionInq = 0x40C;
constexpr uint32_t kStrobeOutputCsrInq = 0x48C;
constexpr uint32_t kPioDirection = 0x11F8;
// The presets' strobe block, q 0x003C04C0: 0xF0F01300.
constexpr uint32_t kStrobeCtrlInq = 0x1300;
// Registers of output 0; output n sits 4 * n bytes further, so output 2 has its control word at
// 0x1508.
constexpr uint32_t kStrobe0Inq = 0x1400;
constexpr uint32_t kStrobe0Cnt = 0x1500;

class StrobeCameraTest : public ::testing::Test {
  protected:
    void Use(sim::IidcPreset preset, RigBus bus) {
        // strobe is unbound before the rig it refers to goes away, and the old rig goes before
        // make_unique builds the next, since the assignment alone would have both alive for a
        // moment.
        strobe.ClearHardwareInterface();
        rig.reset();  // one simulated machine at a time
        rig = std::make_unique<CameraRig>(preset, bus);
        ASSERT_NE(rig->Record(), nullptr);
        rig->Bind(strobe);
        rig->Registers().ClearAccessLog();
    }
    // Pins 0-3 free.
    void UseMono1394() { Use(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera); }
    // Pin 0 held as input, pin 1 held as output.
    void UseColourUsb3() { Use(sim::IidcPreset::kSorvane3, RigBus::kUsb3Host); }

    // Pokes do not show up in the access log: the exact lists below have no entry for them.
    void Poke(uint32_t offset, uint32_t value) {
        ASSERT_TRUE(rig->Registers().Poke(rig->Address(offset), value)) << std::hex << offset;
    }

    // Members are destroyed in reverse order, so strobe goes before the rig it is bound to.
    std::unique_ptr<CameraRig> rig;
    Strobe strobe;
};

// True flags and the odd limits 7 and 8 let a test tell a cleared field from one the call left
// alone.
StrobeInfo Stale(uint32_t source) {
    return StrobeInfo{source, true, true, true, true, 7.0f, 8.0f};
}

StrobeControl ControlOf(uint32_t source, bool onOff, uint32_t polarity, float delay,
                        float duration) {
    return StrobeControl{source, onOff, polarity, delay, duration};
}

void ExpectCleared(const StrobeInfo& info) {
    EXPECT_FALSE(info.present || info.readOutSupported || info.onOffSupported ||
                 info.polaritySupported);
    EXPECT_EQ(info.minValue, 0.0f);
    EXPECT_EQ(info.maxValue, 0.0f);
}

void ExpectCleared(const StrobeControl& control) {
    EXPECT_FALSE(control.onOff);
    EXPECT_EQ(control.polarity, 0u);
    EXPECT_EQ(control.delay, 0.0f);
    EXPECT_EQ(control.duration, 0.0f);
}

}  // namespace

// For output 2 the direction bit is 31 - 2 = 29, so 0x10000000 becomes 0x30000000 for the one read
// and then goes back; pin 3 stays an output throughout. In the inquiry word 0x8E050FFF, bit 31 is
// presence and the digit 0xE holds the three support flags. The limits are 0x050 = 80, or 0.078,
// and 0xFFF = 4095, or 63.93.
TEST_F(StrobeCameraTest, InfoDrivesThePinOnlyWhileItReadsTheInquiry) {
    UseMono1394();
    Poke(kPioDirection, 0x10000000);  // pin 3 an output
    Poke(kStrobe0Inq + 8, 0x8E050FFF);
    StrobeInfo info = Stale(2);
    info.present = false;
    ASSERT_EQ(strobe.GetStrobeInfo(&info), ErrorOk);
    EXPECT_TRUE(info.present && info.readOutSupported && info.onOffSupported &&
                info.polaritySupported);
    EXPECT_FLOAT_EQ(info.minValue, 0.078f);
    EXPECT_FLOAT_EQ(info.maxValue, 63.93f);
    EXPECT_EQ(Log(rig->Model()),
              (std::vector<Access>{
                  Read(kOptFunctionInq, 0x50000000), Read(kStrobeOutputCsrInq, 0x003C04C0),
                  Read(kStrobeCtrlInq, 0xF0000000), Read(kPioDirection, 0x10000000),
                  Write(kPioDirection, 0x30000000), Read(kStrobe0Inq + 8, 0x8E050FFF),
                  Write(kPioDirection, 0x10000000)}));

    // A failed inquiry read gives the pin its direction back too.
    rig->Registers().FailNext(rig->Address(kStrobe0Inq + 8), sim::kReads, 1);
    info = Stale(2);
    const Error error = strobe.GetStrobeInfo(&info);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Failed to read GPIO register.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    ExpectCleared(info);
    EXPECT_EQ(rig->Stored(kPioDirection), 0x10000000u);

    // A missing output says so and leaves the rest of the record alone.
    Poke(kStrobeCtrlInq, 0xD0000000);
    // Output n has bit 31 - n here too, so 0xD0000000 lacks just output 2.
    info = Stale(2);
    ASSERT_EQ(strobe.GetStrobeInfo(&info), ErrorOk);
    EXPECT_FALSE(info.present);
    EXPECT_TRUE(info.readOutSupported);
    EXPECT_EQ(info.minValue, 7.0f);
}

// Info treats missing strobe as an answer: it succeeds with a cleared record. Get and set fail
// instead, get with its record cleared and set without any write.
TEST_F(StrobeCameraTest, ACameraWithoutStrobeHasNothingToGetOrSet) {
    UseMono1394();
    Poke(kOptFunctionInq, 0x40000000);
    StrobeInfo info = Stale(1);
    ASSERT_EQ(strobe.GetStrobeInfo(&info), ErrorOk);
    ExpectCleared(info);

    StrobeControl control = ControlOf(1, true, 1, 1.0f, 1.0f);
    Error error = strobe.GetStrobe(&control);
    EXPECT_EQ(error.GetType(), ErrorNotSupported);
    EXPECT_EQ(Text(error), "Strobe not supported.");
    ExpectCleared(control);
    control = ControlOf(1, true, 1, 1.0f, 1.0f);
    error = strobe.SetStrobe(&control);
    EXPECT_EQ(error.GetType(), ErrorNotSupported);
    EXPECT_EQ(Text(error), "Strobe not supported.");
    EXPECT_TRUE(riglog::Writes(rig->Model()).empty());
}

TEST_F(StrobeCameraTest, GetDecodesTheControlWordWithoutLookingAtItsPresence) {
    UseMono1394();
    // The words differ only in presence bit 31. Both decode as on (bit 25), polarity 1 (bit 24),
    // delay 0x050 = 80, or 0.078, and duration 0x400 = 1024, or 1.0.
    for (const uint32_t word : {0x83050400u, 0x03050400u}) {
        SCOPED_TRACE(word);
        Poke(kStrobe0Cnt + 4, word);
        rig->Registers().ClearAccessLog();
        StrobeControl control = ControlOf(1, false, 0, 0.0f, 0.0f);
        ASSERT_EQ(strobe.GetStrobe(&control), ErrorOk);
        EXPECT_TRUE(control.onOff);
        EXPECT_EQ(control.polarity, 1u);
        EXPECT_FLOAT_EQ(control.delay, 0.078f);
        EXPECT_FLOAT_EQ(control.duration, 1.0f);
        EXPECT_EQ(riglog::Offsets(rig->Model(), false),
                  (std::vector<uint32_t>{kOptFunctionInq, kStrobeOutputCsrInq, kStrobeCtrlInq,
                                         kStrobe0Cnt + 4}));
    }
}

TEST_F(StrobeCameraTest, SetLeavesThePinAnOutputAndKeepsTheCarriedBits) {
    UseMono1394();
    Poke(kStrobe0Cnt + 8, 0xFC000000);
    StrobeControl control = ControlOf(2, true, 3, 1.0f, 5.0f);
    ASSERT_EQ(strobe.SetStrobe(&control), ErrorOk);
    // The top six bits come from the old word. Polarity 3 still sets just bit 24, delay 1.0
    // becomes 1024 and duration 5.0 becomes 2176, which gives 0xFF400880.
    EXPECT_EQ(riglog::Writes(rig->Model()),
              (std::vector<Access>{
                  Write(kPioDirection, 0x20000000),
                  Write(kStrobe0Cnt + 8, 0xFC000000 | 1u << 25 | 1u << 24 | 1024u << 12 | 2176u)}));
    EXPECT_EQ(rig->Stored(kPioDirection), 0x20000000u);

    // Off too: the pin stays an output.
    rig->Registers().ClearAccessLog();
    control = ControlOf(3, false, 0, 0.0f, 0.0f);
    ASSERT_EQ(strobe.SetStrobe(&control), ErrorOk);
    EXPECT_EQ(rig->Stored(kPioDirection), 0x30000000u);
    // On, polarity and both times are zero, so just the presence bit remains.
    EXPECT_EQ(rig->Stored(kStrobe0Cnt + 12), 0x80000000u);
}

TEST_F(StrobeCameraTest, ATimeOutOfRangeFailsAfterThePinSwitchWithoutAControlWrite) {
    UseMono1394();
    // The longest time is 63.93, so the first record fails on its delay and the second on its
    // duration.
    for (const StrobeControl control :
         {ControlOf(2, true, 0, 70.0f, 1.0f), ControlOf(2, true, 0, 1.0f, 64.0f)}) {
        Poke(kPioDirection, 0);
        rig->Registers().ClearAccessLog();
        const Error error = strobe.SetStrobe(&control);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "Invalid value parameter.");
        EXPECT_EQ(riglog::CauseText(error), "Invalid value parameter.");
        EXPECT_EQ(riglog::Writes(rig->Model()),
                  (std::vector<Access>{Write(kPioDirection, 0x20000000)}));
    }
}

TEST_F(StrobeCameraTest, APinHeldAsInputCannotStrobe) {
    UseColourUsb3();
    const StrobeControl control = ControlOf(0, true, 0, 1.0f, 1.0f);
    const Error error = strobe.SetStrobe(&control);
    EXPECT_EQ(error.GetType(), ErrorStrobeFailed);
    EXPECT_EQ(Text(error), "Failed to set GPIO pin direction. Pin may be optoisolated.");
    // Set learns that the pin refused by reading the direction back after the write, and it stops
    // before the control word.
    EXPECT_EQ(riglog::Offsets(rig->Model(), true), (std::vector<uint32_t>{kPioDirection}));

    const StrobeControl free = ControlOf(2, true, 0, 1.0f, 1.0f);
    EXPECT_EQ(strobe.SetStrobe(&free), ErrorOk);
}

TEST_F(StrobeCameraTest, RecordSourceAndBroadcastAreCheckedBeforeAnyAccess) {
    UseMono1394();
    StrobeControl control = ControlOf(1, true, 1, 1.0f, 1.0f);
    Error error = strobe.SetStrobe(&control, true);
    EXPECT_EQ(error.GetType(), ErrorNotImplemented);
    EXPECT_EQ(Text(error), "Invalid broadcast flag.");

    StrobeInfo info = Stale(4);
    error = strobe.GetStrobeInfo(&info);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_EQ(Text(error), "Invalid source.");
    ExpectCleared(info);
    control = ControlOf(4, true, 1, 1.0f, 1.0f);
    EXPECT_EQ(Text(strobe.SetStrobe(&control)), "Invalid source.");
    EXPECT_EQ(Text(strobe.GetStrobe(&control)), "Invalid source.");
    // This is the get's doing, as set takes a const record. The source survives the clearing.
    ExpectCleared(control);
    EXPECT_EQ(control.source, 4u);

    for (const Error& e :
         {strobe.GetStrobeInfo(nullptr), strobe.GetStrobe(nullptr), strobe.SetStrobe(nullptr)}) {
        EXPECT_EQ(e.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(e), "Invalid strobeInfo parameter.");
    }
    // Nothing has emptied the log since the fixture did, so this covers all the calls above.
    EXPECT_TRUE(Log(rig->Model()).empty());
}

TEST_F(StrobeCameraTest, EachFailedAccessHasItsOwnText) {
    UseMono1394();
    enum Operation { kInfo, kGet, kSet };
    const struct {
        Operation operation;
        uint32_t offset;
        uint32_t kinds;
        // Accesses of this kind let through before the failure. With 1, an info query fails at the
        // write that restores the pin, and a set at the read that verifies it.
        uint32_t after;
        ErrorType type;
        const char* text;
    } cases[] = {
        {kInfo, kOptFunctionInq, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read GPIO register."},
        {kGet, kStrobeOutputCsrInq, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read GPIO register."},
        {kSet, kStrobeCtrlInq, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read GPIO register."},
        {kGet, kStrobe0Cnt + 4, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read GPIO register."},
        {kSet, kStrobe0Cnt + 4, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read GPIO register."},
        {kSet, kStrobe0Cnt + 4, sim::kWrites, 0, ErrorWriteRegisterFailed,
         "Failed to write GPIO register."},
        {kInfo, kPioDirection, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read GPIO pin direction."},
        {kInfo, kPioDirection, sim::kWrites, 0, ErrorWriteRegisterFailed,
         "Failed to write GPIO pin direction."},
        {kInfo, kPioDirection, sim::kWrites, 1, ErrorWriteRegisterFailed,
         "Failed to write GPIO pin direction."},
        {kSet, kPioDirection, sim::kReads, 0, ErrorReadRegisterFailed,
         "Failed to read GPIO pin direction."},
        {kSet, kPioDirection, sim::kWrites, 0, ErrorWriteRegisterFailed,
         "Failed to write GPIO pin direction."},
        {kSet, kPioDirection, sim::kReads, 1, ErrorReadRegisterFailed,
         "Failed to read GPIO pin direction."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.operation));
        // One failure per case, used up by the call below, so the next case starts without it.
        rig->Registers().FailNext(rig->Address(c.offset), c.kinds, 1, c.after);
        Error error;
        if (c.operation == kInfo) {
            StrobeInfo info = Stale(1);
            error = strobe.GetStrobeInfo(&info);
        } else {
            StrobeControl control = ControlOf(1, true, 0, 1.0f, 1.0f);
            error = c.operation == kGet ? strobe.GetStrobe(&control) : strobe.SetStrobe(&control);
        }
        EXPECT_EQ(error.GetType(), c.type);
        EXPECT_EQ(Text(error), c.text);
        EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    }

    // An output whose control register says absent cannot be set.
    Poke(kStrobe0Cnt + 4, 0x03000000);
    const StrobeControl control = ControlOf(1, true, 0, 1.0f, 1.0f);
    rig->Registers().ClearAccessLog();
    EXPECT_EQ(Text(strobe.SetStrobe(&control)), "Strobe not supported.");
    // Set tests presence bit 31 of the control word before it touches the pin, whereas get ignores
    // that bit.
    EXPECT_TRUE(riglog::Writes(rig->Model()).empty());
}
