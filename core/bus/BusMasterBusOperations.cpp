/*
 * Turns registry calls into hardware actions: GigE discovery, forced IP settings, bus resets, PHY
 * and USB port registers, and the test of who holds control of a GigE camera. Discovery and the
 * ForceIP calls go straight to the HAL and use no registry handle. The others look up a GUID with
 * GetHwInterfaceFromGuid, hand a lookup error back unchanged, and then work through the shared
 * interface object. HAL results become Error values at this level, so a specific code must be
 * tested before the general check against HalOk.
 */
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "core/bus/BusMasterProgress.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/UsbInterface.h"
#include "src/GigE/GigEDiscovery.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/gvcp/HALDiscoveryAck.h"

namespace Vantrel2 {
namespace {

// These HAL results get an Error of their own where they are tested; other failures fall into a
// general code.
constexpr HALError kHalTimeout = 11;
constexpr HALError kHalNotAvailable = 5;
constexpr HALError kHalArrayFull = 23;

// However many cameras a caller claims room for, discovery never asks for more acknowledges
// than this: the claim sizes an allocation of ours.
constexpr uint32_t kMaxDiscoveryAcks = 4096;

// GigE Vision bootstrap registers of the control channel.
constexpr uint32_t kGvcpControlChannelPrivilege = 0x0A00;
constexpr uint32_t kGvcpPrimaryApplicationPort = 0x0A04;
constexpr uint32_t kGvcpPrimaryApplicationAddress = 0x0A14;

// Octet 0 is the most significant byte, so 0xC0A80102 becomes 192.168.1.2. The shifts work on the
// value, which makes the result independent of the host's byte order.
IPAddress ToIPAddress(uint32_t value) {
    IPAddress ip;
    ip.octets[0] = static_cast<unsigned char>(value >> 24);
    ip.octets[1] = static_cast<unsigned char>(value >> 16);
    ip.octets[2] = static_cast<unsigned char>(value >> 8);
    ip.octets[3] = static_cast<unsigned char>(value);
    return ip;
}

// Inverse of ToIPAddress. Each octet is widened before its shift because it would otherwise
// promote to int, and 192 << 24 does not fit a signed 32-bit int.
uint32_t FromIPAddress(const IPAddress& ip) {
    return (static_cast<uint32_t>(ip.octets[0]) << 24) |
           (static_cast<uint32_t>(ip.octets[1]) << 16) |
           (static_cast<uint32_t>(ip.octets[2]) << 8) | static_cast<uint32_t>(ip.octets[3]);
}

// An acknowledge's text may fill its field without a terminator; the copy stops at the field's
// end and is always terminated.
template <size_t kFrom, size_t kTo>
void CopyText(char (&to)[kTo], const char (&from)[kFrom]) {
    // Strictly less, because a completely filled field gives length == kFrom and the terminator is
    // then written at to[kFrom].
    static_assert(kFrom < kTo, "the text and its terminator must fit");
    const size_t length = strnlen(from, kFrom);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

}  // namespace

// Converts one acknowledge into the public record. Fields not assigned here keep what the caller's
// entry already held.
void BusMaster::FillFromDiscoveryAck(const HALDiscoveryAck& ack, Vantrel2::CameraInfo* info) {
    info->interfaceType = InterfaceGigE;
    info->gigEMajorVersion = ack.specVersionMajor;
    info->gigEMinorVersion = ack.specVersionMinor;
    info->serialNumber = hal::gige_parse_serial_number(ack.serialNumber, sizeof ack.serialNumber);
    // The MAC address arrives as its upper 16 and lower 32 bits: macHigh 0x0011 with macLow
    // 0x22334455 gives 00:11:22:33:44:55. ForceIPAddressToCamera packs the octets the opposite
    // way, so the two must stay in step.
    info->macAddress.octets[0] = static_cast<unsigned char>(ack.macHigh >> 8);
    info->macAddress.octets[1] = static_cast<unsigned char>(ack.macHigh);
    info->macAddress.octets[2] = static_cast<unsigned char>(ack.macLow >> 24);
    info->macAddress.octets[3] = static_cast<unsigned char>(ack.macLow >> 16);
    info->macAddress.octets[4] = static_cast<unsigned char>(ack.macLow >> 8);
    info->macAddress.octets[5] = static_cast<unsigned char>(ack.macLow);
    info->ipAddress = ToIPAddress(ack.currentIp);
    info->subnetMask = ToIPAddress(ack.currentSubnetMask);
    info->defaultGateway = ToIPAddress(ack.defaultGateway);
    CopyText(info->vendorName, ack.manufacturerName);
    CopyText(info->modelName, ack.modelName);
    CopyText(info->userDefinedName, ack.userDefinedName);
}

// arraySize works in both directions: the capacity of cameras on entry, the number of entries
// filled on success. When the HAL reports a full array it receives the HAL's count instead, and no
// entry is written. Other failures leave both arguments untouched.
Error BusMaster::DiscoverGigECameras(Vantrel2::CameraInfo* cameras, uint32_t* arraySize) {
    if (cameras == nullptr || arraySize == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Argument cannot be NULL.");
    }
    if (*arraySize == 0) {
        return VT2_ERROR(ErrorInvalidParameter, "Array needs to be at least of size 1.");
    }
    // A claim of 10000 entries is cut to 4096 here, and both the allocation and the HAL's limit
    // follow from that number.
    const uint32_t room = std::min(*arraySize, kMaxDiscoveryAcks);
    std::vector<HALDiscoveryAck> acks;
    try {
        // The HAL fills its own record type, so the acknowledges are gathered here and converted
        // once the call has succeeded. Running out of memory is reported as an Error rather than
        // thrown at the caller.
        acks.resize(room);
    } catch (const std::bad_alloc&) {
        return VT2_ERROR(ErrorAllocationFailed, "Could not allocate the discovery records.");
    }
    uint32_t count = room;
    const HALError result = HAL_GvcpDiscovery(acks.data(), &count);
    if (result == kHalArrayFull) {
        *arraySize = count;
        return VT2_ERROR(
            ErrorBufferTooSmall,
            "Array Size was too small, min size needed is returned in arraySize param.");
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Error sending discovery packet. Error: %X", result);
    }
    // Keeps the loop inside both acks and the caller's array, whatever count the HAL reports back.
    count = std::min(count, room);
    for (uint32_t i = 0; i < count; ++i) {
        FillFromDiscoveryAck(acks[i], &cameras[i]);
    }
    *arraySize = count;
    return VT2_OK();
}

// Names a single camera to the HAL, unlike the overload without arguments. Serial number 0 is
// refused before anything is sent.
Error BusMaster::ForceAllIPAddressesAutomatically(uint32_t serialNumber) {
    if (serialNumber == 0) {
        return VT2_ERROR(ErrorInvalidParameter, "Serial number cannot be NULL.");
    }
    const HALError result = HAL_GigEForceIPAddressBySerial(serialNumber);
    if (result == kHalTimeout) {
        return VT2_ERROR(ErrorTimeout, "Timeout waiting for ForceIP ACK.");
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Error auto setting IP to camera. Error: %X",
                         result);
    }
    return VT2_OK();
}

// There is no separate timeout case here: a HAL timeout (11) comes back as ErrorLowLevelFailure
// with "B" in its text, since the code is printed in hexadecimal.
Error BusMaster::ForceAllIPAddressesAutomatically() {
    const HALError result = HAL_GigEForceAllIPAddresses();
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Error auto setting IP to cameras. Error: %X",
                         result);
    }
    return VT2_OK();
}

Error BusMaster::ForceIPAddressToCamera(MACAddress mac, IPAddress ip, IPAddress subnetMask,
                                        IPAddress gateway) {
    // The octets are combined as int and reach at most 0xFFFF, so the narrowing cast loses
    // nothing.
    const auto macHigh = static_cast<uint16_t>((mac.octets[0] << 8) | mac.octets[1]);
    const uint32_t macLow = (static_cast<uint32_t>(mac.octets[2]) << 24) |
                            (static_cast<uint32_t>(mac.octets[3]) << 16) |
                            (static_cast<uint32_t>(mac.octets[4]) << 8) |
                            static_cast<uint32_t>(mac.octets[5]);
    // The camera judges the address, mask and gateway; a host cannot know what its network
    // allows.
    const HALError result = HAL_GigEForceIPAddress(
        macHigh, macLow, FromIPAddress(ip), FromIPAddress(subnetMask), FromIPAddress(gateway));
    // A missing acknowledge is kept apart from other failures so that the caller can tell silence
    // from an error.
    if (result == kHalTimeout) {
        return VT2_ERROR(ErrorTimeout, "Timeout waiting for ForceIP ACK.");
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Error setting IP to camera. Error: %X", result);
    }
    return VT2_OK();
}

Error BusMaster::FireBusReset(HVNGuid* guid) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid pGuid.");
    }
    // Sent before the lookup, so the text appears even when the GUID turns out to be unknown.
    BusMasterProgress("Firing a bus reset");
    // Our own reference keeps the object alive during the call even if its handle leaves the lists
    // meanwhile. It does not keep the device open, since closing is a separate step.
    std::shared_ptr<HardwareInterface> device;
    const Error found = GetHwInterfaceFromGuid(*guid, &device);
    if (found != ErrorOk) {
        return found;
    }
    const HALError result = device->FireBusReset();
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Unable to fire bus reset. Error 0x%x", result);
    }
    return VT2_OK();
}

// The value pointer goes to the interface as it is, so the caller must supply a valid one.
Error BusMaster::ReadPhyRegister(HVNGuid guid, uint32_t page, uint32_t port,
                                 uint32_t registerAddress, uint32_t* value) {
    std::shared_ptr<HardwareInterface> device;
    const Error found = GetHwInterfaceFromGuid(guid, &device);
    if (found != ErrorOk) {
        return found;
    }
    const HALError result = device->ReadPhyRegister(page, port, registerAddress, value);
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Unable to read phy register. Error 0x%x", result);
    }
    return VT2_OK();
}

Error BusMaster::WritePhyRegister(HVNGuid guid, uint32_t page, uint32_t port,
                                  uint32_t registerAddress, uint32_t value) {
    std::shared_ptr<HardwareInterface> device;
    const Error found = GetHwInterfaceFromGuid(guid, &device);
    if (found != ErrorOk) {
        return found;
    }
    const HALError result = device->WritePhyRegister(page, port, registerAddress, value);
    // Only the write gives this code a meaning of its own; ReadPhyRegister reports the same result
    // as ErrorLowLevelFailure.
    if (result == kHalNotAvailable) {
        return VT2_ERROR(ErrorNotImplemented, "This function has not been implemented.");
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Unable to write phy register. Error 0x%x", result);
    }
    return VT2_OK();
}

namespace {

// The USB 3 host-controller register reads share their lookup and failures.
Error ReadUsbPortRegister(BusMaster* master, HVNGuid guid,
                          HALError (UsbInterface::*read)(uint32_t*), uint32_t* value) {
    std::shared_ptr<HardwareInterface> device;
    const Error found = master->GetHwInterfaceFromGuid(guid, &device);
    if (found != ErrorOk) {
        return found;
    }
    // The member pointer belongs to UsbInterface and cannot be applied to the base class, so the
    // cast is needed as well as being the type check. The raw pointer is valid only as long as
    // device holds its reference.
    auto* usb = dynamic_cast<UsbInterface*>(device.get());
    if (usb == nullptr) {
        return VT2_ERROR(ErrorNotSupported, "Unsupported Hardware Interface.");
    }
    if ((usb->*read)(value) != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Unable to read card register.");
    }
    return VT2_OK();
}

}  // namespace

// The member pointer selects the register; lookup, type check and error mapping are the helper's.
Error BusMaster::GetUsbLinkInfo(HVNGuid guid, uint32_t* value) {
    return ReadUsbPortRegister(this, guid, &UsbInterface::GetUsbLinkInfo, value);
}

Error BusMaster::GetUsbPortStatus(HVNGuid guid, uint32_t* value) {
    return ReadUsbPortRegister(this, guid, &UsbInterface::GetUsbPortStatus, value);
}

// Answers true when nobody holds control, or when the holder's port and address are both our own.
// Once the interface is known to be GigE the answer starts as false, so a failed read leaves false
// behind; earlier errors leave *controllable untouched.
Error BusMaster::IsCameraControlable(HVNGuid* guid, bool* controllable) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "HVNGuid cannot be NULL.");
    }
    if (controllable == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "controllable cannot be NULL.");
    }
    std::shared_ptr<HardwareInterface> device;
    const Error found = GetHwInterfaceFromGuid(*guid, &device);
    if (found != ErrorOk) {
        return found;
    }
    auto* gige = dynamic_cast<GigEInterface*>(device.get());
    if (gige == nullptr) {
        return VT2_ERROR(ErrorNotSupported, "Unsupported Hardware Interface.");
    }
    *controllable = false;
    uint32_t privilege = 0;
    if (gige->ReadGVCPRegister(kGvcpControlChannelPrivilege, &privilege) != HalOk) {
        return VT2_ERROR(ErrorReadRegisterFailed, "Fail to read CCP register!");
    }
    // A control channel privilege of 0 means that no application has claimed the camera, so the
    // holder's port and address need not be read.
    if (privilege == 0) {
        *controllable = true;
        return VT2_OK();
    }
    uint32_t cameraPort = 0;
    if (gige->ReadGVCPRegister(kGvcpPrimaryApplicationPort, &cameraPort) != HalOk) {
        return VT2_ERROR(ErrorReadRegisterFailed, "Fail to read CCP register!");
    }
    uint32_t localPort = 0;
    if (gige->GetLocalApplicationPort(&localPort) != HalOk) {
        return VT2_ERROR(ErrorReadRegisterFailed, "Fail to get local application port!");
    }
    // A different port already proves another holder, for example 50000 at the camera against
    // 50001 here. That is a valid answer of false, not an error, and it saves the address reads.
    if (cameraPort != localPort) {
        return VT2_OK();
    }
    // Equal ports are not enough, because an application on another host may use the same port
    // number.
    uint32_t cameraAddress = 0;
    if (gige->ReadGVCPRegister(kGvcpPrimaryApplicationAddress, &cameraAddress) != HalOk) {
        return VT2_ERROR(ErrorReadRegisterFailed, "Fail to read CCP register!");
    }
    uint32_t localAddress = 0;
    if (gige->GetLocalApplicationIPAddress(&localAddress) != HalOk) {
        return VT2_ERROR(ErrorReadRegisterFailed, "Fail to get local application IP address!");
    }
    *controllable = cameraAddress == localAddress;
    return VT2_OK();
}

}  // namespace Vantrel2
