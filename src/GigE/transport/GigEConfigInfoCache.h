#ifndef VANTREL2_SRC_GIGE_TRANSPORT_GIGECONFIGINFOCACHE_H
#define VANTREL2_SRC_GIGE_TRANSPORT_GIGECONFIGINFOCACHE_H

#include <cstdint>
#include <memory>

// The configuration information of a camera, read once and kept with its record.
struct GigEConfigInfoCache {
    uint32_t registerBase = 0;
    uint32_t vendorId = 0;
    uint32_t chipId = 0;
    uint32_t unitSwVersion = 0;
    uint32_t unitSubSwVersion = 0;
    std::unique_ptr<char[]> vendorName;  // null until filled
    std::unique_ptr<char[]> modelName;   // null until filled
    uint32_t vendorNameSize = 0;
    uint32_t modelNameSize = 0;
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_GIGECONFIGINFOCACHE_H
