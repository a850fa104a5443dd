#ifndef VANTREL2_CORE_BUS_IOBASE_H
#define VANTREL2_CORE_BUS_IOBASE_H

#include <atomic>
#include <cstdint>
#include <memory>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/bus/HardwareInterface.h"
#include "platform/Mutex.h"

namespace Vantrel2 {

class GigEInterface;

// Register access for every feature object: binds an object to its device's interface object,
// forms addresses from register offsets and turns the layer's codes into Errors. The binding
// is copied under the object's mutex and each access uses its copy, so an unbind on another
// thread never pulls the interface away from an access under way; the accesses themselves run
// without the mutex, serialised per device by the interface object.
class IOBase {
  public:
    static constexpr uint32_t kUnsetBase = 0xDEADBEEF;

    IOBase();
    virtual ~IOBase();
    IOBase(const IOBase&) = delete;
    IOBase& operator=(const IOBase&) = delete;

    void SetHardwareInterface(std::shared_ptr<HardwareInterface> hardwareInterface,
                              uint32_t registerBase, uint32_t csrBase);
    void ClearHardwareInterface();
    // The precondition of every register access.
    Error CheckHardwareInterface();

    // Quadlets at the command-register base (or the CSR base) plus the offset.
    Error ReadRegister(uint32_t offset, uint32_t* value);
    Error WriteRegister(uint32_t offset, uint32_t value, bool broadcast = false);
    Error ReadCSRRegister(uint32_t offset, uint32_t* value);
    Error WriteCSRRegister(uint32_t offset, uint32_t value);
    // Blocks of quadlets at a full address, in 64-quadlet pieces on USB.
    Error ReadRegisterBlock(uint16_t addressHigh, uint32_t addressLow, uint32_t* buffer,
                            uint32_t count);
    Error WriteRegisterBlock(uint16_t addressHigh, uint32_t addressLow, const uint32_t* buffer,
                             uint32_t count);

    uint32_t GetReadFailureCount() const { return m_readFailures.load(); }
    uint32_t GetWriteFailureCount() const { return m_writeFailures.load(); }
    void ResetReadFailureCount() { m_readFailures.store(0); }
    void ResetWriteFailureCount() { m_writeFailures.store(0); }

    // GigE Vision cameras only; GVCP addresses, no base. Lengths of memory in quadlets.
    Error ReadGVCPRegister(uint32_t address, uint32_t* value);
    // A write that times out is made once more, on top of the transport's own retries.
    Error WriteGVCPRegister(uint32_t address, uint32_t value, bool broadcast = false);
    Error ReadGVCPRegisterBlock(uint32_t address, uint32_t* values, uint32_t count);
    Error WriteGVCPRegisterBlock(uint32_t address, const uint32_t* values, uint32_t count);
    Error ReadGVCPMemory(uint32_t address, uint8_t* buffer, uint32_t length);
    Error WriteGVCPMemory(uint32_t address, const uint8_t* buffer, uint32_t length);
    Error DiscoverGigEPacketSize(uint32_t* packetSize);

    // The transport's register time-out (GigE: microseconds) and retry count.
    Error GetAsyncTimeout(uint32_t* timeout);
    Error GetAsyncRetries(uint32_t* retries);
    Error SetAsyncTimeout(uint32_t timeout);
    Error SetAsyncRetries(uint32_t retries);

    Error GetConfigInfo(uint32_t* registerBase, uint32_t* vendorId, uint32_t* chipId,
                        uint32_t* unitSwVersion, uint32_t* unitSubSwVersion, char* vendorName,
                        char* modelName, uint32_t* vendorNameSize, uint32_t* modelNameSize);
    // Adds the error counts of the connected PHY ports to `portErrorSum` (IEEE-1394).
    Error ReadPhyRegister(uint32_t* portErrorSum);
    // The bus cycle time of an IEEE-1394 device.
    Error GetCycleTime(TimeStamp* timeStamp);
    // The asynchronous bus speed.
    Error SetBusSpeed(BusSpeed speed);

  protected:
    // A copy of the binding, taken under the mutex, for interface-type tests, casts and offset
    // arithmetic of the feature objects.
    struct Binding {
        std::shared_ptr<HardwareInterface> hardwareInterface;
        uint32_t registerBase = kUnsetBase;
        uint32_t csrBase = kUnsetBase;
        // Raised by every bind and unbind, so that state learnt from one device is not taken
        // for another's after a reconnect that hands back the same interface object.
        uint64_t generation = 0;
    };
    Binding GetBinding();

  private:
    enum class BindingFault { None, Unbound, Closed, BaseUnset };
    static BindingFault FaultOf(const Binding& binding);
    // The precondition's own Error, and the same failure as an access passes it on.
    static Error FaultError(BindingFault fault);
    static Error PassOn(BindingFault fault);
    // Copies the binding and tests it, both under the mutex.
    BindingFault Bind(Binding* binding);
    Error ReadQuadlet(bool csrSpace, uint32_t offset, uint32_t* value);
    Error WriteQuadlet(bool csrSpace, uint32_t offset, uint32_t value, bool broadcast);
    // The bound interface as a GigE Vision interface; null with the refusal otherwise.
    GigEInterface* BindGigE(std::shared_ptr<HardwareInterface>* hardwareInterface, Error* refusal);
    // One GVCP block or memory transfer on the bound GigE camera, its answer in the texts of
    // its direction.
    template <class Transfer>
    Error GvcpTransfer(Transfer transfer, const char* timeoutText, const char* failureText);

    platform::Mutex m_mutex;  // guards the binding only; a leaf
    std::shared_ptr<HardwareInterface> m_interface GUARDED_BY(m_mutex);
    uint32_t m_registerBase GUARDED_BY(m_mutex) = kUnsetBase;
    uint32_t m_csrBase GUARDED_BY(m_mutex) = kUnsetBase;
    uint64_t m_generation GUARDED_BY(m_mutex) = 0;
    std::atomic<uint32_t> m_readFailures{0};
    std::atomic<uint32_t> m_writeFailures{0};
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_IOBASE_H
