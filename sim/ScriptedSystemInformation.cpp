/*
 * Builds scripted system facts for a given Windows version. Only the version fields are filled in;
 * architecture, memory, processor count and the rest keep the defaults of the class until the test
 * changes them.
 */
#include "sim/ScriptedSystemInformation.h"

namespace sim {

std::shared_ptr<ScriptedSystemInformation> ScriptedSystemInformation::Windows(uint32_t major,
                                                                              uint32_t minor,
                                                                              uint32_t build) {
    auto info = std::make_shared<ScriptedSystemInformation>();
    info->version.major = major;
    info->version.minor = minor;
    info->version.build = build;
    info->version.platformId = platform::kPlatformNt;
    info->version.productType = platform::kNtWorkstation;
    return info;
}

}  // namespace sim
