/*
 * Answers questions about the enumerated cameras and devices by searching the registry's lists.
 * Counts, indexes and serial numbers are served from the stored handles, while a search by IP
 * address asks each GigE camera over the network. Results leave as copies, either a GUID or a
 * shared interface pointer, so callers can use them after the list mutex is released. An index
 * holds only for the lists as they stood at that moment.
 */
#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "core/bus/BusMasterProgress.h"
#include "core/bus/GigEInterface.h"

namespace Vantrel2 {
namespace {

// GigE Vision bootstrap register: the camera's current IPv4 address.
constexpr uint32_t kGvcpCurrentIpAddress = 0x0024;

// Octet 0 is compared with the top byte: 0x0A000005 matches 10.0.0.5.
bool SameAddress(uint32_t value, const IPAddress& ip) {
    return ((value >> 24) & 0xFF) == ip.octets[0] && ((value >> 16) & 0xFF) == ip.octets[1] &&
           ((value >> 8) & 0xFF) == ip.octets[2] && (value & 0xFF) == ip.octets[3];
}

}  // namespace

// Every lookup takes the list mutex first and copies the initialised flag inside it: the worker
// sets the flag only once its first lists are complete, so a lookup that sees it set reads whole
// lists, even after a Start that gave up waiting.

Error BusMaster::GetNumOfCameras(uint32_t* count) {
    platform::MutexLock lists(m_listMutex);
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Bus Manager Object not initialized.");
    }
    if (count == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid number of devices parameter.");
    }
    *count = static_cast<uint32_t>(m_cameras.size());
    return VT2_OK();
}

// Counts m_devices, the list that GetDeviceFromIndex indexes; camera indexes refer to m_cameras
// and are not interchangeable with these.
Error BusMaster::GetNumOfDevices(uint32_t* count) {
    platform::MutexLock lists(m_listMutex);
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Bus Manager Object not initialized.");
    }
    if (count == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid number of devices parameter.");
    }
    *count = static_cast<uint32_t>(m_devices.size());
    return VT2_OK();
}

// An index out of range leaves an empty HVNGuid in *guid, whereas a call before initialisation
// leaves it unchanged.
Error BusMaster::GetCameraFromIndex(uint32_t index, HVNGuid* guid) {
    platform::MutexLock lists(m_listMutex);
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid guid parameter.");
    }
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Object not initialized.");
    }
    *guid = HVNGuid();
    const auto count = static_cast<uint32_t>(m_cameras.size());
    // Indexes start at 0, so with three cameras index 3 fails as "(3/3)". The list may have shrunk
    // since the caller asked for the count, because the mutex is not held between two calls.
    if (index >= count) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid index parameter (%u/%u).", index, count);
    }
    *guid = m_cameras[index]->guid;
    return VT2_OK();
}

Error BusMaster::GetDeviceFromIndex(uint32_t index, HVNGuid* guid) {
    platform::MutexLock lists(m_listMutex);
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid guid parameter.");
    }
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Object not initialized.");
    }
    const auto count = static_cast<uint32_t>(m_devices.size());
    // Unlike GetCameraFromIndex, *guid has not been reset at this point and keeps the caller's
    // value on failure.
    if (index >= count) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid index parameter (%u/%u).", index, count);
    }
    *guid = m_devices[index]->guid;
    return VT2_OK();
}

Error BusMaster::GetCameraSerialNumberFromIndex(uint32_t index, uint32_t* serialNumber) {
    platform::MutexLock lists(m_listMutex);
    if (serialNumber == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid serial number parameter.");
    }
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Object not initialized.");
    }
    const auto count = static_cast<uint32_t>(m_cameras.size());
    if (index >= count) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid index parameter (%u/%u).", index, count);
    }
    *serialNumber = m_cameras[index]->serialNumber;
    return VT2_OK();
}

// The first camera with the number wins if there are duplicates. No match gives ErrorFailed and an
// empty GUID, while GetHwInterfaceFromSerialNumber answers ErrorNotFound for the same case.
Error BusMaster::GetCameraFromSerialNumber(uint32_t serialNumber, HVNGuid* guid) {
    platform::MutexLock lists(m_listMutex);
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid guid parameter.");
    }
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Object not initialized.");
    }
    *guid = HVNGuid();
    for (const auto& handle : m_cameras) {
        if (handle->serialNumber == serialNumber) {
            *guid = handle->guid;
            return VT2_OK();
        }
    }
    return VT2_ERROR(ErrorFailed, "Camera with specified serial number was not found.");
}

// Reads the address register of one camera after another until one matches, with the list mutex
// held throughout. Slow cameras therefore hold up other users of the lists.
Error BusMaster::GetCameraFromIPAddress(IPAddress ip, HVNGuid* guid) {
    platform::MutexLock lists(m_listMutex);
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid HVNGuid.");
    }
    *guid = HVNGuid();
    // Before the first lists are complete there is nothing to search yet, which is not an error
    // of its own: the camera is simply not found.
    if (IsInitialized()) {
        for (const auto& handle : m_cameras) {
            // The cast yields null both for other interface classes and for a handle without an
            // interface. The type is tested as well because a GigEInterface may report another
            // type, such as InterfaceIeee1394.
            auto* gige = dynamic_cast<GigEInterface*>(handle->hwInterface.get());
            if (gige == nullptr || gige->GetInterfaceType() != InterfaceGigE) {
                continue;
            }
            uint32_t value = 0;
            // One silent camera must not end the search, as the wanted one may come later in the
            // list.
            if (gige->ReadGVCPRegister(kGvcpCurrentIpAddress, &value) != HalOk) {
                BusMasterProgress("Failed to read IP address register, skipping camera.");
                continue;
            }
            if (SameAddress(value, ip)) {
                *guid = handle->guid;
                return VT2_OK();
            }
        }
    }
    return VT2_ERROR(ErrorNotFound, "Device with matching HVNGuid was not found.");
}

// Takes no lock itself and leaves the search to GetHwInterfaceFromGuid. Whatever error that
// returns is reported as ErrorNotFound, with *type left at InterfaceUnknown.
Error BusMaster::GetInterfaceTypeFromGuid(HVNGuid guid, InterfaceType* type) {
    if (type == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid interface type address.");
    }
    *type = InterfaceUnknown;
    std::shared_ptr<HardwareInterface> found;
    if (GetHwInterfaceFromGuid(guid, &found) != ErrorOk || !found) {
        return VT2_ERROR(ErrorNotFound, "Device with matching HVNGuid was not found.");
    }
    *type = found->GetInterfaceType();
    return VT2_OK();
}

// The caller receives a reference of its own, which outlasts the mutex and the handle. On failure
// *iface is not written, and iface itself must not be null.
Error BusMaster::GetHwInterfaceFromSerialNumber(uint32_t serialNumber,
                                                std::shared_ptr<HardwareInterface>* iface) {
    platform::MutexLock lists(m_listMutex);
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Object not initialized.");
    }
    for (const auto& handle : m_cameras) {
        if (handle->serialNumber == serialNumber) {
            *iface = handle->hwInterface;
            return VT2_OK();
        }
    }
    return VT2_ERROR(ErrorNotFound, "Camera not found with specified serial number.");
}

}  // namespace Vantrel2
