/*
 * Turns public bus calls into calls on the shared BusMaster registry and shapes the Error that
 * comes back. The constructor takes a registry reference and tries to start the registry; the
 * instance calls then check their arguments, fetch the started registry, forward the call and
 * translate the result. When the start failed the object still exists, but those calls answer with
 * an invalid-object error. The discovery and force-address calls at the end do not look at the
 * object's state.
 */
#include <vantrel2/BusManager.h>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"

namespace Vantrel2 {

// The object's hold on the registry: set once at construction, never changed by the members,
// so they read it without a lock.
struct BusManagerImpl {
    // Set together with busMaster: true from a successful Start until the destructor, and false
    // for good when the start failed.
    bool initialised = false;
    BusMaster* busMaster = nullptr;  // one reference held; null after a failed start
};

namespace {

// The registry when the object holds a started one, else null.
BusMaster* Started(const BusManagerImpl* impl) {
    // impl is tested before it is read, so a missing implementation is answered like a failed
    // start.
    return impl != nullptr && impl->initialised ? impl->busMaster : nullptr;
}

Error InvalidObject() {
    return VT2_ERROR(ErrorInvalidBusManager, "Invalid Bus Manager object.");
}

}  // namespace

// Each forwarder answers a lower failure in one of three ways: with a text of its own and the
// lower Error as cause, passed on (the lower type and text at this site, the lower Error as
// cause), or as it came.
#define VT2_WRAP_OWN(result, text) \
    ((result) == ErrorOk ? VT2_OK() : VT2_ERROR_CAUSE(ErrorBusMasterFailed, (result), text))
// Both macros name their argument more than once, so callers hand in a stored result; a call
// written in place would run again on failure.
#define VT2_WRAP_PASS(result) ((result) == ErrorOk ? VT2_OK() : VT2_ERROR_PASS(result))

// A constructor cannot return an Error, so a failed Start shows only later, when the instance
// calls answer that the object is invalid.
BusManager::BusManager() : m_impl(new BusManagerImpl) {
    BusMaster* master = BusMaster::Acquire();
    if (master->Start() == ErrorOk) {
        m_impl->busMaster = master;
        m_impl->initialised = true;
    } else {
        // The reference is given back at once and both fields keep their defaults, so the
        // destructor has nothing left to release.
        BusMaster::Release();
    }
}

BusManager::~BusManager() {
    // The flag is true exactly when the constructor kept its reference, which pairs each kept
    // Acquire with one Release.
    if (m_impl->initialised) {
        m_impl->initialised = false;
        // The pointer is not kept past the reference that backs it.
        m_impl->busMaster = nullptr;
        BusMaster::Release();
    }
    delete m_impl;
}

// The argument is checked before the object, so a null guid gives ErrorInvalidParameter even when
// the registry never started.
Error BusManager::FireBusReset(HVNGuid* guid) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid pGuid.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    const Error result = master->FireBusReset(guid);
    return VT2_WRAP_PASS(result);
}

Error BusManager::GetNumOfCameras(unsigned int* numCameras) {
    if (numCameras == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid pNumDevices.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    const Error result = master->GetNumOfCameras(numCameras);
    // The caller sees ErrorBusMasterFailed whatever went wrong below; the lower type has to be
    // read from the cause.
    return VT2_WRAP_OWN(result, "Failed to get the number of cameras.");
}

Error BusManager::GetCameraFromIPAddress(IPAddress ipAddress, HVNGuid* guid) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid pGuid.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    const Error result = master->GetCameraFromIPAddress(ipAddress, guid);
    // The index lookup's text: applications may already match on it.
    return VT2_WRAP_OWN(result, "Failed to get the camera from the index.");
}

Error BusManager::GetCameraFromIndex(unsigned int index, HVNGuid* guid) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid pGuid.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    const Error result = master->GetCameraFromIndex(index, guid);
    return VT2_WRAP_OWN(result, "Failed to get the camera from the index.");
}

Error BusManager::GetCameraFromSerialNumber(unsigned int serialNumber, HVNGuid* guid) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid pGuid.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    const Error result = master->GetCameraFromSerialNumber(serialNumber, guid);
    return VT2_WRAP_OWN(result, "Failed to get the camera from the serial number.");
}

Error BusManager::GetCameraSerialNumberFromIndex(unsigned int index, unsigned int* serialNumber) {
    if (serialNumber == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid pSerialNumber.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    const Error result = master->GetCameraSerialNumberFromIndex(index, serialNumber);
    return VT2_WRAP_OWN(result, "Failed to get the serial number from the index.");
}

Error BusManager::GetInterfaceTypeFromGuid(HVNGuid* guid, InterfaceType* interfaceType) {
    if (guid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid pGuid.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    // The guid arrives by pointer but goes down by value, so the null check above must stay ahead
    // of this dereference.
    const Error result = master->GetInterfaceTypeFromGuid(*guid, interfaceType);
    return VT2_WRAP_PASS(result);
}

// Only the object is checked here. The pointer goes down as given and the lower Error comes back
// unwrapped, as in the register and USB calls that follow.
Error BusManager::GetNumOfDevices(unsigned int* numDevices) {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    return master->GetNumOfDevices(numDevices);
}

Error BusManager::GetDeviceFromIndex(unsigned int index, HVNGuid* guid) {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    return master->GetDeviceFromIndex(index, guid);
}

Error BusManager::ReadPhyRegister(HVNGuid guid, unsigned int page, unsigned int port,
                                  unsigned int address, unsigned int* value) {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    return master->ReadPhyRegister(guid, page, port, address, value);
}

Error BusManager::WritePhyRegister(HVNGuid guid, unsigned int page, unsigned int port,
                                   unsigned int address, unsigned int value) {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    return master->WritePhyRegister(guid, page, port, address, value);
}

Error BusManager::GetUsbLinkInfo(HVNGuid guid, unsigned int* value) {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    return master->GetUsbLinkInfo(guid, value);
}

Error BusManager::GetUsbPortStatus(HVNGuid guid, unsigned int* value) {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    return master->GetUsbPortStatus(guid, value);
}

Error BusManager::GetTopology(TopologyNode* root) {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    const Error result = master->GetTopology(root);
    // Keeps the lower type and text, so callers can tell the lower failures apart without walking
    // to the cause.
    return VT2_WRAP_PASS(result);
}

Error BusManager::RegisterCallback(BusEventCallback busEventCallback, BusCallbackType callbackType,
                                   void* data, void** handle) {
    if (busEventCallback == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid busEventCallback.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    // The type is checked after the object: on an object that never started, a bad type is
    // reported as an invalid object, not as an invalid parameter.
    if (callbackType != BusCallbackBusReset && callbackType != BusCallbackArrival &&
        callbackType != BusCallbackRemoval) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid callback type specified.");
    }
    // The lower call checks `handle` itself. A null one is ErrorInvalidParameter down there and so
    // reaches the caller as ErrorBusMasterFailed with that Error as cause.
    const Error result = master->RegisterCallback(busEventCallback, callbackType, data, handle);
    return VT2_WRAP_OWN(result, "Failed to register callback.");
}

Error BusManager::UnregisterCallback(void* callbackHandle) {
    if (callbackHandle == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid callbackHandle.");
    }
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    // A handle that is not null but that the registry refuses fails here, and comes back wrapped
    // in the same way.
    const Error result = master->UnregisterCallback(callbackHandle);
    return VT2_WRAP_OWN(result, "Failed to unregister callback.");
}

Error BusManager::RescanBus() {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    // The lower call waits for a limited time and answers OK even when that time runs out, so
    // success does not prove that the scan has finished.
    return master->RescanBus();
}

Error BusManager::IsCameraControlable(HVNGuid* guid, bool* controllable) {
    BusMaster* master = Started(m_impl);
    if (master == nullptr) {
        return InvalidObject();
    }
    return master->IsCameraControlable(guid, controllable);
}

Error BusManager::DiscoverGigECameras(CameraInfo* cameras, unsigned int* arraySize) {
    // This call and the three after it reach static BusMaster functions and do not ask Started, so
    // they are forwarded even when this object's start failed.
    return BusMaster::DiscoverGigECameras(cameras, arraySize);
}

Error BusManager::ForceAllIPAddressesAutomatically(unsigned int serialNumber) {
    return BusMaster::ForceAllIPAddressesAutomatically(serialNumber);
}

Error BusManager::ForceAllIPAddressesAutomatically() {
    return BusMaster::ForceAllIPAddressesAutomatically();
}

Error BusManager::ForceIPAddressToCamera(MACAddress macAddress, IPAddress ipAddress,
                                         IPAddress subnetMask, IPAddress defaultGateway) {
    return BusMaster::ForceIPAddressToCamera(macAddress, ipAddress, subnetMask, defaultGateway);
}

}  // namespace Vantrel2
