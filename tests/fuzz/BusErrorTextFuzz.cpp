// The bus-error text of the bus drivers' custom events over arbitrary event data, copied into a
// block of exactly its size so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/shared/BusEvents.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> event(data, data + size);
    uint32_t errorCode = 0;
    hal::ParseBusErrorCode(event.empty() ? nullptr : event.data(), event.size(), &errorCode);
    return 0;
}
