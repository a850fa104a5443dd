/*
 * Reads a camera's identity and keeps it for later calls. HAL_GigEGetConfigInfo answers from the
 * cache in a socket camera's record when there is one; otherwise gige_read_config_info chooses
 * between fixed bootstrap registers and a walk through the linked directories of the configuration
 * ROM. The walk gets its quadlets through a callback, so it knows nothing of camera records. A
 * successful read for a socket camera with both name buffers and both sizes fills the cache, and
 * from then on the camera is not asked again.
 */
#include "src/GigE/GigEConfigInfo.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/GigE/transport/gige_transport.h"

namespace {

constexpr uint32_t kGvcpRegisterBase = 0xF00000;
constexpr uint32_t kGvcpUnitSwVersion = 0x102;
constexpr uint32_t kGvcpUnitSubSwVersion = 32;
constexpr uint32_t kRegMacHigh = 0x0008;
constexpr uint32_t kRegMacLow = 0x000C;
constexpr uint32_t kRegManufacturer = 0x0048;
constexpr uint32_t kRegModel = 0x0068;
constexpr uint32_t kNameField = 32;

constexpr uint32_t kRomFirst = 0xF0000400;
constexpr uint32_t kRomEnd = 0xF0000800;  // one past the last quadlet
constexpr uint32_t kRomChipId = 0xF0000410;
constexpr uint32_t kRomRootFirst = 0xF0000418;
constexpr uint32_t kRomRootLast = 0xF0000428;
constexpr uint16_t kMakerSpace = 0xFFFF;

// A directory entry is one quadlet: the top 8 bits say what it is, the low 24 bits hold a number
// or an offset.
uint8_t Key(uint32_t entry) {
    return static_cast<uint8_t>(entry >> 24);
}
uint32_t Value(uint32_t entry) {
    return entry & 0xFFFFFF;
}

// The address an entry's offset leads to, when it stays inside the ROM.
bool Follow(uint32_t entryAddress, uint32_t entry, uint32_t* target) {
    // Offsets count quadlets from the entry's own address, not from the start of its directory:
    // entry 0xD1000003 at 0xF0000424 leads to 0xF0000424 + 12 = 0xF0000430. Only the target's
    // first quadlet is checked here, so callers must check how far the target extends.
    const uint64_t to = uint64_t{entryAddress} + 4 * uint64_t{Value(entry)};
    if (to < kRomFirst || to >= kRomEnd) {
        return false;
    }
    *target = static_cast<uint32_t>(to);
    return true;
}

// Copies a name of `length` characters into a caller's buffer of `size` bytes, terminated
// within it; the characters stored.
uint32_t CopyName(const char* name, uint32_t length, char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    // The zero-size return above keeps size - 1 from wrapping. One byte is held back for the
    // terminator: a length of 10 with a size of 8 stores 7 characters and puts the zero at index
    // 7.
    const uint32_t kept = std::min(length, size - 1);
    std::memcpy(buffer, name, kept);
    buffer[kept] = '\0';
    return kept;
}

// One GVCP name field: 32 bytes of memory, the characters before the first zero.
HALError ReadGvcpName(void* record, uint32_t address, char* buffer, uint32_t* size) {
    // The buffer must have room for the whole field, however short the name turns out to be, and a
    // smaller one is refused before the camera is asked.
    if (*size < kNameField) {
        return HalInvalidArgument;
    }
    uint8_t field[kNameField];
    const HALError result = HAL_GvcpReadMem(record, address, field, kNameField / 4);
    if (result != HalOk) {
        return result;
    }
    const char* text = reinterpret_cast<const char*>(field);
    // A field without a zero gives the full length of 32; CopyName then cuts it to 31 if the
    // buffer is exactly 32 bytes.
    const uint32_t length = static_cast<uint32_t>(std::find(text, text + kNameField, '\0') - text);
    *size = CopyName(text, length, buffer, *size);
    return HalOk;
}

// A text leaf's size check (the lengths) and, when `buffer` is given, its text.
struct Leaf {
    uint32_t address;
    uint32_t quadlets;  // text quadlets
};

HALError OpenLeaf(const hal::GigEQuadletReader& read, uint32_t address, uint32_t* header,
                  Leaf* leaf) {
    HALError result = read(address, header);
    if (result != HalOk) {
        return result;
    }
    const uint32_t length = *header >> 16;  // quadlets after the header
    // Two descriptor quadlets come before the text, and the text must lie inside the ROM.
    if (length < 3 || uint64_t{address} + 4 * (uint64_t{length} + 1) > kRomEnd) {
        return HalProtocolError;
    }
    *leaf = Leaf{address, length - 2};
    return HalOk;
}

// Does not check the buffer itself: the caller must have made sure it holds 4 * leaf.quadlets + 1
// bytes.
HALError ReadLeafText(const hal::GigEQuadletReader& read, const Leaf& leaf, char* buffer,
                      uint32_t* size) {
    uint32_t characters = 0;
    for (uint32_t i = 0; i < leaf.quadlets; ++i) {
        uint32_t quadlet = 0;
        // The text starts 12 bytes in, after the header and the two descriptor quadlets.
        const HALError result = read(leaf.address + 12 + 4 * i, &quadlet);
        if (result != HalOk) {
            return result;
        }
        // The most significant byte is the first character, whatever the host's byte order:
        // 0x41424344 stores "ABCD", with shift 24 going to index 0 and shift 0 to index 3.
        for (int shift = 24; shift >= 0; shift -= 8) {
            const char byte = static_cast<char>(quadlet >> shift);
            buffer[4 * i + static_cast<uint32_t>(3 - shift / 8)] = byte;
            characters += byte != '\0' ? 1 : 0;
        }
    }
    // Zero padding is stored but not counted, so "ABCD" followed by "E" and three zeros gives 5
    // characters and a terminator at index 5.
    buffer[characters] = '\0';
    *size = characters;
    return HalOk;
}

// Valid only for records that are not adapter cameras; callers test for that first.
GigECameraInfo* Socket(void* camera) {
    return static_cast<GigECameraInfo*>(static_cast<GigERecord*>(camera));
}

// Writes what the cache holds into the caller's outputs.
void AnswerFromCache(const GigEConfigInfoCache& cache, uint32_t* registerBase, uint32_t* vendorId,
                     uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                     char* vendorName, char* modelName, uint32_t* vendorNameSize,
                     uint32_t* modelNameSize) {
    if (registerBase != nullptr) {
        *registerBase = cache.registerBase;
    }
    if (vendorId != nullptr) {
        *vendorId = cache.vendorId;
    }
    if (chipId != nullptr) {
        *chipId = cache.chipId;
    }
    if (unitSwVersion != nullptr) {
        *unitSwVersion = cache.unitSwVersion;
    }
    if (unitSubSwVersion != nullptr) {
        *unitSubSwVersion = cache.unitSubSwVersion;
    }
    // Without a vendor size, neither name is answered, nor is the model's size.
    if (vendorNameSize == nullptr) {
        return;
    }
    // The size is both input and output, so the room must be saved before the cached length
    // overwrites it. The length reported is the cached one, even when a smaller buffer receives
    // fewer characters.
    const uint32_t vendorRoom = *vendorNameSize;
    *vendorNameSize = cache.vendorNameSize;
    if (vendorName != nullptr && cache.vendorName) {
        CopyName(cache.vendorName.get(), cache.vendorNameSize, vendorName, vendorRoom);
    }
    if (modelNameSize != nullptr) {
        const uint32_t modelRoom = *modelNameSize;
        *modelNameSize = cache.modelNameSize;
        if (modelName != nullptr && cache.modelName) {
            CopyName(cache.modelName.get(), cache.modelNameSize, modelName, modelRoom);
        }
    }
}

}  // namespace

namespace hal {

// Goes from the root directory to the unit directory, on to the unit-dependent directory and from
// there to the two name leaves. Outputs are written as they are found, so a failure halfway can
// leave some of them already changed.
HALError GigEWalkConfigRom(const GigEQuadletReader& read, uint32_t* registerBase,
                           uint32_t* vendorId, uint32_t* chipId, uint32_t* unitSwVersion,
                           uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                           uint32_t* vendorNameSize, uint32_t* modelNameSize) {
    if (!read || registerBase == nullptr || vendorId == nullptr || chipId == nullptr ||
        unitSwVersion == nullptr || unitSubSwVersion == nullptr) {
        return HalInvalidArgument;
    }
    HALError result = read(kRomChipId, chipId);
    if (result != HalOk) {
        return result;
    }
    // The root directory's unit-directory entry.
    uint32_t unit = 0;
    bool found = false;
    // Looks at the five quadlets from 0xF0000418 to 0xF0000428 and takes the first match.
    for (uint32_t at = kRomRootFirst; at <= kRomRootLast && !found; at += 4) {
        uint32_t entry = 0;
        if ((result = read(at, &entry)) != HalOk) {
            return result;
        }
        if (Key(entry) == 0xD1) {
            if (!Follow(at, entry, &unit)) {
                return HalProtocolError;
            }
            found = true;
        }
    }
    if (!found) {
        return HalProtocolError;
    }
    // The unit directory: the software version at +8, the unit-dependent directory entry.
    uint32_t dependent = 0;
    found = false;
    for (uint32_t at = unit + 4; at <= unit + 16 && !found; at += 4) {
        uint32_t entry = 0;
        // Follow checked only the directory's first quadlet, so each step is held against the
        // ROM's end before it is read: a unit directory at 0xF00007FC is refused at its first
        // entry.
        if (at >= kRomEnd || (result = read(at, &entry)) != HalOk) {
            return at >= kRomEnd ? HalProtocolError : result;
        }
        if (Key(entry) == 0xD4) {
            if (!Follow(at, entry, &dependent)) {
                return HalProtocolError;
            }
            found = true;
        }
    }
    if (!found) {
        return HalProtocolError;
    }
    uint32_t version = 0;
    if ((result = read(unit + 8, &version)) != HalOk) {
        return result;
    }
    // The software version is accepted only under its own key: 0x13000102 gives version 0x102.
    if (Key(version) != 0x13) {
        return HalProtocolError;
    }
    *unitSwVersion = Value(version);
    // Checking the last quadlet once covers all reads of this directory, which go from +4 to +16.
    // A directory at 0xF00007EC just fits; one at 0xF00007F0 does not.
    if (dependent + 16 >= kRomEnd) {
        return HalProtocolError;
    }
    uint32_t subVersion = 0;
    if ((result = read(dependent + 16, &subVersion)) != HalOk) {
        return result;
    }
    *unitSubSwVersion = Value(subVersion);
    // The unit-dependent directory: command base and the two name leaves.
    uint32_t vendorLeaf = 0;
    uint32_t modelLeaf = 0;
    for (uint32_t at = dependent + 4; at <= dependent + 16; at += 4) {
        uint32_t entry = 0;
        if ((result = read(at, &entry)) != HalOk) {
            return result;
        }
        // The command base is stored in quadlets, so it is multiplied by 4 to get a byte address:
        // 0x403C0000 gives 0xF00000.
        if (Key(entry) == 0x40) {
            *registerBase = 4 * Value(entry);
        } else if ((Key(entry) == 0x81 && !Follow(at, entry, &vendorLeaf)) ||
                   (Key(entry) == 0x82 && !Follow(at, entry, &modelLeaf))) {
            return HalProtocolError;
        }
    }
    // Zero can mean "not found" because Follow yields no address below kRomFirst.
    if (vendorLeaf == 0 || modelLeaf == 0) {
        return HalProtocolError;
    }
    Leaf vendor{};
    Leaf model{};
    uint32_t header = 0;
    // Both leaves are checked before either name is copied, so a bad model leaf leaves both name
    // buffers untouched.
    if ((result = OpenLeaf(read, vendorLeaf, vendorId, &vendor)) != HalOk ||
        (result = OpenLeaf(read, modelLeaf, &header, &model)) != HalOk) {
        return result;
    }
    // Each name needs 4n characters and the terminator.
    struct Name {
        const Leaf& leaf;
        char* buffer;
        uint32_t* size;
    } names[] = {{vendor, vendorName, vendorNameSize}, {model, modelName, modelNameSize}};
    // This pass settles sizes only. A leaf with 4 text quadlets needs 17 bytes; a null buffer with
    // a size is a question and gets 17 back, while a buffer that is too small ends the walk. The
    // vendor comes first, so if its buffer is too small the model's size is not updated.
    for (const Name& name : names) {
        const uint32_t needed = 4 * name.leaf.quadlets + 1;
        if (name.size == nullptr) {
            continue;
        }
        if (name.buffer != nullptr && *name.size < needed) {
            *name.size = needed;
            return HalProtocolError;
        }
        if (name.buffer == nullptr) {
            *name.size = needed;
        }
    }
    // A caller that asked only for numbers or sizes is finished here; text is read only when both
    // buffers and both sizes are given.
    if (vendorName == nullptr || modelName == nullptr || vendorNameSize == nullptr ||
        modelNameSize == nullptr) {
        return HalOk;
    }
    for (const Name& name : names) {
        // On success the size changes meaning, from the room in the buffer to the characters
        // stored without the terminator.
        if ((result = ReadLeafText(read, name.leaf, name.buffer, name.size)) != HalOk) {
            return result;
        }
    }
    return HalOk;
}

}  // namespace hal

HALError gvcp_read_config_info(void* record, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize) {
    if (record == nullptr || registerBase == nullptr || vendorId == nullptr || chipId == nullptr ||
        unitSwVersion == nullptr || unitSubSwVersion == nullptr || vendorName == nullptr ||
        modelName == nullptr || vendorNameSize == nullptr || modelNameSize == nullptr) {
        return HalInvalidArgument;
    }
    *registerBase = kGvcpRegisterBase;
    *unitSwVersion = kGvcpUnitSwVersion;
    *unitSubSwVersion = kGvcpUnitSubSwVersion;
    // For example, macHigh 0x0011 and macLow 0x22334455 give vendor id 0x1122 and chip id
    // 0x334455.
    uint32_t macHigh = 0;
    uint32_t macLow = 0;
    HALError result = HAL_GvcpReadReg(record, kRegMacHigh, &macHigh);
    if (result != HalOk || (result = HAL_GvcpReadReg(record, kRegMacLow, &macLow)) != HalOk) {
        return result;
    }
    // The second and third bytes of the MAC address, then its last three.
    *vendorId = ((macHigh * 256) & 0xFF00) | (macLow >> 24);
    *chipId = macLow & 0xFFFFFF;
    result = ReadGvcpName(record, kRegManufacturer, vendorName, vendorNameSize);
    if (result != HalOk) {
        return result;
    }
    return ReadGvcpName(record, kRegModel, modelName, modelNameSize);
}

HALError gige_read_config_rom(void* record, uint32_t* registerBase, uint32_t* vendorId,
                              uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                              char* vendorName, char* modelName, uint32_t* vendorNameSize,
                              uint32_t* modelNameSize) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // The walk uses 32-bit addresses; the reader adds the constant upper part 0xFFFF to each and
    // binds the record, which must outlive this call only.
    return hal::GigEWalkConfigRom(
        [record](uint32_t address, uint32_t* value) {
            return HAL_GigEReadRegister(record, address, kMakerSpace, value);
        },
        registerBase, vendorId, chipId, unitSwVersion, unitSubSwVersion, vendorName, modelName,
        vendorNameSize, modelNameSize);
}

HALError gige_read_config_info(void* record, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // The adapter test must come first, since Socket may not be applied to an adapter record. A
    // GigE Vision camera in updater mode goes to the ROM reader despite its flag.
    const bool gvcp = gige_is_adapter_camera(record) ||
                      (Socket(record)->gigEVisionCamera && !Socket(record)->updaterMode);
    return gvcp ? gvcp_read_config_info(record, registerBase, vendorId, chipId, unitSwVersion,
                                        unitSubSwVersion, vendorName, modelName, vendorNameSize,
                                        modelNameSize)
                : gige_read_config_rom(record, registerBase, vendorId, chipId, unitSwVersion,
                                       unitSubSwVersion, vendorName, modelName, vendorNameSize,
                                       modelNameSize);
}

HALError HAL_GigEGetConfigInfo(void* camera, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    const bool socket = !gige_is_adapter_camera(camera);
    // A cache hit returns before the outputs are checked, so a caller may leave out those it does
    // not need.
    if (socket && Socket(camera)->configCache) {
        AnswerFromCache(*Socket(camera)->configCache, registerBase, vendorId, chipId, unitSwVersion,
                        unitSubSwVersion, vendorName, modelName, vendorNameSize, modelNameSize);
        return HalOk;
    }
    // Adapter cameras and calls without complete name arguments are read afresh each time and
    // leave the cache empty; the chosen reader decides which null outputs it accepts.
    if (!socket || vendorName == nullptr || modelName == nullptr || vendorNameSize == nullptr ||
        modelNameSize == nullptr) {
        return gige_read_config_info(camera, registerBase, vendorId, chipId, unitSwVersion,
                                     unitSubSwVersion, vendorName, modelName, vendorNameSize,
                                     modelNameSize);
    }
    // The cache takes the sizes of this call's buffers, and is kept only when the read
    // succeeded: a time-out now must not become the camera's answer for good.
    GigECameraInfo* record = Socket(camera);
    auto cache = std::make_unique<GigEConfigInfoCache>();
    cache->vendorNameSize = *vendorNameSize;
    cache->modelNameSize = *modelNameSize;
    // At least one byte is allocated, and make_unique zero-fills it, so even a size of 0 gives a
    // valid terminated string.
    cache->vendorName = std::make_unique<char[]>(std::max<uint32_t>(1, *vendorNameSize));
    cache->modelName = std::make_unique<char[]>(std::max<uint32_t>(1, *modelNameSize));
    // Reading into the cache object rather than the caller's outputs means that a failed read
    // leaves the caller's numbers and names unchanged.
    const HALError result = gige_read_config_info(
        record, &cache->registerBase, &cache->vendorId, &cache->chipId, &cache->unitSwVersion,
        &cache->unitSubSwVersion, cache->vendorName.get(), cache->modelName.get(),
        &cache->vendorNameSize, &cache->modelNameSize);
    if (result != HalOk) {
        // What the reader found out still reaches the caller: the sizes a name needs above all.
        *vendorNameSize = cache->vendorNameSize;
        *modelNameSize = cache->modelNameSize;
        return result;
    }
    // The serial number replaces the chip id before anything is answered, so this call and later
    // cached ones report the same id.
    if (record->gigEVisionCamera && record->serialNumber != 0) {
        cache->chipId = record->serialNumber;
    }
    // The caller's sizes still hold the room in its buffers here, which AnswerFromCache needs to
    // limit its copies.
    AnswerFromCache(*cache, registerBase, vendorId, chipId, unitSwVersion, unitSubSwVersion,
                    vendorName, modelName, vendorNameSize, modelNameSize);
    // The record takes ownership last, because the move leaves the local pointer empty.
    record->configCache = std::move(cache);
    return HalOk;
}
