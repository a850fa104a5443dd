/*
 * Hands out function addresses by number and implements the functions behind them. GetInternal
 * turns an id into one of the static entries in its table. An entry that concerns one device
 * checks its arguments, takes a BusMasterReference, resolves a serial number or guid to the
 * device's HardwareInterface and makes a single call on it. The remaining entries go straight to a
 * global HAL function without looking up a device. Either way the numeric result comes back as an
 * Error with a fixed text or the code in it.
 */
#include <vantrel2/Camera.h>
#include <vantrel2/Internal.h>

#include <memory>
#include <utility>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "core/bus/BusMasterReference.h"
#include "src/1394/Ieee1394Virtual.h"
#include "src/shared/HALError.h"
#include "src/shared/MakerSettings.h"
#include "src/shared/ProcessAttach.h"

namespace Vantrel2 {

namespace {

// Both the size of the table and the bound in GetInternal, so it must grow with the table: surplus
// initialisers do not compile, while missing ones leave null slots at the end.
constexpr unsigned int kEntryCount = 10;

// A success of the entry's own, not the shared one: the tools tell the two apart.
Error Success() {
    return VT2_ERROR(ErrorOk, "Success");
}

// Zero is the one success code. Any other value collapses into the same ErrorFailed, so the number
// itself is lost to the caller.
Error SuccessOrFailed(uint32_t result) {
    return result == 0 ? Success() : VT2_ERROR(ErrorFailed, "Failed");
}

// The interface of the camera with `serialNumber`, in the two entries' own texts.
Error InterfaceOfCamera(uint32_t serialNumber, BusMasterReference& reference,
                        std::shared_ptr<HardwareInterface>* iface) {
    if (reference.Get() == nullptr) {
        return VT2_ERROR(ErrorFailed, "Could not get BusMaster instance");
    }
    // A lookup that reports success but leaves the pointer null is refused too, so a caller that
    // gets ErrorOk can dereference the interface untested.
    if (reference.Get()->GetHwInterfaceFromSerialNumber(serialNumber, iface) != ErrorOk ||
        *iface == nullptr) {
        return VT2_ERROR(ErrorFailed, "GetHwInterfaceFromSerialNumber() failed");
    }
    // The shared success will do here, because callers only test it and pass on nothing but
    // failures.
    return VT2_OK();
}

// The interface object of an IEEE-1394 camera, or why there is none. The entries never start
// the registry: they serve the devices a BusManager or camera object has had listed.
Error Ieee1394Interface(const HVNGuid& guid, const BusMasterReference& reference,
                        std::shared_ptr<HardwareInterface>* iface) {
    // Without a registry the pointer keeps the null it came in with, and the case ends as
    // ErrorNotFound below. Callers must therefore pass an empty pointer.
    if (reference.Get() != nullptr) {
        *iface = reference.Get()->FindHwInterface(guid);
    }
    if (*iface == nullptr) {
        return VT2_ERROR(ErrorNotFound, "Camera not found with specified guid.");
    }
    if ((*iface)->GetInterfaceType() != InterfaceIeee1394) {
        return VT2_ERROR(ErrorNotImplemented, "Not implemented for this type of interface.");
    }
    return VT2_OK();
}

}  // namespace

Internal::Internal() = default;

// The source is ignored and left unnamed; assignment changes neither object.
Internal& Internal::operator=(const Internal&) {
    return *this;
}

Internal& Internal::operator=(Internal&&) {
    return *this;
}

void* Internal::GetInternal(unsigned int id) {
    // The position is the contract: id kMakerCompanyId + 3 yields GetBusStatistics, so new entries
    // belong at the end. The address carries no signature, and the caller has to cast it back to
    // the entry's exact type.
    static void* const kEntries[kEntryCount] = {
        reinterpret_cast<void*>(&Internal::SetGigEHeartbeatForCamera),
        reinterpret_cast<void*>(&Internal::InstallVirtualCameraDriver),
        reinterpret_cast<void*>(&Internal::RemoveVirtualDevices),
        reinterpret_cast<void*>(&Internal::GetBusStatistics),
        reinterpret_cast<void*>(&Internal::GetHostCycleTime),
        reinterpret_cast<void*>(&Internal::SetPacketCapture),
        reinterpret_cast<void*>(&Internal::SetHalFlag),
        reinterpret_cast<void*>(&Internal::SetGigEHeartbeatForSerial),
        reinterpret_cast<void*>(&Internal::CallHalStub1),
        reinterpret_cast<void*>(&Internal::CallHalStub2),
    };
    // Unsigned, so ids below the base wrap far past the table.
    const unsigned int index = id - kMakerCompanyId;
    // With the base taken off, 0 to 9 select an entry and 10 gives null. An id one below the base
    // becomes the largest unsigned value and gives null as well.
    return index < kEntryCount ? kEntries[index] : nullptr;
}

Error Internal::SetGigEHeartbeatForCamera(Camera* camera, bool enable) {
    if (camera == nullptr) {
        return VT2_ERROR(ErrorFailed, "GigeCamera pointer is NULL");
    }
    CameraInfo info;
    if (camera->GetCameraInfo(&info) != ErrorOk) {
        return VT2_ERROR(ErrorFailed, "GetCameraInfo() failed.");
    }
    // Held until the interface's call returns, so a re-enumeration cannot free it under us.
    BusMasterReference reference;
    // Declared after the reference and so destroyed before it: our share of the interface is
    // dropped while the registry is still held.
    std::shared_ptr<HardwareInterface> iface;
    const Error found = InterfaceOfCamera(info.serialNumber, reference, &iface);
    if (found != ErrorOk) {
        return found;
    }
    return SuccessOrFailed(iface->SetHeartbeat(enable));
}

Error Internal::InstallVirtualCameraDriver() {
    return SuccessOrFailed(HAL_1394InstallVirtualDriver());
}

Error Internal::RemoveVirtualDevices() {
    return SuccessOrFailed(HAL_1394RemoveVirtualDevices());
}

Error Internal::GetBusStatistics(HVNGuid* guid, BusStatistics* statistics) {
    // The guid is tested first, so when both pointers are null the caller gets the guid text.
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid guid parameter.");
    }
    if (statistics == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid stats parameter.");
    }
    BusMasterReference reference;
    std::shared_ptr<HardwareInterface> iface;
    const Error found = Ieee1394Interface(*guid, reference, &iface);
    if (found != ErrorOk) {
        return found;
    }
    return SuccessOrFailed(iface->GetBusStatistics(statistics));
}

Error Internal::GetHostCycleTime(HVNGuid* guid, TimeStamp* timeStamp) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid guid parameter.");
    }
    if (timeStamp == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Timestamp parameter.");
    }
    BusMasterReference reference;
    std::shared_ptr<HardwareInterface> iface;
    const Error found = Ieee1394Interface(*guid, reference, &iface);
    if (found != ErrorOk) {
        return found;
    }
    const HALError result = iface->GetCycleTime(timeStamp);
    // Handled here rather than in SuccessOrFailed, so that the HAL code reaches the caller in the
    // error text.
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Unable to get host cycle time. Error 0x%x", result);
    }
    return Success();
}

// The tools match on these texts, the copied time-stamp one included.
Error Internal::SetPacketCapture(Camera* camera, std::shared_ptr<std::list<OriginalPacket>> packets,
                                 const std::vector<uint32_t>* filter) {
    if (camera == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Timestamp parameter.");
    }
    // The camera object only supplies its serial number; the interface that captures comes from
    // the registry.
    CameraInfo info;
    if (camera->GetCameraInfo(&info) != ErrorOk) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Timestamp parameter.");
    }
    // Held until the interface's call returns, so a re-enumeration cannot free it under us.
    BusMasterReference reference;
    std::shared_ptr<HardwareInterface> iface;
    const Error found = InterfaceOfCamera(info.serialNumber, reference, &iface);
    if (found != ErrorOk) {
        return found;
    }
    // The interface gets a reference of its own; ours goes with this call.
    return SuccessOrFailed(iface->SetPacketCapture(std::move(packets), filter));
}

Error Internal::SetHalFlag(bool value) {
    return SuccessOrFailed(HAL_SetU3VEnabled(value ? 1 : 0));
}

Error Internal::SetGigEHeartbeatForSerial(unsigned int serialNumber, bool enable) {
    BusMasterReference reference;
    if (reference.Get() == nullptr) {
        return VT2_ERROR(ErrorFailed, "Could not get BusMaster instance");
    }
    std::shared_ptr<HardwareInterface> iface;
    if (reference.Get()->GetHwInterfaceFromSerialNumber(serialNumber, &iface) != ErrorOk ||
        iface == nullptr) {
        return VT2_ERROR(ErrorFailed, "GetHwInterfaceFromSerialNumber() failed");
    }
    // Tested after the lookup, so a listed camera on another bus gets this text and not the
    // lookup's, and its heartbeat is left alone.
    if (iface->GetInterfaceType() != InterfaceGigE) {
        return VT2_ERROR(ErrorFailed, "Specified camera is not GigE");
    }
    return SuccessOrFailed(iface->SetHeartbeat(enable));
}

Error Internal::CallHalStub1(unsigned int value) {
    return SuccessOrFailed(HAL_ReservedEntry1(value));
}

Error Internal::CallHalStub2(unsigned int value) {
    return SuccessOrFailed(HAL_ReservedEntry2(value));
}

}  // namespace Vantrel2
