/*
 * Forwards operations on an IEEE 1394 camera to the HAL entry points, and also decodes PHY
 * registers and the cycle timer into bus statistics. Register, stream and topology calls hold
 * m_mutex for their one driver call; the other driver calls hold a Use, which keeps the record
 * allocated while a close is under way. Both closing methods share Release, which optionally stops
 * the stream, detaches the handle, waits for those Uses and frees the record with the function it
 * was given. A forwarding call made after that answers HalInvalidHandle.
 */
#include "core/bus/IEEE1394Interface.h"

#include <cstdio>
#include <cstring>

#include "src/1394/BusServices1394.h"
#include "src/1394/IsoStream.h"
#include "src/shared/ConfigRom.h"
#include "src/shared/HalDevice.h"
#include "src/shared/MakerSettings.h"
#include "src/shared/RegisterAccess.h"

namespace Vantrel2 {

namespace {

::CameraInfo* AsRecord(void* record) {
    // DeviceRecord keeps an untyped pointer and this cast checks nothing, so the pointer given to
    // the constructor must be a CameraInfo.
    return static_cast<::CameraInfo*>(record);
}

// One row of the table that turns the company id read from the PHY into a name for the bus
// statistics.
struct HostVendor {
    // A 24-bit id, compared whole; the top eight bits are zero in an id built by GetBusStatistics.
    uint32_t id;
    const char* name;
};

// Searched in order; the maker's own id first.
const HostVendor kHostVendors[] = {
    {kMakerCompanyId, "Halvorn"},
    {0x080028, "Texas Instruments"},
    {0x00053D, "Agere Systems"},
    {0x00601D, "Lucent Technologies"},
};

// Splits the cycle timer value into its fields: 7 bits of seconds, 13 bits of cycle count and 12
// bits of offset. For example 0x02001005 gives 1 second, cycle 1 and offset 5.
void SplitCycleTime(uint32_t raw, TimeStamp* timeStamp) {
    // The register holds no wall-clock time, so these two are zeroed and do not keep what the
    // caller's structure held before.
    timeStamp->seconds = 0;
    timeStamp->microSeconds = 0;
    // Seven bits remain, so the seconds run from 0 to 127 and then start again at 0.
    timeStamp->cycleSeconds = raw >> 25;
    timeStamp->cycleCount = (raw >> 12) & 0x1FFF;
    timeStamp->cycleOffset = raw & 0xFFF;
}

}  // namespace

// The record is later freed by Close or CloseDevice, whichever comes first.
IEEE1394Interface::IEEE1394Interface(void* record) : m_record(record) {}

// Frees nothing; a record still attached stays allocated.
IEEE1394Interface::~IEEE1394Interface() = default;

// No lock or Use is held, so the answer can be out of date as soon as it is returned.
bool IEEE1394Interface::HasValidHandle() {
    return m_record.Get() != nullptr;
}

// Runs under a Use, so the check does not wait for register traffic on the same camera. Version
// 2.5 goes down as 0x00020005.
HALError IEEE1394Interface::CheckDriverCompatibility(const VT2Version& libraryVersion,
                                                     std::string& message) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394CheckDriverCompatibility(AsRecord(use.Get()), PackVersion(libraryVersion),
                                            message);
}

HALError IEEE1394Interface::GetDriverDeviceName(std::string& name) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetDriverDeviceName(AsRecord(use.Get()), name);
}

// The shared path of Close and CloseDevice, which differ in whether the stream is stopped and in
// the free function. The exchange in Detach gives the record to one caller only, so it is freed
// once even when both are called; the later one gets HalInvalidHandle. A thread that holds a Use
// of this record must not come here, as it would wait for itself.
HALError IEEE1394Interface::Release(bool withStream, HALError (*freeRecord)(::CameraInfo*)) {
    void* record = nullptr;
    {
        platform::MutexLock lock(m_mutex);
        // A stream started while the abort callback ran is stopped too before the record goes.
        while (withStream && m_streaming.exchange(false)) {
            // Taken as local copies under the mutex, because IsoInit may replace them while the
            // callback runs.
            const StreamAbortCallback callback = m_abortCallback;
            std::weak_ptr<Iso> owner = m_owner;
            // Released for the callback, which can then call IsoStop and the other locking methods
            // without blocking on this thread.
            lock.Unlock();
            if (callback != nullptr) {
                callback(owner);
            }
            lock.Lock();
        }
        // The mutex has been held since the flag was last tested, so a start can only come before
        // that test, where the loop sees it, or after the detach, where it fails.
        record = m_record.Detach();
    }
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // Calls that picked up the pointer before the detach may still be in the driver; freeing has
    // to wait until the last of them is out.
    m_record.WaitForUsers();
    return freeRecord(AsRecord(record));
}

HALError IEEE1394Interface::Close() {
    return Release(true, &HAL_1394FreeCamera);
}

// Skips the stream stop: the abort callback is not run and m_streaming keeps its value, so a
// caller with a running stream stops it first.
HALError IEEE1394Interface::CloseDevice() {
    return Release(false, &HAL_1394FreeDevice);
}

HALError IEEE1394Interface::GetConfigInfo(uint32_t* registerBase, uint32_t* vendorId,
                                          uint32_t* chipId, uint32_t* unitSwVersion,
                                          uint32_t* unitSubSwVersion, char* vendorName,
                                          char* modelName, uint32_t* vendorNameSize,
                                          uint32_t* modelNameSize) {
    // Held for the whole query, so it takes turns with register accesses on the same camera.
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetConfigInfo(record, registerBase, vendorId, chipId, unitSwVersion,
                                 unitSubSwVersion, vendorName, modelName, vendorNameSize,
                                 modelNameSize);
}

HALError IEEE1394Interface::ReadUsbTopology(uint32_t*, uint32_t*, uint32_t*, UsbSelfId*) {
    return HalNotSupported;
}

HALError IEEE1394Interface::ReadTopologyMap(uint32_t* node, uint32_t* bus, uint32_t* selfIdCount,
                                            SelfIdPacket_t* packets) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // The driver call works on a 16-bit node, so only the low half of the caller's value goes
    // down: 0x0001FFC1 becomes 0xFFC1. A null pointer is passed on as null, to leave the node out.
    uint16_t nodeId = node != nullptr ? static_cast<uint16_t>(*node) : 0;
    const HALError result = HAL_1394ReadTopologyMap(record, node != nullptr ? &nodeId : nullptr,
                                                    bus, selfIdCount, packets);
    // Written back even when the read failed, so the caller's value is at least cut to its low 16
    // bits.
    if (node != nullptr) {
        *node = nodeId;
    }
    return result;
}

HALError IEEE1394Interface::ReadNodeGuids(std::vector<uint32_t>& values) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // The vector is handed down by address and is not cleared here first.
    return HAL_1394ReadNodeGuids(record, &values);
}

HALError IEEE1394Interface::GetBusNodeInfo(uint32_t* busIndex, uint32_t* busValue,
                                           uint32_t* nodeNumber) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // Narrowed to 16 bits through a local, as in ReadTopologyMap, because the caller's pointer is
    // to a 32-bit value and cannot be passed directly.
    uint16_t node = nodeNumber != nullptr ? static_cast<uint16_t>(*nodeNumber) : 0;
    const HALError result =
        HAL_1394GetBusNodeInfo(record, busIndex, busValue, nodeNumber != nullptr ? &node : nullptr);
    // Happens on failure too, when the caller gets back whatever the local then holds.
    if (nodeNumber != nullptr) {
        *nodeNumber = node;
    }
    return result;
}

HALError IEEE1394Interface::GetAsyncTimeoutAndRetries(uint32_t* timeout, uint32_t* retries) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetAsyncParameters(record, timeout, retries);
}

// Sets both values in one locked call, so a reader in GetAsyncTimeoutAndRetries cannot run between
// the two.
HALError IEEE1394Interface::SetAsyncTimeoutAndRetries(uint32_t timeout, uint32_t retries) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394SetAsyncParameters(record, timeout, retries);
}

HALError IEEE1394Interface::WriteRegister(uint32_t address, uint16_t addressHigh, uint32_t value,
                                          bool broadcast) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // The broadcast flag reaches the driver here, so one call may address more than this camera's
    // node.
    return HAL_1394WriteRegister(record, address, addressHigh, value, broadcast);
}

HALError IEEE1394Interface::ReadRegister(uint32_t address, uint16_t addressHigh, uint32_t* value) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394ReadRegister(record, address, addressHigh, value);
}

HALError IEEE1394Interface::WriteRegisterBlock(uint32_t address, uint16_t addressHigh,
                                               const uint32_t* values, uint32_t count) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394WriteRegisterBlock(record, address, addressHigh, values, count);
}

HALError IEEE1394Interface::ReadRegisterBlock(uint32_t address, uint16_t addressHigh,
                                              uint32_t* values, uint32_t count) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394ReadRegisterBlock(record, address, addressHigh, values, count);
}

// On a closed device the result is HalInvalidHandle, but the callback and owner are still stored,
// so no early return is taken.
HALError IEEE1394Interface::IsoInit(IsoSettings* settings, StreamAbortCallback abortCallback,
                                    std::weak_ptr<Iso> owner) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    const HALError result =
        record == nullptr ? HalInvalidHandle : HAL_1394StreamInit(record, settings);
    // Kept whatever the set-up answered: the owner that asked is the one a close must stop.
    m_abortCallback = abortCallback;
    m_owner = std::move(owner);
    return result;
}

HALError IEEE1394Interface::IsoCleanup(IsoSettings settings) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    // Cleanup does not change m_streaming; a stream has to be marked as stopped by IsoStop or
    // Close.
    return HAL_1394StreamDeinit(record, settings);
}

HALError IEEE1394Interface::IsoStart(HALBufferArray* buffers, HALBufferCallback callback,
                                     void* context) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    const HALError result = HAL_1394StreamStart(record, buffers, callback, context);
    // Raised only on success and before the mutex is released. From here RequeueBuffer accepts
    // buffers and a Close runs the abort callback.
    if (result == HalOk) {
        m_streaming.store(true);
    }
    return result;
}

// Leaves m_streaming set: after a cancel buffers are still accepted, and a Close still runs the
// abort callback until IsoStop is called.
HALError IEEE1394Interface::IsoCancel() {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_StreamCancel(record);
}

HALError IEEE1394Interface::IsoStop() {
    platform::MutexLock lock(m_mutex);
    // Lowered before the driver stops the stream, so buffers handed back from now on are refused.
    // It stays lowered when the device is closed or the stop fails.
    m_streaming.store(false);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394StreamStop(record);
}

// Uses no mutex, so a thread returning a buffer is not blocked by a stop or start that holds it.
HALError IEEE1394Interface::RequeueBuffer(HALBuffer* buffer) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    // Tested after the handle, so a closed device answers HalInvalidHandle and an open one without
    // a stream answers HalFailed.
    if (!m_streaming.load()) {
        return HalFailed;
    }
    return HAL_1394StreamQueueBuffer(AsRecord(use.Get()), buffer);
}

// No event support on this bus; the handle argument is not written.
HALError IEEE1394Interface::RegisterEvent(void**) {
    return HalNotImplemented;
}

HALError IEEE1394Interface::DeregisterEvent(void**) {
    return HalNotImplemented;
}

HALError IEEE1394Interface::GetDriverType(uint32_t* driverType) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetDriverType(AsRecord(use.Get()), driverType);
}

// Accepted without effect, also on a closed device.
HALError IEEE1394Interface::LockStream(bool) {
    return HalOk;
}

HALError IEEE1394Interface::ReservedOperation1() {
    return HalOk;
}

HALError IEEE1394Interface::ReservedOperation2() {
    return HalOk;
}

HALError IEEE1394Interface::GetPCIeBusSpeed(uint32_t* speed) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetPCIeBusSpeed(AsRecord(use.Get()), speed);
}

// Runs under its own Use, so GetBusStatistics can call it while already holding one: Uses are only
// counted and do not exclude each other.
HALError IEEE1394Interface::ReadPhyRegister(uint32_t page, uint32_t port, uint32_t registerAddress,
                                            uint32_t* value) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394ReadPhyRegister(AsRecord(use.Get()), page, port, registerAddress, value);
}

HALError IEEE1394Interface::WritePhyRegister(uint32_t page, uint32_t port, uint32_t registerAddress,
                                             uint32_t value) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394WritePhyRegister(AsRecord(use.Get()), page, port, registerAddress, value);
}

HALError IEEE1394Interface::ReadCardRegister(uint32_t, uint32_t*) {
    return HalNotSupported;
}

HALError IEEE1394Interface::SetBandwidthAllocation(bool on) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    // The driver call takes a number, so the flag is passed as exactly 1 or 0.
    return HAL_1394SetBandwidthAllocation(AsRecord(use.Get()), on ? 1 : 0);
}

HALError IEEE1394Interface::GetBandwidthAllocation(bool* on) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    // The handle is tested first, so a null pointer on a closed device answers HalInvalidHandle.
    if (on == nullptr) {
        return HalInvalidArgument;
    }
    // Read into a byte, as the driver call expects, and turned into a bool below. On failure the
    // caller's value is left as it was.
    uint8_t flag = 0;
    const HALError result = HAL_1394GetBandwidthAllocation(AsRecord(use.Get()), &flag);
    if (result == HalOk) {
        *on = flag != 0;
    }
    return result;
}

HALError IEEE1394Interface::GetMaxBusSpeed(uint32_t* halSpeed) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetMaxBusSpeed(AsRecord(use.Get()), halSpeed);
}

HALError IEEE1394Interface::SetAsyncBusSpeed(uint32_t halSpeed) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394SetAsyncBusSpeed(AsRecord(use.Get()), halSpeed);
}

// Fixed by the class, so the answer holds after a close as well.
InterfaceType IEEE1394Interface::GetInterfaceType() {
    return InterfaceIeee1394;
}

// The result has no room for an error, so a closed device and a failed query both read as false.
bool IEEE1394Interface::IsLargeMemory64BitSystem() {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return false;
    }
    uint8_t flag = 0;
    if (HAL_1394IsLargeMemory64BitSystem(AsRecord(use.Get()), &flag) != HalOk) {
        return false;
    }
    return flag != 0;
}

HALError IEEE1394Interface::FireBusReset() {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394FireBusReset(AsRecord(use.Get()));
}

// Collects what it can: once the handle and pointer are accepted the result is HalOk, and a part
// whose read fails keeps its zero, or "Unknown" for the vendor name. The values are read one after
// another, not as one snapshot. The outer Use keeps record allocated throughout, even if a close
// detaches the handle halfway; the nested PHY reads then fail with HalInvalidHandle.
HALError IEEE1394Interface::GetBusStatistics(BusStatistics* statistics) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    if (statistics == nullptr) {
        return HalInvalidArgument;
    }
    ::CameraInfo* record = AsRecord(use.Get());
    // Clears everything first, because the failed reads below are skipped silently and must not
    // leave old data from the caller.
    std::memset(statistics, 0, sizeof(*statistics));
    uint32_t value = 0;
    // The port count is the low five bits of PHY register 2: a value of 0xE3 gives 3 ports.
    if (ReadPhyRegister(0, 0, 2, &value) == HalOk) {
        statistics->numPorts = value & 0x1F;
    }
    // The gap count is the low six bits of register 1, so it is at most 63; a value of 0xBF gives
    // 63.
    if (ReadPhyRegister(0, 0, 1, &value) == HalOk) {
        statistics->gapCount = value & 0x3F;
    }
    // Runs zero times when the port count could not be read, since it is then still zero.
    for (uint32_t port = 0; port < statistics->numPorts; ++port) {
        if (ReadPhyRegister(0, port, 12, &value) == HalOk) {
            statistics->portValues[port] = value;
        }
    }
    uint32_t vendorId = 0;
    // The id arrives one byte per register, highest first: 0x08, 0x00 and 0x28 combine to
    // 0x080028, the second table row.
    const uint32_t shifts[3] = {16, 8, 0};
    for (uint32_t i = 0; i < 3; ++i) {
        if (ReadPhyRegister(1, 0, 10 + i, &value) != HalOk) {
            break;
        }
        vendorId |= (value & 0xFF) << shifts[i];
    }
    const char* vendorName = "Unknown";
    // Zero means no id bytes were read or all were zero; the table is then not searched and the
    // name stays "Unknown".
    if (vendorId != 0) {
        for (const HostVendor& vendor : kHostVendors) {
            if (vendor.id == vendorId) {
                vendorName = vendor.name;
                break;
            }
        }
    }
    // Bounded by the field's size, so a longer name would be cut and still end in a null
    // character.
    std::snprintf(statistics->vendorName, sizeof(statistics->vendorName), "%s", vendorName);
    uint32_t raw = 0;
    // Asks the driver through the record already held, so a close in progress does not make this
    // step fail as a nested Use would.
    if (HAL_1394GetCycleTime(record, &raw) == HalOk) {
        SplitCycleTime(raw, &statistics->cycleTime);
    }
    // Counts kept by this object and not by the driver, counted since its creation or the last
    // ResetBusEventCounters.
    statistics->busResets = BusResets();
    statistics->arrivals = Arrivals();
    statistics->removals = Removals();
    statistics->errors = BusErrors();
    uint32_t busIndex = 0;
    uint32_t busValue = 0;
    uint16_t node = 0;
    if (HAL_1394GetBusNodeInfo(record, &busIndex, &busValue, &node) == HalOk) {
        statistics->busValue = busValue;
    }
    uint32_t found = 0;
    if (HAL_1394ScanNodeVendorIds(record, &found) == HalOk) {
        // Any non-zero answer counts as present; the number itself is not kept.
        statistics->otherVendorPresent = found != 0;
    }
    return HalOk;
}

// A null pointer is refused before the handle is looked at, and the structure is written only when
// the register read succeeds.
HALError IEEE1394Interface::GetCycleTime(TimeStamp* timeStamp) {
    if (timeStamp == nullptr) {
        return HalInvalidArgument;
    }
    uint32_t raw = 0;
    const HALError result = ReadCycleTimeRegister(&raw);
    if (result == HalOk) {
        SplitCycleTime(raw, timeStamp);
    }
    return result;
}

// Works on a closed device too, since the counters belong to this object and not to the record.
HALError IEEE1394Interface::ResetBusEventCounters() {
    ClearBusEventCounters();
    return HalOk;
}

HALError IEEE1394Interface::SetHeartbeat(bool) {
    return HalNotSupported;
}

HALError IEEE1394Interface::SetPacketCapture(std::shared_ptr<std::list<OriginalPacket>> packets,
                                             const std::vector<uint32_t>*) {
    // Drops the reference passed to this call at once; the caller's own reference to the list is
    // unaffected.
    packets.reset();
    return HalNotSupported;
}

HALError IEEE1394Interface::GetMaxTransferSize(uint64_t* size) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    if (size == nullptr) {
        return HalInvalidArgument;
    }
    // The driver gives the size as two 32-bit halves, low half first: {0x10, 1} becomes
    // 0x100000010. The upper half is widened before the shift, as shifting a 32-bit value by 32 is
    // undefined.
    uint32_t words[2] = {0, 0};
    const HALError result = HAL_1394GetMaxTransferSize(AsRecord(use.Get()), words);
    if (result == HalOk) {
        *size = static_cast<uint64_t>(words[0]) | (static_cast<uint64_t>(words[1]) << 32);
    }
    return result;
}

// A read under a Use, whereas SetBusNumber holds the mutex; the two can therefore overlap.
HALError IEEE1394Interface::GetBusNumber(uint16_t* busNumber) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetBusNumber(AsRecord(use.Get()), busNumber);
}

HALError IEEE1394Interface::GetNodeNumber(uint16_t* nodeNumber) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetNodeNumber(AsRecord(use.Get()), nodeNumber);
}

HALError IEEE1394Interface::SetBusNumber(uint16_t busNumber) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394SetBusNumber(record, busNumber);
}

// Holds the mutex, so the node number does not change while a locked register access is in the
// driver.
HALError IEEE1394Interface::SetNodeNumber(uint16_t nodeNumber) {
    platform::MutexLock lock(m_mutex);
    ::CameraInfo* record = AsRecord(m_record.Get());
    if (record == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394SetNodeNumber(record, nodeNumber);
}

// Returns the register undivided, for GetCycleTime to split; a closed device leaves raw unwritten.
HALError IEEE1394Interface::ReadCycleTimeRegister(uint32_t* raw) {
    DeviceRecord::Use use(m_record);
    if (use.Get() == nullptr) {
        return HalInvalidHandle;
    }
    return HAL_1394GetCycleTime(AsRecord(use.Get()), raw);
}

}  // namespace Vantrel2
