/*
 * Forwards operations on a GigE camera to the HAL entry points, and answers a fixed code for those
 * this bus lacks. A forwarding method usually gets the record through one of two macros, which
 * return HalInvalidHandle from the method when it is null. The locked form serialises register,
 * GVCP and stream calls on m_mutex; the unlocked form holds a Use, so its call may overlap others
 * but still delays freeing. IsoInit stores the abort callback and owner, IsoStart and IsoStop keep
 * m_streaming, and Close uses all three to stop the stream before it detaches and frees the
 * record.
 */
#include "core/bus/GigEInterface.h"

#include "src/GigE/gige_entry.h"

namespace Vantrel2 {

// The record for an operation that holds the object's mutex, or 25 when the device is closed.
#define VT2_LOCKED_RECORD(name)        \
    platform::MutexLock lock(m_mutex); \
    void* const name = m_record.Get(); \
    if (name == nullptr) {             \
        return HalInvalidHandle;       \
    }

// The record for one unlocked call, or 25 when the device is closed.
#define VT2_UNLOCKED_RECORD(name)    \
    DeviceRecord::Use use(m_record); \
    void* const name = use.Get();    \
    if (name == nullptr) {           \
        return HalInvalidHandle;     \
    }

// Takes the handle as given; a null one makes an object that behaves as closed from the start.
GigEInterface::GigEInterface(void* record) : m_record(record) {}

// Does not free the record: only Close passes it to HAL_GigEFreeCamera.
GigEInterface::~GigEInterface() = default;

// True for the moment of the call only: no mutex or Use is held, so a Close on another thread can
// take the handle right after the test.
bool GigEInterface::HasValidHandle() {
    return m_record.Get() != nullptr;
}

HALError GigEInterface::CheckDriverCompatibility(const VT2Version& libraryVersion,
                                                 std::string& message) {
    VT2_UNLOCKED_RECORD(record);
    // Major 2 and minor 5 go down as 0x00020005.
    return HAL_GigECheckDriverCompatibility(record, PackVersion(libraryVersion), message);
}

// The string is left as it was.
HALError GigEInterface::GetDriverDeviceName(std::string&) {
    return HalNotSupported;
}

// Stops the stream, takes the handle away, waits for the unlocked calls and then frees the record.
// Of two closes at once only one gets the record; the other gets null and answers HalInvalidHandle
// without waiting. It must not run on a thread that holds a Use of this record, since the wait
// would then be for itself.
HALError GigEInterface::Close() {
    void* record = nullptr;
    {
        platform::MutexLock lock(m_mutex);
        // A stream started while the abort callback ran is stopped too before the record goes.
        while (m_streaming.exchange(false)) {
            // Both are copied while the mutex is held, since IsoInit can replace them once it is
            // released.
            const StreamAbortCallback callback = m_abortCallback;
            std::weak_ptr<Iso> owner = m_owner;
            // The callback finds the mutex free, so it can call IsoStop, which locks it.
            lock.Unlock();
            if (callback != nullptr) {
                callback(owner);
            }
            lock.Lock();
        }
        // Done in the same lock hold as the last test of m_streaming, so no IsoStart can come
        // between and leave a running stream without its record.
        record = m_record.Detach();
    }
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // Waits with the mutex released: locked calls that arrive now get HalInvalidHandle at once and
    // do not queue behind a slow Use.
    m_record.WaitForUsers();
    return HAL_GigEFreeCamera(record);
}

// The handle stays in place and usable; Close is what releases it.
HALError GigEInterface::CloseDevice() {
    return HalNotImplemented;
}

// Runs under a Use, so it can overlap a register access that holds the mutex.
HALError GigEInterface::GetConfigInfo(uint32_t* registerBase, uint32_t* vendorId, uint32_t* chipId,
                                      uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                                      char* vendorName, char* modelName, uint32_t* vendorNameSize,
                                      uint32_t* modelNameSize) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEGetConfigInfo(record, registerBase, vendorId, chipId, unitSwVersion,
                                 unitSubSwVersion, vendorName, modelName, vendorNameSize,
                                 modelNameSize);
}

HALError GigEInterface::ReadUsbTopology(uint32_t*, uint32_t*, uint32_t*, UsbSelfId*) {
    return HalNotSupported;
}

HALError GigEInterface::ReadTopologyMap(uint32_t*, uint32_t*, uint32_t*, SelfIdPacket_t*) {
    return HalNotSupported;
}

HALError GigEInterface::ReadNodeGuids(std::vector<uint32_t>&) {
    return HalNotSupported;
}

HALError GigEInterface::GetBusNodeInfo(uint32_t*, uint32_t*, uint32_t*) {
    return HalNotSupported;
}

HALError GigEInterface::GetAsyncTimeoutAndRetries(uint32_t* timeout, uint32_t* retries) {
    VT2_LOCKED_RECORD(record);
    return HAL_GigEGetAsyncParameters(record, timeout, retries);
}

HALError GigEInterface::SetAsyncTimeoutAndRetries(uint32_t timeout, uint32_t retries) {
    VT2_LOCKED_RECORD(record);
    return HAL_GigESetAsyncParameters(record, timeout, retries);
}

// The unnamed broadcast flag is dropped, so a broadcast request is an ordinary write to this
// camera.
HALError GigEInterface::WriteRegister(uint32_t address, uint16_t addressHigh, uint32_t value,
                                      bool) {
    VT2_LOCKED_RECORD(record);
    return HAL_GigEWriteRegister(record, address, addressHigh, value);
}

HALError GigEInterface::ReadRegister(uint32_t address, uint16_t addressHigh, uint32_t* value) {
    VT2_LOCKED_RECORD(record);
    return HAL_GigEReadRegister(record, address, addressHigh, value);
}

HALError GigEInterface::WriteRegisterBlock(uint32_t address, uint16_t addressHigh,
                                           const uint32_t* values, uint32_t count) {
    VT2_LOCKED_RECORD(record);
    // Only the pointer type changes for the call; count is passed on as given, not multiplied by
    // four.
    return HAL_GigEWriteRegisterBlock(record, address, addressHigh,
                                      reinterpret_cast<const uint8_t*>(values), count);
}

HALError GigEInterface::ReadRegisterBlock(uint32_t address, uint16_t addressHigh, uint32_t* values,
                                          uint32_t count) {
    VT2_LOCKED_RECORD(record);
    return HAL_GigEReadRegisterBlock(record, address, addressHigh,
                                     reinterpret_cast<uint8_t*>(values), count);
}

// A closed device yields HalInvalidHandle without an early return, so the callback and owner are
// replaced in that case too. This is why the locking is written out here and the macro is not
// used.
HALError GigEInterface::IsoInit(IsoSettings* settings, StreamAbortCallback abortCallback,
                                std::weak_ptr<Iso> owner) {
    platform::MutexLock lock(m_mutex);
    void* record = m_record.Get();
    const HALError result =
        record == nullptr ? HalInvalidHandle : HAL_GigEStreamInit(record, settings);
    // Kept whatever the set-up answered: the owner that asked is the one a close must stop.
    m_abortCallback = abortCallback;
    m_owner = std::move(owner);
    return result;
}

// The settings are ignored, and m_streaming is not touched: only IsoStop and Close clear it.
HALError GigEInterface::IsoCleanup(IsoSettings) {
    VT2_LOCKED_RECORD(record);
    return HAL_GigEStreamDeinit(record);
}

HALError GigEInterface::IsoStart(HALBufferArray* buffers, HALBufferCallback callback,
                                 void* context) {
    VT2_LOCKED_RECORD(record);
    const HALError result = HAL_GigEStreamStart(record, buffers, callback, context);
    // Set before the mutex is released, so a Close waiting for it sees the new stream. A failed
    // start changes nothing: if a stream was already marked as running, the mark stays.
    if (result == HalOk) {
        m_streaming.store(true);
    }
    return result;
}

HALError GigEInterface::IsoCancel() {
    return HalNotSupported;
}

HALError GigEInterface::IsoStop() {
    platform::MutexLock lock(m_mutex);
    // Cleared before the handle test and whatever the driver answers, so a later Close does not
    // run the abort callback for a stream its owner has already stopped.
    m_streaming.store(false);
    void* record = m_record.Get();
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_GigEStreamStop(record);
}

// Takes no mutex, so a buffer can be handed back while IsoStop or another locked call is still
// inside the driver. The Use keeps the record allocated until the call returns.
HALError GigEInterface::RequeueBuffer(HALBuffer* buffer) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEStreamQueueBuffer(record, buffer);
}

HALError GigEInterface::RegisterEvent(void** eventHandle) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigERegisterEvent(record, eventHandle);
}

HALError GigEInterface::DeregisterEvent(void** eventHandle) {
    VT2_UNLOCKED_RECORD(record);
    // A null address is passed on as a null handle and not dereferenced.
    return HAL_GigEDeregisterEvent(record, eventHandle != nullptr ? *eventHandle : nullptr);
}

HALError GigEInterface::GetDriverType(uint32_t* driverType) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEGetDriverType(record, driverType);
}

// Answers HalOk for both values and on a closed device too, since the record is not looked at.
HALError GigEInterface::LockStream(bool) {
    return HalOk;
}

HALError GigEInterface::ReservedOperation1() {
    return HalOk;
}

HALError GigEInterface::ReservedOperation2() {
    return HalOk;
}

HALError GigEInterface::GetPCIeBusSpeed(uint32_t* speed) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEGetPCIeBusSpeed(record, speed);
}

HALError GigEInterface::ReadPhyRegister(uint32_t, uint32_t, uint32_t, uint32_t*) {
    return HalNotImplemented;
}

HALError GigEInterface::WritePhyRegister(uint32_t, uint32_t, uint32_t, uint32_t) {
    return HalNotImplemented;
}

HALError GigEInterface::ReadCardRegister(uint32_t, uint32_t*) {
    return HalNotSupported;
}

HALError GigEInterface::SetBandwidthAllocation(bool) {
    return HalNotSupported;
}

HALError GigEInterface::GetBandwidthAllocation(bool*) {
    return HalNotSupported;
}

// A constant answer that needs no open device; only a null pointer fails.
HALError GigEInterface::GetMaxBusSpeed(uint32_t* halSpeed) {
    if (halSpeed == nullptr) {
        return HalInvalidArgument;
    }
    *halSpeed = 4;
    return HalOk;
}

HALError GigEInterface::SetAsyncBusSpeed(uint32_t) {
    return HalNotSupported;
}

// Asks the driver on each call, and answers InterfaceUnknown both for a closed device and for a
// failed query. The result is a bus kind and not an error code, so the macro, which returns a
// HALError, does not fit.
InterfaceType GigEInterface::GetInterfaceType() {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return InterfaceUnknown;
    }
    bool legacy = false;
    if (HAL_GigEIsLegacyCamera(use.Get(), &legacy) != HalOk) {
        return InterfaceUnknown;
    }
    // A camera the driver reports as legacy is given as InterfaceIeee1394, although it is reached
    // through this GigE object.
    return legacy ? InterfaceIeee1394 : InterfaceGigE;
}

bool GigEInterface::IsLargeMemory64BitSystem() {
    return false;
}

HALError GigEInterface::FireBusReset() {
    return HalNotImplemented;
}

HALError GigEInterface::GetBusStatistics(BusStatistics*) {
    return HalNotImplemented;
}

HALError GigEInterface::GetCycleTime(TimeStamp*) {
    return HalNotImplemented;
}

// The inherited arrival, removal, reset and error counters keep their values.
HALError GigEInterface::ResetBusEventCounters() {
    return HalNotImplemented;
}

HALError GigEInterface::SetHeartbeat(bool enable) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigESetHeartbeat(record, enable);
}

HALError GigEInterface::SetPacketCapture(std::shared_ptr<std::list<OriginalPacket>> packets,
                                         const std::vector<uint32_t>* filter) {
    VT2_UNLOCKED_RECORD(record);
    // The shared pointer is moved on, so this object keeps no reference to the list.
    return HAL_GigESetPacketCapture(record, std::move(packets), filter);
}

HALError GigEInterface::GetMaxTransferSize(uint64_t*) {
    return HalNotSupported;
}

HALError GigEInterface::ReadGVCPRegister(uint32_t address, uint32_t* value) {
    VT2_LOCKED_RECORD(record);
    return HAL_GvcpReadReg(record, address, value);
}

HALError GigEInterface::WriteGVCPRegister(uint32_t address, uint32_t value, bool) {
    VT2_LOCKED_RECORD(record);
    // The driver call takes a pointer, so it gets the address of this method's own copy, which is
    // gone once the method returns.
    return HAL_GvcpWriteReg(record, address, &value);
}

HALError GigEInterface::ReadGVCPRegisterBlock(uint32_t address, uint32_t* values, uint32_t count) {
    VT2_LOCKED_RECORD(record);
    return HAL_GvcpReadRegBlock(record, address, values, count);
}

HALError GigEInterface::WriteGVCPRegisterBlock(uint32_t address, const uint32_t* values,
                                               uint32_t count) {
    VT2_LOCKED_RECORD(record);
    // The transport only reads the values.
    return HAL_GvcpWriteRegBlock(record, address, const_cast<uint32_t*>(values), count);
}

HALError GigEInterface::ReadGVCPMemory(uint32_t address, uint8_t* buffer, uint32_t length) {
    VT2_LOCKED_RECORD(record);
    return HAL_GvcpReadMem(record, address, buffer, length);
}

HALError GigEInterface::WriteGVCPMemory(uint32_t address, const uint8_t* buffer, uint32_t length) {
    VT2_LOCKED_RECORD(record);
    // The transport only reads the bytes.
    return HAL_GvcpWriteMem(record, address, const_cast<uint8_t*>(buffer), length);
}

// Runs without the mutex, so register accesses to the same camera are not held up while the size
// is looked for.
HALError GigEInterface::DiscoverPacketSize(uint32_t* packetSize) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEDiscoverPacketSize(record, packetSize);
}

HALError GigEInterface::GetLocalApplicationIPAddress(uint32_t* address) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEGetHostIPAddress(record, address);
}

HALError GigEInterface::GetLocalApplicationPort(uint32_t* port) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEGetHostPort(record, port);
}

HALError GigEInterface::GetNumResendPacketsRequested(uint32_t* count) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEGetResendRequestedCount(record, count);
}

HALError GigEInterface::GetNumResendPacketsReceived(uint32_t* count) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEGetResendReceivedCount(record, count);
}

// Requested and received counts are reset by two separate calls, so packets may be counted between
// them.
HALError GigEInterface::ResetNumResendPacketsRequested() {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEResetResendRequestedCount(record);
}

HALError GigEInterface::ResetNumResendPacketsReceived() {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEResetResendReceivedCount(record);
}

HALError GigEInterface::GetPacketResendInfo(PacketResendInfo* settings) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigEGetPacketResendInfo(record, settings);
}

// Reading the settings, changing one field and writing them back takes two calls with no lock
// across them; callers that share a camera must keep their own order.
HALError GigEInterface::SetPacketResendInfo(const PacketResendInfo* settings) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigESetPacketResendInfo(record, settings);
}

bool GigEInterface::IsUpdaterMode() {
    DeviceRecord::Use use(m_record);
    // The null test comes first, so the driver is not asked about a closed device, which reads as
    // false.
    return use.Get() != nullptr && HAL_GigEIsUpdaterMode(use.Get());
}

HALError GigEInterface::SetMulticastAddress(uint32_t address) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigESetMulticastAddress(record, address);
}

HALError GigEInterface::SetReceiverMode(bool receiveOnly) {
    VT2_UNLOCKED_RECORD(record);
    return HAL_GigESetReceiverMode(record, receiveOnly);
}

#undef VT2_LOCKED_RECORD
#undef VT2_UNLOCKED_RECORD

}  // namespace Vantrel2
