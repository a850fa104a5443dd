#include "src/GigE/transport/AdapterCameraInfo.h"

AdapterCameraInfo::AdapterCameraInfo() : GigERecord(kGigEKindAdapter) {
    // The adapter driver's channels all use this link-local address and the first control port.
    local.address = (169u << 24) | (254u << 16) | (99u << 8) | 99u;
    local.port = 4210;
    peer.port = 3956;
}
