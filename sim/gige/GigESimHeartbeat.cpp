/*
 * Decides which commands restart the heartbeat timer; under kControlReadOnly a longer register
 * read counts only if it begins at 0x0A00.
 */
#include "sim/gige/GigESimHeartbeat.h"

namespace vt2sim {

namespace {

enum : uint32_t { kReadReg = 0x0080, kControlPrivilege = 0x0A00 };

}  // namespace

bool GigESimHeartbeat::Counts(uint16_t command, uint32_t firstAddress, uint32_t registers) const {
    if (m_rule == Refresh::kAnyCommand) {
        return true;
    }
    return command == kReadReg && registers >= 1 && firstAddress == kControlPrivilege;
}

}  // namespace vt2sim
