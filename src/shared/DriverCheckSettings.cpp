/*
 * Defines the constant tables of the driver file check. Each row joins a driver file name to its
 * CRC-32 list and that list's length; the lists are private to this file and are reached through
 * the rows.
 */
#include "src/shared/DriverCheckSettings.h"

namespace {

// One released build per driver file is known to this system; the simulated machine's driver
// files are written to match them.
const uint32_t kCamBuilds[] = {0x3A1C0001, 0x3A1C0002};
const uint32_t k1394Builds[] = {0x3A1C0101, 0x3A1C0102};
const uint32_t kVirtBuilds[] = {0x3A1C0501};
const uint32_t kUsbCamBuilds[] = {0x3A1C0701};
const uint32_t kXhciBuilds[] = {0x3A1C0801};
const uint32_t kGigEBuilds[] = {0x3A1C1001};
const uint32_t kOrbiskBuilds[] = {0x3A1C0011};
const uint32_t kLwfBuilds[] = {0};

// Deduces N from the array's type, so a row's count follows its list: kCamBuilds gives 2.
template <unsigned N>
constexpr unsigned Count(const uint32_t (&)[N]) {
    return N;
}

}  // namespace

const KnownDriverBuilds kKnownDriverBuilds[] = {
    {"hvncam.sys", kCamBuilds, Count(kCamBuilds)},
    {"hvn1394.sys", k1394Builds, Count(k1394Builds)},
    {"hvnVirt.sys", kVirtBuilds, Count(kVirtBuilds)},
    {"hvnusbcam.sys", kUsbCamBuilds, Count(kUsbCamBuilds)},
    {"hvnxhci.sys", kXhciBuilds, Count(kXhciBuilds)},
    {"hvngige.sys", kGigEBuilds, Count(kGigEBuilds)},
    {"orbisk.sys", kOrbiskBuilds, Count(kOrbiskBuilds)},
    {"hvnlwf.sys", kLwfBuilds, Count(kLwfBuilds)},
};
const unsigned kKnownDriverBuildsCount = sizeof(kKnownDriverBuilds) / sizeof(kKnownDriverBuilds[0]);

// Holds the terminator alone, so a walk that stops at null finds no class.
const char* const kOtherVendorDeviceClasses[] = {nullptr};
