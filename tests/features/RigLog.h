/*
 * Turns a simulated camera's register log into plain records that a test can compare with an
 * expected list. Log does the conversion, and Offsets and Writes filter its result, so the order
 * of the accesses is kept. Read and Write build the expected entries, while Text and CauseText
 * give error texts in a comparable form.
 */
#ifndef VANTREL2_TESTS_FEATURES_RIGLOG_H
#define VANTREL2_TESTS_FEATURES_RIGLOG_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <vantrel2/Error.h>

#include "sim/iidc/IidcCamera.h"

namespace riglog {

// One access of a camera's log, by offset from its command base (an address below the base
// wraps, as the library's relative offsets do).
struct Access {
    bool write;
    uint32_t offset;
    uint32_t value;
    bool broadcast;

    bool operator==(const Access& other) const {
        return write == other.write && offset == other.offset && value == other.value &&
               broadcast == other.broadcast;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Access. The closing std::dec keeps hex from leaking into whatever is printed next.
inline void PrintTo(const Access& access, std::ostream* out) {
    *out << (access.write ? "write 0x" : "read 0x") << std::hex << access.offset << " = 0x"
         << access.value << (access.broadcast ? " broadcast" : "") << std::dec;
}

inline Access Read(uint32_t offset, uint32_t value) {
    return {false, offset, value, false};
}
inline Access Write(uint32_t offset, uint32_t value, bool broadcast = false) {
    return {true, offset, value, broadcast};
}

inline std::vector<Access> Log(sim::IidcCamera& camera) {
    std::vector<Access> log;
    for (const sim::RegisterAccess& access : camera.Registers().AccessLog()) {
        // The cast keeps the low 32 bits, so an address 4 below the base becomes 0xFFFFFFFC.
        log.push_back({access.write, static_cast<uint32_t>(access.address - camera.CsrAddress(0)),
                       access.value, access.broadcast});
    }
    return log;
}

// The offsets of the accesses of one kind, in order.
inline std::vector<uint32_t> Offsets(sim::IidcCamera& camera, bool writes) {
    std::vector<uint32_t> offsets;
    for (const Access& access : Log(camera)) {
        if (access.write == writes) {
            offsets.push_back(access.offset);
        }
    }
    return offsets;
}

inline std::vector<Access> Writes(sim::IidcCamera& camera) {
    std::vector<Access> writes;
    for (const Access& access : Log(camera)) {
        if (access.write) {
            writes.push_back(access);
        }
    }
    return writes;
}

// Returning a std::string makes EXPECT_EQ compare characters, not pointers.
inline std::string Text(const Vantrel2::Error& error) {
    return error.GetDescription();
}

inline std::string CauseText(const Vantrel2::Error& error) {
    return error.GetCause().GetDescription();
}

}  // namespace riglog

#endif  // VANTREL2_TESTS_FEATURES_RIGLOG_H
