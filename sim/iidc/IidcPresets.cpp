/*
 * Builds simulated IIDC cameras in two stages: a preset is put together as plain register data,
 * then turned into a live camera. The data starts from a colour or a mono register set, both
 * layered over the same zero-filled ranges, and the preset overrides single entries and supplies
 * the identity. BuildIidcCamera then copies the entries into the camera's register store and
 * attaches write hooks afterwards, because the hooks look up registers that must already be there.
 * Order matters while building, since a later entry at an offset replaces the earlier one.
 */
#include "sim/iidc/IidcPresets.h"

#include "sim/iidc/IidcDiagnosticRegisters.h"
#include "sim/iidc/IidcFormat7Behaviour.h"
#include "sim/iidc/IidcMemoryChannelBehaviour.h"
#include "sim/iidc/IidcPropertyBehaviour.h"

namespace sim {

namespace {

constexpr uint32_t kVendorId = 0x00C0DE;
// A feature value register: presence (bit 31) and the reserved bits 29-27 do not change.
constexpr uint32_t kFeatureValueMask = 0x47FFFFFFu;

// The rate codes each fixed (format, IIDC mode) can run at, lowest and highest.
struct RateRange {
    uint32_t lowest;
    uint32_t highest;
};
// Indexed by [format][mode], both ends included. The {0, 0} of format 0 mode 7 therefore means
// rate 0 alone, not an empty range.
constexpr RateRange kRateRanges[3][8] = {
    {{2, 7}, {0, 7}, {0, 7}, {0, 7}, {0, 7}, {0, 7}, {0, 7}, {0, 0}},
    {{1, 7}, {2, 6}, {2, 7}, {0, 6}, {0, 5}, {0, 7}, {1, 7}, {0, 6}},
    {{0, 5}, {0, 5}, {0, 6}, {0, 5}, {0, 4}, {0, 6}, {0, 5}, {0, 5}},
};

// Rate 0 is the top bit, so RateBits(2, 6) sets bits 29 to 25 and gives 0x3E000000. A lowest above
// highest gives 0. Rates must stay below 32 for the shift to be defined.
constexpr uint32_t RateBits(uint32_t lowest, uint32_t highest) {
    uint32_t bits = 0;
    for (uint32_t rate = lowest; rate <= highest; ++rate) {
        bits |= 0x80000000u >> rate;
    }
    return bits;
}

// Format 1 mode 2 lands at 0x200 + 0x20 + 8 = 0x228.
uint32_t VRateInq(uint32_t format, uint32_t mode) {
    return kVRateInq00 + 0x20 * format + 4 * mode;
}

// Rates 0-4 of every mode the V_MODE_INQ registers announce, as far as the mode can run them.
void AnnounceRates(IidcPresetDescription& d) {
    for (uint32_t format = 0; format < 3; ++format) {
        // The mode inquiries must hold their final values by now. operator[] would create a
        // missing one as a writable zero, and its format would then announce nothing.
        const uint32_t modes = d.registers[kVModeInq0 + 4 * format].value;
        for (uint32_t mode = 0; mode < 8; ++mode) {
            if ((modes & (0x80000000u >> mode)) != 0) {
                const RateRange range = kRateRanges[format][mode];
                // Format 1 mode 1 runs rates 2 to 6, so 0xF8000000 & 0x3E000000 leaves 0x38000000:
                // rates 2, 3 and 4. Modes that are not announced keep the value they had.
                d.Set(VRateInq(format, mode),
                      RateBits(0, 4) & RateBits(range.lowest, range.highest));
            }
        }
    }
}

// Sizes pack the width into the upper 16 bits and the height into the lower: 0x078004B0 is 1920 x
// 1200.
struct Format7Mode {
    uint32_t maxImageSize;
    uint32_t unitSize;
    uint32_t colorCodingId;
    // Coding n is bit 31 - n, while colorCodingId carries the number itself in its top byte. The
    // two have to agree: id 0x0A000000 is coding 10, bit 21, which is set in 0x00600000.
    uint32_t colorCodingInq;
    uint32_t packetParaInq;
    // The upper half is the packet size in use, the lower half the recommended one: 0x10000A00 is
    // 4096 in use and 2560 recommended.
    uint32_t bytePerPacket;
};

// Mode blocks lie 0x100 apart, so a mode's registers never run into the next block. The mode also
// has to be announced in the Format 7 mode inquiry, which the caller sets.
void AddFormat7Mode(IidcPresetDescription& d, uint32_t mode, const Format7Mode& m) {
    const uint32_t block = kFormat7Blocks + 0x100 * mode;
    // The host finds the block through this pointer, which counts quadlets: mode 1 has its block
    // at 0x8100, giving 0x003C0000 + 0x2040 = 0x003C2040.
    d.ReadOnly(kVCsrInq70 + 4 * mode, QuadletOffsetOf(block));
    d.ReadOnly(block + kF7MaxImageSizeInq, m.maxImageSize);
    d.ReadOnly(block + kF7UnitSizeInq, m.unitSize);
    d.ReadWrite(block + kF7ImagePosition, 0);
    // The image starts at the full size. A preset that later changes the maximum has to change
    // this register too, or the two disagree.
    d.ReadWrite(block + kF7ImageSize, m.maxImageSize);
    d.ReadWrite(block + kF7ColorCodingId, m.colorCodingId, 0xFF000000u);
    d.ReadOnly(block + kF7ColorCodingInq, m.colorCodingInq);
    d.ReadOnly(block + kF7VendorColorCodingInq, 0);
    d.ReadOnly(block + kF7PacketParaInq, m.packetParaInq);
    // Only the upper half takes writes, so the recommended size below it survives whatever a host
    // stores.
    d.ReadWrite(block + kF7BytePerPacket, m.bytePerPacket, 0xFFFF0000u);
    d.ReadOnly(block + kF7UnitPositionInq, 0x00020002);
    // Error checking present; the setting request is the one bit a host writes.
    d.ReadWrite(block + kF7ValueSetting, 0x80000000u, 0x40000000u);
}

struct Feature {
    uint32_t index;  // quadlets from BRIGHTNESS_INQ
    uint32_t inquiry;
    uint32_t value;
    uint32_t absBlock;  // offset of the absolute-value block, 0 for none
};

// Minimum, maximum and value of an absolute-value block, as IEEE-754 single bit patterns.
struct AbsBlock {
    uint32_t offset;
    uint32_t min;
    uint32_t max;
    uint32_t value;
};

// Lays down the whole feature range as absent first, then fills in the listed features, so the
// later Set calls find registers whose access rights are already decided.
void AddFeatures(IidcPresetDescription& d, bool colour) {
    // Every feature offset answers, as an absent feature unless listed.
    for (uint32_t offset = kBrightnessInq; offset <= kTiltInq; offset += 4) {
        // Inquiry, absolute offset and value registers run in parallel. Shutter, index 7, has them
        // at 0x51C, 0x71C and 0x81C.
        d.ReadOnly(offset, 0);
        d.ReadOnly(offset - kBrightnessInq + kAbsCsrHiInq0, 0);
        d.ReadWrite(offset - kBrightnessInq + kBrightness, 0, kFeatureValueMask);
    }
    // Bit 30 of the inquiry announces absolute control, so it is set exactly in the rows that name
    // a block. Sharpness has 0x8F000FFF and block 0. A new row must keep the two in step.
    const Feature common[] = {
        {0, 0xC90000FF, 0x82000010, 0x930},   // brightness
        {1, 0xDF0013FF, 0x83000200, 0x900},   // auto exposure
        {2, 0x8F000FFF, 0x82000400, 0},       // sharpness
        {6, 0xCD200FFF, 0x80000400, 0x940},   // gamma
        {7, 0xDB001BFF, 0x820001E0, 0x910},   // shutter
        {8, 0xDB0002A8, 0x82000010, 0x920},   // gain
        {11, 0xC8000FFF, 0x8000019F, 0x9A0},  // temperature
        {13, 0xCD000FFF, 0x80000000, 0x950},  // trigger delay
        {15, 0xCF0017FF, 0x83000480, 0x960},  // frame rate
    };
    const Feature colourOnly[] = {
        {3, 0x9F0003FF, 0x82300200, 0},      // white balance
        {4, 0xCD000FFF, 0x80000800, 0x970},  // hue
        {5, 0xCF000FFF, 0x82000100, 0x980},  // saturation
    };
    auto add = [&](const Feature& f) {
        d.Set(kBrightnessInq + 4 * f.index, f.inquiry);
        d.Set(kBrightness + 4 * f.index, f.value);
        // Zero must bypass QuadletOffsetOf, which would turn it into 0x003C0000, a pointer to the
        // command base instead of no block.
        d.Set(kAbsCsrHiInq0 + 4 * f.index, f.absBlock == 0 ? 0 : QuadletOffsetOf(f.absBlock));
    };
    for (const Feature& f : common) {
        add(f);
    }
    if (colour) {
        for (const Feature& f : colourOnly) {
            add(f);
        }
    }
    // Trigger: present and off; the input level (bit 20) is the camera's to tell.
    d.ReadOnly(kTriggerInq, colour ? 0x8FF1D003u : 0x8F918000u);
    // Leaves 0x47EFFFFF writable: the feature mask without bit 20. This replaces the plain entry
    // the loop above made at the same offset.
    d.ReadWrite(kTriggerMode, 0x80000000u, kFeatureValueMask & ~0x00100000u);

    // The offsets must match the absBlock values of the features above. For the frame rate the
    // three patterns are 1, 60 and 30, so it starts at 30 fps within 1 to 60.
    const AbsBlock blocks[] = {
        {0x900, 0xC0F00000, 0x40200000, 0x00000000},  // auto exposure, EV
        {0x910, 0x3883126F, 0x3D000000, 0x3C800000},  // shutter, s
        {0x920, 0x00000000, 0x41C00000, 0x00000000},  // gain, dB
        {0x930, 0x00000000, 0x40C80000, 0x3FC00000},  // brightness, %
        {0x940, 0x3F000000, 0x40800000, 0x3F800000},  // gamma
        {0x950, 0x00000000, 0x3D000000, 0x00000000},  // trigger delay, s
        {0x960, 0x3F800000, 0x42700000, 0x41F00000},  // frame rate, fps
        {0x9A0, 0x00000000, 0x461C4000, 0x4581B000},  // temperature, 0.01 K
    };
    const AbsBlock colourBlocks[] = {
        {0x970, 0xC3340000, 0x43340000, 0x00000000},  // hue, degrees
        {0x980, 0x00000000, 0x43C80000, 0x42C80000},  // saturation, %
    };
    // The three quadlets sit in the order minimum, maximum, value. The limits are read-only, and
    // the value takes writes to all its bits.
    auto addBlock = [&](const AbsBlock& b) {
        d.ReadOnly(b.offset, b.min);
        d.ReadOnly(b.offset + 4, b.max);
        d.ReadWrite(b.offset + 8, b.value);
    };
    for (const AbsBlock& b : blocks) {
        addBlock(b);
    }
    if (colour) {
        for (const AbsBlock& b : colourBlocks) {
            addBlock(b);
        }
    }
}

// What both register sets share, with the colour or mono values where they differ.
void AddCommonRegisters(IidcPresetDescription& d, bool colour) {
    // Fills the inquiry range with read-only zeros, so anything not set later reads as not
    // available. It has to come first: Set on an offset without an entry would create a writable
    // register.
    for (uint32_t offset = kVFormatInq; offset <= kLutOffsetInq; offset += 4) {
        d.ReadOnly(offset, 0);
    }
    d.ReadWrite(kInitialize, 0);
    d.Set(kBasicFuncInq, colour ? 0xD0809802u : 0x90009801u);  // memory channels 0-2 / 0-1
    d.Set(kFeatureHiInq, colour ? 0xFF9D0000u : 0xE39D0000u);
    d.Set(kOptFunctionInq, colour ? 0x58000000u : 0x50000000u);  // PIO, strobe (+ LUT)
    d.Set(kAdvancedFeatureInq, QuadletOffsetOf(0x1000));
    d.Set(kPioControlCsrInq, QuadletOffsetOf(0x11F0));
    d.Set(kStrobeOutputCsrInq, QuadletOffsetOf(kStrobeCtrlInq));

    d.ReadWrite(kCurVFrmRate, 0x80000000u, 0xE0000000u);
    // The current mode and format sit in the top three bits. Mono starts in format 0 mode 5
    // (0xA0000000), which its mode inquiry announces; colour starts in format 7 mode 0.
    d.ReadWrite(kCurVMode, colour ? 0u : 0xA0000000u, 0xE3000000u);
    d.ReadWrite(kCurVFormat, colour ? 0xE0000000u : 0u, 0xE0000000u);
    d.ReadWrite(kIsoChannelIsoSpeed, 0x02000000);
    d.ReadWrite(kCameraPower, 0x80000000);
    d.ReadWrite(kIsoEn, 0);
    // Six consecutive registers from 0x618 to 0x62C, including the memory channel and software
    // trigger registers that BuildIidcCamera later gives behaviour.
    for (uint32_t offset = kMemorySave; offset <= kSoftwareTrigger; offset += 4) {
        d.ReadWrite(offset, 0);
    }
    d.ReadWrite(kDataDepth, 0x08000000);
    AddFeatures(d, colour);

    d.ReadOnly(kBayerTileMapping, colour ? 0x52474742u : 0x59383030u);  // "RGGB" / "Y800"
    // Colour: pin 0 only takes input, pin 1 only drives output.
    d.ReadWrite(kPioDirection, colour ? 0x40000000u : 0u, colour ? 0x30000000u : 0xF0000000u);
    d.ReadWrite(kFrameInfo, 0x80000001u, 0x000003FFu);
    d.ReadOnly(kStrobeCtrlInq, 0xF0000000u);
    for (uint32_t n = 0; n < 4; ++n) {
        d.ReadOnly(kStrobe0Inq + 4 * n, 0x8E000FFFu);
        // The presence bit 31 lies outside the mask, so a host can change the settings of an
        // output but not make it vanish.
        d.ReadWrite(kStrobe0Cnt + 4 * n, 0x80000000u, 0x03FFFFFFu);
    }
    AddDiagnosticRegisters(d);
}

IidcPresetDescription ColourSet() {
    IidcPresetDescription d;
    AddCommonRegisters(d, true);
    d.Set(kVFormatInq, 0xE1000000u);  // formats 0, 1, 2 and 7
    d.Set(kVModeInq0, 0x5E000000u);   // modes 1, 3, 4, 5, 6
    d.Set(kVModeInq0 + 4, 0xFF000000u);
    d.Set(kVModeInq0 + 8, 0xFF000000u);
    d.Set(kVModeInq0 + 28, 0xC1000000u);  // Format 7 modes 0, 1, 7
    // Has to follow the mode inquiries above, which it reads to decide which rate registers to
    // fill.
    AnnounceRates(d);
    AddFormat7Mode(d, 0, {0x078004B0, 0x00100002, 0x09000000, 0xAC780000, 0x00082000, 0x20002000});
    AddFormat7Mode(d, 1, {0x03C00258, 0x00080002, 0x09000000, 0xAC780000, 0x00082000, 0x10001000});
    AddFormat7Mode(d, 7, {0x078004B0, 0x00100002, 0x0A000000, 0x00600000, 0x00082000, 0x20002000});

    // Bank look-up table: two banks of three 10-bit channels of 1024 entries.
    d.Set(kLutOffsetInq, QuadletOffsetOf(kBankLutBlock));
    d.ReadOnly(kBankLutBlock, 0x80528302u);
    d.ReadOnly(kBankLutBlock + 4, 0xC000C000u);
    d.ReadWrite(kBankLutBlock + 8, 0, 0x0400000Fu);
    d.ReadOnly(kBankLutBlock + 12, QuadletOffsetOf(kBankLutData));
    // A bank takes 3 channels x 1024 entries x 4 bytes = 0x3000, so the second starts at 0xD000
    // and ends just below 0x10000.
    d.ReadOnly(kBankLutBlock + 16, QuadletOffsetOf(kBankLutData + 0x3000));
    // One register per entry, 6144 in all, starting at zero.
    for (uint32_t offset = kBankLutData; offset < 0x10000; offset += 4) {
        d.ReadWrite(offset, 0);
    }

    d.ReadOnly(kMainBoardInfo, 0x04100123u);
    d.ReadOnly(kSensorBoardInfo, 0x0290FFFEu);
    d.ReadOnly(kFirmwareVersion, 0x02031005u);
    d.ReadOnly(kFirmwareBuildDate, 0x5A497A00u);
    return d;
}

IidcPresetDescription MonoSet() {
    IidcPresetDescription d;
    AddCommonRegisters(d, false);
    d.Set(kVFormatInq, 0x81000000u);      // formats 0 and 7
    d.Set(kVModeInq0, 0x06000000u);       // modes 5 and 6
    d.Set(kVModeInq0 + 28, 0x80000000u);  // Format 7 mode 0
    // The mono rates are written directly, because AnnounceRates stops at rate 4 and mode 5 here
    // also offers rate 5. The registers of the other fixed modes stay zero.
    d.Set(VRateInq(0, 5), 0xFC000000u);   // rates 0-5
    d.Set(VRateInq(0, 6), 0xF8000000u);
    AddFormat7Mode(d, 0, {0x028001E0, 0x00040004, 0x00000000, 0x84100000, 0x00041000, 0x10000A00});

    // Location look-up table: one 12-bit channel of 1024 entries, two to a quadlet.
    d.ReadWrite(kLutLoCrtl, 0x840C0400u, 0x02000000u);
    d.ReadOnly(kLutHiInq, QuadletOffsetOf(kLocationLutData));
    // 1024 entries at two per quadlet need 512 registers, 0x6000 to 0x67FC. The bank table's
    // offset register keeps its zero in this set, so only this table is announced.
    for (uint32_t offset = kLocationLutData; offset < kLocationLutData + 512 * 4; offset += 4) {
        d.ReadWrite(offset, 0);
    }

    d.ReadOnly(kMainBoardInfo, 0x02B00103u);
    d.ReadOnly(kSensorBoardInfo, 0x0010FFFBu);
    d.ReadOnly(kFirmwareVersion, 0x0108200Bu);
    d.ReadOnly(kFirmwareBuildDate, 0x4D5C2A80u);
    return d;
}

// The chip id is what tells the maker's cameras apart on a bus, as they share the vendor id and a
// zero high part. A new preset needs its own.
IidcIdentity MakerIdentity(const char* model, uint32_t chipId, uint32_t subVersion) {
    IidcIdentity identity;
    identity.vendorName = "Halvorn";
    identity.modelName = model;
    identity.moduleVendorId = kVendorId;
    identity.nodeVendorId = kVendorId;
    identity.chipIdHigh = 0;
    identity.chipIdLow = chipId;
    identity.unitSwVersion = 0x102;
    identity.unitSubSwVersion = subVersion;
    return identity;
}

// The binning register takes the five binnings the camera can do and refuses every other
// value; it reads as stored.
void AttachGigEBinning(IidcCamera& camera) {
    const uint64_t address = camera.CsrAddress(kGigEBinning);
    RegisterBehaviour behaviour;
    // Cameras without the register are left alone. Otherwise Peek has loaded the current value,
    // which the new definition carries over.
    if (!camera.Registers().Peek(address, &behaviour.value)) {
        return;
    }
    behaviour.onWrite = [](uint32_t written, uint32_t* stored) {
        // Horizontal minus one is in the upper half, vertical minus one in the lower. In order
        // these are 1x1, 2x2, 4x4, 1x2 and 2x1, horizontal first.
        static constexpr uint32_t kAccepted[] = {0x00000000u, 0x00010001u, 0x00030003u, 0x00000001u,
                                                 0x00010000u};
        for (const uint32_t accepted : kAccepted) {
            if (written == accepted) {
                *stored = written;
                return true;
            }
        }
        // A refused write leaves the stored value untouched.
        return false;
    };
    camera.Registers().Define(address, std::move(behaviour));
}

// The gateway comes before the subnet mask, and all three are plain integers, so the compiler will
// not notice swapped arguments.
void SetGigEAddress(IidcPresetDescription& d, uint32_t ip, uint32_t gateway, uint32_t subnet) {
    d.ReadOnly(kGigEIpAddress, ip);
    d.ReadOnly(kGigEDefaultGateway, gateway);
    d.ReadOnly(kGigESubnetMask, subnet);
}

IidcIdentity GenericIdentity(const char* model, uint32_t serial, uint32_t modelId) {
    IidcIdentity identity;
    identity.vendorName = "Halvorn Inc";
    identity.modelName = model;
    identity.modelId = modelId;
    identity.chipIdHigh = 0;
    // The model id fills the top byte and the serial the rest: model 0x10 with serial 1 gives
    // 0x10000001. Serials that differ only above bit 23 give the same chip id.
    identity.chipIdLow = (modelId << 24) | (serial & 0xFFFFFF);
    return identity;
}

// Works on a copy, so the caller's description keeps its own identity and speed.
std::shared_ptr<IidcCamera> WithRegisters(IidcIdentity identity,
                                          const IidcPresetDescription& registers) {
    IidcPresetDescription d = registers;
    d.identity = std::move(identity);
    // Overrides the preset's speed too: the colour cameras start from an S800 preset but report
    // S400.
    d.speedFlag = 4;
    return BuildIidcCamera(d);
}

}  // namespace

// In each case the register set comes first, because assigning it replaces the whole description,
// identity included. A value matching no case yields an empty description.
IidcPresetDescription DescribePreset(IidcPreset preset) {
    IidcPresetDescription d;
    switch (preset) {
        case IidcPreset::kSorvane3:
            d = ColourSet();
            d.identity = MakerIdentity("Sorvane3 SV3-U3-23S6C", 0x00FA4352, 0x20);
            break;
        case IidcPreset::kPimlet2:
            d = MonoSet();
            d.identity = MakerIdentity("Pimlet2 PM2-03S2M", 0x006F679E, 0x10);
            break;
        case IidcPreset::kNimbett: {
            d = ColourSet();
            d.identity = MakerIdentity("Nimbett NB-GE-13S2C", 0x006789AB, 0x20);
            d.Set(kMainBoardInfo, 0x04B00210u);
            d.Set(kSensorBoardInfo, 0x0230FFFAu);
            // Mode 0 gets a smaller frame than the colour set's, so the maximum and the current
            // size change together.
            d.Set(kFormat7Blocks + kF7MaxImageSizeInq, 0x050003C0u);  // 1280 x 960
            d.Set(kFormat7Blocks + kF7ImageSize, 0x050003C0u);
            SetGigEAddress(d, 0xC0A80A05, 0xC0A80A01, 0xFFFFFF00);
            GigEBootstrapPreset bootstrap;
            bootstrap.mac = {0x00, 0xC0, 0xDE, 0x67, 0x89, 0xAB};
            bootstrap.ipAddress = 0xC0A80A05;  // 192.168.10.5
            bootstrap.subnetMask = 0xFFFFFF00;
            bootstrap.defaultGateway = 0xC0A80A01;
            bootstrap.manufacturerName = "Halvorn";
            // Taken from the identity, which must therefore be filled in first. The addresses
            // above are repeated by hand and have to match those given to SetGigEAddress.
            bootstrap.modelName = d.identity.modelName;
            bootstrap.deviceVersion = "1.2.0";
            bootstrap.serialNumber = "16401299";
            bootstrap.userDefinedName = "Line3-Cam";
            bootstrap.gvcpCapability = 0xE0000006u;
            // Creating the register here is what makes AttachGigEBinning install its check when
            // the camera is built.
            d.ReadWrite(kGigEBinning, 0);
            d.bootstrap = bootstrap;
            break;
        }
        case IidcPreset::kTessal:
            d = MonoSet();
            d.identity = MakerIdentity("Tessal TS-GE-14S5M", 0x00F0E0D1, 0x10);
            d.Set(kMainBoardInfo, 0x02200044u);
            d.Set(kSensorBoardInfo, 0x00F00001u);
            SetGigEAddress(d, 0xC0A80114, 0xC0A80101, 0xFFFFFF00);  // 192.168.1.20
            break;
        case IidcPreset::kLumpetTk:
            d = ColourSet();
            d.identity = MakerIdentity("Lumpet Tk LTK-03S2C", 0x00A1C3E5, 0x10);
            d.speedFlag = 8;  // S800
            d.Set(kMainBoardInfo, 0x00000FFCu);
            d.Set(kFormat7Blocks + kF7MaxImageSizeInq, 0x028001E0u);  // 640 x 480
            d.Set(kFormat7Blocks + kF7ImageSize, 0x028001E0u);
            // Removing the entries leaves the offsets undefined in the camera, which differs from
            // registers that read zero.
            d.Remove(kFirmwareVersion);
            d.Remove(kFirmwareBuildDate);
            break;
    }
    return d;
}

// The bootstrap part of the description is not used here; a GigE camera has to take it from the
// description itself.
std::shared_ptr<IidcCamera> BuildIidcCamera(const IidcPresetDescription& description) {
    auto camera = std::make_shared<IidcCamera>(description.identity);
    camera->SetSpeedFlag(description.speedFlag);
    // Offsets become full addresses through the camera's own command base. The plain definitions
    // must all be in place before the attach calls below, which look them up and redefine some
    // with hooks.
    for (const auto& [offset, r] : description.registers) {
        RegisterBehaviour behaviour;
        behaviour.value = r.value;
        behaviour.writable = r.writable;
        behaviour.writeMask = r.writeMask;
        camera->Registers().Define(camera->CsrAddress(offset), std::move(behaviour));
    }
    IidcFormat7Behaviour::Attach(*camera);
    AttachSoftwareTrigger(*camera);
    AttachGigEBinning(*camera);
    // A description without MEMORY_SAVE gives a camera without memory channel behaviour.
    if (description.registers.count(kMemorySave) != 0) {
        IidcMemoryChannelBehaviour::Install(*camera);  // saves complete at the first poll
    }
    return camera;
}

std::shared_ptr<IidcCamera> MakePresetCamera(IidcPreset preset) {
    return BuildIidcCamera(DescribePreset(preset));
}

// Uses the identity exactly as given. The registers are those of the S800 preset, so the frame is
// 640 x 480 in mode 0 and the firmware registers are absent.
std::shared_ptr<IidcCamera> MakeIidcCamera(const IidcIdentity& identity) {
    return WithRegisters(identity, DescribePreset(IidcPreset::kLumpetTk));
}

std::shared_ptr<IidcCamera> MakeColorCamera(uint32_t serial) {
    return WithRegisters(GenericIdentity("Sim Color 1394", serial, 0x10),
                         DescribePreset(IidcPreset::kLumpetTk));
}

std::shared_ptr<IidcCamera> MakeMonoCamera(uint32_t serial) {
    return WithRegisters(GenericIdentity("Sim Mono 1394", serial, 0x11),
                         DescribePreset(IidcPreset::kPimlet2));
}

}  // namespace sim
