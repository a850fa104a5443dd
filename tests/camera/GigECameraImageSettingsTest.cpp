/*
 * Runs GigECameraInternal's image settings, imaging mode and binning calls against a simulated
 * GigE camera and checks both the answers and the register writes they cause. The fixture builds
 * the rig, connects one camera object and gives the tests two views of the device: Poke and Peek
 * reach its registers directly, while WritesTo filters the request log. Tests that judge writes
 * clear that log right before the calls in question. The record layout test needs no camera.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TestNetwork.h"
#include "camera/GigECameraInternal.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcRegisters.h"
#include "tests/camera/CameraRegistryRig.h"
#include "tests/support/WaitUntil.h"

using namespace Vantrel2;
using cameratest::RegistryRig;
using cameratest::Text;
using testsupport::RigBus;
using testsupport::WaitUntil;

namespace {

// The log holds full GVCP addresses, so an IIDC register offset is added to this base before it is
// compared.
constexpr uint32_t kIidcWindow = 0xF0F00000;
constexpr uint16_t kReadReg = 0x0080;
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint32_t kBlockStride = 0x100;
// Mode inquiry registers lie one quadlet apart, one per format, which puts Format 7's at 4 * 7 =
// 28 bytes past the first.
constexpr uint32_t kVModeInq7 = sim::kVModeInq0 + 4 * 7;

// The GigE Vision preset with Format 7 modes 5, 8 and 31 besides its own 0, 1 and 7, and a block
// for mode 2 that the camera does not announce; the new blocks copy mode 0's.
sim::IidcPresetDescription CameraWithHighModes() {
    sim::IidcPresetDescription d = sim::DescribePreset(sim::IidcPreset::kNimbett);
    const uint32_t firstBlock = d.registers[sim::kVCsrInq70].value;
    uint32_t offered = d.registers[kVModeInq7].value;
    for (const uint32_t mode : {2u, 5u, 8u, 31u}) {
        // The pointer registers count in quadlets, not bytes, hence the division by 4: mode 5 lies
        // 5 * 0x100 = 0x500 bytes on, which is firstBlock + 0x140.
        d.ReadOnly(sim::kVCsrInq70 + 4 * mode, firstBlock + mode * kBlockStride / 4);
        for (uint32_t offset = 0; offset < kBlockStride; offset += 4) {
            const auto it = d.registers.find(sim::kFormat7Blocks + offset);
            if (it != d.registers.end()) {
                d.registers[sim::kFormat7Blocks + mode * kBlockStride + offset] = it->second;
            }
        }
        // Mode 0 is the top bit: mode 5 adds 0x04000000, mode 8 0x00800000 and mode 31 0x00000001.
        // Mode 2 gets a block but no bit, so tests can tell a check of the offered modes from a
        // mere look at the registers.
        offered |= mode != 2 ? 0x80000000u >> mode : 0;
    }
    d.Set(kVModeInq7, offered);
    return d;
}

// Byte offset of a mode's register block, with the same spacing CameraWithHighModes copies to;
// mode 8 starts 0x800 past the first.
uint32_t Block(uint32_t mode) {
    return sim::kFormat7Blocks + mode * kBlockStride;
}

// Holds a connected camera object for each test. SetUp keeps an order: the rig must be running
// before the registry can list its camera, and the GUID from that list is what Connect takes.
class GigEImageSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VT2_REQUIRE_PRIVATE_NETWORK();
        registry = std::make_unique<RegistryRig>(CameraWithHighModes(), RigBus::kGigE);
        ASSERT_TRUE(registry->started);
        gige = registry->rig.GigECamera();
        ASSERT_NE(gige, nullptr);
        ASSERT_EQ(registry->master->GetCameraFromIndex(0, &guid), ErrorOk);
        camera = std::make_unique<GigECameraInternal>();
        ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    }
    void TearDown() override {
        // The camera object goes first, while the simulated device it is connected to still
        // exists.
        camera.reset();
        registry.reset();
    }

    // Sets a register behind the library's back, which lets a test create states the library's
    // setters refuse, such as mode 2.
    void Poke(uint32_t offset, uint32_t value) {
        registry->rig.Registers().Poke(registry->rig.Address(offset), value);
    }
    uint32_t Peek(uint32_t offset) {
        uint32_t value = 0;
        registry->rig.Registers().Peek(registry->rig.Address(offset), &value);
        return value;
    }
    // The values the library asked the camera to write to the IIDC register at `offset`.
    std::vector<uint32_t> WritesTo(uint32_t offset) {
        // Values stay in log order and repeats are kept, so comparing with a one-element list also
        // proves that the register was written once.
        std::vector<uint32_t> values;
        for (const auto& entry : gige->Log().Requests()) {
            if (entry.protocol == sim::GigESimLogEntry::Protocol::kGvcp &&
                entry.code == kWriteReg && entry.address == kIidcWindow + offset) {
                values.push_back(entry.value);
            }
        }
        return values;
    }

    // Owns the rig and with it the simulated camera that gige points to; gige must not be used
    // after this is reset.
    std::unique_ptr<RegistryRig> registry;
    sim::GigESimCamera* gige = nullptr;
    HVNGuid guid;
    std::unique_ptr<GigECameraInternal> camera;
};

// Applications compiled against the records lay them out the same way.
TEST(GigEImageSettingsRecordTest, TheRecordsKeepTheirFieldsInOrderWithNothingAfter) {
    // Five 4-byte fields make 20 bytes and eight make 32, so the size checks leave no room for
    // padding or an added field.
    EXPECT_EQ(offsetof(GigEImageSettings, left), 0u);
    EXPECT_EQ(offsetof(GigEImageSettings, top), 4u);
    EXPECT_EQ(offsetof(GigEImageSettings, width), 8u);
    EXPECT_EQ(offsetof(GigEImageSettings, height), 12u);
    EXPECT_EQ(offsetof(GigEImageSettings, pixelFormat), 16u);
    EXPECT_EQ(sizeof(GigEImageSettings), 20u);
    EXPECT_EQ(offsetof(GigEImageSettingsInfo, maxWidth), 0u);
    EXPECT_EQ(offsetof(GigEImageSettingsInfo, heightUnit), 20u);
    EXPECT_EQ(offsetof(GigEImageSettingsInfo, pixelFormats), 24u);
    EXPECT_EQ(offsetof(GigEImageSettingsInfo, vendorPixelFormats), 28u);
    EXPECT_EQ(sizeof(GigEImageSettingsInfo), 32u);
}

TEST_F(GigEImageSettingsTest, ImagingModesAreWrittenToTheModeRegisterOnly) {
    // The register takes the low three bits of the mode at bit 29 and the rest at bit 24: mode 5
    // gives 5 << 29 = 0xA0000000, mode 8 gives 1 << 24, and mode 31 gives 7 << 29 plus 3 << 24 =
    // 0xE3000000. An empty list stands for a mode refused before any write to this register.
    const struct {
        Mode mode;
        ErrorType type;
        const char* text;
        std::vector<uint32_t> written;
    } cases[] = {
        {Mode5, ErrorOk, "Ok", {0xA0000000u}},
        {Mode8, ErrorOk, "Ok", {0x01000000u}},
        {Mode31, ErrorOk, "Ok", {0xE3000000u}},
        {Mode1, ErrorOk, "Ok", {0x20000000u}},
        {Mode2, ErrorInvalidParameter, "This imaging mode is not supported.", {}},
        {static_cast<Mode>(40), ErrorInvalidParameter, "Invalid Mode.", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        gige->Log().Clear();
        const Error error = camera->SetGigEImagingMode(c.mode);
        EXPECT_EQ(error, c.type);
        if (c.type != ErrorOk) {
            EXPECT_EQ(Text(error), c.text);
        }
        EXPECT_EQ(WritesTo(sim::kCurVMode), c.written);
        EXPECT_TRUE(WritesTo(sim::kCurVFormat).empty());
        if (c.type == ErrorOk) {
            // Reading the mode back runs the decoding as well, which for mode 31 has to join both
            // bit groups.
            Mode current = ModeNone;
            ASSERT_EQ(camera->GetGigEImagingMode(&current), ErrorOk);
            EXPECT_EQ(current, c.mode);
        }
    }
}

TEST_F(GigEImageSettingsTest, ModeQueriesAnswerTheCamerasModesAndFailOutsideTheRange) {
    const struct {
        Mode mode;
        bool supported;
    } offered[] = {{Mode0, true}, {Mode2, false}, {Mode8, true}, {Mode31, true}, {Mode30, false}};
    for (const auto& c : offered) {
        // Starts as the wrong answer, so a query that leaves the output alone fails the check.
        bool supported = !c.supported;
        ASSERT_EQ(camera->QueryGigEImagingMode(c.mode, &supported), ErrorOk) << c.mode;
        EXPECT_EQ(supported, c.supported) << c.mode;
    }

    bool supported = false;
    // A mode out of range and a null output share one error, unlike SetGigEImagingMode, which
    // words its two refusals differently.
    for (const Error& error : {camera->QueryGigEImagingMode(static_cast<Mode>(40), &supported),
                               camera->QueryGigEImagingMode(Mode0, nullptr)}) {
        EXPECT_EQ(error, ErrorFailed);
        EXPECT_EQ(Text(error), "Failed to query mode validity.");
        EXPECT_EQ(error.GetCause().GetType(), ErrorUninitialized);  // no cause
    }
}

TEST_F(GigEImageSettingsTest, BinningTakesTheFivePairsAndReadsTheRegisterBack) {
    // Each half of the register holds a factor minus one, horizontal in the upper 16 bits: 2x1
    // becomes 0x00010000 and 4x4 0x00030003. The pair is judged as a whole, since 4x2 is refused
    // although 4 and 2 both occur in accepted pairs.
    const struct {
        unsigned int horizontal;
        unsigned int vertical;
        bool accepted;
        uint32_t value;
    } cases[] = {
        {2, 1, true, 0x00010000u}, {4, 4, true, 0x00030003u}, {1, 2, true, 0x00000001u},
        {2, 2, true, 0x00010001u}, {1, 1, true, 0},           {3, 3, false, 0},
        {4, 2, false, 0},          {0, 1, false, 0},          {8, 8, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.horizontal) + "x" + std::to_string(c.vertical));
        gige->Log().Clear();
        const Error error = camera->SetGigEImageBinningSettings(c.horizontal, c.vertical);
        if (c.accepted) {
            ASSERT_EQ(error, ErrorOk) << Text(error);
            EXPECT_EQ(WritesTo(sim::kGigEBinning), std::vector<uint32_t>{c.value});
            EXPECT_EQ(Peek(sim::kGigEBinning), c.value);
            unsigned int horizontal = 0;
            unsigned int vertical = 0;
            ASSERT_EQ(camera->GetGigEImageBinningSettings(&horizontal, &vertical), ErrorOk);
            EXPECT_EQ(horizontal, c.horizontal);
            EXPECT_EQ(vertical, c.vertical);
        } else {
            EXPECT_EQ(error, ErrorInvalidParameter);
            EXPECT_EQ(Text(error), "This binning mode is not supported.");
            EXPECT_TRUE(WritesTo(sim::kGigEBinning).empty());
        }
    }

    // The reading is the register's, whatever wrote it.
    Poke(sim::kGigEBinning, 0x00010001u);
    unsigned int horizontal = 0;
    unsigned int vertical = 0;
    ASSERT_EQ(camera->GetGigEImageBinningSettings(&horizontal, &vertical), ErrorOk);
    EXPECT_EQ(horizontal, 2u);
    EXPECT_EQ(vertical, 2u);
    // The getter adds one to each half without looking at the accepted pairs: 7 and 0 read as 8x1.
    Poke(sim::kGigEBinning, 0x00070000u);
    ASSERT_EQ(camera->GetGigEImageBinningSettings(&horizontal, &vertical), ErrorOk);
    EXPECT_EQ(horizontal, 8u);
    EXPECT_EQ(vertical, 1u);
}

TEST_F(GigEImageSettingsTest, OutsideFormat7TheModeAndTheSettingsAreRefused) {
    // Puts the camera in Format 0, mode 1. The refusals have to come from the format, since mode 1
    // is one the camera offers in Format 7.
    Poke(sim::kCurVFormat, 0);
    Poke(sim::kCurVMode, 0x20000000u);
    gige->Log().Clear();

    Mode mode = Mode0;
    const Error get = camera->GetGigEImagingMode(&mode);
    // Setting the binning looks up the imaging mode first, so it fails with that lookup's message
    // and writes nothing.
    const Error binning = camera->SetGigEImageBinningSettings(2, 2);
    for (const Error& error : {get, binning}) {
        EXPECT_EQ(error, ErrorFailed);
        EXPECT_EQ(Text(error), "Failed to get GigE imaging mode.");
    }
    EXPECT_TRUE(WritesTo(sim::kGigEBinning).empty());

    GigEImageSettingsInfo info{};
    GigEImageSettings settings{};
    settings.width = 64;
    settings.height = 64;
    for (const Error& error :
         {camera->GetGigEImageSettingsInfo(&info), camera->GetGigEImageSettings(&settings),
          camera->SetGigEImageSettings(&settings)}) {
        EXPECT_EQ(Text(error), "Not in Format7.");
    }
}

TEST_F(GigEImageSettingsTest, SettingsInfoIsTheCurrentModesFormat7Information) {
    ASSERT_EQ(camera->SetGigEImagingMode(Mode1), ErrorOk);
    // The general Format 7 query supplies the expected values. The vendor bits are changed after
    // it has run, so a match further down needs a fresh read of the register.
    Format7Info expected;
    expected.mode = Mode1;
    bool supported = false;
    ASSERT_EQ(camera->GetFormat7Info(&expected, &supported), ErrorOk);
    ASSERT_TRUE(supported);
    Poke(Block(1) + sim::kF7VendorColorCodingInq, 0x00C00000u);
    expected.vendorPixelFormats = 0x00C00000u;

    GigEImageSettingsInfo info{};
    ASSERT_EQ(camera->GetGigEImageSettingsInfo(&info), ErrorOk);
    EXPECT_EQ(info.maxWidth, expected.maxWidth);
    EXPECT_EQ(info.maxHeight, expected.maxHeight);
    EXPECT_EQ(info.leftUnit, expected.leftUnit);
    EXPECT_EQ(info.topUnit, expected.topUnit);
    EXPECT_EQ(info.widthUnit, expected.widthUnit);
    EXPECT_EQ(info.heightUnit, expected.heightUnit);
    EXPECT_EQ(info.pixelFormats, expected.pixelFormats);
    EXPECT_EQ(info.vendorPixelFormats, expected.vendorPixelFormats);
    // Mode 1 is the half-size mode, so the record cannot come from mode 0.
    EXPECT_EQ(info.maxWidth, 960u);
    EXPECT_EQ(info.maxHeight, 600u);

    // The camera in a mode it does not offer.
    Poke(sim::kCurVMode, 0x40000000u);  // mode 2
    // SetGigEImagingMode would refuse mode 2, so it was poked as 2 << 29 = 0x40000000. Its
    // register block exists, which means that the failure comes from the offered modes and not
    // from missing registers.
    const Error error = camera->GetGigEImageSettingsInfo(&info);
    EXPECT_EQ(error, ErrorFailed);
    EXPECT_EQ(Text(error), "Format is not supported by camera");
}

TEST_F(GigEImageSettingsTest, SettingsApplyInTheCurrentModeAtTheFullPacketSize) {
    ASSERT_EQ(camera->SetGigEImagingMode(Mode8), ErrorOk);
    const uint32_t block = Block(8);
    // A small packet before, so the full size shows.
    Poke(block + sim::kF7BytePerPacket, 0x04000400u);

    // The record has no mode of its own; the settings land in the block of whichever mode is
    // current.
    GigEImageSettings wanted{};
    wanted.left = 32;
    wanted.top = 16;
    wanted.width = 640;
    wanted.height = 480;
    wanted.pixelFormat = Raw16;
    ASSERT_EQ(camera->SetGigEImageSettings(&wanted), ErrorOk);

    Format7ImageSettings applied;
    unsigned int packetSize = 0;
    float percentage = 0.0f;
    ASSERT_EQ(camera->GetFormat7Configuration(&applied, &packetSize, &percentage), ErrorOk);
    EXPECT_EQ(applied.mode, Mode8);
    EXPECT_EQ(applied.left, 32u);
    EXPECT_EQ(applied.top, 16u);
    EXPECT_EQ(applied.width, 640u);
    EXPECT_EQ(applied.height, 480u);
    EXPECT_EQ(applied.pixelFormat, Raw16);
    // The lower half of this register is the largest packet the block allows.
    EXPECT_EQ(packetSize, Peek(block + sim::kF7PacketParaInq) & 0xFFFFu);
    EXPECT_FLOAT_EQ(percentage, 100.0f);

    GigEImageSettings read{};
    ASSERT_EQ(camera->GetGigEImageSettings(&read), ErrorOk);
    EXPECT_EQ(read.left, 32u);
    EXPECT_EQ(read.top, 16u);
    EXPECT_EQ(read.width, 640u);
    EXPECT_EQ(read.height, 480u);
    EXPECT_EQ(read.pixelFormat, Raw16);
}

TEST_F(GigEImageSettingsTest, SettingsNeedTheBinningRegister) {
    // A camera that cannot tell its binning is not asked for its settings.
    sim::GigESimFaultRule refused;
    // The rule answers reads of the binning register with an error status and has to last through
    // both calls below.
    refused.fault = sim::GigESimFault::kStatus;
    refused.command = kReadReg;
    refused.address = kIidcWindow + sim::kGigEBinning;
    refused.status = 0x8006;  // access denied
    refused.times = -1;
    gige->Faults().Add(refused);
    GigEImageSettings settings{};
    EXPECT_NE(camera->GetGigEImageSettings(&settings), ErrorOk);
    settings.width = 64;
    settings.height = 64;
    gige->Log().Clear();
    EXPECT_NE(camera->SetGigEImageSettings(&settings), ErrorOk);
    // The binning is read before the region is written, so a failure leaves the format and size
    // registers alone.
    EXPECT_TRUE(WritesTo(sim::kCurVFormat).empty());
    EXPECT_TRUE(WritesTo(Block(0) + sim::kF7ImageSize).empty());
}

TEST_F(GigEImageSettingsTest, WhileStreamingOnlyTheRegionIsRefused) {
    sim::GvspStreamChannel::Options options;
    options.bitRate = 1000000000;
    // The stream channel must exist before capture starts, and the wait below makes sure that the
    // refused call meets a running stream.
    sim::GvspStreamChannel* channel = registry->rig.GigEStreamChannel(&options);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(camera->StartCapture(nullptr, nullptr), ErrorOk);
    ASSERT_TRUE(WaitUntil([&] { return channel->Streaming(); }));

    GigEImageSettings settings{};
    settings.width = 64;
    settings.height = 64;
    settings.pixelFormat = Raw8;
    gige->Log().Clear();
    const Error refused = camera->SetGigEImageSettings(&settings);
    EXPECT_EQ(refused, ErrorIsochAlreadyStarted);
    EXPECT_EQ(Text(refused), "Isoch has already been started.");
    EXPECT_TRUE(WritesTo(Block(0) + sim::kF7ImageSize).empty());

    // Mode and binning still reach the camera.
    EXPECT_EQ(camera->SetGigEImagingMode(Mode1), ErrorOk);
    EXPECT_EQ(camera->SetGigEImageBinningSettings(2, 2), ErrorOk);
    EXPECT_EQ(WritesTo(sim::kCurVMode), std::vector<uint32_t>{0x20000000u});
    EXPECT_EQ(WritesTo(sim::kGigEBinning), std::vector<uint32_t>{0x00010001u});
    EXPECT_EQ(camera->StopCapture(), ErrorOk);
}

TEST_F(GigEImageSettingsTest, EveryNullOutputIsRefusedAfterTheConnection) {
    unsigned int value = 0;
    // The calls run while this table is built, on the connected camera; the loop merely checks the
    // stored errors.
    const struct {
        const char* name;
        Error connected;
        const char* text;
    } cases[] = {
        {"GetGigEImagingMode", camera->GetGigEImagingMode(nullptr), "Mode parameter is NULL"},
        {"GetGigEImageSettings", camera->GetGigEImageSettings(nullptr),
         "GigEImageSettings parameter is NULL"},
        {"SetGigEImageSettings", camera->SetGigEImageSettings(nullptr),
         "GigEImageSettings parameter is NULL"},
        {"GetGigEImageSettingsInfo", camera->GetGigEImageSettingsInfo(nullptr),
         "GigEImageSettingsInfo parameter is NULL"},
        {"horizontal", camera->GetGigEImageBinningSettings(nullptr, &value),
         "Binning parameter is NULL"},
        {"vertical", camera->GetGigEImageBinningSettings(&value, nullptr),
         "Binning parameter is NULL"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.connected, ErrorInvalidParameter) << c.name;
        EXPECT_EQ(Text(c.connected), c.text) << c.name;
    }

    // Unconnected, the connection check answers first, also for the mode query.
    GigECameraInternal fresh;
    // The expected error is taken from the check itself, so the loop holds for whatever
    // CheckConnection reports.
    const Error connection = fresh.CheckConnection();
    ASSERT_NE(connection, ErrorOk);
    bool supported = false;
    // Null pointers are passed on purpose: a connection error instead of a complaint about null
    // shows which check comes first.
    for (const Error& error :
         {fresh.GetGigEImagingMode(nullptr), fresh.GetGigEImageSettings(nullptr),
          fresh.SetGigEImageSettings(nullptr), fresh.GetGigEImageSettingsInfo(nullptr),
          fresh.GetGigEImageBinningSettings(nullptr, nullptr),
          fresh.QueryGigEImagingMode(Mode0, &supported), fresh.SetGigEImagingMode(Mode0),
          fresh.SetGigEImageBinningSettings(1, 1)}) {
        EXPECT_EQ(error, connection.GetType());
        EXPECT_EQ(Text(error), Text(connection));
    }
}

}  // namespace
