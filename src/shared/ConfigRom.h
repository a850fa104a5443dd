#ifndef VANTREL2_SRC_SHARED_CONFIGROM_H
#define VANTREL2_SRC_SHARED_CONFIGROM_H

#include <cstdint>
#include <functional>
#include <string>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// The IIDC configuration ROM: quadlet i lies at 0xFFFF F0000400 + 4 i of the node's register
// space. Quadlets 0-4 are the bus-information block, quadlet 5 the root-directory header.

constexpr uint32_t kConfigRomAddress = 0xF0000400;
constexpr uint32_t kIidcUnitSpecId = 0x00A02D;
constexpr uint32_t kConfigRomQuadlets = 256;

// What the reader found in the last unit directory.
struct ParsedUnit {
    uint32_t commandBase = 0;  // in quadlets
    uint32_t unitSpecId = 0;
    uint32_t unitSwVersion = 0;
    uint32_t unitSubSwVersion = 0;
    uint32_t unitOrdinal = 0;
    uint32_t moduleVendorId = 0;
    uint32_t modelId = 0;
    uint32_t chipIdLow = 0;
    uint8_t chipIdHigh = 0;
    uint32_t unitDirectoryOffset = 0;           // bytes from 0xF0000000
    uint32_t unitDependentDirectoryOffset = 0;  // bytes from 0xF0000000
    bool hasVendorName = false;
    bool hasModelName = false;
    std::string vendorName;
    std::string modelName;
    // A name leaf of length 1, or one that starts or ends outside the ROM: the ROM is malformed.
    bool malformedLeaf = false;
};

// Reads quadlet `index` of the ROM; false when it cannot be read.
using ConfigRomReader = std::function<bool(uint32_t index, uint32_t* value)>;

namespace hal {

// Reads and parses a ROM, keeping the raw quadlets in `rom` (at most `capacity`): 0, or -1 when
// it cannot be read or is not an IIDC (or maker's) unit.
int ParseConfigRom(const ConfigRomReader& read, ParsedUnit* unit, uint32_t* rom, uint32_t capacity);

}  // namespace hal
// The unit directory at quadlet `index`; `ordinal` counts the unit directories seen.
int ParseConfigRomDirectory(const ConfigRomReader& read, uint32_t index, uint32_t* rom,
                            uint32_t capacity, uint32_t ordinal, ParsedUnit* unit);
// The text of the name leaf at quadlet `index`; false when there is none.
bool ReadConfigRomTextLeaf(const ConfigRomReader& read, uint32_t index, uint32_t* rom,
                           uint32_t capacity, std::string* text, bool* malformed);

// The ROM of the record's node, read quadlet by quadlet.
int ReadConfigRom(const CameraInfo* record, ParsedUnit* unit, uint32_t* rom, uint32_t capacity);

// Configuration information. Sizes count the terminator: on input the buffers' sizes, on output
// (when a buffer is missing or too small) the sizes needed.
HALError GetIidcConfigInfo(const CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                           uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                           char* vendorName, char* modelName, uint32_t* vendorNameSize,
                           uint32_t* modelNameSize);
HALError HAL_1394GetConfigInfo(CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize);
// The configuration information of a camera on the virtual IEEE-1394 device, read in blocks.
HALError Read1394ConfigRomInfo(CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize);

// Names, vendor id, chip id (low word) and register base of the node `node` behind a bus
// driver's path, into 512-character buffers. `kind` 5 reads nothing and answers true.
bool ReadDeviceIdentity(const char* devicePath, const uint16_t* node, char* vendorName,
                        char* modelName, uint32_t* vendorId, uint32_t* chipId,
                        uint32_t* registerBase, uint32_t kind);
constexpr uint32_t kDeviceIdentityNameSize = 512;

// "VENDOR&MODEL&vvvvvvvvcccccccc": blanks become "_", everything else upper case.
void MakeCameraDeviceId(char* out, size_t size, const char* vendorName, const char* modelName,
                        uint32_t vendorId, uint32_t chipId);

#endif  // VANTREL2_SRC_SHARED_CONFIGROM_H
