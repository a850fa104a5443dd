#ifndef VANTREL2_SIM_IIDC_IIDCREGISTERS_H
#define VANTREL2_SIM_IIDC_IIDCREGISTERS_H

#include <cstddef>
#include <cstdint>

namespace sim {

// Offsets from the command base of the registers the camera model defines. Where the library's
// register-name table names an offset, the constant here stands for that name, and
// kIidcSharedRegisters lists it with the name's text, so the two cannot drift apart unnoticed.
enum IidcRegister : uint32_t {
    kInitialize = 0x000,
    kVFormatInq = 0x100,
    kVModeInq0 = 0x180,   // + 4 x format
    kVRateInq00 = 0x200,  // + 0x20 x format + 4 x mode
    kVCsrInq70 = 0x2E0,   // + 4 x Format 7 mode
    kBasicFuncInq = 0x400,
    kFeatureHiInq = 0x404,
    kFeatureLoInq = 0x408,
    kOptFunctionInq = 0x40C,
    kAdvancedFeatureInq = 0x480,
    kPioControlCsrInq = 0x484,
    kSioControlCsrInq = 0x488,
    kStrobeOutputCsrInq = 0x48C,
    kBrightnessInq = 0x500,  // the feature inquiries, one per feature, up to kTiltInq
    kTriggerInq = 0x530,
    kTiltInq = 0x588,
    kCurVFrmRate = 0x600,
    kCurVMode = 0x604,
    kCurVFormat = 0x608,
    kIsoChannelIsoSpeed = 0x60C,
    kCameraPower = 0x610,
    kIsoEn = 0x614,
    kMemorySave = 0x618,
    kOneShot = 0x61C,
    kMemSaveCh = 0x620,
    kCurMemCh = 0x624,
    kVmodeErrorStatus = 0x628,
    kSoftwareTrigger = 0x62C,
    kDataDepth = 0x630,
    kAbsCsrHiInq0 = 0x700,  // the absolute-value block offsets, parallel to the inquiries
    kAbsCsrLoInq0 = 0x780,
    kBrightness = 0x800,  // the feature values, parallel to the inquiries, up to kTilt
    kTriggerMode = 0x830,
    kTilt = 0x888,
    kBayerTileMapping = 0x1040,
    kPioDirection = 0x11F8,
    kFrameInfo = 0x12F8,
    kXmitFailure = 0x12FC,
    kStrobeCtrlInq = 0x1300,
    kStrobe0Inq = 0x1400,  // + 4 x output
    kStrobe0Cnt = 0x1500,  // + 4 x output
    kLutLoCrtl = 0x1A40,
    kLutHiInq = 0x1A44,
    kVoltageLoInq = 0x1A50,
    kVoltageHiInq = 0x1A54,
    kCurrentLoInq = 0x1A58,
    kCurrentHiInq = 0x1A5C,
    kMainBoardInfo = 0x1F24,
    kSensorBoardInfo = 0x1F28,
    kFirmwareVersion = 0x1F60,
    kFirmwareBuildDate = 0x1F64,
};

// Registers and blocks the name table leaves unnamed.
enum IidcModelRegister : uint32_t {
    kLutOffsetInq = 0x490,      // quadlet offset of the bank look-up-table block
    kAbsValueBlocks = 0x900,    // absolute-value blocks (minimum, maximum, value) up to 0x9A8
    kLocationLutData = 0x6000,  // data of the look-up table found through kLutHiInq
    kFormat7Blocks = 0x8000,    // + 0x100 x Format 7 mode
    kBankLutBlock = 0x1B00,     // the bank look-up-table block found through kLutOffsetInq
    kBankLutData = 0xA000,      // the banks' data, up to 0xFFFF
    kGigEIpAddress = 0x1F30,    // a GigE camera's own address, for the older protocol
    kGigEDefaultGateway = 0x1F34,
    kGigESubnetMask = 0x1F38,
    kGigEBinning = 0x420C,  // (horizontal - 1) << 16 | (vertical - 1)
    kStatus12E0 = 0x12E0,   // two maker's status words, reported as they are
    kStatus12E4 = 0x12E4,
    kVoltageList = 0x1A80,  // the lists of the voltage and current inquiries, as IEEE-754
    kCurrentList = 0x1AA0,  // singles, clear of the strobe block at 0x1400
};

// Offsets inside a Format 7 mode block.
enum IidcFormat7Register : uint32_t {
    kF7MaxImageSizeInq = 0x00,
    kF7UnitSizeInq = 0x04,
    kF7ImagePosition = 0x08,
    kF7ImageSize = 0x0C,
    kF7ColorCodingId = 0x10,
    kF7ColorCodingInq = 0x14,
    kF7VendorColorCodingInq = 0x30,
    kF7PacketParaInq = 0x40,
    kF7BytePerPacket = 0x44,
    kF7UnitPositionInq = 0x4C,
    kF7ValueSetting = 0x7C,
};

// The quadlet offset from 0xFFFF F0000000 of a block at `offset` from the command base of
// 0xFFFF F0F00000 that every preset uses.
constexpr uint32_t QuadletOffsetOf(uint32_t offset) {
    return 0x003C0000u + offset / 4;
}

struct IidcRegisterName {
    uint32_t offset;
    const char* name;
};

extern const IidcRegisterName kIidcSharedRegisters[];
extern const size_t kIidcSharedRegisterCount;

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCREGISTERS_H
