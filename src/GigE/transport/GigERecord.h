#ifndef VANTREL2_SRC_GIGE_TRANSPORT_GIGERECORD_H
#define VANTREL2_SRC_GIGE_TRANSPORT_GIGERECORD_H

#include <cstdint>

// The first word of every GigE camera and bus record: it tells the adapter-driver records
// (kind 0) from the socket-path records (kind 1 or 2). The upper layers hold records as opaque
// handles (void*) that point at this header.
struct GigERecord {
    explicit GigERecord(uint32_t recordKind) : kind(recordKind) {}
    uint32_t kind;
    // The camera's GVCP capability register, read on the first access that would put several
    // registers in one command and kept for the record's life; both guarded by the
    // process-wide GigE mutex.
    uint32_t gvcpCapability = 0;
    bool gvcpCapabilityKnown = false;
};

enum : uint32_t {
    kGigEKindAdapter = 0,
    kGigEKindSocket = 1,
    kGigEKindSocketNoFilterDriver = 2,
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_GIGERECORD_H
