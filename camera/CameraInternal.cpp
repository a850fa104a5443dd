/*
 * Keeps what cameras share whatever their bus: it creates the feature objects, binds them to a
 * hardware interface, unbinds them, and judges whether the connection still holds. SetupSubObjects
 * gives them all the same interface and register bases; ResetSubObjects takes these away while the
 * objects live on. In between, CheckConnection compares the generation stored by SetGeneration
 * with the bus registry's count. The registry reference taken by the constructor is given back at
 * the end of the destructor.
 */
#include "camera/CameraInternal.h"

#include <thread>
#include <utility>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "core/bus/BusMasterReference.h"

namespace Vantrel2 {

CameraInternal::CameraInternal()
    : m_ioBase(std::make_shared<IOBase>()),
      m_propertyManager(std::make_shared<PropertyManager>()),
      m_format7(std::make_shared<Format7>()),
      m_trigger(std::make_shared<Trigger>()),
      m_strobe(std::make_shared<Strobe>()),
      m_dcamFormat(std::make_shared<DcamFormat>()),
      m_iso(std::make_shared<Iso>()),
      m_info(std::make_shared<Info>()),
      m_lut(std::make_shared<Lut>()),
      m_memoryChannel(std::make_shared<MemoryChannel>()),
      m_eventList(std::make_shared<EventList>()) {
    // Made on first use, not started: a camera object alone never starts the bus worker.
    m_holdsBusMaster = BusMaster::Acquire() != nullptr;
}

CameraInternal::~CameraInternal() {
    if (m_eventList && m_eventList->OnEventThread()) {
        // Destroyed from its own event callback: the event thread cannot wait for its own end,
        // so another thread takes the list's registrations down once the callback returned, and
        // the list lives until then.
        std::thread([list = std::move(m_eventList)]() mutable {
            // The thread owns the list through its captured pointer and does not capture `this`,
            // which may be gone by now.
            list->DeregisterAllEvents();
            list.reset();
        }).detach();
    }
    m_ioBase.reset();
    m_propertyManager.reset();
    m_format7.reset();
    m_trigger.reset();
    m_strobe.reset();
    m_dcamFormat.reset();
    m_iso.reset();
    m_info.reset();
    m_lut.reset();
    m_memoryChannel.reset();
    // Already null if the thread above took the list.
    m_eventList.reset();
    // Only a reference that was obtained is given back, which keeps Acquire and Release paired.
    if (m_holdsBusMaster) {
        BusMaster::Release();
    }
}

// The answer for a camera kind without a configuration; a subclass that has one overrides this and
// the setter.
Error CameraInternal::GetConfiguration(VT2Config*) {
    return VT2_ERROR(ErrorNotImplemented, "This function is not implemented.");
}

Error CameraInternal::SetConfiguration(const VT2Config*) {
    return VT2_ERROR(ErrorNotImplemented, "This function is not implemented.");
}

void CameraInternal::SetGeneration(uint32_t generation) {
    platform::MutexLock lock(m_generationMutex);
    m_generation = generation;
}

// Copies the stored value under the lock, then asks the registry after releasing it, so the two
// are never locked together. A stored 7 against a count of 8 means the binding is stale and gives
// false, as does a missing registry.
bool CameraInternal::IsGenerationCurrent() {
    BusMasterReference master;
    uint32_t stored = 0;
    {
        platform::MutexLock lock(m_generationMutex);
        stored = m_generation;
    }
    if (master.Get() == nullptr) {
        return false;
    }
    return stored == master.Get()->GetGenerationCount(m_serialNumber);
}

// When both tests would fail, the caller sees ErrorInvalidGeneration and not ErrorNotConnected.
Error CameraInternal::CheckConnection() {
    if (!IsGenerationCurrent()) {
        return VT2_ERROR(ErrorInvalidGeneration, "Generation count is incorrect.");
    }
    if (!m_connected) {
        return VT2_ERROR(ErrorNotConnected, "Camera object is not connected to a camera.");
    }
    return VT2_OK();
}

Error CameraInternal::PassOn(const Error& result) {
    return result == ErrorOk ? VT2_OK() : VT2_ERROR_PASS(result);
}

// Has no failing path of its own. The event list is bound last, through Initialize, with the same
// three values.
Error CameraInternal::SetupSubObjects(std::shared_ptr<HardwareInterface> hwInterface,
                                      uint32_t commandRegisterBase, uint32_t csrBase) {
    m_ioBase->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_propertyManager->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_format7->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_trigger->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_strobe->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_dcamFormat->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_iso->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_info->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_lut->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_memoryChannel->SetHardwareInterface(hwInterface, commandRegisterBase, csrBase);
    m_eventList->Initialize(hwInterface, commandRegisterBase, csrBase);
    return VT2_OK();
}

// The objects stay allocated, so a later SetupSubObjects can bind them again.
Error CameraInternal::ResetSubObjects() {
    m_ioBase->ClearHardwareInterface();
    m_propertyManager->ClearHardwareInterface();
    m_format7->ClearHardwareInterface();
    m_trigger->ClearHardwareInterface();
    m_strobe->ClearHardwareInterface();
    m_dcamFormat->ClearHardwareInterface();
    m_iso->ClearHardwareInterface();
    m_info->ClearHardwareInterface();
    m_lut->ClearHardwareInterface();
    m_memoryChannel->ClearHardwareInterface();
    // Removes every registration first, so no event thread outlives the binding.
    m_eventList->ClearHardwareInterface();
    return VT2_OK();
}

// Asks the registry by serial number and ignores the connected flag. A missing registry, a failed
// lookup or an empty interface all count as no event channel.
bool CameraInternal::CheckEventSupport() {
    BusMasterReference master;
    if (master.Get() == nullptr) {
        return false;
    }
    // Held by reference while it is asked: a re-enumeration may drop it from the lists meanwhile.
    std::shared_ptr<HardwareInterface> hwInterface;
    if (master.Get()->GetHwInterfaceFromSerialNumber(m_serialNumber, &hwInterface) != ErrorOk ||
        !hwInterface) {
        return false;
    }
    const InterfaceType type = hwInterface->GetInterfaceType();
    return type == InterfaceUsb3 || type == InterfaceGigE;
}

// Compares threads through the event list, which must still be held when this is called.
bool CameraInternal::OnOwnCallbackThread() {
    return m_eventList->OnEventThread();
}

}  // namespace Vantrel2
