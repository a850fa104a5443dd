#ifndef VANTREL2_SRC_SHARED_MAKERSETTINGS_H
#define VANTREL2_SRC_SHARED_MAKERSETTINGS_H

#include <cstdint>

// Settings of the system that the lower layers compare device identities with.

// The maker's IEEE company id (24 bits; its low 16 bits appear in device paths as "vid_c0de").
constexpr uint32_t kMakerCompanyId = 0x00C0DE;
// The maker's USB vendor id ("vid_2d1f" in device paths).
constexpr uint32_t kMakerUsbVendorId = 0x2D1F;

#endif  // VANTREL2_SRC_SHARED_MAKERSETTINGS_H
