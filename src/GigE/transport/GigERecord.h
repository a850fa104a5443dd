#ifndef VANTREL2_SRC_GIGE_TRANSPORT_GIGERECORD_H
#define VANTREL2_SRC_GIGE_TRANSPORT_GIGERECORD_H

#include <cstdint>

// The first word of every GigE camera and bus record: it tells the adapter-driver records
// (kind 0) from the socket-path records (kind 1 or 2). The upper layers hold records as opaque
// handles (void*) that point at this header.
struct GigERecord {
    explicit GigERecord(uint32_t recordKind) : kind(recordKind) {}
    uint32_t kind;
};

enum : uint32_t {
    kGigEKindAdapter = 0,
    kGigEKindSocket = 1,
    kGigEKindSocketNoFilterDriver = 2,
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_GIGERECORD_H
