#ifndef VANTREL2_CORE_BUS_HARDWAREINTERFACE_H
#define VANTREL2_CORE_BUS_HARDWAREINTERFACE_H

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <vantrel2/Vantrel2Types.h>

#include "platform/Mutex.h"
#include "src/GigE/OriginalPacket.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/IsoSettings.h"
#include "src/shared/StreamAbortCallback.h"
#include "src/usb/UsbTopology.h"

// One IEEE 1394 self-ID quadlet in bus byte order, as the bus topology map holds it.
typedef uint32_t SelfIdPacket_t;

namespace Vantrel2 {

// The one object through which every upper layer reaches a device: a fixed table of operations
// over the entry points of the layer below, each serialised per device where it touches the
// device's record. The slot order is fixed; the upper layers know the operations by position.
//
// Results are the layer's codes, passed up unchanged; an operation a bus kind lacks answers a
// fixed code without a call.
class HardwareInterface {
  public:
    HardwareInterface() = default;
    HardwareInterface(const HardwareInterface&) = delete;
    HardwareInterface& operator=(const HardwareInterface&) = delete;

    virtual ~HardwareInterface();  // slot 0
    virtual bool HasValidHandle() = 0;
    virtual HALError CheckDriverCompatibility(const VT2Version& libraryVersion,
                                              std::string& message) = 0;
    virtual HALError GetDriverDeviceName(std::string& name) = 0;
    virtual HALError Close() = 0;
    virtual HALError CloseDevice() = 0;  // slot 5
    virtual HALError GetConfigInfo(uint32_t* registerBase, uint32_t* vendorId, uint32_t* chipId,
                                   uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                                   char* vendorName, char* modelName, uint32_t* vendorNameSize,
                                   uint32_t* modelNameSize) = 0;
    virtual HALError ReadUsbTopology(uint32_t* node, uint32_t* bus, uint32_t* count,
                                     UsbSelfId* records) = 0;
    virtual HALError ReadTopologyMap(uint32_t* node, uint32_t* bus, uint32_t* selfIdCount,
                                     SelfIdPacket_t* packets) = 0;
    virtual HALError ReadNodeGuids(std::vector<uint32_t>& values) = 0;
    virtual HALError GetBusNodeInfo(uint32_t* busIndex, uint32_t* busValue,
                                    uint32_t* nodeNumber) = 0;  // slot 10
    virtual HALError GetAsyncTimeoutAndRetries(uint32_t* timeout, uint32_t* retries) = 0;
    virtual HALError SetAsyncTimeoutAndRetries(uint32_t timeout, uint32_t retries) = 0;
    virtual HALError WriteRegister(uint32_t address, uint16_t addressHigh, uint32_t value,
                                   bool broadcast) = 0;
    virtual HALError ReadRegister(uint32_t address, uint16_t addressHigh, uint32_t* value) = 0;
    virtual HALError WriteRegisterBlock(uint32_t address, uint16_t addressHigh,
                                        const uint32_t* values, uint32_t count) = 0;  // slot 15
    virtual HALError ReadRegisterBlock(uint32_t address, uint16_t addressHigh, uint32_t* values,
                                       uint32_t count) = 0;
    virtual HALError IsoInit(IsoSettings* settings, StreamAbortCallback abortCallback,
                             std::weak_ptr<Iso> owner) = 0;
    virtual HALError IsoCleanup(IsoSettings settings) = 0;
    virtual HALError IsoStart(HALBufferArray* buffers, HALBufferCallback callback,
                              void* context) = 0;
    virtual HALError IsoCancel() = 0;  // slot 20
    virtual HALError IsoStop() = 0;
    virtual HALError RequeueBuffer(HALBuffer* buffer) = 0;
    virtual HALError RegisterEvent(void** eventHandle) = 0;
    virtual HALError DeregisterEvent(void** eventHandle) = 0;
    virtual HALError GetDriverType(uint32_t* driverType) = 0;  // slot 25
    virtual HALError LockStream(bool lock) = 0;
    virtual HALError ReservedOperation1() = 0;
    virtual HALError ReservedOperation2() = 0;
    virtual HALError GetPCIeBusSpeed(uint32_t* speed) = 0;
    virtual HALError ReadPhyRegister(uint32_t page, uint32_t port, uint32_t registerAddress,
                                     uint32_t* value) = 0;  // slot 30
    virtual HALError WritePhyRegister(uint32_t page, uint32_t port, uint32_t registerAddress,
                                      uint32_t value) = 0;
    virtual HALError ReadCardRegister(uint32_t offset, uint32_t* value) = 0;
    virtual HALError SetBandwidthAllocation(bool on) = 0;
    virtual HALError GetBandwidthAllocation(bool* on) = 0;
    virtual HALError GetMaxBusSpeed(uint32_t* halSpeed) = 0;  // slot 35
    virtual HALError SetAsyncBusSpeed(uint32_t halSpeed) = 0;
    virtual InterfaceType GetInterfaceType() = 0;
    virtual bool IsLargeMemory64BitSystem() = 0;
    virtual HALError FireBusReset() = 0;
    virtual HALError GetBusStatistics(BusStatistics* statistics) = 0;  // slot 40
    virtual HALError GetCycleTime(TimeStamp* timeStamp) = 0;
    virtual HALError ResetBusEventCounters() = 0;
    virtual HALError SetHeartbeat(bool enable) = 0;
    virtual HALError SetPacketCapture(std::shared_ptr<std::list<OriginalPacket>> packets,
                                      const std::vector<uint32_t>* filter) = 0;
    virtual HALError GetMaxTransferSize(uint64_t* size) = 0;  // slot 45

    // The bus-event callback counts the events that name this device; written and read without
    // the object's mutex.
    void CountArrival() { m_arrivals.fetch_add(1); }
    void CountRemoval() { m_removals.fetch_add(1); }
    void CountBusReset() { m_busResets.fetch_add(1); }
    void CountBusError() { m_busErrors.fetch_add(1); }
    uint32_t Arrivals() const { return m_arrivals.load(); }
    uint32_t Removals() const { return m_removals.load(); }
    uint32_t BusResets() const { return m_busResets.load(); }
    uint32_t BusErrors() const { return m_busErrors.load(); }

  protected:
    void ClearBusEventCounters();
    // The library version as the driver-compatibility entry points take it: major in the high
    // half, minor in the low half.
    static uint32_t PackVersion(const VT2Version& version) {
        return (version.major << 16) | (version.minor & 0xFFFF);
    }

    // Held for one call of the layer below by the locked operations, never across a callback.
    platform::Mutex m_mutex;

  private:
    std::atomic<uint32_t> m_arrivals{0};
    std::atomic<uint32_t> m_removals{0};
    std::atomic<uint32_t> m_busResets{0};
    std::atomic<uint32_t> m_busErrors{0};
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_HARDWAREINTERFACE_H
