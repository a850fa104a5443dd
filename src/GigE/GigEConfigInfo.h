#ifndef VANTREL2_SRC_GIGE_GIGECONFIGINFO_H
#define VANTREL2_SRC_GIGE_GIGECONFIGINFO_H

#include <cstdint>
#include <functional>

#include "src/shared/HALError.h"

// A camera's configuration information: register base, vendor and chip ids, unit software
// versions and the vendor and model names. The name lengths are in: the buffer sizes, out: the
// characters stored (each name is terminated within its buffer).

// From the GVCP bootstrap registers and memory (GigE Vision cameras and the adapter path).
// Every pointer must be given; a name buffer under 32 bytes gives 2.
HALError gvcp_read_config_info(void* record, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize);
// From the configuration ROM read over the older protocol (older-protocol cameras and cameras
// in updater mode). The five numbers must be given; the names and lengths are optional. 3 for
// a ROM without the directories or leaves, or with any of them outside the ROM; a name buffer
// too small for its leaf gives 3 with the length needed.
HALError gige_read_config_rom(void* record, uint32_t* registerBase, uint32_t* vendorId,
                              uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                              char* vendorName, char* modelName, uint32_t* vendorNameSize,
                              uint32_t* modelNameSize);
HALError gige_read_config_info(void* record, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize);

// The entry point: a socket camera keeps what its first successful call with both name buffers
// read, in buffers of the sizes that call passed, and answers every later call from it.
HALError HAL_GigEGetConfigInfo(void* camera, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize);

namespace hal {

// The configuration-ROM walk over any quadlet source (the camera, or a fuzzer's bytes):
// `read` answers one quadlet of the ROM at an address of 0xFFFF F0000400 to 0xFFFF F00007FF.
using GigEQuadletReader = std::function<HALError(uint32_t address, uint32_t* value)>;
HALError GigEWalkConfigRom(const GigEQuadletReader& read, uint32_t* registerBase,
                           uint32_t* vendorId, uint32_t* chipId, uint32_t* unitSwVersion,
                           uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                           uint32_t* vendorNameSize, uint32_t* modelNameSize);

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGECONFIGINFO_H
