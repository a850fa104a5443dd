#ifndef VANTREL2_SRC_GIGE_GIGE_REGISTER_H
#define VANTREL2_SRC_GIGE_GIGE_REGISTER_H

#include <cstdint>
#include <mutex>

#include "src/shared/HALError.h"

namespace hal {

// The one mutex that serialises every register, memory and IP-forcing transaction of the
// process, so that a request and its acknowledge never interleave with another. Not recursive:
// nothing that holds it calls a locked entry point.
std::mutex& gige_mutex();

// The camera's IIDC-compatible register window: every address whose upper 16 bits are 0xF0F0.
inline bool gige_in_register_window(uint32_t address) {
    return (address >> 16) == 0xF0F0;
}

}  // namespace hal

// One register access of `bytes` bytes (a multiple of 4) with the window rule and the retry
// rule; values in host order. The caller holds gige_mutex().
HALError gige_write_register(void* record, uint16_t addressHigh, uint32_t address,
                             const uint32_t* data, uint32_t bytes);
HALError gige_read_register(void* record, uint16_t addressHigh, uint32_t address, uint32_t* data,
                            uint32_t bytes);

#endif  // VANTREL2_SRC_GIGE_GIGE_REGISTER_H
