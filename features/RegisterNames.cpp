/*
 * Answers a register offset with a name from an array indexed by offset / 4, which starts out as
 * "Unknown" and is then overlaid with the entries of RegisterNames.inc.
 */
#include "features/RegisterNames.h"

#include <array>
#include <cstddef>

namespace Vantrel2 {

namespace {

constexpr char kInvalid[] = "Invalid";
constexpr char kUnknown[] = "Unknown";

constexpr unsigned int kLastOffset = 0x2000;
// The extra slot makes 0x2000 itself a valid offset, at index 2048.
constexpr std::size_t kEntries = kLastOffset / 4 + 1;

struct NamedRegister {
    unsigned int offset;
    const char* name;
};

constexpr NamedRegister kNamed[] = {
#define VT2_REGISTER_NAME(offset, name) {offset, name},
#include "features/RegisterNames.inc"
#undef VT2_REGISTER_NAME
};

// Built by the compiler, so the table is complete before any code of the library runs.
constexpr std::array<const char*, kEntries> BuildTable() {
    std::array<const char*, kEntries> table{};
    for (std::size_t i = 0; i < kEntries; ++i) {
        table[i] = kUnknown;
    }
    for (const NamedRegister& entry : kNamed) {
        // An offset listed twice keeps the later name.
        table[entry.offset / 4] = entry.name;
    }
    return table;
}

constexpr std::array<const char*, kEntries> kTable = BuildTable();

}  // namespace

const char* LookupRegisterName(unsigned int offset) {
    // Tested before the range, so 0x2001 gives "Invalid", not "Unknown".
    if ((offset & 3u) != 0) {
        return kInvalid;
    }
    if (offset > kLastOffset) {
        return kUnknown;
    }
    return kTable[offset / 4];
}

}  // namespace Vantrel2
