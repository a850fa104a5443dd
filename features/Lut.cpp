/*
 * Detects, configures and transfers a camera's lookup table over its registers, for two register
 * layouts: a bank family with a movable block and several tables, and a location family with fixed
 * registers and one packed block. GetLUTKind picks the layout, GetLUTRegisterAddress finds its
 * register, and QueryLUT reads the current shape, which the switching, bank and channel calls
 * check before they touch anything else. Channel transfers pass through CheckChannelTransfer and
 * then split by family. The detected family is cached under a mutex for one binding generation;
 * the shape and the addresses are read again on each call.
 */
#include "features/Lut.h"

#include <vector>

#include "core/InternalError.h"
#include "features/LutPacking.h"

namespace Vantrel2 {

namespace {

// Command registers, by offset from the command-register base.
constexpr uint32_t kOptFunctionInq = 0x40C;  // OPT_FUNCTION_INQ
constexpr uint32_t kLutOffsetInq = 0x490;    // quadlet offset of the bank family's block
constexpr uint32_t kLutLoCrtl = 0x1A40;      // LUT_LO_CRTL, the location family's LUT register
constexpr uint32_t kLutHiInq = 0x1A44;       // LUT_HI_INQ, quadlet offset of its data block
// Bit 27 of the inquiry word: set selects the bank family, clear the location family.
constexpr uint32_t kBankFamilyBit = 0x08000000u;

// From the bank family's LUT register (LUT_Ctrl_Inq).
constexpr uint32_t kBankStatus = 4;
// Holds both the on bit and the number of the active bank, so each change must keep the other
// bits.
constexpr uint32_t kBankControl = 8;   // LUT_Ctrl
constexpr uint32_t kBankOffsets = 12;  // + 4 x bank

// The on bits differ between the families: bit 25 of the location register itself, bit 26 of the
// bank family's control register.
constexpr uint32_t kLocationOnBit = 0x02000000u;
constexpr uint32_t kBankOnBit = 0x04000000u;
constexpr uint32_t kActiveBankBits = 0xFu;
// Bits 26 to 28. When all three are clear, EnableLUT refuses to change the state.
constexpr uint32_t kLocationChannelBits = 0x1C000000u;
constexpr unsigned int kStatusBanks = 16;  // banks with a readable and a writable bit

// Blocks named by a quadlet offset lie at this address low, in the 0xFFFF address-high space.
constexpr uint16_t kBlockHigh = 0xFFFF;
// A quadlet offset q names the low address 0xF0000000 + 4 * q, computed in 32 bits.
constexpr uint32_t kBlockSpace = 0xF0000000u;

// Shared by QueryLUT and BankChannelAddress, so a table missing from the start and one that
// disappears between two reads give the caller the same error.
Error NotSupported() {
    return VT2_ERROR(ErrorNotSupported, "LUT is not supported by this camera.");
}

Error NullPointer() {
    return VT2_ERROR(ErrorInvalidParameter, "The given pointer was NULL.");
}

}  // namespace

Lut::Lut() = default;

Lut::~Lut() = default;

// Leaves the shape reading as unsupported and empty, so an early return from GetLUTInfo cannot
// pass on values the caller had in the structure.
void Lut::ClearLUTData(LUTData* data) {
    data->supported = false;
    data->enabled = false;
    data->numChannels = 0;
    data->outputBitDepth = 0;
    data->numEntries = 0;
}

// Answers from the cache while the binding generation is unchanged, otherwise asks the camera. A
// failed inquiry is stored too, as LUTKindUnavailable, and stands until the generation changes.
Lut::LUTKind Lut::GetLUTKind() {
    const uint64_t generation = GetBinding().generation;
    {
        // Held only for the cache test and, further down, for the store, never across the register
        // read. Two threads may therefore both ask the camera, and the later store wins.
        platform::MutexLock lock(m_kindMutex);
        if (m_kind != LUTKindUnknown && m_kindGeneration == generation) {
            return m_kind;
        }
    }
    uint32_t inquiry = 0;
    LUTKind kind = LUTKindUnavailable;
    if (ReadRegister(kOptFunctionInq, &inquiry) == ErrorOk) {
        kind = (inquiry & kBankFamilyBit) != 0 ? LUTKindBank : LUTKindLocation;
    }
    // Stored with the generation seen before the read: a rebind while it ran makes the next
    // call ask again rather than keep an answer from the previous camera.
    platform::MutexLock lock(m_kindMutex);
    m_kind = kind;
    m_kindGeneration = generation;
    return kind;
}

// Gives the address to pass to ReadRegister. Success with address 0 means there is no table,
// either because the family is unavailable or because the bank family's offset reads 0, so callers
// must test for 0 before adding a register offset to it.
Error Lut::GetLUTRegisterAddress(LUTKind kind, uint32_t* address) {
    *address = 0;
    if (kind == LUTKindLocation) {
        *address = kLutLoCrtl;
        return VT2_OK();
    }
    if (kind != LUTKindBank) {
        return VT2_OK();
    }
    uint32_t quadletOffset = 0;
    Error error = ReadRegister(kLutOffsetInq, &quadletOffset);
    if (error != ErrorOk) {
        return error;
    }
    // With an offset of 0x3C0400 and a register base of 0xF0F00000, the block lies at 0xF0F01000
    // and the result is 0x1000.
    if (quadletOffset != 0) {
        // Reached through the command-register access: relative to its base, wrapping.
        *address = kBlockSpace + 4 * quadletOffset - GetBinding().registerBase;
    }
    return VT2_OK();
}

// An absent table is a success with `supported` false; an error means that a register could not be
// read. The location family needs one register for its shape, the bank family needs both the
// inquiry and the control word.
Error Lut::GetLUTInfo(LUTData* data) {
    if (data == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The LUTData pointer was NULL.");
    }
    ClearLUTData(data);
    const LUTKind kind = GetLUTKind();
    uint32_t address = 0;
    Error error = GetLUTRegisterAddress(kind, &address);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Unable to read the LUT register.");
    }
    // Without this test the read below would go to offset 0 of the command registers and decode an
    // unrelated word.
    if (address == 0) {
        return VT2_OK();
    }
    uint32_t word = 0;
    error = ReadRegister(address, &word);
    if (error != ErrorOk) {
        ClearLUTData(data);
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Unable to read the LUT register.");
    }
    if (kind == LUTKindLocation) {
        LutPacking::DecodeLocationShape(word, data);
        return VT2_OK();
    }
    // Bit 31 of the inquiry word tells whether the table is present. When it is clear the cleared
    // shape stands and the control register is not read.
    if ((word & 0x80000000u) == 0) {
        return VT2_OK();
    }
    uint32_t control = 0;
    error = ReadRegister(address + kBankControl, &control);
    if (error != ErrorOk) {
        ClearLUTData(data);
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the IIDC LUT_Ctrl register.");
    }
    LutPacking::DecodeBankShape(word, control, data);
    return VT2_OK();
}

// Turns "no table" into an error, so callers that get ErrorOk can rely on a decoded shape. A
// failed read comes back as ErrorFailed with the caller's text and the register error as its
// cause.
Error Lut::QueryLUT(const char* failureText, LUTData* data) {
    *data = LUTData();
    Error error = GetLUTInfo(data);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "%s", failureText);
    }
    if (!data->supported) {
        return NotSupported();
    }
    return VT2_OK();
}

// Switches the table on or off by changing one bit in a freshly read register, and writes nothing
// when the camera already reports the requested state.
Error Lut::EnableLUT(bool on) {
    LUTData data;
    Error error = QueryLUT("Unable to verify that LUT is supported.", &data);
    if (error != ErrorOk) {
        return error;
    }
    const LUTKind kind = GetLUTKind();
    uint32_t address = 0;
    error = GetLUTRegisterAddress(kind, &address);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Unable to read the LUT register.");
    }
    if (address == 0) {
        return VT2_OK();
    }
    uint32_t word = 0;
    error = ReadRegister(address, &word);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Unable to read the LUT register.");
    }
    // Tested before the refusal below, so a camera that cannot be switched still answers success
    // when asked for the state it is already in.
    if (data.enabled == on) {
        return VT2_OK();
    }
    if (kind == LUTKindLocation && (word & kLocationChannelBits) == 0) {
        // Clearing bit 25 would report "off" while the camera keeps applying the table.
        return VT2_ERROR(ErrorFailed, "LUT cannot be disabled on this camera.");
    }
    // For a location camera this is 0x1A40 with bit 25. For a bank block at 0x1000 it is 0x1008
    // with bit 26.
    const uint32_t controlAddress = kind == LUTKindLocation ? address : address + kBankControl;
    const uint32_t onBit = kind == LUTKindLocation ? kLocationOnBit : kBankOnBit;
    uint32_t control = 0;
    error = ReadRegister(controlAddress, &control);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to get the current state of the LUT register.");
    }
    // The other bits go back as they were read; in the bank family the low four select the active
    // bank.
    control = on ? (control | onBit) : (control & ~onBit);
    error = WriteRegister(controlAddress, control, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Unable to set the LUT register.");
    }
    return VT2_OK();
}

// Reads the low four bits of the bank family's control register. The location family has a single
// table, so its answer is bank 0 without a further read.
Error Lut::GetActiveLUTBank(unsigned int* bank) {
    if (bank == nullptr) {
        return NullPointer();
    }
    LUTData data;
    Error error = QueryLUT("Unable to query LUT support.", &data);
    if (error != ErrorOk) {
        return error;
    }
    const LUTKind kind = GetLUTKind();
    if (kind != LUTKindBank) {
        *bank = 0;
        return VT2_OK();
    }
    uint32_t address = 0;
    error = GetLUTRegisterAddress(kind, &address);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT_Ctrl_Inq register.");
    }
    if (address == 0) {
        return VT2_OK();
    }
    uint32_t inquiry = 0;
    error = ReadRegister(address, &inquiry);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT_Ctrl_Inq register.");
    }
    if ((inquiry & 0x80000000u) == 0) {
        return VT2_OK();
    }
    uint32_t control = 0;
    error = ReadRegister(address + kBankControl, &control);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT_Ctrl register.");
    }
    *bank = control & kActiveBankBits;
    return VT2_OK();
}

// Replaces the low four bits of the control register. Cameras outside the bank family have nothing
// to select, so the call succeeds there without a write and without looking at the bank number.
Error Lut::SetActiveLUTBank(unsigned int bank) {
    LUTData data;
    Error error = QueryLUT("Unable to query LUT support.", &data);
    if (error != ErrorOk) {
        return error;
    }
    const LUTKind kind = GetLUTKind();
    if (kind != LUTKindBank) {
        return VT2_OK();
    }
    uint32_t address = 0;
    error = GetLUTRegisterAddress(kind, &address);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT_Ctrl register.");
    }
    if (address == 0) {
        return VT2_OK();
    }
    // The bank field holds only the low four bits: an unchecked bank would select another one.
    if (bank >= data.numBanks) {
        return VT2_ERROR(ErrorInvalidParameter, "The given bank is not valid for the LUT.");
    }
    uint32_t control = 0;
    error = ReadRegister(address + kBankControl, &control);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT_Ctrl register.");
    }
    // A control word of 0x84000002 with bank 3 becomes 0x84000003, so the on bit survives the
    // change.
    control = (control & ~kActiveBankBits) | (bank & kActiveBankBits);
    error = WriteRegister(address + kBankControl, control, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Unable to write the LUT_Ctrl register.");
    }
    return VT2_OK();
}

// Tells whether a bank may be read and written. A bank that does not exist is no error: both flags
// come back false, and CheckChannelTransfer turns that into a refusal.
Error Lut::GetLUTBankInfo(unsigned int bank, bool* readSupported, bool* writeSupported) {
    if (readSupported == nullptr || writeSupported == nullptr) {
        return NullPointer();
    }
    const LUTKind kind = GetLUTKind();
    *readSupported = false;
    *writeSupported = false;
    // Both flags are already false here, so a failed query also leaves a defined answer.
    LUTData data;
    Error error = QueryLUT("Unable to query LUT support.", &data);
    if (error != ErrorOk) {
        return error;
    }
    // The status word has room for 16 banks. A higher number would make 15 - bank wrap and the
    // shifts below undefined.
    if (bank >= kStatusBanks) {
        return VT2_OK();
    }
    if (kind == LUTKindLocation) {
        *readSupported = bank == 0;
        *writeSupported = bank == 0;
        return VT2_OK();
    }
    if (kind != LUTKindBank) {
        return VT2_OK();
    }
    uint32_t address = 0;
    error = GetLUTRegisterAddress(kind, &address);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT bank status register.");
    }
    if (address == 0) {
        return VT2_OK();
    }
    // Readable bits run down from bit 31 and writable bits down from bit 15: bank 0 uses bits 31
    // and 15, bank 3 uses bits 28 and 12.
    uint32_t status = 0;
    error = ReadRegister(address + kBankStatus, &status);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT bank status register.");
    }
    *readSupported = ((status >> (31 - bank)) & 1u) != 0;
    *writeSupported = ((status >> (15 - bank)) & 1u) != 0;
    return VT2_OK();
}

// The common gate for reading and writing a channel. It fills `data` with the shape that the
// transfer then uses, and checks the bank's access bit, the channel, the bank count and the array
// size, so the transfer methods do not repeat these tests.
Error Lut::CheckChannelTransfer(bool write, unsigned int bank, unsigned int channel,
                                unsigned int sizeEntries, LUTData* data) {
    Error error = QueryLUT("Unable to query LUT support.", data);
    if (error != ErrorOk) {
        return error;
    }
    bool readable = false;
    bool writable = false;
    error = GetLUTBankInfo(bank, &readable, &writable);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (!(write ? writable : readable)) {
        return VT2_ERROR(ErrorInvalidParameter, write ? "The requested bank cannot be written to."
                                                      : "The requested bank cannot be read from.");
    }
    if (channel >= data->numChannels) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The requested channel is not available on this camera.");
    }
    // Past the table, the bank's offset register would be some other register, and a whole
    // channel would be moved wherever its value pointed.
    if (bank >= data->numBanks) {
        return VT2_ERROR(ErrorInvalidParameter, "The given bank is not valid for the LUT.");
    }
    // The array must hold a whole channel, because the transfers move all entries and never a
    // part. A larger array is accepted and its surplus is not counted.
    if (sizeEntries < data->numEntries) {
        return VT2_ERROR(ErrorInvalidParameter,
                         write ? "The given array is not large enough to fill the LUT entries."
                               : "The given array is not large enough for the LUT entries.");
    }
    return VT2_OK();
}

// Copies one channel into `entries`, which needs room for at least numEntries values.
Error Lut::GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                         unsigned int* entries) {
    if (entries == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The given array pointer was NULL.");
    }
    LUTData data;
    const Error error = CheckChannelTransfer(false, bank, channel, sizeEntries, &data);
    if (error != ErrorOk) {
        return error;
    }
    // The bank is not passed on: in this family GetLUTBankInfo admits bank 0 alone, so any other
    // bank was refused above.
    if (GetLUTKind() == LUTKindLocation) {
        return ReadLUTChannelByLocation(data, channel, entries);
    }
    return ReadLUTChannelByBank(bank, &data, channel, entries);
}

// Mirrors GetLUTChannel but asks for the bank's writable bit, since a bank may be readable and
// still refuse writes.
Error Lut::SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                         const unsigned int* entries) {
    if (entries == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The given array was NULL.");
    }
    LUTData data;
    const Error error = CheckChannelTransfer(true, bank, channel, sizeEntries, &data);
    if (error != ErrorOk) {
        return error;
    }
    if (GetLUTKind() == LUTKindLocation) {
        return WriteLUTChannelByLocation(data, channel, entries);
    }
    return WriteLUTChannelByBank(bank, &data, channel, entries);
}

// Finds where a channel starts and how many quadlets it takes. The bank must already be checked
// against numBanks, because it indexes the table of offset registers directly.
Error Lut::BankChannelAddress(unsigned int bank, const LUTData* data, unsigned int channel,
                              uint32_t* addressLow, uint32_t* quadlets) {
    uint32_t address = 0;
    Error error = GetLUTRegisterAddress(LUTKindBank, &address);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the bank quadlet offset from the camera.");
    }
    if (address == 0) {
        return NotSupported();  // the camera withdrew its block since the shape was read
    }
    uint32_t bankOffset = 0;
    error = ReadRegister(address + kBankOffsets + 4 * bank, &bankOffset);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the bank quadlet offset from the camera.");
    }
    // Rounds bits up to bytes, then bytes up to quadlets. Depth 10 gives 2 bytes and 1 quadlet, so
    // 1024 entries take 1024 quadlets. With a bank offset of 0x3C0400, channel 2 starts at quadlet
    // 0x3C0C00, address 0xF0F03000.
    const uint32_t bytesPerEntry = (data->outputBitDepth + 7) / 8;
    *quadlets = data->numEntries * ((bytesPerEntry + 3) / 4);
    // Camera address arithmetic wraps at 32 bits.
    *addressLow = kBlockSpace + 4 * (bankOffset + channel * *quadlets);
    return VT2_OK();
}

// Reads straight into the caller's array, with no unpacking, as an entry of up to 32 bits fills
// one quadlet.
Error Lut::ReadLUTChannelByBank(unsigned int bank, const LUTData* data, unsigned int channel,
                                uint32_t* entries) {
    uint32_t addressLow = 0;
    uint32_t quadlets = 0;
    Error error = BankChannelAddress(bank, data, channel, &addressLow, &quadlets);
    if (error != ErrorOk) {
        return error;
    }
    // A depth or entry count of 0 gives an empty channel: the call succeeds without a block
    // transfer and leaves `entries` untouched.
    if (quadlets == 0) {
        return VT2_OK();
    }
    error = ReadRegisterBlock(kBlockHigh, addressLow, entries, quadlets);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT from the camera.");
    }
    return VT2_OK();
}

// Channels lie one after another in a bank, each in its own quadlets, so one can be written
// without first reading its neighbours.
Error Lut::WriteLUTChannelByBank(unsigned int bank, const LUTData* data, unsigned int channel,
                                 const uint32_t* entries) {
    uint32_t addressLow = 0;
    uint32_t quadlets = 0;
    Error error = BankChannelAddress(bank, data, channel, &addressLow, &quadlets);
    if (error != ErrorOk) {
        return error;
    }
    if (quadlets == 0) {
        return VT2_OK();
    }
    error = WriteRegisterBlock(kBlockHigh, addressLow, entries, quadlets);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Unable to write the LUT to the camera.");
    }
    return VT2_OK();
}

// Fetches the whole packed block into a temporary buffer and extracts the one channel from it. The
// depth is checked first, before any register is read.
Error Lut::ReadLUTChannelByLocation(LUTData data, unsigned int channel, uint32_t* entries) {
    if (!LutPacking::IsPackableDepth(data.outputBitDepth)) {
        return VT2_ERROR(ErrorNotSupported, "The LUT output bit depth is not supported.");
    }
    uint32_t location = 0;
    Error error = ReadRegister(kLutHiInq, &location);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT location register.");
    }
    std::vector<uint32_t> block(LutPacking::LocationBlockQuadlets(data));
    // An empty block would mean a transfer of zero quadlets; the call succeeds instead and
    // `entries` stays as it was.
    if (block.empty()) {
        return VT2_OK();
    }
    error = ReadRegisterBlock(kBlockHigh, kBlockSpace + 4 * location, block.data(),
                              static_cast<uint32_t>(block.size()));
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT from the camera.");
    }
    LutPacking::UnpackChannel(data, channel, block.data(), block.size(), entries);
    return VT2_OK();
}

// Changes one channel by reading the block, packing the new entries into it and writing it all
// back.
Error Lut::WriteLUTChannelByLocation(LUTData data, unsigned int channel, const uint32_t* entries) {
    if (!LutPacking::IsPackableDepth(data.outputBitDepth)) {
        return VT2_ERROR(ErrorNotSupported, "The LUT output bit depth is not supported.");
    }
    uint32_t location = 0;
    Error error = ReadRegister(kLutHiInq, &location);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the LUT location register.");
    }
    std::vector<uint32_t> block(LutPacking::LocationBlockQuadlets(data));
    if (block.empty()) {
        return VT2_OK();
    }
    const uint32_t addressLow = kBlockSpace + 4 * location;
    const uint32_t quadlets = static_cast<uint32_t>(block.size());
    // The buffer starts as zeros and goes back whole, so without this read everything PackChannel
    // does not set would be zeroed on the camera. A failed read ends the call before anything is
    // written.
    error = ReadRegisterBlock(kBlockHigh, addressLow, block.data(), quadlets);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Unable to read in the LUT values.");
    }
    LutPacking::PackChannel(data, channel, entries, block.data(), block.size());
    error = WriteRegisterBlock(kBlockHigh, addressLow, block.data(), quadlets);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Unable to write the LUT entries.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
