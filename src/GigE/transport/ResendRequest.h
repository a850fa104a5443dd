#ifndef VANTREL2_SRC_GIGE_TRANSPORT_RESENDREQUEST_H
#define VANTREL2_SRC_GIGE_TRANSPORT_RESENDREQUEST_H

#include <cstdint>
#include <vector>

#include "src/GigE/transport/IsoPrivateGigEInfo.h"

// One packet-resend request sent and not yet settled. A record is known by its own address,
// never by its block and tag: two requests may share both.
struct IsoPrivateGigEInfo::ResendRequest {
    uint32_t tag = 0;  // the next packet id of the stream when it was sent
    // The buffer the packets go to; none once the image has been delivered.
    HALBuffer* buffer = nullptr;
    uint32_t bytesAtRequest = 0;
    uint32_t bytesResent = 0;
    uint16_t blockId = 0;
    std::vector<uint32_t> missingIds;  // asked for and not yet received
    uint64_t deadlineMs = 0;           // the image is given up at this time
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_RESENDREQUEST_H
