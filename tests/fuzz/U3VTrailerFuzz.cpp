// The USB3 Vision stream trailer parser over arbitrary transfers, each copied into a block of
// exactly its size so any read past it is caught.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "src/u3v/U3VFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> transfer(data, data + size);
    U3VTrailer trailer;
    if (hal::U3VParseTrailer(transfer.empty() ? nullptr : transfer.data(), transfer.size(),
                             &trailer)) {
        if (trailer.trailerSize > size || (trailer.hasSizeY && trailer.trailerSize < 32)) {
            __builtin_trap();
        }
    }
    return 0;
}
