/*
 * Pins down what the preset cameras hold in their registers and what they let a host change. Reads
 * go through Stored, which peeks at a register by its offset from the camera's CSR base. The
 * tables of cases compare start values, then the result of writes, including refused ones that
 * must leave the register as it was. Register names are also compared with the library's own
 * lookup, so the simulator and the library cannot drift apart on the shared offsets.
 */
#include <gtest/gtest.h>

#include <string>

#include "features/RegisterNames.h"
#include "sim/iidc/IidcPresets.h"

namespace {

using sim::IidcPreset;

// A failed peek is reported with its offset in hex, which tells the rows of a table apart.
uint32_t Stored(sim::IidcCamera& camera, uint32_t offset) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(camera.Registers().Peek(camera.CsrAddress(offset), &value)) << std::hex << offset;
    return value;
}

}  // namespace

TEST(IidcPresetsTest, SharedOffsetsCarryTheLibrarysRegisterNames) {
    for (size_t i = 0; i < sim::kIidcSharedRegisterCount; ++i) {
        const sim::IidcRegisterName& entry = sim::kIidcSharedRegisters[i];
        EXPECT_STREQ(Vantrel2::LookupRegisterName(entry.offset), entry.name)
            << std::hex << entry.offset;
    }
    // The library has no name for these offsets, so they are kept out of the shared table; giving
    // one a name there makes this check fail.
    for (uint32_t own : {sim::kLutOffsetInq, sim::kGigEIpAddress, sim::kGigEDefaultGateway,
                         sim::kGigESubnetMask, sim::kBankLutBlock}) {
        EXPECT_STREQ(Vantrel2::LookupRegisterName(own), "Unknown") << std::hex << own;
    }
}

TEST(IidcPresetsTest, EachCameraHasItsIdentityAndRegisters) {
    // A null model or a chip id of 0 means that the row does not check it. Bits count from the
    // top, so 0xE1000000 announces formats 0, 1, 2 and 7. Offset inquiries count quadlets:
    // 0x003C2040 x 4 is 0xF08100, one 0x100 block after the first Format 7 block at 0xF08000.
    // Image sizes hold the width in the upper half, so 0x050003C0 is 1280 x 960.
    const struct {
        IidcPreset preset;
        const char* model;
        uint32_t chipId;
        uint32_t offset;
        uint32_t value;
    } cases[] = {
        {IidcPreset::kSorvane3, "Sorvane3 SV3-U3-23S6C", 0x00FA4352, sim::kVFormatInq, 0xE1000000},
        {IidcPreset::kSorvane3, nullptr, 0, sim::kCurVFormat, 0xE0000000},
        {IidcPreset::kSorvane3, nullptr, 0, 0x220, 0x78000000},  // 800x600 YUV: rates 1-4
        {IidcPreset::kSorvane3, nullptr, 0, 0x224, 0x38000000},
        {IidcPreset::kSorvane3, nullptr, 0, 0x230, 0xF8000000},
        {IidcPreset::kSorvane3, nullptr, 0, 0x2E4, 0x003C2040},
        {IidcPreset::kSorvane3, nullptr, 0, sim::kLutOffsetInq, 0x003C06C0},
        {IidcPreset::kSorvane3, nullptr, 0, 0x1B10, 0x003C3400},
        {IidcPreset::kSorvane3, nullptr, 0, 0x81C, 0x820001E0},
        {IidcPreset::kSorvane3, nullptr, 0, 0x918, 0x3C800000},
        {IidcPreset::kSorvane3, nullptr, 0, sim::kFrameInfo, 0x80000001},
        {IidcPreset::kPimlet2, "Pimlet2 PM2-03S2M", 0x006F679E, sim::kVFormatInq, 0x81000000},
        {IidcPreset::kPimlet2, nullptr, 0, sim::kCurVMode, 0xA0000000},
        {IidcPreset::kPimlet2, nullptr, 0, 0x214, 0xFC000000},
        {IidcPreset::kPimlet2, nullptr, 0, sim::kLutLoCrtl, 0x840C0400},
        {IidcPreset::kPimlet2, nullptr, 0, sim::kBayerTileMapping, 0x59383030},
        {IidcPreset::kPimlet2, nullptr, 0, 0x8014, 0x84100000},
        {IidcPreset::kNimbett, "Nimbett NB-GE-13S2C", 0x006789AB, sim::kMainBoardInfo, 0x04B00210},
        {IidcPreset::kNimbett, nullptr, 0, 0x8000, 0x050003C0},
        {IidcPreset::kNimbett, nullptr, 0, sim::kGigEIpAddress, 0xC0A80A05},
        {IidcPreset::kTessal, "Tessal TS-GE-14S5M", 0, sim::kSensorBoardInfo, 0x00F00001},
        {IidcPreset::kTessal, nullptr, 0, sim::kGigESubnetMask, 0xFFFFFF00},
        {IidcPreset::kLumpetTk, "Lumpet Tk LTK-03S2C", 0, sim::kMainBoardInfo, 0x00000FFC},
        {IidcPreset::kLumpetTk, nullptr, 0, 0x8000, 0x028001E0},
    };
    for (const auto& c : cases) {
        // A new camera for each row, so no row depends on another.
        auto camera = sim::MakePresetCamera(c.preset);
        EXPECT_EQ(Stored(*camera, c.offset), c.value) << c.model << " " << std::hex << c.offset;
        // All the presets in the table share one vendor id.
        EXPECT_EQ(camera->Identity().nodeVendorId, 0x00C0DEu);
        if (c.model != nullptr) {
            EXPECT_EQ(camera->Identity().modelName, c.model);
        }
        if (c.chipId != 0) {
            EXPECT_EQ(camera->Identity().chipIdLow, c.chipId);
        }
    }
    auto lumpet = sim::MakePresetCamera(IidcPreset::kLumpetTk);
    EXPECT_EQ(lumpet->SpeedFlag(), 8u);
    // The register is absent here, not merely zero.
    EXPECT_FALSE(lumpet->Registers().IsDefined(lumpet->CsrAddress(sim::kFirmwareVersion)));
    // This preset has the subnet mask register yet no bootstrap description, so the one does not
    // imply the other.
    EXPECT_FALSE(sim::DescribePreset(IidcPreset::kTessal).bootstrap.has_value());
    const auto nimbett = sim::DescribePreset(IidcPreset::kNimbett);
    // Stops the test before the empty optional would be used on the next line.
    ASSERT_TRUE(nimbett.bootstrap.has_value());
    // The last byte of the vendor id 0x00C0DE is also the third byte of the MAC.
    EXPECT_EQ(nimbett.bootstrap->mac[2], 0xDE);
}

TEST(IidcPresetsTest, WritesChangeOnlyWhatTheCameraLetsChange) {
    auto camera = sim::MakePresetCamera(IidcPreset::kSorvane3);
    sim::RegisterStore& store = camera->Registers();
    // The rows run in order on one camera. Writing all ones shows which bits a register accepts:
    // the current format keeps only its top three. Writing 0 shows which bits are fixed, such as
    // the top bit of the frame information.
    const struct {
        uint32_t offset;
        uint32_t written;
        bool acknowledged;
        uint32_t stored;
    } cases[] = {
        {sim::kCurVFormat, 0xFFFFFFFF, true, 0xE0000000},
        {sim::kCurVMode, 0xFFFFFFFF, true, 0xE3000000},
        {sim::kCurVFrmRate, 0x7FFFFFFF, true, 0x60000000},
        {sim::kFrameInfo, 0x000003FF, true, 0x800003FF},
        {sim::kFrameInfo, 0x00000000, true, 0x80000000},
        {sim::kVFormatInq, 0, false, 0xE1000000},
        {sim::kBrightness, 0x00000000, true, 0x80000000},    // presence stays
        {sim::kPioDirection, 0xF0000000, true, 0x70000000},  // pin 0 stays an input
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.Write(camera->CsrAddress(c.offset), c.written), c.acknowledged)
            << std::hex << c.offset;
        // Checked after a refused write as well, which must change nothing.
        EXPECT_EQ(Stored(*camera, c.offset), c.stored) << std::hex << c.offset;
    }
}

TEST(IidcPresetsTest, TheGigEVisionCameraTakesOnlyItsFiveBinnings) {
    auto camera = sim::MakePresetCamera(IidcPreset::kNimbett);
    sim::RegisterStore& store = camera->Registers();
    const uint64_t binning = camera->CsrAddress(sim::kGigEBinning);
    EXPECT_EQ(Stored(*camera, sim::kGigEBinning), 0u);  // 1 x 1
    // A refused row expects the value of the last accepted row, so the order matters: 0x00020002
    // leaves 0x00010001. The two halves are judged as a pair, since 3 and 1 each occur in accepted
    // values but 0x00030001 is refused.
    const struct {
        uint32_t written;
        bool acknowledged;
        uint32_t stored;
    } cases[] = {
        {0x00010001, true, 0x00010001},  {0x00020002, false, 0x00010001},
        {0x00030003, true, 0x00030003},  {0x00000001, true, 0x00000001},
        {0x00030001, false, 0x00000001}, {0x00010000, true, 0x00010000},
        {0x00000000, true, 0x00000000},  {0x00070007, false, 0x00000000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store.Write(binning, c.written), c.acknowledged) << std::hex << c.written;
        EXPECT_EQ(Stored(*camera, sim::kGigEBinning), c.stored) << std::hex << c.written;
    }
    // Only the GigE Vision camera has the register.
    EXPECT_FALSE(sim::MakePresetCamera(IidcPreset::kSorvane3)
                     ->Registers()
                     .IsDefined(camera->CsrAddress(sim::kGigEBinning)));
}

TEST(IidcPresetsTest, GenericCamerasAnnounceFormat7AtItsOwnBit) {
    // Format 7 is the eighth bit from the top, 0x01000000, not the one after format 2. The mono
    // camera announces only formats 0 and 7.
    EXPECT_EQ(Stored(*sim::MakeColorCamera(3), sim::kVFormatInq), 0xE1000000u);
    EXPECT_EQ(Stored(*sim::MakeMonoCamera(3), sim::kVFormatInq), 0x81000000u);
    EXPECT_EQ(sim::MakeColorCamera(3)->Identity().modelName, "Sim Color 1394");
    // The number given to the maker function shows up in the low bits of the chip id.
    EXPECT_EQ(sim::MakeMonoCamera(3)->Identity().chipIdLow, 0x11000003u);
}
