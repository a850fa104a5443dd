#ifndef VANTREL2_SIM_IIDC_IIDCPRESETS_H
#define VANTREL2_SIM_IIDC_IIDCPRESETS_H

#include <cstdint>
#include <memory>

#include "sim/iidc/IidcCamera.h"

namespace sim {

// Ready-made cameras. Each has its ROM and the registers the transport layer touches: the
// isochronous channel and speed register (CSR 0x60C) and the isochronous enable (CSR 0x614,
// bit 31), plus the basic inquiry registers (0x400 to 0x404, 0x500 to 0x5FC read-only).
// `serial` goes into the chip id so several cameras of one preset differ.
std::shared_ptr<IidcCamera> MakeColorCamera(uint32_t serial = 1);
std::shared_ptr<IidcCamera> MakeMonoCamera(uint32_t serial = 1);
// A camera from any identity, with the same registers.
std::shared_ptr<IidcCamera> MakeIidcCamera(const IidcIdentity& identity);

// CSR offsets from the command base.
enum : uint32_t {
    kCsrInitialize = 0x000,
    kCsrVFormatInquiry = 0x100,
    kCsrBasicFunctionInquiry = 0x400,
    kCsrFeatureHiInquiry = 0x404,
    kCsrCurrentFrameRate = 0x600,
    kCsrCurrentVideoMode = 0x604,
    kCsrCurrentVideoFormat = 0x608,
    kCsrIsoChannel = 0x60C,
    kCsrCameraPower = 0x610,
    kCsrIsoEnable = 0x614,
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCPRESETS_H
