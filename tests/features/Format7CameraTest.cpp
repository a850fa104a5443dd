/*
 * Runs Format7 against a simulated IIDC camera whose model also plays the camera's part in the
 * setting handshake. Use() builds and binds a rig, tests change registers or arm failures behind
 * the object's back, and the access log then shows which values were written and in what order.
 * The tests cover reading a mode's capabilities, applying a region and packet size, and
 * validation, which tries a region in the camera and then puts the former state back. Errors are
 * compared as chains of texts, from the failed step down to the register access. Each fixture test
 * must call Use() before it touches the rig or its registers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "features/Format7.h"
#include "sim/iidc/IidcFormat7Behaviour.h"
#include "tests/support/CameraRig.h"
#include "tests/support/TestNetwork.h"

using namespace Vantrel2;
using testsupport::CameraRig;
using testsupport::RigBus;

namespace {

// Offset of mode 0's register block from the command base. The block of mode n follows at 0x100 *
// n, so mode 21 starts 0x1500 further on.
constexpr uint32_t kBlock0 = sim::kFormat7Blocks;

std::string Text(const Error& error) {
    return error.GetDescription();
}

// The descriptions of the error and its causes, outermost first.
std::vector<std::string> Chain(const Error& error) {
    std::vector<std::string> texts;
    // An uninitialized error marks the end of the causes. The limit of 8 entries ends the walk
    // even if the chain does not.
    for (Error e = error; e.GetType() != ErrorUninitialized && texts.size() < 8; e = e.GetCause()) {
        texts.push_back(e.GetDescription());
    }
    return texts;
}

// Raw8 is the default pixel format, so tests on a camera or mode that works with another format
// have to name it.
Format7ImageSettings Region(Mode mode, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                            PixelFormat pixelFormat = Raw8) {
    Format7ImageSettings s;
    s.mode = mode;
    s.left = left;
    s.top = top;
    s.width = width;
    s.height = height;
    s.pixelFormat = pixelFormat;
    return s;
}

// The colour set with mode blocks for modes 10 and 21 as well, copies of mode 0's.
sim::IidcPresetDescription WithHighModes() {
    // The changes go into a local description, so the preset that other tests ask for stays as it
    // is.
    sim::IidcPresetDescription d = sim::DescribePreset(sim::IidcPreset::kSorvane3);
    for (uint32_t mode : {10u, 21u}) {
        const uint32_t block = kBlock0 + 0x100 * mode;
        for (uint32_t offset = 0; offset < 0x100; offset += 4) {
            // Only quadlets that mode 0 has are copied, which leaves the same gaps in the new
            // blocks.
            auto it = d.registers.find(kBlock0 + offset);
            if (it != d.registers.end()) {
                d.registers[block + offset] = it->second;
            }
        }
        // Each mode has its own register that tells where its block lies, 4 bytes apart: mode 10
        // uses kVCsrInq70 + 0x28 and mode 21 uses + 0x54. The value is an offset in quadlets, not
        // in bytes.
        d.ReadOnly(sim::kVCsrInq70 + 4 * mode, sim::QuadletOffsetOf(block));
        // Announces the mode in the Format 7 mode inquiry, where mode 0 is the top bit. Mode 10
        // adds 0x00200000 and mode 21 adds 0x00000400. The OR keeps the modes that are already
        // announced.
        d.Set(sim::kVModeInq0 + 28,
              d.registers[sim::kVModeInq0 + 28].value | (0x80000000u >> mode));
    }
    return d;
}

// A Format7 bound to a rig's camera.
class Format7CameraTest : public ::testing::Test {
  protected:
    // Unbinding comes first because the old rig, and the interface it gave out, are destroyed
    // next. The log is cleared last, so it begins with the test's own accesses.
    void Use(const sim::IidcPresetDescription& description, RigBus bus = RigBus::kIeee1394Camera) {
        format.ClearHardwareInterface();
        // An assignment alone would build the new rig while the old one was still alive.
        rig.reset();  // one simulated machine at a time
        rig = std::make_unique<CameraRig>(description, bus);
        ASSERT_NE(rig->Interface(), nullptr);
        rig->Bind(format);
        rig->Registers().ClearAccessLog();
    }
    void Use(sim::IidcPreset preset, RigBus bus = RigBus::kIeee1394Camera) {
        Use(sim::DescribePreset(preset), bus);
    }

    sim::IidcFormat7Behaviour& Model() { return *rig->Model().Format7(); }
    uint64_t Block(uint32_t offset, uint32_t mode = 0) const {
        return rig->Address(kBlock0 + 0x100 * mode + offset);
    }
    // Changes mode 0's block directly in the model. Such a change does not appear as a write in
    // the access log, so tests can prepare a register and still compare the exact list of writes
    // to it. Inquiry registers can be set this way too.
    void Poke(uint32_t blockOffset, uint32_t value) {
        ASSERT_TRUE(rig->Registers().Poke(Block(blockOffset), value));
    }
    uint32_t StoredInBlock(uint32_t blockOffset, uint32_t mode = 0) const {
        return rig->Stored(kBlock0 + 0x100 * mode + blockOffset);
    }
    // The values written to one register, in order.
    std::vector<uint32_t> WritesTo(uint64_t address) const {
        std::vector<uint32_t> values;
        for (const sim::RegisterAccess& a : rig->Registers().AccessLog()) {
            // Takes every logged write, whether or not it was acknowledged. Tests that care about
            // the difference have to look at the acknowledged flag themselves.
            if (a.write && a.address == address) {
                values.push_back(a.value);
            }
        }
        return values;
    }
    size_t ReadsOf(uint64_t address) const {
        size_t reads = 0;
        for (const sim::RegisterAccess& a : rig->Registers().AccessLog()) {
            // The comparison counts as 1 or 0, so this adds one for each matching read.
            reads += !a.write && a.address == address;
        }
        return reads;
    }

    // Outlives format, since members are destroyed in reverse order of declaration.
    std::unique_ptr<CameraRig> rig;
    Format7 format;
};

}  // namespace

TEST_F(Format7CameraTest, CapabilitiesAreThoseOfTheModeBlock) {
    Use(sim::IidcPreset::kSorvane3);
    Format7Info info;
    // The record is input as well as output: its mode selects the block to read.
    info.mode = Mode0;
    bool supported = false;
    ASSERT_EQ(format.GetFormat7Info(&info, &supported), ErrorOk);
    EXPECT_TRUE(supported);
    EXPECT_EQ(info.mode, Mode0);
    EXPECT_EQ(info.maxWidth, 1920u);
    EXPECT_EQ(info.maxHeight, 1200u);
    EXPECT_EQ(info.widthUnit, 16u);
    EXPECT_EQ(info.heightUnit, 2u);
    EXPECT_EQ(info.leftUnit, 2u);
    EXPECT_EQ(info.topUnit, 2u);
    EXPECT_EQ(info.pixelFormats, static_cast<uint32_t>(Mono8 | Yuv422 | Rgb8 | Mono16 | Raw8 |
                                                       Raw16 | Mono12 | Raw12));
    EXPECT_EQ(info.vendorPixelFormats, 0u);
    EXPECT_EQ(info.bytesPerPacket, 8192u);
    EXPECT_EQ(info.unitBytesPerPacket, 8u);
    EXPECT_EQ(info.maxBytesPerPacket, 8192u);
    EXPECT_EQ(info.percentage, 100.0f);
    // The block is reached through the CSR base at four times the announced quadlet offset.
    for (const sim::RegisterAccess& a : rig->Registers().AccessLog()) {
        // Asking for capabilities must not change the camera, so no writes are allowed. Reads may
        // touch only the inquiry registers below offset 0x400 and the first 0x80 bytes of mode 0's
        // block.
        EXPECT_FALSE(a.write);
        EXPECT_TRUE(a.address < rig->Address(0x400) ||
                    (a.address >= Block(0) && a.address < Block(0x80)))
            << std::hex << a.address;
    }

    // A fresh record keeps mode 0's answers from passing for mode 7's.
    info = Format7Info();
    info.mode = Mode7;
    ASSERT_EQ(format.GetFormat7Info(&info, &supported), ErrorOk);
    EXPECT_EQ(info.pixelFormats, static_cast<uint32_t>(Raw8 | Raw16));

    // Part of the maximum; and a maximum of 0 reads as 0 %, not as a quotient of 0.
    Poke(sim::kF7BytePerPacket, 0x08002000);
    info.mode = Mode0;
    ASSERT_EQ(format.GetFormat7Info(&info, &supported), ErrorOk);
    // The upper half of the packet register is the current size, 0x0800 = 2048, and the lower half
    // the recommended one. 2048 of 8192 bytes is 25 %.
    EXPECT_EQ(info.percentage, 25.0f);
    // Leaves the unit at 8 and makes the maximum 0, the divisor of the percentage.
    Poke(sim::kF7PacketParaInq, 0x00080000);
    ASSERT_EQ(format.GetFormat7Info(&info, &supported), ErrorOk);
    EXPECT_EQ(info.percentage, 0.0f);
}

// Lack of support is an answer, not an error: the call returns ErrorOk with the flag cleared. The
// odd values put into the record beforehand show that it is left alone.
TEST_F(Format7CameraTest, AModeTheCameraLacksIsUnsupportedAndTheRecordUntouched) {
    Use(sim::IidcPreset::kSorvane3);
    const struct {
        const char* what;
        Mode mode;
        // Value for the format inquiry register, where format 0 is the top bit. 0xE1000000
        // announces formats 0, 1, 2 and 7; 0xE0000000 drops the 0x01000000 of format 7. In the
        // first case just the mode's own bit is clear.
        uint32_t formats;
    } cases[] = {
        {"mode not announced", Mode2, 0xE1000000},
        {"no Format 7", Mode0, 0xE0000000},
    };
    for (const auto& c : cases) {
        rig->Registers().Poke(rig->Address(sim::kVFormatInq), c.formats);
        Format7Info info;
        info.mode = c.mode;
        info.maxWidth = 1234;
        info.percentage = 7.0f;
        bool supported = true;
        ASSERT_EQ(format.GetFormat7Info(&info, &supported), ErrorOk) << c.what;
        EXPECT_FALSE(supported) << c.what;
        EXPECT_EQ(info.maxWidth, 1234u) << c.what;
        EXPECT_EQ(info.percentage, 7.0f) << c.what;
    }

    rig->Registers().ClearAccessLog();
    // A mode that does not exist is a caller's error and differs from one the camera lacks: the
    // call fails, the flag keeps its value and no register is read.
    for (Mode mode : {ModeNone, static_cast<Mode>(-1)}) {
        Format7Info info;
        info.mode = mode;
        bool supported = true;
        Error error = format.GetFormat7Info(&info, &supported);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "Invalid Mode.");
        EXPECT_TRUE(supported);
    }
    bool supported = false;
    Format7Info info;
    EXPECT_EQ(Text(format.GetFormat7Info(nullptr, &supported)), "Invalid parameter.");
    EXPECT_EQ(Text(format.GetFormat7Info(&info, nullptr)), "Invalid parameter.");
    EXPECT_TRUE(rig->Registers().AccessLog().empty());
}

// Fails one read at a time, from the format inquiry down to the packet size, and expects the text
// of exactly that step. A failure is armed for a single read and used up by the call, so the next
// case starts from a working camera.
TEST_F(Format7CameraTest, CapabilityReadFailuresNameTheirStep) {
    Use(sim::IidcPreset::kSorvane3);
    const struct {
        uint64_t address;
        std::vector<std::string> chain;
    } cases[] = {
        {rig->Address(sim::kVFormatInq), {"Format inquiry failed."}},
        {rig->Address(sim::kVModeInq0 + 28), {"Mode inquiryfailed."}},
        {rig->Address(sim::kVCsrInq70),
         {"Error getting mode offset in bytes.", "Error reading register."}},
        {Block(sim::kF7UnitPositionInq),
         {"Error reading format7 info.", "Error reading Format 7 unit position inquiry register."}},
        {Block(sim::kF7VendorColorCodingInq),
         {"Error reading format7 info.",
          "Error reading Format 7 vendor unique color coding inquiry register."}},
        {Block(sim::kF7BytePerPacket),
         {"Error getting packet info.", "Error reading Format 7 byte per packet register."}},
    };
    for (const auto& c : cases) {
        rig->Registers().FailNext(c.address, sim::kReads, 1);
        Format7Info info;
        bool supported = true;
        const std::vector<std::string> chain = Chain(format.GetFormat7Info(&info, &supported));
        // There must be at least one entry more than the case lists, because the next check looks
        // at the text below them.
        ASSERT_GT(chain.size(), c.chain.size()) << c.chain[0];
        EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + c.chain.size()), c.chain);
        // Below the step's own texts lies the register access's.
        EXPECT_EQ(chain[c.chain.size()].rfind("Low level failure reading register", 0), 0u)
            << chain[c.chain.size()];
        // The flag started as true. Even a failure in the last step, after the mode was found,
        // must leave it false.
        EXPECT_FALSE(supported);
    }
}

// The mode field has three bits at the top and two more further down, worth 8 and 16. Modes 10 and
// 21 each need a different one of the extra bits, so reading or writing the field with only one of
// them handled would fail.
TEST_F(Format7CameraTest, ModesAboveSevenUseBothExtraModeBits) {
    Use(WithHighModes());
    // Gives mode 10 a size of its own, 0x0280 by 0x0100 or 640 by 256. The copied block would
    // otherwise look just like mode 0's.
    rig->Registers().Poke(Block(sim::kF7ImageSize, 10), 0x02800100);
    // The top bits 010 give 2 and the extra bits 01 add 8, which makes mode 10.
    rig->Registers().Poke(rig->Address(sim::kCurVMode), 0x41000000);
    Format7ImageSettings settings;
    unsigned int packetSize = 0;
    float percentage = 0;
    ASSERT_EQ(format.GetFormat7Configuration(&settings, &packetSize, &percentage), ErrorOk);
    EXPECT_EQ(settings.mode, Mode10);
    EXPECT_EQ(settings.width, 640u);
    EXPECT_EQ(settings.height, 256u);
    EXPECT_EQ(settings.pixelFormat, Raw8);
    EXPECT_EQ(packetSize, 8192u);
    EXPECT_EQ(percentage, 100.0f);

    const Format7ImageSettings mode21 = Region(Mode21, 32, 16, 1280, 720, Mono16);
    ASSERT_EQ(format.SetFormat7Configuration(&mode21, 4096), ErrorOk);
    // Mode 21 is 5 + 16: 5 << 29 gives 0xA0000000, and the extra bits 10 add 0x02000000.
    EXPECT_EQ(WritesTo(rig->Address(sim::kCurVMode)), std::vector<uint32_t>{0xA2000000u});
    EXPECT_EQ(WritesTo(rig->Address(sim::kCurVFormat)), std::vector<uint32_t>{0xE0000000u});
    // Two 16-bit halves share each register: left 32 and top 16 here, width 1280 (0x500) and
    // height 720 (0x2D0) in the size.
    EXPECT_EQ(StoredInBlock(sim::kF7ImagePosition, 21), 0x00200010u);
    EXPECT_EQ(StoredInBlock(sim::kF7ImageSize, 21), 0x050002D0u);
    EXPECT_EQ(StoredInBlock(sim::kF7ColorCodingId, 21), 0x05000000u);
    EXPECT_EQ(StoredInBlock(sim::kF7ImageSize, 0), 0x078004B0u);  // mode 0 as it was
    ASSERT_EQ(format.GetFormat7Configuration(&settings, &packetSize, &percentage), ErrorOk);
    EXPECT_EQ(settings.mode, Mode21);
    EXPECT_EQ(settings.left, 32u);
    EXPECT_EQ(settings.pixelFormat, Mono16);
    EXPECT_EQ(packetSize, 4096u);
    // 4096 bytes of the copied maximum of 8192.
    EXPECT_EQ(percentage, 50.0f);
}

TEST_F(Format7CameraTest, ConfigurationRefusalsAndFailures) {
    Use(sim::IidcPreset::kPimlet2);  // format 0
    Format7ImageSettings settings;
    settings.width = 77;
    unsigned int packetSize = 5;
    float percentage = 5;
    // Outside Format 7 the block does not describe what the camera is sending, so the call refuses
    // and leaves the outputs as they were.
    Error error = format.GetFormat7Configuration(&settings, &packetSize, &percentage);
    EXPECT_EQ(error.GetType(), ErrorNotInFormat7);
    EXPECT_EQ(Text(error), "Not in Format7.");
    EXPECT_EQ(settings.width, 77u);
    EXPECT_EQ(packetSize, 5u);

    Use(sim::IidcPreset::kSorvane3);
    EXPECT_EQ(Text(format.GetFormat7Configuration(nullptr, &packetSize, &percentage)),
              "Invalid image settings.");
    EXPECT_EQ(Text(format.GetFormat7Configuration(&settings, nullptr, &percentage)),
              "Invalid packet size.");
    EXPECT_EQ(Text(format.GetFormat7Configuration(&settings, &packetSize, nullptr)),
              "Invalid percentage.");
    // All three pointers are checked before the first register read.
    EXPECT_TRUE(rig->Registers().AccessLog().empty());

    // The first two failures concern registers outside the block and come back as read errors. The
    // two inside the block are wrapped as ErrorSettingFailed with the register's text one level
    // down.
    const struct {
        uint64_t address;
        ErrorType type;
        std::vector<std::string> chain;
    } cases[] = {
        {rig->Address(sim::kCurVFormat),
         ErrorReadRegisterFailed,
         {"Error reading Format 7 register."}},
        {rig->Address(sim::kCurVMode),
         ErrorReadRegisterFailed,
         {"Error reading Format 7 register"}},
        {Block(sim::kF7ColorCodingId),
         ErrorSettingFailed,
         {"Error getting image information.", "Error reading Format 7 color coding ID register."}},
        {Block(sim::kF7PacketParaInq),
         ErrorSettingFailed,
         {"Error getting packet information.", "Error reading Format 7 packet inquiry register."}},
    };
    for (const auto& c : cases) {
        rig->Registers().FailNext(c.address, sim::kReads, 1);
        // Set anew for each case, to show that a failure at any step leaves the packet size alone.
        packetSize = 5;
        error = format.GetFormat7Configuration(&settings, &packetSize, &percentage);
        EXPECT_EQ(error.GetType(), c.type) << c.chain[0];
        const std::vector<std::string> chain = Chain(error);
        EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + c.chain.size()), c.chain);
        EXPECT_EQ(packetSize, 5u);
    }
}

// Zero means that the camera chooses. Any other size goes into a 16-bit field and loses its upper
// bits before the camera judges it.
TEST_F(Format7CameraTest, PacketSizeZeroTakesTheRecommendationAndOthersAreCutTo16Bits) {
    Use(sim::IidcPreset::kSorvane3);
    const Format7ImageSettings vga = Region(Mode0, 0, 0, 640, 480);
    ASSERT_EQ(format.SetFormat7Configuration(&vga, 0), ErrorOk);
    // The camera recommends 2560 bytes for this region once the region is set.
    EXPECT_EQ(WritesTo(Block(sim::kF7BytePerPacket)), std::vector<uint32_t>{0x0A000000u});
    unsigned int packetSize = 0;
    float percentage = 0;
    Format7ImageSettings settings;
    ASSERT_EQ(format.GetFormat7Configuration(&settings, &packetSize, &percentage), ErrorOk);
    EXPECT_EQ(packetSize, 2560u);
    // 2560 / 8192 = 0.3125.
    EXPECT_EQ(percentage, 31.25f);

    rig->Registers().ClearAccessLog();
    Error error = format.SetFormat7Configuration(&vga, 0x12345);
    // 0x12345 loses its leading 1 and becomes 0x2345 = 9029. The write itself succeeds, and the
    // refusal shows up afterwards in the camera's error flags, because 9029 leaves a remainder of
    // 5 when divided by 8.
    EXPECT_EQ(WritesTo(Block(sim::kF7BytePerPacket)), std::vector<uint32_t>{0x23450000u});
    // 0x2345 is no multiple of the camera's unit of 8.
    EXPECT_EQ(error.GetType(), ErrorFailed);
    EXPECT_EQ(Chain(error), (std::vector<std::string>{"Error in Format7 settings bit.",
                                                      "Invalid packet size setting."}));
    EXPECT_EQ(error.GetCause().GetType(), ErrorInvalidPacketSize);
}

TEST_F(Format7CameraTest, PercentagesBecomePacketSizesInUnits) {
    struct Camera {
        sim::IidcPreset preset;
        uint32_t packetInquiry;  // 0 keeps the preset's
        uint32_t bytePerPacket;
    };
    const Camera max4096unit4 = {sim::IidcPreset::kPimlet2, 0, 0};
    // The inquiry value holds the unit 0x0040 = 64 above the maximum 0x03E8 = 1000. The packet
    // register then needs a size that fits these limits, and 0x03C0 = 960 is 15 units.
    const Camera max1000unit64 = {sim::IidcPreset::kSorvane3, 0x004003E8, 0x03C003C0};
    const struct {
        const Camera* camera;
        float percentage;
        uint32_t size;
    } cases[] = {
        {&max4096unit4, 50.0f, 2048}, {&max4096unit4, 100.0f, 4096}, {&max4096unit4, 250.0f, 4096},
        {&max1000unit64, 33.0f, 320}, {&max1000unit64, 60.0f, 576},  {&max1000unit64, 62.0f, 640},
        {&max1000unit64, 99.9f, 936},  // rounding up would pass the maximum
        {&max1000unit64, 1.0f, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percentage);
        // A new camera for each case, so that no packet size or region is carried over from the
        // one before.
        Use(c.camera->preset);
        if (c.camera->packetInquiry != 0) {
            Poke(sim::kF7PacketParaInq, c.camera->packetInquiry);
            Poke(sim::kF7BytePerPacket, c.camera->bytePerPacket);
        }
        const Format7ImageSettings whole = c.camera->preset == sim::IidcPreset::kPimlet2
                                               ? Region(Mode0, 0, 0, 640, 480, Mono8)
                                               : Region(Mode0, 0, 0, 1920, 1200);
        Error error = format.SetFormat7ConfigurationPercent(&whole, c.percentage);
        // The camera refuses 936, which is no multiple of 64; the word written is what counts.
        EXPECT_EQ(error == ErrorOk, c.size != 936) << Text(error);
        const std::vector<uint32_t> written = WritesTo(Block(sim::kF7BytePerPacket));
        ASSERT_FALSE(written.empty());
        // The last write is the one that applies the percentage. Validation comes first, and
        // putting back a Format 7 state writes a packet size as well, so earlier entries may
        // belong to that.
        EXPECT_EQ(written.back(), c.size << 16);
    }
}

TEST_F(Format7CameraTest, PercentagesThatGiveNoPacketSizeAreRefused) {
    Use(sim::IidcPreset::kPimlet2);
    const Format7ImageSettings vga = Region(Mode0, 0, 0, 640, 480, Mono8);
    // NaN compares false with every number, so a check for negative values alone would let it
    // through.
    for (float percentage : {-1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Error error = format.SetFormat7ConfigurationPercent(&vga, percentage);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "Invalid percentage.");
    }
    EXPECT_TRUE(rig->Registers().AccessLog().empty());

    // Keeps the maximum at 4096 and sets the unit to 0. The unit is read in the trial, so the
    // region has been in the camera by the time the call gives up, but dividing by the unit must
    // not happen.
    Poke(sim::kF7PacketParaInq, 0x00001000);  // unit 0
    Error error = format.SetFormat7ConfigurationPercent(&vga, 50.0f);
    EXPECT_EQ(error.GetType(), ErrorInvalidSettings);
    EXPECT_EQ(Text(error), "The camera reports a packet size unit of 0.");
    // No packet size can be worked out, so none may be written.
    EXPECT_TRUE(WritesTo(Block(sim::kF7BytePerPacket)).empty());
    EXPECT_EQ(rig->Stored(sim::kCurVFormat), 0u);  // the trial was undone
    // Still mode 5 of format 0, the fixed mode the camera started in.
    EXPECT_EQ(rig->Stored(sim::kCurVMode), 0xA0000000u);
}

// Position and size are separate registers, so between the two writes the camera holds a mix of
// old and new. The order has to be chosen so that this mix never reaches beyond the maximum of
// 1920 by 1200.
TEST_F(Format7CameraTest, RegionWritesKeepEveryIntermediateRegionInside) {
    // Labels for the two registers. The cases are built before Use() has made a rig, so the real
    // addresses are not known yet.
    const uint64_t position = 0, size = 1;
    const struct {
        const char* what;
        // Each holds two 16-bit halves: left over top, and width over height.
        uint32_t currentPosition, currentSize;
        Format7ImageSettings next;
        std::vector<std::pair<uint64_t, uint32_t>> regionWrites;
        // Number of setting requests: one for the region and one for the packet size, plus one
        // when the region goes through an intermediate step.
        size_t handshakes;
    } cases[] = {
        {"position first",
         0x00000000,
         0x028001E0,
         Region(Mode0, 1280, 720, 640, 480),
         {{position, 0x050002D0}, {size, 0x028001E0}},
         2},
        {"size first",
         0x00000000,
         0x078004B0,
         Region(Mode0, 640, 480, 1280, 720),
         {{size, 0x050002D0}, {position, 0x028001E0}},
         2},
        {"through the one-unit region",
         0x000002D0,
         0x078001E0,
         Region(Mode0, 640, 0, 1280, 1200),
         {{size, 0x00100002}, {position, 0x02800000}, {size, 0x050004B0}, {position, 0x02800000}},
         3},
    };
    // Position first works in case one, as 1280 + 640 = 1920 and 720 + 480 = 1200. In case two it
    // would give 640 + 1920 = 2560, so the size shrinks first. In case three neither works: the
    // new left with the old width gives 2560, and the old top with the new height gives 720 + 1200
    // = 1920. Shrinking to 16 by 2, one unit each way, makes room for the move.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Use(sim::IidcPreset::kSorvane3);
        // Sets the starting region without leaving entries among the writes compared below.
        Poke(sim::kF7ImagePosition, c.currentPosition);
        Poke(sim::kF7ImageSize, c.currentSize);
        ASSERT_EQ(format.SetFormat7Configuration(&c.next, 0), ErrorOk);
        std::vector<std::pair<uint64_t, uint32_t>> regionWrites;
        for (const sim::RegisterAccess& a : rig->Registers().AccessLog()) {
            if (a.write && (a.address == Block(sim::kF7ImagePosition) ||
                            a.address == Block(sim::kF7ImageSize))) {
                regionWrites.emplace_back(a.address == Block(sim::kF7ImageSize) ? size : position,
                                          a.value);
            }
        }
        EXPECT_EQ(regionWrites, c.regionWrites);
        // Every request writes the same bit, 0x40000000.
        EXPECT_EQ(WritesTo(Block(sim::kF7ValueSetting)),
                  std::vector<uint32_t>(c.handshakes, 0x40000000u));
        // The model watches the region through the whole call, so this also covers states that the
        // list of writes does not make obvious.
        EXPECT_FALSE(Model().RegionEverBeyondMaximum());
        // The request bit is gone again, which is how the camera reports that it has finished.
        EXPECT_EQ(StoredInBlock(sim::kF7ValueSetting), 0x80000000u);
    }
}

TEST_F(Format7CameraTest, ValidationLeavesAStreamingCameraAsItFoundIt) {
    Use(sim::IidcPreset::kSorvane3);  // in Format 7 mode 0
    rig->Registers().Poke(rig->Address(sim::kIsoEn), 0x80000000);
    // Makes the camera slow to finish each request, so the trial and the restore both have to wait
    // for it.
    Model().SetReadsUntilClear(2);
    // Taken after streaming was switched on, so that the streaming bit is part of what must come
    // back.
    const std::map<uint64_t, uint32_t> before = rig->Registers().Snapshot();

    const Format7ImageSettings vga = Region(Mode0, 64, 32, 640, 480);
    bool valid = false;
    Format7PacketInfo packetInfo{};
    ASSERT_EQ(format.ValidateFormat7Settings(&vga, &valid, &packetInfo), ErrorOk);
    EXPECT_TRUE(valid);
    EXPECT_EQ(packetInfo.recommendedBytesPerPacket, 2560u);
    EXPECT_EQ(packetInfo.maxBytesPerPacket, 8192u);
    EXPECT_EQ(packetInfo.unitBytesPerPacket, 8u);
    EXPECT_EQ(rig->Registers().Snapshot(), before);
    // Streaming was off while the trial region was in the camera.
    EXPECT_EQ(WritesTo(rig->Address(sim::kIsoEn)), (std::vector<uint32_t>{0u, 0x80000000u}));
    // The first size written is the trial's, 640 by 480. Later ones belong to the restore.
    EXPECT_EQ(WritesTo(Block(sim::kF7ImageSize)).front(), 0x028001E0u);

    // A trial the camera refuses: 1000 is no multiple of the width unit of 16.
    rig->Registers().ClearAccessLog();
    const Format7ImageSettings odd = Region(Mode0, 0, 0, 1000, 480);
    // Starts as true, so the refusal has to clear it.
    valid = true;
    Error error = format.ValidateFormat7Settings(&odd, &valid, &packetInfo);
    EXPECT_EQ(error.GetType(), ErrorSettingFailed);
    const std::vector<std::string> chain = Chain(error);
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "Error setting Format 7 information.");
    // The text repeats the refused settings, with the pixel format as a plain number: 4194304 is
    // Raw8.
    EXPECT_EQ(chain[1], "Invalid Format7 image size (L:0 T:0 W:1000 H:480 M:0 PF:4194304)");
    EXPECT_EQ(chain[2], "Invalid image size setting.");
    EXPECT_FALSE(valid);
    // A refused trial goes through the same restore as an accepted one, and streaming resumes as
    // well.
    EXPECT_EQ(rig->Registers().Snapshot(), before);
    EXPECT_EQ(WritesTo(rig->Address(sim::kIsoEn)), (std::vector<uint32_t>{0u, 0x80000000u}));
}

// A camera in a fixed format has a frame rate setting beside its format and mode. The trial moves
// the camera into Format 7, so validation has to remember all three and put them back.
TEST_F(Format7CameraTest, ValidationOfACameraInAFixedFormatPutsFormatModeAndRateBack) {
    Use(sim::IidcPreset::kPimlet2);  // format 0, mode 5, rate 4
    rig->Registers().Poke(rig->Address(sim::kIsoEn), 0x80000000);
    const Format7ImageSettings settings = Region(Mode0, 0, 0, 320, 240, Mono16);
    bool valid = false;
    Format7PacketInfo packetInfo{};
    ASSERT_EQ(format.ValidateFormat7Settings(&settings, &valid, &packetInfo), ErrorOk);
    EXPECT_TRUE(valid);
    // 320 * 240 pixels of 2 bytes are 153600 bytes, half of a 640 by 480 frame with one byte per
    // pixel, and the recommendation is half of that frame's 2560 as well.
    EXPECT_EQ(packetInfo.recommendedBytesPerPacket, 1280u);
    EXPECT_EQ(rig->Stored(sim::kCurVFormat), 0u);
    EXPECT_EQ(rig->Stored(sim::kCurVMode), 0xA0000000u);
    EXPECT_EQ(rig->Stored(sim::kCurVFrmRate), 0x80000000u);
    EXPECT_EQ(rig->Stored(sim::kIsoEn), 0x80000000u);
    // Exactly one write to the rate register, the one of the restore.
    EXPECT_EQ(WritesTo(rig->Address(sim::kCurVFrmRate)), std::vector<uint32_t>{0x80000000u});
}

TEST_F(Format7CameraTest, AValidationWhoseRestoreFailsSaysSo) {
    Use(sim::IidcPreset::kSorvane3);
    rig->Registers().Poke(rig->Address(sim::kIsoEn), 0x80000000);
    // The trial's format write goes through; the restore's does not.
    rig->Registers().FailNext(rig->Address(sim::kCurVFormat), sim::kWrites, 1, 1);
    const Format7ImageSettings vga = Region(Mode0, 0, 0, 640, 480);
    bool valid = false;
    Format7PacketInfo packetInfo{};
    Error error = format.ValidateFormat7Settings(&vga, &valid, &packetInfo);
    EXPECT_EQ(error.GetType(), ErrorSettingFailed);
    const std::vector<std::string> chain = Chain(error);
    ASSERT_GE(chain.size(), 3u);
    EXPECT_EQ(chain[0], "Error restoring the Format 7 state.");
    EXPECT_EQ(chain[1], "Error writting register.");
    EXPECT_EQ(chain[2].rfind("Low level failure writing register 0x608", 0), 0u) << chain[2];
    // The trial itself went well, so its verdict and packet figures are still delivered along with
    // the error. A caller must not read valid alone as proof that the camera is back in its former
    // state.
    EXPECT_TRUE(valid);
    EXPECT_EQ(packetInfo.recommendedBytesPerPacket, 2560u);
    EXPECT_EQ(packetInfo.maxBytesPerPacket, 8192u);
    EXPECT_EQ(rig->Stored(sim::kIsoEn), 0u);  // streaming does not resume on the trial region

    // A saved state that cannot be applied again (a zero size) fails the restore too; the
    // percentage form applies its settings all the same.
    Use(sim::IidcPreset::kSorvane3);
    // The camera now holds a region of width and height 0. The restore applies the saved state
    // through the same checks as any other configuration, and those refuse a zero size.
    Poke(sim::kF7ImageSize, 0);
    error = format.ValidateFormat7Settings(&vga, &valid, &packetInfo);
    EXPECT_EQ(Chain(error), (std::vector<std::string>{"Error restoring the Format 7 state.",
                                                      "Error setting Format 7 configuration.",
                                                      "Invalid image size."}));
    ASSERT_EQ(format.SetFormat7ConfigurationPercent(&vga, 50.0f), ErrorOk);
    EXPECT_EQ(StoredInBlock(sim::kF7ImageSize), 0x028001E0u);
    // The current size is the upper half of the register, and 50 % of 8192 is 4096.
    EXPECT_EQ(StoredInBlock(sim::kF7BytePerPacket) >> 16, 4096u);
}

// Bad arguments must be caught without any traffic to the camera. Applying and validating give
// different texts for some of the same settings, so each case lists both; the percentage form
// validates first and therefore carries the validation text as its cause.
TEST_F(Format7CameraTest, SettingsRefusedBeforeAnyRegisterAccess) {
    Use(sim::IidcPreset::kSorvane3);
    const Format7ImageSettings good = Region(Mode0, 0, 0, 640, 480);
    const struct {
        Format7ImageSettings settings;
        const char* apply;     // SetFormat7Configuration
        const char* validate;  // ValidateFormat7Settings
    } cases[] = {
        {Region(Mode0, 0, 0, 0, 480), "Invalid image size.", "Zero height and/or width."},
        {Region(Mode0, 0, 0, 640, 0), "Invalid image size.", "Zero height and/or width."},
        {Region(ModeNone, 0, 0, 640, 480), "Invalid Mode.", "Invalid mode."},
        {Region(static_cast<Mode>(-1), 0, 0, 640, 480), "Invalid Mode.", "Invalid mode."},
        // Fields are 16 bits wide; these would be cut to a region nobody asked for.
        {Region(Mode0, 0x10000, 0, 640, 480), "Invalid image size.", "Invalid image size."},
        {Region(Mode0, 0, 0x10000, 640, 480), "Invalid image size.", "Invalid image size."},
        {Region(Mode0, 0, 0, 0x10280, 480), "Invalid image size.", "Invalid image size."},
        {Region(Mode0, 0, 0, 640, 0x101E0), "Invalid image size.", "Invalid image size."},
    };
    bool valid = true;
    Format7PacketInfo packetInfo{};
    for (const auto& c : cases) {
        // Cut to 16 bits, a width of 0x10280 would become 0x0280 = 640 and a height of 0x101E0
        // would become 0x01E0 = 480. Both are ordinary sizes the camera would take, so the check
        // has to come before the value is packed.
        Error error = format.SetFormat7Configuration(&c.settings, 0);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), c.apply);
        error = format.ValidateFormat7Settings(&c.settings, &valid, &packetInfo);
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
        EXPECT_EQ(Text(error), c.validate);
        EXPECT_EQ(Chain(format.SetFormat7ConfigurationPercent(&c.settings, 50.0f)),
                  (std::vector<std::string>{"Error validating Format 7 settings.", c.validate}));
    }
    EXPECT_EQ(Text(format.SetFormat7Configuration(nullptr, 0)), "Invalid image settings.");
    EXPECT_EQ(Text(format.ValidateFormat7Settings(nullptr, &valid, &packetInfo)),
              "Invalid image settings parameter.");
    EXPECT_EQ(Text(format.ValidateFormat7Settings(&good, nullptr, &packetInfo)),
              "Invalid settings flag parameter.");
    EXPECT_EQ(Text(format.ValidateFormat7Settings(&good, &valid, nullptr)),
              "Invalid packet info parameter.");
    // Refusals this early leave the validity flag as it was, unlike a refusal by the camera.
    EXPECT_TRUE(valid);
    EXPECT_TRUE(rig->Registers().AccessLog().empty());
}

// Breaks one register access in each case and checks that the error names the step it belongs to.
// All cases share one camera and ask for the same region, which works because each armed failure
// is used up by its own call.
TEST_F(Format7CameraTest, ApplyFailuresNameTheirStep) {
    const Format7ImageSettings vga = Region(Mode0, 0, 0, 640, 480);
    struct Case {
        uint32_t offset;  // from the command base
        // Whether reads or writes fail.
        uint32_t kinds;
        // How many matching accesses succeed first. The setting register serves both the region
        // and the packet size, so this picks the request: one write passes to reach the packet
        // size's request, and two reads pass, the region's poll and its look at the error flags,
        // to reach the packet size's poll.
        uint32_t after;
        std::vector<std::string> chain;
    };
    const Case cases[] = {
        {sim::kCurVMode,
         sim::kWrites,
         0,
         {"Error setting Format 7 and mode.", "Error writing video mode register."}},
        {kBlock0 + sim::kF7ImagePosition,
         sim::kWrites,
         0,
         {"Error setting Format 7 information.", "Error writing Format7 image position register."}},
        {kBlock0 + sim::kF7MaxImageSizeInq,
         sim::kReads,
         0,
         // Passed on: the same text again above the step's own.
         {"Error setting Format 7 information.", "Error reading Format 7 max image size register.",
          "Error reading Format 7 max image size register."}},
        {kBlock0 + sim::kF7ColorCodingId,
         sim::kWrites,
         0,
         {"Error setting Format 7 information.", "Error writing Format7 pixel format register."}},
        {kBlock0 + sim::kF7ValueSetting,
         sim::kWrites,
         0,
         {"Error setting Format 7 information.", "Error settting the Format7 settings bit.",
          "Error writing Format 7 setting bit register."}},
        {kBlock0 + sim::kF7ValueSetting,
         sim::kReads,
         0,
         {"Error setting Format 7 information.", "Error waiting for Format7 settings bit.",
          "Error reading Format 7 setting bit register."}},
        {kBlock0 + sim::kF7BytePerPacket,
         sim::kWrites,
         0,
         {"Error writing Format 7 byte per packet register."}},
        {kBlock0 + sim::kF7ValueSetting,
         sim::kWrites,
         1,
         {"Error setting the Format7 settings bit.",
          "Error writing Format 7 setting bit register."}},
        {kBlock0 + sim::kF7ValueSetting,
         sim::kReads,
         2,
         {"Error waiting for the Format7 settings bit.",
          "Error reading Format 7 setting bit register."}},
    };
    Use(sim::IidcPreset::kSorvane3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chain.back());
        rig->Registers().FailNext(rig->Address(c.offset), c.kinds, 1, c.after);
        const std::vector<std::string> chain = Chain(format.SetFormat7Configuration(&vga, 0));
        // Below the step's own texts there has to be one more entry, from the failed register
        // access.
        ASSERT_GT(chain.size(), c.chain.size());
        EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + c.chain.size()), c.chain);
        EXPECT_EQ(chain[c.chain.size()].rfind("Low level failure", 0), 0u) << chain[c.chain.size()];
    }
}

TEST_F(Format7CameraTest, ASettingRequestThatNeverCompletesTimesOut) {
    Use(sim::IidcPreset::kSorvane3);
    // The request bit stays set for good, so only the limit on the number of polls can end the
    // wait.
    Model().SetReadsUntilClear(sim::IidcFormat7Behaviour::kNeverClears);
    const Format7ImageSettings vga = Region(Mode0, 0, 0, 640, 480);
    Error error = format.SetFormat7Configuration(&vga, 0);
    EXPECT_EQ(error.GetType(), ErrorSettingFailed);
    EXPECT_EQ(Chain(error), (std::vector<std::string>{"Error setting Format 7 information.",
                                                      "Format 7 settings bit timeout."}));
    EXPECT_EQ(error.GetCause().GetType(), ErrorTimeout);
    // Polling stops after 500 reads. The error flags are not read after a timeout, and no second
    // request follows, or the count would be higher.
    EXPECT_EQ(ReadsOf(Block(sim::kF7ValueSetting)), 500u);
}

TEST_F(Format7CameraTest, HandshakesWaitForTheCameraAndNeedItsErrorChecking) {
    Use(sim::IidcPreset::kSorvane3);
    // Three reads still show the request as pending and the fourth shows it done.
    Model().SetReadsUntilClear(3);
    const Format7ImageSettings vga = Region(Mode0, 0, 0, 640, 480, Bgru);
    ASSERT_EQ(format.SetFormat7Configuration(&vga, 0), ErrorOk);
    // Two requests, each polled until the fourth read shows it done; then the flags.
    EXPECT_EQ(ReadsOf(Block(sim::kF7ValueSetting)), 2u * 4 + 2);
    // A pixel format outside the colour codings goes out as id 0.
    EXPECT_EQ(WritesTo(Block(sim::kF7ColorCodingId)), std::vector<uint32_t>{0u});

    // A camera that does not offer error checking cannot confirm that a setting was accepted, so
    // both applying and validating must fail rather than report success.
    Model().SetErrorChecking(false);
    std::vector<std::string> chain = Chain(format.SetFormat7Configuration(&vga, 0));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "Error setting Format 7 information.");
    EXPECT_EQ(chain.back(), "Format7 error checking not present.");
    bool valid = true;
    Format7PacketInfo packetInfo{};
    chain = Chain(format.ValidateFormat7Settings(&vga, &valid, &packetInfo));
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front(), "Error setting Format 7 information.");
    EXPECT_EQ(chain.back(), "Format7 error checking not present.");
    // Started as true, so validation has to clear it even though the camera never judged the
    // region.
    EXPECT_FALSE(valid);
}

TEST_F(Format7CameraTest, ApplyAndReadBackOnEveryBus) {
    for (RigBus bus : testsupport::AllRigBuses()) {
        SCOPED_TRACE(testsupport::RigBusName(bus));
        Use(sim::IidcPreset::kSorvane3, bus);
        // Every value obeys the camera's units: 480 is 30 * 16, and 96, 50 and 300 are even. No
        // bus may therefore see a refusal, and five distinct numbers would reveal swapped fields.
        const Format7ImageSettings settings = Region(Mode1, 96, 50, 480, 300, Mono8);
        ASSERT_EQ(format.SetFormat7ConfigurationPercent(&settings, 50.0f), ErrorOk);
        Format7ImageSettings back;
        unsigned int packetSize = 0;
        float percentage = 0;
        ASSERT_EQ(format.GetFormat7Configuration(&back, &packetSize, &percentage), ErrorOk);
        EXPECT_EQ(back.mode, Mode1);
        EXPECT_EQ(back.left, 96u);
        EXPECT_EQ(back.top, 50u);
        EXPECT_EQ(back.width, 480u);
        EXPECT_EQ(back.height, 300u);
        EXPECT_EQ(back.pixelFormat, Mono8);
        // Half of the maximum of 8192 bytes. It is a whole number of units, so the percentage
        // reads back exactly.
        EXPECT_EQ(packetSize, 4096u);
        EXPECT_EQ(percentage, 50.0f);
        if (bus == RigBus::kUsb3Vision) {
            EXPECT_EQ(rig->Interface()->GetInterfaceType(), InterfaceUsb3);
        }
        // Unbinds before the next round replaces the rig.
        format.ClearHardwareInterface();
    }
}

// Breaks the steps on either side of the trial: saving the state, stopping the stream, reading the
// packet figures and resuming the stream. What matters besides the error is the stream switch,
// which may be touched only after the state has been saved.
TEST_F(Format7CameraTest, ValidationFailuresAroundTheTrial) {
    const Format7ImageSettings vga = Region(Mode0, 0, 0, 640, 480);
    const struct {
        uint32_t offset;
        uint32_t kinds;
        uint32_t after;
        std::vector<std::string> chain;
        // The writes to the stream switch that the camera accepted, in order. An empty list means
        // that the stream was never stopped, and {0} that it was stopped and stays so.
        std::vector<uint32_t> isoEnWrites;
    } cases[] = {
        {sim::kCurVMode,
         sim::kReads,
         0,
         {"Error getting current image state.", "Error reading register."},
         {}},
        {sim::kIsoEn, sim::kReads, 0, {"Unable to read the ISO_EN register."}, {}},
        {sim::kIsoEn, sim::kWrites, 0, {"Unable to write the ISO_EN register."}, {}},
        // The clear goes through, the write that would resume streaming does not.
        {sim::kIsoEn, sim::kWrites, 1, {"Unable to restore ISO_EN state."}, {0}},
        {kBlock0 + sim::kF7PacketParaInq,
         sim::kReads,
         1,
         {"Error getting packet information.", "Error reading Format 7 packet inquiry register."},
         {0, 0x80000000u}},  // the first read was the saving of the state
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chain.front());
        // A fresh camera for each case, because a failed one can leave the stream stopped.
        Use(sim::IidcPreset::kSorvane3);
        rig->Registers().Poke(rig->Address(sim::kIsoEn), 0x80000000);
        rig->Registers().FailNext(rig->Address(c.offset), c.kinds, 1, c.after);
        bool valid = false;
        Format7PacketInfo packetInfo{};
        const std::vector<std::string> chain =
            Chain(format.ValidateFormat7Settings(&vga, &valid, &packetInfo));
        ASSERT_GT(chain.size(), c.chain.size());
        EXPECT_EQ(std::vector<std::string>(chain.begin(), chain.begin() + c.chain.size()), c.chain);
        std::vector<uint32_t> acknowledged;
        for (const sim::RegisterAccess& a : rig->Registers().AccessLog()) {
            // A refused write is an attempt without effect, so it is left out here. WritesTo()
            // would count it.
            if (a.write && a.acknowledged && a.address == rig->Address(sim::kIsoEn)) {
                acknowledged.push_back(a.value);
            }
        }
        EXPECT_EQ(acknowledged, c.isoEnWrites);
    }
}

// The GigE Vision camera reaches its block at 0xF0F08000 over GVCP (it answers nothing else); the
// older-protocol camera reaches the same block over its own protocol.
TEST_F(Format7CameraTest, ApplyAndReadBackOnTheGigEBuses) {
    // Placed before the loop, ahead of the first GigE rig.
    VT2_REQUIRE_PRIVATE_NETWORK();
    const struct {
        RigBus bus;
        sim::IidcPreset preset;
        PixelFormat pixelFormat;
        // The two cameras have different maxima, 8192 and 4096 bytes, so 50 % gives a different
        // size for each.
        uint32_t packetSize;  // half the maximum
    } cases[] = {{RigBus::kGigE, sim::IidcPreset::kNimbett, Raw8, 4096},
                 {RigBus::kGigELegacy, sim::IidcPreset::kTessal, Mono16, 2048}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::RigBusName(c.bus));
        Use(c.preset, c.bus);
        const Format7ImageSettings settings = Region(Mode0, 64, 32, 320, 240, c.pixelFormat);
        ASSERT_EQ(format.SetFormat7ConfigurationPercent(&settings, 50.0f), ErrorOk);
        Format7ImageSettings back;
        unsigned int packetSize = 0;
        float percentage = 0;
        ASSERT_EQ(format.GetFormat7Configuration(&back, &packetSize, &percentage), ErrorOk);
        EXPECT_EQ(back.left, 64u);
        EXPECT_EQ(back.top, 32u);
        EXPECT_EQ(back.width, 320u);
        EXPECT_EQ(back.height, 240u);
        EXPECT_EQ(back.pixelFormat, c.pixelFormat);
        EXPECT_EQ(packetSize, c.packetSize);
        EXPECT_EQ(percentage, 50.0f);
        // The rig's addresses are 48 bits wide, with 0xFFFF above the 32 bits used on the bus:
        // 0xF0F08000 appears here as 0xFFFFF0F08000.
        EXPECT_EQ(Block(0), 0xFFFFF0F08000ull);
        // At least one setting request must have reached the block at that address. The read-back
        // values alone would not show that the handshake took place.
        EXPECT_FALSE(WritesTo(Block(sim::kF7ValueSetting)).empty());
        format.ClearHardwareInterface();
    }
}
