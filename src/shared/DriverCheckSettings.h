#ifndef VANTREL2_SRC_SHARED_DRIVERCHECKSETTINGS_H
#define VANTREL2_SRC_SHARED_DRIVERCHECKSETTINGS_H

#include <cstdint>

// Settings of the system that the maker's drivers and the library share for the driver
// compatibility check.

// The handshake answer of every driver build that speaks this system's request layouts (the
// one accepted entry of each handshake table).
constexpr uint32_t kDriverHandshakeAnswer = 0x56543200;

// The handshake request.
constexpr uint32_t kIoctlDriverHandshake = 0x22218C;
constexpr uint32_t kDriverHandshakeVersion = 1;
constexpr uint32_t kDriverHandshakeSize = 12;

// CRC-32 values of the released builds of each driver file, for drivers too old to answer the
// handshake (the lightweight filter driver's list holds the single value 0).
struct KnownDriverBuilds {
    const char* fileName;
    const uint32_t* crcs;
    unsigned count;
};
extern const KnownDriverBuilds kKnownDriverBuilds[];
extern const unsigned kKnownDriverBuildsCount;

// Setup classes of other vendors' camera drivers, whose devices are never the maker's (braced
// upper-case GUID texts; ends with null). None are known to this system yet.
extern const char* const kOtherVendorDeviceClasses[];

#endif  // VANTREL2_SRC_SHARED_DRIVERCHECKSETTINGS_H
