#ifndef VANTREL2_TESTS_IMAGING_RANDOMBYTES_H
#define VANTREL2_TESTS_IMAGING_RANDOMBYTES_H

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace vt2test {

// Reproducible pixel bytes: the same seed gives the same bytes on every run.
inline std::vector<uint8_t> RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    return bytes;
}

}  // namespace vt2test

#endif  // VANTREL2_TESTS_IMAGING_RANDOMBYTES_H
