#ifndef VANTREL2_CORE_BUS_IEEE1394INTERFACE_H
#define VANTREL2_CORE_BUS_IEEE1394INTERFACE_H

#include "core/bus/DeviceRecord.h"
#include "core/bus/HardwareInterface.h"
#include "src/shared/CameraInfo.h"

namespace Vantrel2 {

// The interface object of an IEEE-1394 camera or bus device over its CameraInfo record.
// Lock order: the object's mutex, then the record's drain mutex (a leaf); the abort callback
// runs with neither held.
class IEEE1394Interface : public HardwareInterface {
  public:
    explicit IEEE1394Interface(void* record);
    ~IEEE1394Interface() override;

    bool HasValidHandle() override;
    HALError CheckDriverCompatibility(const VT2Version& libraryVersion,
                                      std::string& message) override;
    HALError GetDriverDeviceName(std::string& name) override;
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
    HALError IsoInit(IsoSettings* settings, StreamAbortCallback abortCallback,
                     std::weak_ptr<Iso> owner) override;
    HALError IsoCleanup(IsoSettings settings) override;
    HALError IsoStart(HALBufferArray* buffers, HALBufferCallback callback, void* context) override;
    HALError IsoCancel() override;
    HALError IsoStop() override;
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

    // Bus and node numbers for the renumbering of the bus registry; the setters change the
    // record and so take the object's mutex.
    HALError GetBusNumber(uint16_t* busNumber);
    HALError GetNodeNumber(uint16_t* nodeNumber);
    HALError SetBusNumber(uint16_t busNumber);
    HALError SetNodeNumber(uint16_t nodeNumber);
    // The raw cycle-time register of the device's bus.
    HALError ReadCycleTimeRegister(uint32_t* raw);

    // Whether a stream start succeeded and no stop or close came since.
    bool IsStreaming() const { return m_streaming.load(); }

  private:
    // Frees the record once the device is neither streaming nor used; `withStream` runs the
    // abort callback of a stream still running first.
    HALError Release(bool withStream, HALError (*freeRecord)(::CameraInfo*));

    DeviceRecord m_record;
    std::atomic<bool> m_streaming{false};
    StreamAbortCallback m_abortCallback GUARDED_BY(m_mutex) = nullptr;
    std::weak_ptr<Iso> m_owner GUARDED_BY(m_mutex);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_IEEE1394INTERFACE_H
