/*
 * Reads a camera's IEEE 1394 configuration ROM and turns it into ids, a register base and the
 * vendor and model names. HAL_1394GetConfigInfo chooses the path by the record's driver kind: the
 * virtual device is read in blocks with its entries expected at fixed places, other kinds go to
 * GetIidcConfigInfo, which walks the directories quadlet by quadlet and retries. On both paths a
 * directory entry gives the distance to the next directory or leaf, so the reads form a chain from
 * the root to the names. Callers usually call twice, first with null name buffers to learn the
 * sizes and then with buffers, as ReadDeviceIdentity does.
 */
#include "src/shared/ConfigRom.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Clock.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"
#include "src/shared/MakerSettings.h"
#include "src/shared/RegisterAccess.h"

namespace {

// A pause comes before each attempt but the first, so a node that does not answer costs the caller
// at least 9 * 50 = 450 ms.
constexpr uint32_t kRomRetries = 10;
constexpr uint32_t kRomRetryPauseMs = 50;

// The top byte holds an entry's type bits together with its key, and the comparisons below use
// both at once: 0xD1000004 gives 0xD1 here and 4 from Value.
uint32_t Key(uint32_t entry) {
    return entry >> 24;
}
uint32_t Value(uint32_t entry) {
    return entry & 0xFFFFFF;
}
uint32_t ByteOffset(uint64_t index) {
    return static_cast<uint32_t>(0x400 + 4 * index);
}

// Reads quadlet `index` into the raw copy; false when it lies outside the capacity or fails.
bool Fetch(const ConfigRomReader& read, uint64_t index, uint32_t* rom, uint32_t capacity,
           uint32_t* value) {
    // The bound is tested first, so an index outside the copy never reaches the reader and the
    // cast to 32 bits loses nothing.
    if (index >= capacity || !read(static_cast<uint32_t>(index), value)) {
        return false;
    }
    rom[index] = *value;
    return true;
}

// The target quadlet of a directory or leaf entry at `index`.
uint64_t Target(uint64_t index, uint32_t entry) {
    // Offsets count quadlets from the entry itself, not from the start of its directory: an entry
    // at quadlet 9 with value 4 points to quadlet 13. The 64-bit sum cannot wrap to a small index
    // that would pass the bounds tests.
    return index + Value(entry);
}

// The caller must have checked that `out` holds size() + 1 bytes; nothing is tested here.
void CopyText(const std::string& text, char* out) {
    std::memcpy(out, text.c_str(), text.size() + 1);
}

}  // namespace

// The header's top 16 bits count the quadlets after it. `malformed` is only ever set, never
// cleared, so one bad leaf stays on record while further names are read, and the caller has to
// start with it false.
bool ReadConfigRomTextLeaf(const ConfigRomReader& read, uint32_t index, uint32_t* rom,
                           uint32_t capacity, std::string* text, bool* malformed) {
    if (index >= capacity) {
        *malformed = true;
        return false;
    }
    uint32_t header = 0;
    if (!Fetch(read, index, rom, capacity, &header)) {
        return false;
    }
    const uint32_t length = header >> 16;
    // An empty leaf means no name, not a malformed ROM, so GetIidcConfigInfo reads again instead
    // of stopping with a protocol error.
    if (length == 0) {
        return false;
    }
    // A leaf is its header, two descriptor quadlets and the text; one shorter than the
    // descriptors, or one that ends outside the ROM, is no leaf at all.
    if (length < 2 || static_cast<uint64_t>(index) + length >= capacity) {
        *malformed = true;
        return false;
    }
    std::string result;
    result.reserve(4 * (length - 2));
    // Quadlet 0 is the header and 1 and 2 are the descriptors, so text starts at 3. A length of 5
    // gives quadlets 3 to 5, which is 12 characters.
    for (uint32_t i = 3; i <= length; ++i) {
        uint32_t quadlet = 0;
        if (!Fetch(read, static_cast<uint64_t>(index) + i, rom, capacity, &quadlet)) {
            // A partial name is never handed out: the leaf counts as present, but with an empty
            // text.
            text->clear();
            return true;
        }
        // Characters are packed from the most significant byte down: 0x43616D00 gives "Cam" and a
        // zero byte.
        for (int shift = 24; shift >= 0; shift -= 8) {
            result.push_back(static_cast<char>((quadlet >> shift) & 0xFF));
        }
    }
    // Zero bytes fill up the last quadlet, so the text ends at the first one; a text that fills
    // its quadlets has none and is kept whole.
    const size_t end = result.find('\0');
    if (end != std::string::npos) {
        result.resize(end);
    }
    *text = result;
    return true;
}

// Works in two passes. The entries of the unit directory are collected in locals, because they may
// come in any order, and `unit` is written only once the directory is accepted; then the dependent
// directory supplies the command base and the names. If a key occurs twice, the later entry wins.
int ParseConfigRomDirectory(const ConfigRomReader& read, uint32_t index, uint32_t* rom,
                            uint32_t capacity, uint32_t ordinal, ParsedUnit* unit) {
    uint32_t header = 0;
    if (!Fetch(read, index, rom, capacity, &header)) {
        return -1;
    }
    const uint32_t length = header >> 16;
    // The last entry lies at index + length, which must itself be inside: a directory at 10 with
    // length 4 needs a capacity of at least 15.
    if (static_cast<uint64_t>(index) + length >= capacity) {
        return -1;
    }
    uint32_t specId = 0;
    uint32_t swVersion = 0;
    uint32_t modelId = 0;
    uint64_t dependent = 0;
    bool hasDependent = false;
    for (uint32_t i = 1; i <= length; ++i) {
        uint32_t entry = 0;
        if (!Fetch(read, static_cast<uint64_t>(index) + i, rom, capacity, &entry)) {
            return -1;
        }
        switch (Key(entry)) {
            case 0x12:
                specId = Value(entry);
                break;
            case 0x13:
                swVersion = Value(entry);
                break;
            case 0x17:
                modelId = Value(entry);
                break;
            case 0xD4:
                dependent = Target(static_cast<uint64_t>(index) + i, entry);
                hasDependent = true;
                break;
            default:
                break;
        }
    }
    // The dependent directory is required because the command base and the names are found through
    // it. A refusal here also ends ParseConfigRom, which stops at the first unit directory that
    // fails.
    if ((specId != kIidcUnitSpecId && specId != kMakerCompanyId) || !hasDependent) {
        return -1;
    }
    unit->unitSpecId = specId;
    unit->unitSwVersion = swVersion;
    unit->modelId = modelId;
    unit->unitOrdinal = ordinal;
    unit->unitDirectoryOffset = ByteOffset(index);
    unit->unitDependentDirectoryOffset = ByteOffset(dependent);
    // These are reset so that values from an earlier unit directory cannot survive when this one's
    // dependent directory is unreadable. The malformedLeaf flag is left alone and carries over.
    unit->commandBase = 0;
    unit->unitSubSwVersion = 0;
    unit->hasVendorName = false;
    unit->hasModelName = false;
    unit->vendorName.clear();
    unit->modelName.clear();

    uint32_t dependentHeader = 0;
    // From here a dependent directory that cannot be reached still returns 0: the ids stand, but
    // the name flags stay false, and GetIidcConfigInfo takes that as a reason to read again.
    if (dependent >= capacity || !Fetch(read, dependent, rom, capacity, &dependentHeader)) {
        return 0;
    }
    const uint32_t dependentLength = dependentHeader >> 16;
    if (dependent + dependentLength >= capacity) {
        return 0;
    }
    for (uint32_t i = 1; i <= dependentLength; ++i) {
        uint32_t entry = 0;
        const uint64_t at = dependent + i;
        // Unlike an unreadable header, a read that fails among the entries fails the whole parse.
        if (!Fetch(read, at, rom, capacity, &entry)) {
            return -1;
        }
        const uint64_t leaf = Target(at, entry);
        // A target beyond 32 bits becomes the largest index, which no capacity exceeds, so
        // ReadConfigRomTextLeaf marks it malformed instead of reading a wrapped index.
        const uint32_t leafIndex = leaf > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(leaf);
        switch (Key(entry)) {
            case 0x40:
                unit->commandBase = Value(entry);
                break;
            case 0x38:
                unit->unitSubSwVersion = Value(entry);
                break;
            case 0x81:
                unit->hasVendorName = ReadConfigRomTextLeaf(
                    read, leafIndex, rom, capacity, &unit->vendorName, &unit->malformedLeaf);
                break;
            case 0x82:
                unit->hasModelName = ReadConfigRomTextLeaf(read, leafIndex, rom, capacity,
                                                           &unit->modelName, &unit->malformedLeaf);
                break;
            default:
                break;
        }
    }
    return 0;
}

namespace hal {

// Fetches the bus-information block and the root header, then goes through the root entries and
// hands each unit directory to ParseConfigRomDirectory. A root without any unit directory still
// returns 0, with the name flags as the caller set them, so callers must test those too. The
// minimum capacity of 7 is the six leading quadlets and one root entry.
int ParseConfigRom(const ConfigRomReader& read, ParsedUnit* unit, uint32_t* rom,
                   uint32_t capacity) {
    if (unit == nullptr || rom == nullptr || capacity < 7) {
        return -1;
    }
    for (uint32_t i = 0; i < 6; ++i) {
        uint32_t value = 0;
        if (!Fetch(read, i, rom, capacity, &value)) {
            return -1;
        }
    }
    // Both tests use quadlets just stored by Fetch, and a ROM that fails either is dropped before
    // any directory offset in it is followed.
    if ((rom[0] >> 24) != 4 || rom[1] != 0x31333934) {
        return -1;
    }
    // The chip id is 40 bits wide: its top 8 bits are the low byte of quadlet 3 and the rest is
    // quadlet 4.
    unit->chipIdHigh = static_cast<uint8_t>(rom[3] & 0xFF);
    unit->chipIdLow = rom[4];
    const uint32_t rootLength = rom[5] >> 16;
    // Root entries fill quadlets 6 to 5 + rootLength, so a root length of 4 needs a capacity of
    // 10. With this test passed, `at` below stays inside the copy.
    if (capacity < static_cast<uint64_t>(rootLength) + 6) {
        return -1;
    }
    uint32_t ordinal = 0;
    for (uint32_t i = 0; i < rootLength; ++i) {
        const uint32_t at = 6 + i;
        uint32_t entry = 0;
        if (!Fetch(read, at, rom, capacity, &entry)) {
            return -1;
        }
        if (Key(entry) == 0x03) {
            unit->moduleVendorId = Value(entry);
        } else if (Key(entry) == 0xD1) {
            const uint64_t directory = Target(at, entry);
            if (directory >= capacity ||
                ParseConfigRomDirectory(read, static_cast<uint32_t>(directory), rom, capacity,
                                        ordinal, unit) != 0) {
                return -1;
            }
            ++ordinal;
        }
    }
    return 0;
}

}  // namespace hal

int ReadConfigRom(const CameraInfo* record, ParsedUnit* unit, uint32_t* rom, uint32_t capacity) {
    if (record == nullptr) {
        return -1;
    }
    // The lambda holds just the record pointer and is used only during this call. Index 5 is read
    // at 0xF0000414, with 0xFFFF as the upper part of the address.
    const ConfigRomReader read = [record](uint32_t index, uint32_t* value) {
        return ReadQuad(record, kConfigRomAddress + 4 * index, 0xFFFF, value) == HalOk;
    };
    return hal::ParseConfigRom(read, unit, rom, capacity);
}

HALError GetIidcConfigInfo(const CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                           uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                           char* vendorName, char* modelName, uint32_t* vendorNameSize,
                           uint32_t* modelNameSize) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // No ROM is read for this kind: the device path serves as the model name, and the ids, the
    // vendor name and both sizes are left as the caller passed them.
    if (record->driverKind == HalKindIncompatible) {
        if (modelName != nullptr && modelNameSize != nullptr && *modelNameSize != 0) {
            const size_t length = strnlen(record->devicePath, sizeof(record->devicePath));
            // A path that does not fit is cut, not refused: 20 characters into a buffer of 16
            // leave 15 and the terminator. The test for a zero size above keeps the subtraction
            // from wrapping.
            const size_t copied = length < *modelNameSize ? length : *modelNameSize - 1;
            std::memcpy(modelName, record->devicePath, copied);
            modelName[copied] = '\0';
        }
        return HalOk;
    }
    if (vendorNameSize == nullptr || modelNameSize == nullptr) {
        return HalInvalidArgument;
    }
    std::vector<uint32_t> rom(kConfigRomQuadlets, 0);
    ParsedUnit unit;
    bool found = false;
    for (uint32_t attempt = 0; attempt < kRomRetries; ++attempt) {
        if (attempt != 0) {
            platform::Sleep(kRomRetryPauseMs);
        }
        // Each attempt starts from a fresh unit, otherwise names or the malformed flag of a failed
        // attempt would leak into the next.
        unit = ParsedUnit();
        // A successful parse is not enough: both names must be there, or the ROM is read again.
        if (ReadConfigRom(record, &unit, rom.data(), kConfigRomQuadlets) == 0 &&
            unit.hasVendorName && unit.hasModelName) {
            found = true;
            break;
        }
        // Tested after the success case, so a bad leaf is overlooked if both names were found in
        // the end; otherwise it ends the retries at once.
        if (unit.malformedLeaf) {
            HAL_TRACE("Malformed name leaf");
            return HalProtocolError;
        }
    }
    if (!found) {
        HAL_TRACE("Configuration ROM not read");
        return HalFailed;
    }
    const uint32_t vendorNeeded = static_cast<uint32_t>(unit.vendorName.size() + 1);
    const uint32_t modelNeeded = static_cast<uint32_t>(unit.modelName.size() + 1);
    // If either buffer is missing this is a size query: both sizes are answered, and the ids and
    // register base are not written.
    if (vendorName == nullptr || modelName == nullptr) {
        *vendorNameSize = vendorNeeded;
        *modelNameSize = modelNeeded;
        return HalOk;
    }
    // One short buffer is enough to refuse both. No name is copied, and both sizes are updated so
    // that the caller can allocate and call again.
    if (*vendorNameSize < vendorNeeded || *modelNameSize < modelNeeded) {
        *vendorNameSize = vendorNeeded;
        *modelNameSize = modelNeeded;
        return HalArrayTooSmall;
    }
    // The command base counts quadlets and callers get bytes: 0x3C0000 becomes 0xF00000.
    if (registerBase != nullptr) {
        *registerBase = unit.commandBase * 4;
    }
    if (vendorId != nullptr) {
        *vendorId = unit.moduleVendorId;
    }
    if (chipId != nullptr) {
        *chipId = unit.chipIdLow;
    }
    if (unitSwVersion != nullptr) {
        *unitSwVersion = unit.unitSwVersion;
    }
    if (unitSubSwVersion != nullptr) {
        *unitSubSwVersion = unit.unitSubSwVersion;
    }
    CopyText(unit.vendorName, vendorName);
    CopyText(unit.modelName, modelName);
    return HalOk;
}

HALError HAL_1394GetConfigInfo(CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // The virtual path never writes the two software versions, so a caller that passes them should
    // set them beforehand, as ReadDeviceIdentity does.
    if (record->driverKind == HalKindVirtual1394) {
        return Read1394ConfigRomInfo(record, registerBase, vendorId, chipId, unitSwVersion,
                                     unitSubSwVersion, vendorName, modelName, vendorNameSize,
                                     modelNameSize);
    }
    return GetIidcConfigInfo(record, registerBase, vendorId, chipId, unitSwVersion,
                             unitSubSwVersion, vendorName, modelName, vendorNameSize,
                             modelNameSize);
}

namespace {

// A block read of the virtual camera's ROM at quadlet `index`.
HALError RomBlock(CameraInfo* record, uint64_t index, uint32_t* values, uint32_t count) {
    // The sum may equal the ROM size but not exceed it: four quadlets from 252 are read, from 253
    // they are refused. Offsets taken from the ROM are used without a check of their own, so the
    // block reads below depend on this test.
    if (index + count > kConfigRomQuadlets) {
        return HalProtocolError;
    }
    return HAL_1394ReadRegisterBlock(record, ByteOffset(index) + 0xF0000000u, 0xFFFF, values,
                                     count);
}

// The text of a virtual camera's name leaf at `index`: length - 2 quadlets from its fourth
// quadlet, all of them read (not only the part the first block read brought).
HALError LeafText(CameraInfo* record, uint64_t index, uint32_t length, std::string* text) {
    if (length < 2) {
        return HalProtocolError;
    }
    // A length of 2 is a leaf without text: nothing is read, the single element stays unused and
    // the text comes out empty.
    std::vector<uint32_t> quadlets(length - 2 == 0 ? 1 : length - 2, 0);
    if (length > 2) {
        const HALError result = RomBlock(record, index + 3, quadlets.data(), length - 2);
        if (result != HalOk) {
            return result;
        }
    }
    text->clear();
    // Written as i + 2 < length so that nothing is subtracted from an unsigned length; the first
    // zero byte ends the text early.
    for (uint32_t i = 0; i + 2 < length; ++i) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char c = static_cast<char>((quadlets[i] >> shift) & 0xFF);
            if (c == '\0') {
                return HalOk;
            }
            text->push_back(c);
        }
    }
    return HalOk;
}

}  // namespace

// Expects a fixed layout instead of searching: the unit directory entry in quadlet 9, the
// dependent directory entry in the third place of the unit directory, and command base, vendor
// name and model name as the first three dependent entries. Each block read yields the address of
// the next, and an entry with another key at one of these places counts as absent or as an error.
HALError Read1394ConfigRomInfo(CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize) {
    (void)unitSwVersion;
    (void)unitSubSwVersion;
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        return HalDeviceOpenFailed;
    }
    // The work sits in a lambda so that each early return still passes the CloseHandle below.
    const auto result = [&]() -> HALError {
        uint32_t bib[6] = {};
        uint32_t root[4] = {};
        HALError r = RomBlock(record, 0, bib, 6);
        if (r == HalOk) {
            r = RomBlock(record, 6, root, 4);
        }
        if (r != HalOk) {
            return r;
        }
        if (Key(root[3]) != 0xD1) {
            return HalProtocolError;
        }
        // The root block was read from quadlet 6, so root[3] is quadlet 9 and its offset counts
        // from there.
        const uint64_t unitIndex = Target(9, root[3]);
        uint32_t unit[4] = {};
        if ((r = RomBlock(record, unitIndex, unit, 4)) != HalOk) {
            return r;
        }
        if (Key(unit[3]) != 0xD4) {
            return HalProtocolError;
        }
        // The entry is the fourth quadlet of its directory: with the directory at 10 and a value
        // of 2 the target is 10 + 3 + 2 = 15.
        const uint64_t dependentIndex = Target(unitIndex + 3, unit[3]);
        uint32_t dependent[5] = {};
        if ((r = RomBlock(record, dependentIndex, dependent, 5)) != HalOk) {
            return r;
        }
        // One of the two names is enough here, whereas GetIidcConfigInfo insists on both. The leaf
        // of an absent name is not read, and the 0 used as its index below goes nowhere.
        const bool hasVendor = Key(dependent[2]) == 0x81;
        const bool hasModel = Key(dependent[3]) == 0x82;
        if (!hasVendor && !hasModel) {
            return HalProtocolError;
        }
        uint32_t vendorLeaf[4] = {};
        uint32_t modelLeaf[4] = {};
        const uint64_t vendorIndex = hasVendor ? Target(dependentIndex + 2, dependent[2]) : 0;
        const uint64_t modelIndex = hasModel ? Target(dependentIndex + 3, dependent[3]) : 0;
        if (hasVendor && (r = RomBlock(record, vendorIndex, vendorLeaf, 4)) != HalOk) {
            return r;
        }
        if (hasModel && (r = RomBlock(record, modelIndex, modelLeaf, 4)) != HalOk) {
            return r;
        }
        const uint32_t vendorLength = vendorLeaf[0] >> 16;
        const uint32_t modelLength = modelLeaf[0] >> 16;
        // The size query estimates from the leaf length without reading the text. A length of 5
        // answers 20 bytes, while the text takes at most 12 characters and a terminator.
        if (vendorName == nullptr || modelName == nullptr) {
            if (vendorNameSize != nullptr) {
                *vendorNameSize = 4 * vendorLength;
            }
            if (modelNameSize != nullptr) {
                *modelNameSize = 4 * modelLength;
            }
            return HalOk;
        }
        // Checked only now, so a size query succeeds even without a command base entry.
        if (Key(dependent[1]) != 0x40) {
            return HalDriverFailure;
        }
        std::string vendor;
        std::string model;
        if (hasVendor && (r = LeafText(record, vendorIndex, vendorLength, &vendor)) != HalOk) {
            return r;
        }
        if (hasModel && (r = LeafText(record, modelIndex, modelLength, &model)) != HalOk) {
            return r;
        }
        // Texts from the device never run past the caller's buffers.
        if (vendorNameSize == nullptr || modelNameSize == nullptr ||
            vendor.size() + 1 > *vendorNameSize || model.size() + 1 > *modelNameSize) {
            return HalProtocolError;
        }
        if (registerBase != nullptr) {
            *registerBase = Value(dependent[1]) * 4;
        }
        // The upper 24 bits of quadlet 3 are the vendor id: 0x00A02D15 gives 0x00A02D.
        // ParseConfigRom takes its vendor id from a root entry instead.
        if (vendorId != nullptr) {
            *vendorId = bib[3] >> 8;
        }
        if (chipId != nullptr) {
            *chipId = bib[4];
        }
        CopyText(vendor, vendorName);
        CopyText(model, modelName);
        return HalOk;
    }();
    platform::CloseHandle(device);
    return result;
}

// Builds a temporary record for the node and asks twice: the first call, without buffers, shows
// whether the ROM can be read at all, the second fetches the data.
bool ReadDeviceIdentity(const char* devicePath, const uint16_t* node, char* vendorName,
                        char* modelName, uint32_t* vendorId, uint32_t* chipId,
                        uint32_t* registerBase, uint32_t kind) {
    if (devicePath == nullptr || node == nullptr || vendorName == nullptr || modelName == nullptr ||
        vendorId == nullptr || chipId == nullptr || registerBase == nullptr) {
        return false;
    }
    if (kind == 5) {
        return true;
    }
    CameraInfo record;
    record.driverKind = HalKind1394Bus;
    std::snprintf(record.devicePath, sizeof(record.devicePath), "%s", devicePath);
    record.nodeId = *node;
    uint32_t vendorSize = 0;
    uint32_t modelSize = 0;
    HALError result = HAL_1394GetConfigInfo(&record, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, &vendorSize, &modelSize);
    if (result != HalOk && result != HalArrayTooSmall) {
        return false;
    }
    // The sizes from the first call are dropped in favour of the fixed buffer size, so a name
    // longer than 511 characters makes the second call fail.
    vendorSize = kDeviceIdentityNameSize;
    modelSize = kDeviceIdentityNameSize;
    uint32_t unitSw = 0;
    uint32_t unitSubSw = 0;
    result = HAL_1394GetConfigInfo(&record, registerBase, vendorId, chipId, &unitSw, &unitSubSw,
                                   vendorName, modelName, &vendorSize, &modelSize);
    return result == HalOk;
}

void MakeCameraDeviceId(char* out, size_t size, const char* vendorName, const char* modelName,
                        uint32_t vendorId, uint32_t chipId) {
    if (out == nullptr || size == 0) {
        return;
    }
    // Vendor "Ab", model "C 1", vendor id 0xA02D and chip id 0x1F end up as
    // "AB&C_1&0000A02D0000001F". A result that is too long is cut but still terminated, which the
    // loop below needs in order to stop.
    std::snprintf(out, size, "%s&%s&%08x%08x", vendorName != nullptr ? vendorName : "",
                  modelName != nullptr ? modelName : "", vendorId, chipId);
    for (char* c = out; *c != '\0'; ++c) {
        *c = *c == ' ' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
}
