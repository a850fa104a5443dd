#ifndef VANTREL2_SIM_1394_IEEE1394DRIVER_H
#define VANTREL2_SIM_1394_IEEE1394DRIVER_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "sim/1394/Ieee1394Bus.h"
#include "sim/DriverHandshake.h"
#include "sim/SimDriver.h"
#include "sim/stream/StreamEngine.h"

namespace sim {

// Request codes of the maker's IEEE-1394 drivers that this model serves.
enum : uint32_t {
    kIoctl1394AsyncRead = 0x222008,
    kIoctl1394AsyncWrite = 0x22200C,
    kIoctl1394CycleTime = 0x222038,
    kIoctl1394DriverInfo = 0x22204C,
    kIoctl1394NodeId = 0x222050,
    kIoctl1394MaxSpeed = 0x222058,
    kIoctl1394AsyncSpeed = 0x22205C,
    kIoctl1394BusReset = 0x222064,
    kIoctl1394Generation = 0x222068,
    kIoctl1394DeviceNumber = 0x222130,
    kIoctl1394PhyRegister = 0x222138,
    kIoctl1394BusNumbers = 0x22213C,
    kIoctl1394PciConfig = 0x222154,
    kIoctlHandshake = 0x22218C,
};

// The error a driver completes an asynchronous request with when the node does not acknowledge
// (the semaphore time-out). The register layer counts it among the plain failures, without
// retries.
constexpr uint32_t kErrorNoAcknowledge = 121;

// What both IEEE-1394 drivers of the maker have in common: asynchronous register and block
// access routed to the nodes of one bus, the bus generation, speeds, node ids, topology map,
// maximum transfer size, PHY registers, bus reset, cycle time, bus numbers, PCI configuration and
// the handshake. The two drivers differ in which node a request means and in the device-number
// request. Codes this class does not know go to HandleOther (the stream requests).
class Ieee1394Driver : public SimDriver {
  public:
    explicit Ieee1394Driver(std::shared_ptr<Ieee1394Bus> bus);

    Ieee1394Bus& Bus() const { return *m_bus; }
    const std::shared_ptr<Ieee1394Bus>& SharedBus() const { return m_bus; }
    DriverHandshake& Handshake() { return m_handshake; }
    // The isochronous streams set up through this interface.
    StreamEngine& Streams() { return m_streams; }

    // A driver without generation support answers the generation request with 1.
    void SetGenerationSupported(bool supported) { m_generationSupported.store(supported); }
    // The answer of the maximum-transfer request; an unknown request when not set.
    void SetMaxTransferSize(uint32_t first, uint32_t second);
    void ClearMaxTransferSize();
    // The speed flag of the last asynchronous-speed request (0 before any).
    uint32_t AsyncSpeedFlag() const { return m_asyncSpeedFlag.load(); }
    // Writes that carried the broadcast flag.
    uint32_t BroadcastWrites() const { return m_broadcastWrites.load(); }

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) override;
    // Codes the common part and the stream engine do not serve; the default refuses them
    // (invalid function).
    virtual void HandleOther(const std::shared_ptr<platform::DeviceRequest>& request);

    // The node number a request's node id names; `nodeDirected` is the request's addressing
    // mode 1 (the id names a node of the bus, never "this device").
    virtual bool ResolveNode(uint16_t nodeId, bool nodeDirected, uint32_t* number) const = 0;
    // The answer of the node-id request.
    virtual uint16_t OwnNodeId() const = 0;
    // The node id of a device number of the bus driver; false past the last device.
    virtual bool DeviceNumberNode(uint32_t /*deviceNumber*/, uint16_t* /*nodeId*/) const {
        return false;
    }
    virtual bool ServesDeviceNumbers() const { return false; }

    void CompleteBytes(const std::shared_ptr<platform::DeviceRequest>& request, uint32_t status,
                       const std::vector<uint8_t>& output);

  private:
    void AsyncAccess(const std::shared_ptr<platform::DeviceRequest>& request, bool write);
    void DriverInfo(const std::shared_ptr<platform::DeviceRequest>& request);

    const std::shared_ptr<Ieee1394Bus> m_bus;
    DriverHandshake m_handshake;
    StreamEngine m_streams;
    std::atomic<bool> m_generationSupported{true};
    std::atomic<uint32_t> m_asyncSpeedFlag{0};
    std::atomic<uint32_t> m_broadcastWrites{0};
    mutable std::mutex m_mutex;  // guards the maximum-transfer answer
    bool m_maxTransferKnown = true;
    uint32_t m_maxTransfer[2] = {0x100000, 1};
};

// The maker's IEEE-1394 camera driver: one device interface per camera. Node id 0, or one whose
// node number is the camera's own, names the camera; any other id names that node of its bus.
class CameraDriver1394 : public Ieee1394Driver {
  public:
    CameraDriver1394(std::shared_ptr<Ieee1394Bus> bus, uint32_t nodeNumber)
        : Ieee1394Driver(std::move(bus)), m_node(nodeNumber) {}
    uint32_t NodeNumber() const { return m_node; }

  protected:
    bool ResolveNode(uint16_t nodeId, bool nodeDirected, uint32_t* number) const override;
    uint16_t OwnNodeId() const override { return static_cast<uint16_t>(0xFFC0 | m_node); }

  private:
    const uint32_t m_node;
};

// The maker's Embrix bus driver: one device interface per bus; cameras are addressed by node id
// and found by device number (the camera nodes in ascending order, unless a test scripts
// another answer).
class BusDriver1394 : public Ieee1394Driver {
  public:
    explicit BusDriver1394(std::shared_ptr<Ieee1394Bus> bus) : Ieee1394Driver(std::move(bus)) {}

    // The node numbers the device-number request answers, in device-number order (replaces
    // the default walk of the camera nodes).
    void ScriptDeviceNumbers(std::vector<uint32_t> nodeNumbers);

  protected:
    bool ResolveNode(uint16_t nodeId, bool nodeDirected, uint32_t* number) const override;
    uint16_t OwnNodeId() const override;
    bool DeviceNumberNode(uint32_t deviceNumber, uint16_t* nodeId) const override;
    bool ServesDeviceNumbers() const override { return true; }

  private:
    mutable std::mutex m_scriptMutex;
    bool m_scripted = false;
    std::vector<uint32_t> m_script;
};

}  // namespace sim

#endif  // VANTREL2_SIM_1394_IEEE1394DRIVER_H
