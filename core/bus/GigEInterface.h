/*
 * Declares the device object for GigE cameras: the inherited operations plus extra ones for GVCP
 * access, packet size, resends and multicast that callers reach through this type. The record
 * pointer sits in a DeviceRecord, so Close can wait for calls that run without the mutex. The
 * flag, abort callback and owner are what a close needs to stop a running stream: IsoInit sets the
 * last two, IsoStart raises the flag, and IsoStop or Close lowers it. Once Close has taken the
 * record no other can be attached, so reopening a camera needs a new object.
 */
#ifndef VANTREL2_CORE_BUS_GIGEINTERFACE_H
#define VANTREL2_CORE_BUS_GIGEINTERFACE_H

#include "core/bus/DeviceRecord.h"
#include "core/bus/HardwareInterface.h"
#include "src/GigE/PacketResendInfo.h"

namespace Vantrel2 {

// The interface object of a GigE Vision camera (also one of the older register protocol, and one
// behind the adapter driver) over its GigE camera record.
// Lock order: the object's mutex, then the record's drain mutex (a leaf); the abort callback
// runs with neither held.
class GigEInterface : public HardwareInterface {
  public:
    // Close later frees this pointer, so the caller must not free it as well. Explicit, because
    // most object pointers convert to a void pointer and would otherwise turn into a device
    // silently.
    explicit GigEInterface(void* record);
    ~GigEInterface() override;

    bool HasValidHandle() override;
    HALError CheckDriverCompatibility(const VT2Version& libraryVersion,
                                      std::string& message) override;
    HALError GetDriverDeviceName(std::string& name) override;
    // The abort callback runs on the calling thread, before the record is freed.
    HALError Close() override;
    HALError CloseDevice() override;
    HALError GetConfigInfo(uint32_t* registerBase, uint32_t* vendorId, uint32_t* chipId,
                           uint32_t* unitSwVersion, uint32_t* unitSubSwVersion, char* vendorName,
                           char* modelName, uint32_t* vendorNameSize,
                           uint32_t* modelNameSize) override;
    HALError ReadUsbTopology(uint32_t* node, uint32_t* bus, uint32_t* count,
                             UsbSelfId* records) override;
    HALError ReadTopologyMap(uint32_t* node, uint32_t* bus, uint32_t* selfIdCount,
                             SelfIdPacket_t* packets) override;
    HALError ReadNodeGuids(std::vector<uint32_t>& values) override;
    HALError GetBusNodeInfo(uint32_t* busIndex, uint32_t* busValue, uint32_t* nodeNumber) override;
    HALError GetAsyncTimeoutAndRetries(uint32_t* timeout, uint32_t* retries) override;
    HALError SetAsyncTimeoutAndRetries(uint32_t timeout, uint32_t retries) override;
    HALError WriteRegister(uint32_t address, uint16_t addressHigh, uint32_t value,
                           bool broadcast) override;
    HALError ReadRegister(uint32_t address, uint16_t addressHigh, uint32_t* value) override;
    HALError WriteRegisterBlock(uint32_t address, uint16_t addressHigh, const uint32_t* values,
                                uint32_t count) override;
    HALError ReadRegisterBlock(uint32_t address, uint16_t addressHigh, uint32_t* values,
                               uint32_t count) override;
    // Comes before IsoStart, so that a close finds the callback and owner of the stream it has to
    // stop.
    HALError IsoInit(IsoSettings* settings, StreamAbortCallback abortCallback,
                     std::weak_ptr<Iso> owner) override;
    HALError IsoCleanup(IsoSettings settings) override;
    HALError IsoStart(HALBufferArray* buffers, HALBufferCallback callback, void* context) override;
    HALError IsoCancel() override;
    HALError IsoStop() override;
    // Does not look at the stream flag; the driver call alone decides about a buffer given back
    // when no stream runs.
    HALError RequeueBuffer(HALBuffer* buffer) override;
    HALError RegisterEvent(void** eventHandle) override;
    HALError DeregisterEvent(void** eventHandle) override;
    HALError GetDriverType(uint32_t* driverType) override;
    HALError LockStream(bool lock) override;
    HALError ReservedOperation1() override;
    HALError ReservedOperation2() override;
    HALError GetPCIeBusSpeed(uint32_t* speed) override;
    HALError ReadPhyRegister(uint32_t page, uint32_t port, uint32_t registerAddress,
                             uint32_t* value) override;
    HALError WritePhyRegister(uint32_t page, uint32_t port, uint32_t registerAddress,
                              uint32_t value) override;
    HALError ReadCardRegister(uint32_t offset, uint32_t* value) override;
    HALError SetBandwidthAllocation(bool on) override;
    HALError GetBandwidthAllocation(bool* on) override;
    HALError GetMaxBusSpeed(uint32_t* halSpeed) override;
    HALError SetAsyncBusSpeed(uint32_t halSpeed) override;
    // The answer changes over the object's life: after Close it is InterfaceUnknown, so a caller
    // that needs the kind later has to keep it.
    InterfaceType GetInterfaceType() override;
    bool IsLargeMemory64BitSystem() override;
    HALError FireBusReset() override;
    HALError GetBusStatistics(BusStatistics* statistics) override;
    HALError GetCycleTime(TimeStamp* timeStamp) override;
    HALError ResetBusEventCounters() override;
    HALError SetHeartbeat(bool enable) override;
    HALError SetPacketCapture(std::shared_ptr<std::list<OriginalPacket>> packets,
                              const std::vector<uint32_t>* filter) override;
    HALError GetMaxTransferSize(uint64_t* size) override;

    // GigE-only operations, reached after a type test. The GVCP register and memory operations
    // hold the object's mutex for their one call; the others run without it.
    HALError ReadGVCPRegister(uint32_t address, uint32_t* value);
    HALError WriteGVCPRegister(uint32_t address, uint32_t value, bool broadcast);
    HALError ReadGVCPRegisterBlock(uint32_t address, uint32_t* values, uint32_t count);
    HALError WriteGVCPRegisterBlock(uint32_t address, const uint32_t* values, uint32_t count);
    HALError ReadGVCPMemory(uint32_t address, uint8_t* buffer, uint32_t length);
    HALError WriteGVCPMemory(uint32_t address, const uint8_t* buffer, uint32_t length);
    HALError DiscoverPacketSize(uint32_t* packetSize);
    HALError GetLocalApplicationIPAddress(uint32_t* address);
    HALError GetLocalApplicationPort(uint32_t* port);
    HALError GetNumResendPacketsRequested(uint32_t* count);
    HALError GetNumResendPacketsReceived(uint32_t* count);
    HALError ResetNumResendPacketsRequested();
    HALError ResetNumResendPacketsReceived();
    HALError GetPacketResendInfo(PacketResendInfo* settings);
    HALError SetPacketResendInfo(const PacketResendInfo* settings);
    // A plain bool, so a closed device cannot be told from one outside updater mode.
    bool IsUpdaterMode();
    HALError SetMulticastAddress(uint32_t address);
    HALError SetReceiverMode(bool receiveOnly);

    // Whether a stream start succeeded and no stop or close came since.
    bool IsStreaming() const { return m_streaming.load(); }

  private:
    // Locked calls read it through Get, unlocked ones through a Use; Close empties it and nothing
    // fills it again.
    DeviceRecord m_record;
    // Changed with m_mutex held, yet atomic because IsStreaming reads it without the mutex.
    std::atomic<bool> m_streaming{false};
    // May be null; Close then still clears the flag but has nothing to call.
    StreamAbortCallback m_abortCallback GUARDED_BY(m_mutex) = nullptr;
    // Weak, so the device does not keep its stream owner alive; the owner may be gone when Close
    // hands it to the callback.
    std::weak_ptr<Iso> m_owner GUARDED_BY(m_mutex);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_GIGEINTERFACE_H
