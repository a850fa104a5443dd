/*
 * Answers address questions about either kind of camera record, choosing the source by
 * gige_is_adapter_camera. Socket records hold their addresses in network order, and mask and
 * hardware address come from searching the local interface list for the record's local address.
 * Adapter records hold the camera's address in host order, while their host side is a constant
 * address and mask, or for the hardware address a question to the driver.
 */
#include "src/GigE/GigEAddress.h"

#include "platform/ByteOrder.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"

#include <arpa/inet.h>

#include <cstring>

#include "platform/NetworkInterfaceList.h"
#include "src/GigE/transport/AdapterCameraInfo.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/GigE/transport/gige_transport.h"

namespace {

constexpr uint32_t kAdapterHostIp = 0xC0A86363;  // 192.168.99.99
constexpr uint32_t kDefaultMask = 0xFFFF0000;

// The pointer must be that of the record's GigERecord part: the cast goes through that base so
// that the compiler can adjust it to the full type.
const GigECameraInfo* Socket(const void* record) {
    return static_cast<const GigECameraInfo*>(static_cast<const GigERecord*>(record));
}
const AdapterCameraInfo* Adapter(const void* record) {
    return static_cast<const AdapterCameraInfo*>(static_cast<const GigERecord*>(record));
}

// The allowed interface entry with `address` (network order), if any.
bool FindInterface(uint32_t address, platform::NetworkInterface* found) {
    // Each call lists the interfaces anew, so the answer follows changes in the network settings.
    for (const platform::NetworkInterface& entry : platform::ListNetworkInterfaces()) {
        if (entry.address == address) {
            *found = entry;
            return true;
        }
    }
    return false;
}

}  // namespace

uint32_t gige_get_camera_ip(const void* record) {
    if (record == nullptr) {
        return 0;
    }
    if (gige_is_adapter_camera(record)) {
        return Adapter(record)->peer.address;
    }
    return ntohl(Socket(record)->cameraAddress.sin_addr.s_addr);
}

uint32_t gige_get_host_ip(const void* record) {
    if (record == nullptr) {
        return 0;
    }
    if (gige_is_adapter_camera(record)) {
        return kAdapterHostIp;
    }
    return ntohl(Socket(record)->localAddress.sin_addr.s_addr);
}

uint32_t gige_get_host_mask(const void* record) {
    if (record == nullptr) {
        return 0;
    }
    if (gige_is_adapter_camera(record)) {
        return kDefaultMask;
    }
    platform::NetworkInterface entry;
    if (!FindInterface(Socket(record)->localAddress.sin_addr.s_addr, &entry)) {
        // No interface has the address, so a 16-bit network is assumed.
        return kDefaultMask;
    }
    return ntohl(entry.mask);
}

// Text that is not a dotted IPv4 address counts as not found. Address and mask stay in network
// order throughout, as inet_pton and inet_ntop use it, and neither output is written on failure.
bool gige_lookup_adapter(const char* addressText, char* maskText, uint8_t* mac) {
    in_addr address{};
    if (addressText == nullptr || inet_pton(AF_INET, addressText, &address) != 1) {
        return false;
    }
    platform::NetworkInterface entry;
    if (!FindInterface(address.s_addr, &entry)) {
        return false;
    }
    if (maskText != nullptr) {
        in_addr mask{};
        mask.s_addr = entry.mask;
        inet_ntop(AF_INET, &mask, maskText, INET_ADDRSTRLEN);
    }
    if (mac != nullptr) {
        std::memcpy(mac, entry.mac, sizeof entry.mac);
    }
    return true;
}

// For an adapter record this also writes the driver's current MAC and IPv4 address into the
// record, despite the const parameter, so the record must not be a const object. The stored port
// is left alone.
HALError GetDeviceMAC(const void* record, uint8_t mac[6]) {
    if (record == nullptr || mac == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(record)) {
        // Only the adapter driver knows its adapter's addresses; the record keeps them fresh.
        auto* adapter = const_cast<AdapterCameraInfo*>(Adapter(record));
        uint8_t address[hal::kAddressRecordSize] = {};
        if (GigEProGetAdapterInfo(adapter->adapter, address) != 1) {
            return HalFailed;
        }
        std::memcpy(adapter->local.mac, address + hal::kAddressMac, 6);
        adapter->local.address = platform::LoadBe32(address + hal::kAddressIp);
        std::memcpy(mac, adapter->local.mac, 6);
        return HalOk;
    }
    platform::NetworkInterface entry;
    // An interface that is found but has no hardware address is a failure too, and `mac` stays
    // untouched.
    if (!FindInterface(Socket(record)->localAddress.sin_addr.s_addr, &entry) || !entry.hasMac) {
        return HalFailed;
    }
    std::memcpy(mac, entry.mac, 6);
    return HalOk;
}
