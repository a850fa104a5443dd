#ifndef VANTREL2_SIM_USB_ASYNCREGISTERREQUEST_H
#define VANTREL2_SIM_USB_ASYNCREGISTERREQUEST_H

#include <cstdint>
#include <functional>
#include <vector>

namespace sim {

// The asynchronous register request of the maker's IIDC drivers (0x222008 read, 0x22200C
// write): node id at 8, address high at 12 and low at 16, the byte length at 20, and the data
// quadlets, most significant byte first, from offset 36.
struct AsyncRegisterRequest {
    static constexpr uint32_t kRead = 0x222008;
    static constexpr uint32_t kWrite = 0x22200C;
    static constexpr uint32_t kHead = 36;
    static constexpr uint32_t kNoAcknowledge = 121;

    // Runs the request quadlet by quadlet through `access` (address, value in or out, write);
    // the answer to send back in `answer`. The Windows error: 0, 87 for a malformed request,
    // kNoAcknowledge when a quadlet was not acknowledged.
    static uint32_t Serve(const std::vector<uint8_t>& input, bool write, uint16_t* nodeId,
                          const std::function<bool(uint16_t node, uint64_t address, uint32_t* value,
                                                   bool write)>& access,
                          std::vector<uint8_t>* answer);
};

}  // namespace sim

#endif  // VANTREL2_SIM_USB_ASYNCREGISTERREQUEST_H
