/*
 * Carries device operations down to the USB layer on the camera record that m_record holds.
 * Register, configuration and stream set-up calls hold the object's mutex throughout; the others
 * only count themselves as users of the record, so they can overlap a locked call. Release ties
 * the two together: it ends a running stream, detaches the record under the mutex, waits for the
 * counted users and only then frees it. Operations with no USB counterpart here answer a fixed
 * code without looking at the record.
 */
#include "core/bus/UsbInterface.h"

#include "src/1394/Ieee1394BusServices.h"
#include "src/1394/IsoStream.h"
#include "src/shared/ConfigRom.h"
#include "src/shared/HalDevice.h"
#include "src/shared/RegisterAccess.h"
#include "src/u3v/U3VEvents.h"
#include "src/usb/UsbEntry.h"
#include "src/usb/UsbRegisterAccess.h"
#include "src/usb/UsbTopology.h"

namespace Vantrel2 {

namespace {

::CameraInfo* AsRecord(void* record) {
    return static_cast<::CameraInfo*>(record);
}

}  // namespace

// The record for an operation that holds the object's mutex, or 25 when the device is closed.
#define VT2_LOCKED_RECORD(name)                          \
    platform::MutexLock lock(m_mutex);                   \
    ::CameraInfo* const name = AsRecord(m_record.Get()); \
    if (name == nullptr) {                               \
        return HalInvalidHandle;                         \
    }

// The record for one unlocked call, or 25 when the device is closed.
#define VT2_UNLOCKED_RECORD(name)                   \
    DeviceRecord::Use use(m_record);                \
    ::CameraInfo* const name = AsRecord(use.Get()); \
    if (name == nullptr) {                          \
        return HalInvalidHandle;                    \
    }

UsbInterface::UsbInterface(void* record) : m_record(record) {}

UsbInterface::~UsbInterface() = default;

bool UsbInterface::HasValidHandle() {
    // Only a snapshot: nothing is held afterwards, so a close on another thread may detach the
    // record before the caller acts on the answer.
    return m_record.Get() != nullptr;
}

HALError UsbInterface::CheckDriverCompatibility(const VT2Version& libraryVersion,
                                                std::string& message) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbCheckDriverCompatibility(record, PackVersion(libraryVersion), message);
}

HALError UsbInterface::GetDriverDeviceName(std::string& name) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbGetDriverDeviceName(record, name);
}

// The closing sequence, with freeRecord deciding how the record is given back. Once the record is
// detached, later calls find none and answer HalInvalidHandle, and so does a second Release, which
// therefore never frees the record twice.
HALError UsbInterface::Release(bool withStream, HALError (*freeRecord)(::CameraInfo*)) {
    void* record = nullptr;
    {
        platform::MutexLock lock(m_mutex);
        // A stream started while the abort callback ran is stopped too before the record goes.
        while (withStream && m_streaming.exchange(false)) {
            // Copied while the mutex is held, because IsoInit may replace both members as soon as
            // it is let go.
            const StreamAbortCallback callback = m_abortCallback;
            std::weak_ptr<Iso> owner = m_owner;
            // The callback runs without the mutex, so it can come back into operations here that
            // take it, such as IsoCleanup.
            lock.Unlock();
            if (callback != nullptr) {
                callback(owner);
            }
            // Taken again before the flag is retested. IsoStart sets the flag under this mutex, so
            // no start can slip in between the last test and the Detach below.
            lock.Lock();
        }
        record = m_record.Detach();
    }
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // Locked operations cannot be under way here, as the detach needed their mutex, but unlocked
    // calls may still be using the pointer. The wait is made outside the mutex: a stop being
    // waited for may need the stream lock, whose holder may in turn need the mutex to write a
    // register.
    m_record.WaitForUsers();
    return freeRecord(AsRecord(record));
}

// The abort callback runs only when a stream was started and not stopped since; otherwise Release
// goes straight to detaching the record.
HALError UsbInterface::Close() {
    return Release(true, &HAL_UsbFreeCamera);
}

// Leaves the record attached and usable; Close is the call that frees it.
HALError UsbInterface::CloseDevice() {
    return HalNotImplemented;
}

HALError UsbInterface::GetConfigInfo(uint32_t* registerBase, uint32_t* vendorId, uint32_t* chipId,
                                     uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                                     char* vendorName, char* modelName, uint32_t* vendorNameSize,
                                     uint32_t* modelNameSize) {
    VT2_LOCKED_RECORD(record);
    return HAL_UsbGetConfigInfo(record, registerBase, vendorId, chipId, unitSwVersion,
                                unitSubSwVersion, vendorName, modelName, vendorNameSize,
                                modelNameSize);
}

HALError UsbInterface::ReadUsbTopology(uint32_t* node, uint32_t* bus, uint32_t* count,
                                       UsbSelfId* records) {
    VT2_LOCKED_RECORD(record);
    // The layer below takes a 16-bit node, so the upper half of the caller's value is dropped:
    // 0x0001FFC0 goes down as 0xFFC0. A null node is passed on as null.
    uint16_t nodeId = node != nullptr ? static_cast<uint16_t>(*node) : 0;
    const HALError result =
        HAL_UsbReadTopology(record, node != nullptr ? &nodeId : nullptr, bus, count, records);
    // Written back whatever the result, so after a failure the caller's value may still have lost
    // its upper 16 bits.
    if (node != nullptr) {
        *node = nodeId;
    }
    return result;
}

// Self-ID packets belong to IEEE-1394; a USB device is asked through ReadUsbTopology instead. The
// caller's outputs stay unwritten.
HALError UsbInterface::ReadTopologyMap(uint32_t*, uint32_t*, uint32_t*, SelfIdPacket_t*) {
    return HalNotSupported;
}

HALError UsbInterface::ReadNodeGuids(std::vector<uint32_t>&) {
    return HalNotSupported;
}

HALError UsbInterface::GetBusNodeInfo(uint32_t*, uint32_t*, uint32_t*) {
    return HalNotSupported;
}

HALError UsbInterface::GetAsyncTimeoutAndRetries(uint32_t* timeout, uint32_t* retries) {
    VT2_LOCKED_RECORD(record);
    return HAL_UsbGetAsyncParameters(record, timeout, retries);
}

HALError UsbInterface::SetAsyncTimeoutAndRetries(uint32_t timeout, uint32_t retries) {
    VT2_LOCKED_RECORD(record);
    return HAL_UsbSetAsyncParameters(record, timeout, retries);
}

// The unnamed flag has no effect: the same write is made for either value.
HALError UsbInterface::WriteRegister(uint32_t address, uint16_t addressHigh, uint32_t value, bool) {
    VT2_LOCKED_RECORD(record);
    return HAL_UsbWriteRegister(record, address, addressHigh, value);
}

HALError UsbInterface::ReadRegister(uint32_t address, uint16_t addressHigh, uint32_t* value) {
    VT2_LOCKED_RECORD(record);
    return HAL_UsbReadRegister(record, address, addressHigh, value);
}

HALError UsbInterface::WriteRegisterBlock(uint32_t address, uint16_t addressHigh,
                                          const uint32_t* values, uint32_t count) {
    VT2_LOCKED_RECORD(record);
    return HAL_UsbWriteRegisterBlock(record, address, addressHigh, values, count);
}

HALError UsbInterface::ReadRegisterBlock(uint32_t address, uint16_t addressHigh, uint32_t* values,
                                         uint32_t count) {
    VT2_LOCKED_RECORD(record);
    return HAL_UsbReadRegisterBlock(record, address, addressHigh, values, count);
}

HALError UsbInterface::IsoInit(IsoSettings* settings, StreamAbortCallback abortCallback,
                               std::weak_ptr<Iso> owner) {
    // Written out instead of using VT2_LOCKED_RECORD, whose early return on a closed device would
    // skip storing the callback and owner below.
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    const HALError result =
        record == nullptr ? HalInvalidHandle : HAL_UsbStreamInit(record, settings);
    // Kept whatever the set-up answered: the owner that asked is the one a close must stop.
    m_abortCallback = abortCallback;
    // Held weakly, so this object does not keep the owner alive; the callback has to find out
    // whether the owner still exists.
    m_owner = std::move(owner);
    return result;
}

HALError UsbInterface::IsoCleanup(IsoSettings settings) {
    VT2_LOCKED_RECORD(record);
    return HAL_UsbStreamDeinit(record, settings);
}

HALError UsbInterface::IsoStart(HALBufferArray* buffers, HALBufferCallback callback,
                                void* context) {
    VT2_LOCKED_RECORD(record);
    const HALError result = HAL_UsbStreamStart(record, buffers, callback, context);
    // Set under the mutex, so Release sees either the flag or no stream. A failed start leaves the
    // flag as it was: if an earlier stream is still running, a close will still stop it.
    if (result == HalOk) {
        m_streaming.store(true);
    }
    return result;
}

// Cancel and stop run outside the object's mutex: the capture layer holds the device's stream
// lock while it writes ISO_EN through this object (mutex inside stream lock), and both of these
// take the stream lock inside the layer below, so under the mutex the two locks would be taken in
// opposite orders and a start could deadlock against a stop or a device close. The layer below
// keeps its own stream state safe; the record stays alive through the unlocked-call count.
HALError UsbInterface::IsoCancel() {
    VT2_UNLOCKED_RECORD(record);
    // The streaming flag stays set, so a close after a cancel without a stop still runs the abort
    // callback.
    return HAL_StreamCancel(record);
}

HALError UsbInterface::IsoStop() {
    // Cleared before the record is looked up and whatever the stop then answers, so a later
    // Release does not run the abort callback for this stream.
    m_streaming.store(false);
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbStreamStop(record);
}

// Takes no mutex, so handing back a buffer does not wait for a register access in progress on
// another thread.
HALError UsbInterface::RequeueBuffer(HALBuffer* buffer) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbStreamQueueBuffer(record, buffer);
}

HALError UsbInterface::RegisterEvent(void** eventHandle) {
    VT2_UNLOCKED_RECORD(record);
    return U3VRegisterEvent(record, reinterpret_cast<U3VEventInfo**>(eventHandle));
}

// The handle is read from the caller's slot and passed by value, so the slot itself is not cleared
// here. A null slot goes down as a null event.
HALError UsbInterface::DeregisterEvent(void** eventHandle) {
    VT2_UNLOCKED_RECORD(record);
    return U3VDeregisterEvent(
        record, eventHandle != nullptr ? static_cast<U3VEventInfo*>(*eventHandle) : nullptr);
}

HALError UsbInterface::GetDriverType(uint32_t* driverType) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbGetDriverType(record, driverType);
}

// HalOk says only that the record was there; the lock call reports nothing. The record is counted
// as in use for this call, not for as long as the stream lock is held.
HALError UsbInterface::LockStream(bool lock) {
    VT2_UNLOCKED_RECORD(record);
    HAL_LockStream(record, lock ? 1 : 0);
    return HalOk;
}

HALError UsbInterface::ReservedOperation1() {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbReservedOperation1(record);
}

HALError UsbInterface::ReservedOperation2() {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbReservedOperation2(record);
}

HALError UsbInterface::GetPCIeBusSpeed(uint32_t* speed) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbGetPCIeBusSpeed(record, speed);
}

HALError UsbInterface::ReadPhyRegister(uint32_t, uint32_t, uint32_t, uint32_t*) {
    return HalNotImplemented;
}

HALError UsbInterface::WritePhyRegister(uint32_t, uint32_t, uint32_t, uint32_t) {
    return HalNotImplemented;
}

HALError UsbInterface::ReadCardRegister(uint32_t offset, uint32_t* value) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbReadCardRegister(record, offset, value);
}

HALError UsbInterface::SetBandwidthAllocation(bool) {
    return HalNotSupported;
}

HALError UsbInterface::GetBandwidthAllocation(bool*) {
    return HalNotSupported;
}

HALError UsbInterface::GetMaxBusSpeed(uint32_t* halSpeed) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbGetMaxBusSpeed(record, halSpeed);
}

HALError UsbInterface::SetAsyncBusSpeed(uint32_t) {
    return HalNotSupported;
}

// Asks the layer until it gets one answer, then replies from the stored value, even after the
// device has been closed.
InterfaceType UsbInterface::GetInterfaceType() {
    // A negative value means that no answer is stored yet. Relaxed order is enough: the number
    // stands alone, and two threads that race here store the same type.
    const int known = m_interfaceType.load(std::memory_order_relaxed);
    if (known >= 0) {
        return static_cast<InterfaceType>(known);
    }
    uint32_t speed = 0;
    // A failed query is not stored, so a later call asks again.
    if (GetMaxBusSpeed(&speed) != HalOk) {
        return InterfaceUnknown;
    }
    // A link's speed does not change while the record lives, so the first answer holds. Code 8
    // is a device of USB release 3.1 or later: a USB 3 camera like code 7.
    InterfaceType type = InterfaceUnknown;
    // Speed 6 gives InterfaceUsb2, and 7 or 8 gives InterfaceUsb3. Any other code, 3 for instance,
    // is stored as InterfaceUnknown.
    if (speed == 6) {
        type = InterfaceUsb2;
    } else if (speed == 7 || speed == 8) {
        type = InterfaceUsb3;
    }
    m_interfaceType.store(type, std::memory_order_relaxed);
    return type;
}

bool UsbInterface::IsLargeMemory64BitSystem() {
    return false;
}

HALError UsbInterface::FireBusReset() {
    return HalNotImplemented;
}

// The caller's structure is left unwritten, as GetCycleTime does with its time, so read it only
// after HalOk.
HALError UsbInterface::GetBusStatistics(BusStatistics*) {
    return HalNotImplemented;
}

HALError UsbInterface::GetCycleTime(TimeStamp*) {
    return HalNotImplemented;
}

HALError UsbInterface::ResetBusEventCounters() {
    return HalNotImplemented;
}

HALError UsbInterface::SetHeartbeat(bool) {
    return HalNotSupported;
}

HALError UsbInterface::SetPacketCapture(std::shared_ptr<std::list<OriginalPacket>> packets,
                                        const std::vector<uint32_t>*) {
    // Drops this call's share of the list; the caller's own pointer and the list's contents are
    // untouched.
    packets.reset();
    return HalNotSupported;
}

HALError UsbInterface::GetMaxTransferSize(uint64_t*) {
    return HalNotSupported;
}

HALError UsbInterface::GetUsbLinkInfo(uint32_t* value) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbGetLinkInfo(record, value);
}

HALError UsbInterface::GetUsbPortStatus(uint32_t* value) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_UsbGetPortStatus(record, value);
}

bool UsbInterface::IsU3VDevice() {
    // The macro would return HalInvalidHandle (25), which converts to true in a bool method, so
    // the record is tested by hand and a closed device answers false.
    DeviceRecord::Use use(m_record);
    return use.Get() != nullptr && HAL_UsbIsU3VCamera(AsRecord(use.Get()));
}

#undef VT2_LOCKED_RECORD
#undef VT2_UNLOCKED_RECORD

}  // namespace Vantrel2
