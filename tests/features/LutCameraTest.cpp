/*
 * Runs a Lut against a simulated camera and checks the values it returns, the registers it touches
 * and in which order, and the error and cause it reports when a register access fails. Two
 * register layouts are covered: the location family, with its control register at 0x1A40, and the
 * bank family, whose register block is found through 0x490. A test first has the fixture build a
 * camera and bind the shared Lut to it. It may then set registers directly, clear a log where
 * accesses are to be counted, call the Lut and look at the stored quadlets.
 */
#include <gtest/gtest.h>

#include "TestNetwork.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "features/Lut.h"
#include "sim/iidc/IidcLutBehaviour.h"
#include "sim/usb/AsyncRegisterRequest.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using testsupport::CameraRig;
using testsupport::RigBus;

namespace {

constexpr uint32_t kLutCtrlInq = 0x1B00;  // the colour preset's bank block
constexpr uint32_t kBankStatus = 0x1B04;
constexpr uint32_t kLutCtrl = 0x1B08;
constexpr uint32_t kBank1Offset = 0x1B10;
constexpr uint32_t kBank1Data = 0xD000;
constexpr uint32_t kLocationData = 0x6000;

std::string Text(const Error& error) {
    return error.GetDescription();
}

// An Error carries the error beneath it. This gives the text one level down, where the tests see
// which inner step failed.
std::string CauseText(const Error& error) {
    return error.GetCause().GetDescription();
}

// A Lut bound to a rig's camera; the mono preset is the location family on IEEE-1394, the
// colour preset the bank family on USB 3.
class LutCameraTest : public ::testing::Test {
  protected:
    // Switches the test to another camera. The Lut lets go of its interface first, because the rig
    // that supplied it is destroyed on the next line, and the access log is emptied last so that
    // accesses made while binding are not counted.
    void Use(sim::IidcPreset preset, RigBus bus) {
        lut.ClearHardwareInterface();
        rig.reset();  // one simulated machine at a time
        rig = std::make_unique<CameraRig>(preset, bus);
        ASSERT_NE(rig->Interface(), nullptr);
        rig->Bind(lut);
        rig->Registers().ClearAccessLog();
    }
    void UseMono() { Use(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera); }
    void UseColour() { Use(sim::IidcPreset::kSorvane3, RigBus::kUsb3Host); }

    // Offsets from the command base of the accesses of one kind, in order.
    std::vector<uint32_t> Offsets(bool writes) const {
        std::vector<uint32_t> offsets;
        for (const sim::RegisterAccess& access : rig->Registers().AccessLog()) {
            if (access.write == writes) {
                offsets.push_back(static_cast<uint32_t>(access.address - rig->Address(0)));
            }
        }
        return offsets;
    }
    size_t Count(bool writes, uint32_t offset) const {
        size_t n = 0;
        for (uint32_t o : Offsets(writes)) {
            n += o == offset ? 1 : 0;
        }
        return n;
    }
    // Accesses at or above `offset` (the data blocks lie above every register).
    size_t DataAccesses(uint32_t from) const {
        size_t n = 0;
        for (uint32_t o : Offsets(false)) {
            n += o >= from ? 1 : 0;
        }
        for (uint32_t o : Offsets(true)) {
            n += o >= from ? 1 : 0;
        }
        return n;
    }
    // The address low of every register request of the driver's log that carried more than
    // one quadlet; each must carry one USB piece of 64.
    std::vector<uint32_t> BlockRequests(uint32_t code) const {
        std::vector<uint32_t> addresses;
        for (const sim::LoggedRequest& request : rig->Driver()->RequestLog()) {
            uint32_t low = 0;
            uint32_t length = 0;
            // The low address sits at byte 16 of the input and the length at byte 20, so a request
            // under 24 bytes does not hold both.
            if (request.code != code || request.input.size() < 24) {
                continue;
            }
            std::memcpy(&low, request.input.data() + 16, 4);
            std::memcpy(&length, request.input.data() + 20, 4);
            // Single-quadlet register accesses have length 4 and are passed over; 64 quadlets make
            // the 256 bytes expected of a block.
            if (length > 4) {
                EXPECT_EQ(length, 256u);
                addresses.push_back(low);
            }
        }
        return addresses;
    }
    void Poke(uint32_t offset, uint32_t value) {
        ASSERT_TRUE(rig->Registers().Poke(rig->Address(offset), value));
    }

    std::unique_ptr<CameraRig> rig;
    // Declared after rig and therefore destroyed before it, while the interface it is bound to
    // still exists.
    Lut lut;
};

}  // namespace

TEST_F(LutCameraTest, InfoDescribesEitherFamily) {
    UseMono();
    LUTData data;
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    EXPECT_TRUE(data.supported);
    EXPECT_FALSE(data.enabled);
    EXPECT_EQ(data.numBanks, 1u);
    EXPECT_EQ(data.numChannels, 1u);
    EXPECT_EQ(data.inputBitDepth, 0u);
    EXPECT_EQ(data.outputBitDepth, 12u);
    EXPECT_EQ(data.numEntries, 1024u);
    // The first call on a binding reads 0x40C to learn the family and then the control register;
    // later calls leave 0x40C out.
    EXPECT_EQ(Offsets(false), (std::vector<uint32_t>{0x40C, 0x1A40}));

    // This word reads back as present, on, two channels, 12 bits (0x0C) and 1024 entries (0x0400).
    // The Poke further down clears only its top bit, the presence bit.
    sim::IidcLutBehaviour::ShapeLocationLut(rig->Model(), 0x8B0C0400);
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    EXPECT_TRUE(data.enabled);
    EXPECT_EQ(data.numChannels, 2u);
    // Without the presence bit the table is absent and the caller's banks and input stay.
    Poke(0x1A40, 0x0B0C0400);
    // 9 is a value this camera does not report, so fields left alone can be told from fields that
    // were written.
    data.numBanks = 9;
    data.inputBitDepth = 9;
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    EXPECT_FALSE(data.supported);
    EXPECT_EQ(data.numChannels + data.numEntries + data.outputBitDepth, 0u);
    EXPECT_EQ(data.numBanks, 9u);
    EXPECT_EQ(data.inputBitDepth, 9u);
    EXPECT_EQ(Text(lut.GetLUTInfo(nullptr)), "The LUTData pointer was NULL.");

    UseColour();
    Poke(kLutCtrl, 0x04000001);
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    EXPECT_TRUE(data.supported);
    EXPECT_TRUE(data.enabled);
    EXPECT_EQ(data.numBanks, 2u);
    EXPECT_EQ(data.numChannels, 3u);
    EXPECT_EQ(data.inputBitDepth, 10u);
    EXPECT_EQ(data.outputBitDepth, 10u);
    EXPECT_EQ(data.numEntries, 1024u);
    // The block is found through 0x490 on every call; the family only once per binding.
    EXPECT_EQ(Offsets(false), (std::vector<uint32_t>{0x40C, 0x490, kLutCtrlInq, kLutCtrl}));

    // A block offset of 0 is no table.
    Poke(0x490, 0);
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    EXPECT_FALSE(data.supported);
}

TEST_F(LutCameraTest, LocationChannelsRoundTripThroughTheSharedBlock) {
    UseMono();  // one 12-bit channel: two bytes an entry, two entries a quadlet
    std::vector<unsigned int> written(1024);
    for (unsigned int i = 0; i < written.size(); ++i) {
        // 37 is odd, so the 1024 values all differ modulo 4096 and a swapped or shifted entry
        // shows.
        written[i] = (i * 37 + 5) & 0xFFF;
    }
    ASSERT_EQ(lut.SetLUTChannel(0, 0, 1024, written.data()), ErrorOk);
    // Each 12-bit value sits at the top of its 16 bits and the even entry comes first: entries 5
    // and 42 give 0x005002A0.
    EXPECT_EQ(rig->Stored(kLocationData), (written[0] << 20) | (written[1] << 4));
    EXPECT_EQ(rig->Stored(kLocationData + 4 * 511), (written[1022] << 20) | (written[1023] << 4));
    std::vector<unsigned int> read(1025, 0xFFFFFFFFu);
    ASSERT_EQ(lut.GetLUTChannel(0, 0, 1025, read.data()), ErrorOk);
    EXPECT_EQ(std::vector<unsigned int>(read.begin(), read.begin() + 1024), written);
    EXPECT_EQ(read[1024], 0xFFFFFFFFu);  // nothing past the table's entries
    EXPECT_FALSE(rig->Registers().AccessLog().back().broadcast);

    // Two channels in one block: writing one leaves the other as the camera held it.
    sim::IidcLutBehaviour::ShapeLocationLut(rig->Model(), 0x8B0C0400);
    for (uint32_t i = 0; i < 1024; ++i) {
        // Channel 0 takes the upper 16 bits and holds 0xABC throughout; channel 1 takes the lower
        // 16 bits and holds i.
        Poke(kLocationData + 4 * i, 0xABC0'0000u | (i << 4));
    }
    rig->Registers().ClearAccessLog();
    std::vector<unsigned int> ramp(1024);
    for (unsigned int i = 0; i < ramp.size(); ++i) {
        ramp[i] = 4095 - i;
    }
    ASSERT_EQ(lut.SetLUTChannel(0, 1, 1024, ramp.data()), ErrorOk);
    // 1024 entries x 2 channels x 2 bytes are 1024 quadlets. Both channels share each quadlet, so
    // setting one of them has to read the whole block first and then write it all back.
    EXPECT_EQ(DataAccesses(kLocationData), 2048u);  // the whole block, once read, once written
    ASSERT_EQ(lut.GetLUTChannel(0, 0, 1024, read.data()), ErrorOk);
    for (unsigned int i = 0; i < 1024; ++i) {
        ASSERT_EQ(read[i], 0xABCu) << i;
        ASSERT_EQ(rig->Stored(kLocationData + 4 * i), 0xABC0'0000u | (ramp[i] << 4)) << i;
    }

    // Three 8-bit channels: rows of three bytes straight after each other.
    sim::IidcLutBehaviour::ShapeLocationLut(rig->Model(), 0x8C080100);
    std::vector<unsigned int> bytes(256);
    for (unsigned int i = 0; i < bytes.size(); ++i) {
        bytes[i] = i;
    }
    ASSERT_EQ(lut.SetLUTChannel(0, 2, 256, bytes.data()), ErrorOk);
    // Of the first four bytes only byte 2 belongs to channel 2, and it holds entry 0, whose value
    // is 0.
    EXPECT_EQ(rig->Stored(kLocationData), 0x00000000u);
    EXPECT_EQ(rig->Stored(kLocationData + 4), 0x00010000u);        // entry 1 of channel 2 is byte 5
    // Entry 254 is byte 254 * 3 + 2 = 764, the top byte of quadlet 191, and entry 255 is byte 767,
    // its lowest byte. Bytes 765 and 766 belong to channels 0 and 1 and stay 0.
    EXPECT_EQ(rig->Stored(kLocationData + 4 * 191), 0xFE0000FFu);  // entries 254 and 255
}

TEST_F(LutCameraTest, BankChannelsMoveAtTheBanksOffsetInUsbPieces) {
    UseColour();
    std::vector<unsigned int> written(1024);
    for (unsigned int i = 0; i < written.size(); ++i) {
        written[i] = 0x3FF - (i & 0x3FF);
    }
    rig->Driver()->ClearLog();
    ASSERT_EQ(lut.SetLUTChannel(1, 2, 1024, written.data()), ErrorOk);
    // The bank family spends a whole quadlet on each entry, so a channel takes 1024 * 4 = 4096
    // bytes and channel 2 of bank 1 starts at 0xD000 + 0x2000 = 0xF000.
    const uint32_t channel2 = kBank1Data + 2 * 4096;
    for (unsigned int i = 0; i < 1024; ++i) {
        ASSERT_EQ(rig->Stored(channel2 + 4 * i), written[i]) << i;
    }
    EXPECT_EQ(rig->Stored(channel2 - 4), 0u);              // channel 1 untouched
    EXPECT_EQ(rig->Stored(channel2 + 4096), 0xDEADBEEFu);  // the data space ends there

    // The host driver saw 16 block requests of 64 quadlets at successive addresses.
    const std::vector<uint32_t> expected = [] {
        std::vector<uint32_t> addresses;
        for (uint32_t i = 0; i < 16; ++i) {
            // 0xF0F0F000 is the low part of the bus address of channel 2, and 16 steps of 256
            // bytes cover its 4096 bytes.
            addresses.push_back(0xF0F0F000u + 256 * i);
        }
        return addresses;
    }();
    EXPECT_EQ(BlockRequests(sim::AsyncRegisterRequest::kWrite), expected);

    std::vector<unsigned int> read(1024, 0);
    rig->Driver()->ClearLog();
    ASSERT_EQ(lut.GetLUTChannel(1, 2, 1024, read.data()), ErrorOk);
    EXPECT_EQ(read, written);
    EXPECT_EQ(BlockRequests(sim::AsyncRegisterRequest::kRead), expected);
}

TEST_F(LutCameraTest, ChannelChecksComeInOrderBeforeAnyData) {
    UseColour();
    std::vector<unsigned int> entries(1024, 0);
    // Some rows break several rules at once, and the text shows which rule is tested first. The
    // status word has readable bits from bit 31 down and writable bits from bit 15 down, one per
    // bank. With 0x4000C000 bank 0 is writable but not readable, so the read stops at the bank,
    // while the write passes on and stops at channel 9 before it looks at size 0. Bank 20 lies
    // beyond the 16 bits of either half, so even a word of all ones does not admit it.
    const struct {
        unsigned int bank;
        unsigned int channel;
        unsigned int size;
        uint32_t status;
        const char* get;
        const char* set;
    } cases[] = {
        {0, 0, 1023, 0xC000C000, "The given array is not large enough for the LUT entries.",
         "The given array is not large enough to fill the LUT entries."},
        {0, 3, 1024, 0xC000C000, "The requested channel is not available on this camera.",
         "The requested channel is not available on this camera."},
        // Bank 2 of two, with status bits that call it readable and writable.
        {2, 0, 1024, 0xE000E000, "The given bank is not valid for the LUT.",
         "The given bank is not valid for the LUT."},
        {2, 0, 1024, 0xC000C000, "The requested bank cannot be read from.",
         "The requested bank cannot be written to."},
        {0, 9, 0, 0x4000C000, "The requested bank cannot be read from.",
         "The requested channel is not available on this camera."},
        {20, 0, 1024, 0xFFFFFFFF, "The requested bank cannot be read from.",
         "The requested bank cannot be written to."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.get);
        Poke(kBankStatus, c.status);
        rig->Registers().ClearAccessLog();
        Error error = lut.GetLUTChannel(c.bank, c.channel, c.size, entries.data());
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), c.get);
        error = lut.SetLUTChannel(c.bank, c.channel, c.size, entries.data());
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), c.set);
        // The limit lies just above the status and control registers, which the checks themselves
        // have to read.
        EXPECT_EQ(DataAccesses(0x1B0C), 0u);  // no bank offset, no data
        EXPECT_TRUE(Offsets(true).empty());
    }
    EXPECT_EQ(Text(lut.GetLUTChannel(0, 0, 1024, nullptr)), "The given array pointer was NULL.");
    EXPECT_EQ(Text(lut.SetLUTChannel(0, 0, 1024, nullptr)), "The given array was NULL.");
    bool flag = false;
    unsigned int bank = 0;
    EXPECT_EQ(Text(lut.GetActiveLUTBank(nullptr)), "The given pointer was NULL.");
    EXPECT_EQ(Text(lut.GetLUTBankInfo(0, nullptr, &flag)), "The given pointer was NULL.");
    EXPECT_EQ(Text(lut.GetLUTBankInfo(0, &flag, nullptr)), "The given pointer was NULL.");
    EXPECT_EQ(lut.GetActiveLUTBank(&bank), ErrorOk);
}

TEST_F(LutCameraTest, BankInfoAndActiveBank) {
    UseMono();
    LUTData data;
    // Lets the Lut learn the family before the log is cleared, so the three calls below show just
    // their own read of 0x1A40.
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    rig->Registers().ClearAccessLog();
    const struct {
        unsigned int bank;
        bool readable;
    } location[] = {{0, true}, {1, false}, {20, false}};
    for (const auto& c : location) {
        // Both flags start as the opposite of what is expected, so a call that leaves them alone
        // fails.
        bool read = !c.readable;
        bool write = !c.readable;
        ASSERT_EQ(lut.GetLUTBankInfo(c.bank, &read, &write), ErrorOk);
        EXPECT_EQ(read, c.readable) << c.bank;
        EXPECT_EQ(write, c.readable) << c.bank;
    }
    EXPECT_EQ(Offsets(false), (std::vector<uint32_t>{0x1A40, 0x1A40, 0x1A40}));
    unsigned int bank = 7;
    ASSERT_EQ(lut.GetActiveLUTBank(&bank), ErrorOk);
    EXPECT_EQ(bank, 0u);
    ASSERT_EQ(lut.SetActiveLUTBank(0), ErrorOk);
    ASSERT_EQ(lut.SetActiveLUTBank(3), ErrorOk);  // one bank: nothing to select
    EXPECT_TRUE(Offsets(true).empty());

    UseColour();
    Poke(kBankStatus, 0x80004000);  // bank 0 only readable, bank 1 only writable
    bool read = false;
    bool write = false;
    ASSERT_EQ(lut.GetLUTBankInfo(0, &read, &write), ErrorOk);
    EXPECT_TRUE(read);
    EXPECT_FALSE(write);
    ASSERT_EQ(lut.GetLUTBankInfo(1, &read, &write), ErrorOk);
    EXPECT_FALSE(read);
    EXPECT_TRUE(write);
    // All bank bits are set, yet bank 20 has none of its own; the answer is false without a read
    // of the status register.
    Poke(kBankStatus, 0xFFFFFFFF);
    rig->Registers().ClearAccessLog();
    ASSERT_EQ(lut.GetLUTBankInfo(20, &read, &write), ErrorOk);
    EXPECT_FALSE(read || write);
    EXPECT_EQ(Count(false, kBankStatus), 0u);

    // The on bit is set and bank 0 is active. Selecting bank 1 must change the low bits and keep
    // the on bit.
    Poke(kLutCtrl, 0x04000000);
    ASSERT_EQ(lut.SetActiveLUTBank(1), ErrorOk);
    EXPECT_EQ(rig->Stored(kLutCtrl), 0x04000001u);
    ASSERT_EQ(lut.GetActiveLUTBank(&bank), ErrorOk);
    EXPECT_EQ(bank, 1u);
    rig->Registers().ClearAccessLog();
    // 2 is the first number past the two banks. 17 cut to its low four bits would be 1, a valid
    // bank, so the check has to look at the whole number.
    for (unsigned int outside : {2u, 17u}) {
        const Error error = lut.SetActiveLUTBank(outside);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "The given bank is not valid for the LUT.");
    }
    EXPECT_TRUE(Offsets(true).empty());
    EXPECT_EQ(rig->Stored(kLutCtrl), 0x04000001u);
}

TEST_F(LutCameraTest, EnableWritesOnlyTheOnBitAndOnlyWhenItChanges) {
    UseMono();
    ASSERT_EQ(lut.EnableLUT(true), ErrorOk);
    // Compared with 0x840C0400, only the on bit 0x02000000 is added.
    EXPECT_EQ(rig->Stored(0x1A40), 0x860C0400u);
    rig->Registers().ClearAccessLog();
    ASSERT_EQ(lut.EnableLUT(true), ErrorOk);
    // One read checks support and one compares the state. A third read and the write follow only
    // when the state has to change, which the failure test below relies on.
    EXPECT_EQ(Offsets(false), (std::vector<uint32_t>{0x1A40, 0x1A40}));
    EXPECT_TRUE(Offsets(true).empty());
    ASSERT_EQ(lut.EnableLUT(false), ErrorOk);
    EXPECT_EQ(rig->Stored(0x1A40), 0x840C0400u);

    // No channel field: always on, and it says so rather than pretend to switch off.
    sim::IidcLutBehaviour::ShapeLocationLut(rig->Model(), 0x820C0400);
    rig->Registers().ClearAccessLog();
    Error error = lut.EnableLUT(false);
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_EQ(Text(error), "LUT cannot be disabled on this camera.");
    ASSERT_EQ(lut.EnableLUT(true), ErrorOk);
    EXPECT_TRUE(Offsets(true).empty());

    UseColour();
    Poke(kLutCtrl, 0x00000001);
    ASSERT_EQ(lut.EnableLUT(true), ErrorOk);
    EXPECT_EQ(rig->Stored(kLutCtrl), 0x04000001u);  // the active bank kept
    ASSERT_EQ(lut.EnableLUT(false), ErrorOk);
    EXPECT_EQ(rig->Stored(kLutCtrl), 0x00000001u);
}

TEST_F(LutCameraTest, RegisterFailuresCarryTheirCause) {
    UseMono();
    const uint32_t lutRegister = 0x1A40;
    const struct {
        uint32_t offset;
        uint32_t kinds;
        // How many matching accesses pass before one fails. Turning the table on reads the control
        // register three times, so 0, 1 and 2 pick the support check, the state check and the read
        // just before the write.
        uint32_t after;
        bool enable;  // EnableLUT(true), else SetLUTChannel
        ErrorType type;
        const char* text;
    } cases[] = {
        {lutRegister, sim::kReads, 0, true, ErrorFailed, "Unable to verify that LUT is supported."},
        {lutRegister, sim::kReads, 1, true, ErrorReadRegisterFailed,
         "Unable to read the LUT register."},
        {lutRegister, sim::kReads, 2, true, ErrorReadRegisterFailed,
         "Unable to get the current state of the LUT register."},
        {lutRegister, sim::kWrites, 0, true, ErrorWriteRegisterFailed,
         "Unable to set the LUT register."},
        {lutRegister, sim::kReads, 0, false, ErrorFailed, "Unable to query LUT support."},
        {0x1A44, sim::kReads, 0, false, ErrorReadRegisterFailed,
         "Unable to read the LUT location register."},
        {kLocationData + 0x40, sim::kReads, 0, false, ErrorReadRegisterFailed,
         "Unable to read in the LUT values."},
        {kLocationData + 0x40, sim::kWrites, 0, false, ErrorWriteRegisterFailed,
         "Unable to write the LUT entries."},
    };
    std::vector<unsigned int> entries(1024, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The table must be off at the start of each row, because turning on a table that is
        // already on skips the last read and the write.
        Poke(lutRegister, 0x840C0400);
        rig->Registers().FailNext(rig->Address(c.offset), c.kinds, 1, c.after);
        const Error error =
            c.enable ? lut.EnableLUT(true) : lut.SetLUTChannel(0, 0, 1024, entries.data());
        EXPECT_EQ(error.GetType(), c.type);
        EXPECT_EQ(Text(error), c.text);
        EXPECT_NE(error.GetCause().GetType(), ErrorOk);
    }
    rig->Registers().FailNext(rig->Address(kLocationData), sim::kReads, 1);
    Error error = lut.GetLUTChannel(0, 0, 1024, entries.data());
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Unable to read the LUT from the camera.");
    // EnableLUT and SetLUTChannel wrap this same failed read as ErrorFailed; GetLUTInfo reports it
    // as a read failure with the low-level error right beneath it.
    rig->Registers().FailNext(rig->Address(lutRegister), sim::kReads, 1);
    LUTData data;
    error = lut.GetLUTInfo(&data);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Unable to read the LUT register.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);

    UseColour();
    const struct {
        uint32_t offset;
        uint32_t kinds;
        const char* text;
        // Null means that the low-level error stands directly beneath the reported one; otherwise
        // this is the text of the error found there.
        const char* cause;
    } bank[] = {
        {kLutCtrl, sim::kReads, "Unable to query LUT support.",
         "Unable to read the IIDC LUT_Ctrl register."},
        {kBankStatus, sim::kReads, "Unable to read the LUT bank status register.",
         "Unable to read the LUT bank status register."},
        {kBank1Offset, sim::kReads, "Unable to read the bank quadlet offset from the camera.",
         nullptr},
        {kBank1Data + 0x100, sim::kWrites, "Unable to write the LUT to the camera.", nullptr},
    };
    for (const auto& c : bank) {
        SCOPED_TRACE(c.text);
        rig->Registers().FailNext(rig->Address(c.offset), c.kinds, 1);
        // Bank 1 is used so that the offset register and data block armed above are the ones
        // reached. The data failure at 0x100 hits the second piece of 64 quadlets, after the first
        // has gone through.
        error = lut.SetLUTChannel(1, 0, 1024, entries.data());
        EXPECT_EQ(Text(error), c.text);
        if (c.cause != nullptr) {
            EXPECT_EQ(CauseText(error), c.cause);
        } else {
            EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
        }
    }
}

TEST_F(LutCameraTest, UnpackableDepthsAreRefusedBeforeAnyTransfer) {
    UseMono();
    // Both words describe 16 entries (0x0010) and differ in the depth byte, 0x00 and 0x28.
    for (uint32_t control : {0x84000010u, 0x84280010u}) {  // depths 0 and 40
        sim::IidcLutBehaviour::ShapeLocationLut(rig->Model(), control);
        LUTData data;
        ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
        // GetLUTInfo reports the depth as it finds it; refusing it is left to the channel
        // transfers.
        EXPECT_EQ(data.outputBitDepth, (control >> 16) & 0xFF);
        rig->Registers().ClearAccessLog();
        std::vector<unsigned int> entries(16, 0);
        Error error = lut.GetLUTChannel(0, 0, 16, entries.data());
        EXPECT_EQ(error.GetType(), ErrorNotSupported);
        EXPECT_EQ(Text(error), "The LUT output bit depth is not supported.");
        error = lut.SetLUTChannel(0, 0, 16, entries.data());
        EXPECT_EQ(Text(error), "The LUT output bit depth is not supported.");
        EXPECT_EQ(Count(false, 0x1A44), 0u);
        EXPECT_TRUE(Offsets(true).empty());
    }
}

TEST_F(LutCameraTest, TheFamilyIsLearntOncePerBinding) {
    UseMono();
    // A failed read of 0x40C is remembered as having no table, so GetLUTInfo succeeds with
    // supported false, and EnableLUT then refuses without reading 0x40C again.
    rig->Registers().FailNext(rig->Address(0x40C), sim::kReads, 1);
    LUTData data;
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    EXPECT_FALSE(data.supported);
    Error error = lut.EnableLUT(true);
    EXPECT_EQ(error.GetType(), ErrorNotSupported);
    EXPECT_EQ(Text(error), "LUT is not supported by this camera.");
    EXPECT_EQ(Count(false, 0x40C), 1u);  // not asked again on this binding

    rig->Bind(lut);  // a reconnect to the same interface object
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    EXPECT_TRUE(data.supported);
    EXPECT_EQ(data.numChannels, 1u);

    UseColour();  // another model behind the same Lut
    ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
    EXPECT_EQ(data.numChannels, 3u);
    EXPECT_EQ(data.numBanks, 2u);

    // The block offset register failing is a failure, not "no table".
    rig->Registers().FailNext(rig->Address(0x490), sim::kReads, 1);
    error = lut.GetLUTInfo(&data);
    EXPECT_EQ(error.GetType(), ErrorReadRegisterFailed);
    EXPECT_EQ(Text(error), "Unable to read the LUT register.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
    rig->Registers().FailNext(rig->Address(0x490), sim::kReads, 1);
    error = lut.EnableLUT(true);
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_EQ(Text(error), "Unable to verify that LUT is supported.");
    EXPECT_EQ(CauseText(error), "Unable to read the LUT register.");
    // Lets one read of 0x490 pass. SetActiveLUTBank needs the block offset once for the support
    // check and again to reach the control register, and it is the second read that fails here.
    rig->Registers().FailNext(rig->Address(0x490), sim::kReads, 1, 1);
    error = lut.SetActiveLUTBank(1);
    EXPECT_EQ(Text(error), "Unable to read the LUT_Ctrl register.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
}

// Every bus the rig serves carries both families' channels there and back.
TEST_F(LutCameraTest, ChannelsRoundTripOnEveryBus) {
    // These buses run on any machine; the GigE ones are added only when the network can be used
    // and is a private one, so the test still covers the rest elsewhere.
    std::vector<RigBus> buses = testsupport::AllRigBuses();
    // The GigE Vision camera answers only GVCP, so its row shows both families' transfers
    // going through GVCP; the older-protocol camera answers only that protocol.
    if (::sim::NetworkUnavailableReason().empty() && ::sim::InPrivateNetwork()) {
        for (RigBus gige : testsupport::GigERigBuses()) {
            buses.push_back(gige);
        }
    }
    for (RigBus bus : buses) {
        for (sim::IidcPreset preset : {sim::IidcPreset::kPimlet2, sim::IidcPreset::kSorvane3}) {
            SCOPED_TRACE(testing::Message()
                         << testsupport::RigBusName(bus) << " preset " << static_cast<int>(preset));
            Use(preset, bus);
            LUTData data;
            ASSERT_EQ(lut.GetLUTInfo(&data), ErrorOk);
            ASSERT_TRUE(data.supported);
            // The last bank and channel have the highest indices, so the offset arithmetic is
            // exercised: bank 0, channel 0 for the mono preset and bank 1, channel 2 for the
            // colour one.
            const unsigned int bank = data.numBanks - 1;
            const unsigned int channel = data.numChannels - 1;
            // 12 bits give 0xFFF and 10 bits give 0x3FF. The shift needs a depth below 32.
            const unsigned int mask = (1u << data.outputBitDepth) - 1;
            std::vector<unsigned int> written(data.numEntries);
            for (unsigned int i = 0; i < written.size(); ++i) {
                // The product wraps modulo 2^32 and the shift brings higher bits down, which
                // scatters the values: i = 1 gives 755 in the 10-bit table and 3827 in the 12-bit
                // one.
                written[i] = (i * 2654435761u >> 7) & mask;
            }
            ASSERT_EQ(lut.SetLUTChannel(bank, channel, data.numEntries, written.data()), ErrorOk);
            std::vector<unsigned int> read(data.numEntries, 0);
            ASSERT_EQ(lut.GetLUTChannel(bank, channel, data.numEntries, read.data()), ErrorOk);
            EXPECT_EQ(read, written);
        }
    }
}
