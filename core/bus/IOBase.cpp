/*
 * Gives the camera classes one place for register, block, GVCP and bus-setting access, whatever
 * bus the device sits on. SetHardwareInterface stores an interface with its two base addresses,
 * and each operation starts by copying that binding under m_mutex. Transfers then run on the copy
 * with the mutex free, so a swap or clear in between cannot destroy the interface in use or mix
 * its bases with another's. Bind also refuses a missing interface, a closed handle or an unset
 * base, while GetBinding copies without checks. HAL results are turned into Error values here, and
 * quadlet and block failures are also counted per direction.
 */
#include "core/bus/IOBase.h"

#include "core/InternalError.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/IEEE1394Interface.h"

namespace Vantrel2 {

namespace {

// The upper 16 bits of the address in single-quadlet accesses; the lower 32 bits are a base plus
// the caller's offset. Block transfers take their upper part from the caller instead.
constexpr uint16_t kRegisterSpaceHigh = 0xFFFF;
// Counted in quadlets of 4 bytes, so one USB piece is at most 256 bytes.
constexpr uint32_t kUsbPieceQuadlets = 64;

// Every success shares the "Ok." payload; copying this one keeps a success to the single
// allocation of the returned value.
Error Success() {
    static const Error ok = VT2_OK();
    return ok;
}

// Shared by the checked and unchecked paths, so a missing interface reads the same to the caller
// whichever one refused it.
Error NotConnected() {
    return VT2_ERROR(ErrorNotConnected, "Camera object is not connected to a camera.");
}

bool IsUsb(InterfaceType type) {
    return type == InterfaceUsb2 || type == InterfaceUsb3;
}

}  // namespace

IOBase::IOBase() = default;

IOBase::~IOBase() {
    platform::MutexLock lock(m_mutex);
    m_interface.reset();
    m_registerBase = kUnsetBase;
    m_csrBase = kUnsetBase;
}

// The interface and both bases change under one lock, so a concurrent Bind sees either the whole
// old binding or the whole new one. A call already running keeps its own copy and finishes on the
// previous interface.
void IOBase::SetHardwareInterface(std::shared_ptr<HardwareInterface> hardwareInterface,
                                  uint32_t registerBase, uint32_t csrBase) {
    std::shared_ptr<HardwareInterface> previous;
    platform::MutexLock lock(m_mutex);
    previous = std::move(m_interface);
    m_interface = std::move(hardwareInterface);
    m_registerBase = registerBase;
    m_csrBase = csrBase;
    // Advances on each set and clear, even when the same interface is bound again, so two Binding
    // copies with different generations come from different bindings.
    ++m_generation;
    lock.Unlock();
    // The previous reference goes here, outside the mutex: it may be the interface's last.
}

void IOBase::ClearHardwareInterface() {
    // Must stay declared before the lock: locals are destroyed in reverse order, so the mutex is
    // released first and the interface's destructor, if this was the last reference, runs without
    // it.
    std::shared_ptr<HardwareInterface> previous;
    platform::MutexLock lock(m_mutex);
    previous = std::move(m_interface);
    m_interface.reset();
    m_registerBase = kUnsetBase;
    m_csrBase = kUnsetBase;
    ++m_generation;
}

// Copies the binding without judging it: the interface may be null or closed and the bases unset.
// Callers here use only the interface and test it for null themselves; those that need a usable
// handle and bases go through Bind.
IOBase::Binding IOBase::GetBinding() {
    platform::MutexLock lock(m_mutex);
    Binding binding;
    binding.hardwareInterface = m_interface;
    binding.registerBase = m_registerBase;
    binding.csrBase = m_csrBase;
    binding.generation = m_generation;
    return binding;
}

// The order of the tests matters: the null test protects the HasValidHandle call, and a closed
// device is reported as closed even if its bases are unset too. One unset base is enough to
// refuse, whichever base the caller is going to use.
IOBase::BindingFault IOBase::FaultOf(const Binding& binding) {
    if (!binding.hardwareInterface) {
        return BindingFault::Unbound;
    }
    if (!binding.hardwareInterface->HasValidHandle()) {
        return BindingFault::Closed;
    }
    if (binding.registerBase == kUnsetBase || binding.csrBase == kUnsetBase) {
        return BindingFault::BaseUnset;
    }
    return BindingFault::None;
}

namespace {

// Moves a block as its bus takes it: USB in pieces of 64 quadlets, where any failed piece ends
// the transfer with the plain failure text; every other bus in one call (a count of 0
// included), where a time-out has a text of its own. `transfer(done, piece)` moves the
// quadlets from `done` on.
template <class Transfer>
Error MoveBlock(HardwareInterface& device, uint32_t count, std::atomic<uint32_t>* failures,
                Transfer transfer, const char* timeoutText, const char* failureText) {
    // The bus type is asked once, so the piece size and the treatment of a time-out stay the same
    // for the whole transfer.
    const bool pieces = IsUsb(device.GetInterfaceType());
    // Without this exit the loop below, which runs at least once, would send USB a transfer of
    // zero quadlets.
    if (pieces && count == 0) {
        return Success();
    }
    // For other buses the step is the whole count, so the loop body runs exactly once, also for a
    // count of 0.
    const uint32_t step = pieces ? kUsbPieceQuadlets : count;
    uint32_t done = 0;
    do {
        // Comparing what is left, rather than done + step, cannot overflow for counts near the
        // 32-bit limit. A USB count of 150 goes out as 64, 64 and 22 quadlets.
        const uint32_t piece = count - done < step ? count - done : step;
        const HALError result = transfer(done, piece);
        if (result != HalOk) {
            // A transfer adds at most one failure, since the first failed piece ends it. Pieces
            // before it stay moved: if the third piece of 150 quadlets fails, the first 128 have
            // already been read or written.
            failures->fetch_add(1);
            if (result == HalTimeout && !pieces) {
                return VT2_ERROR(ErrorTimeout, timeoutText, result);
            }
            return VT2_ERROR(ErrorLowLevelFailure, failureText, result);
        }
        done += piece;
    } while (done < count);
    return Success();
}

// The answer of a GVCP block or memory transfer as an Error, in the texts of its direction.
Error GvcpTransferResult(HALError result, const char* timeoutText, const char* failureText) {
    if (result == HalTimeout) {
        return VT2_ERROR(ErrorTimeout, timeoutText, result);
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, failureText, result);
    }
    return Success();
}

}  // namespace

// Unbound and Closed share the code ErrorNotConnected and differ only in their text, while an
// unset base is reported as an invalid parameter. None leaves the switch and yields success, which
// lets CheckHardwareInterface return the result as it is.
Error IOBase::FaultError(BindingFault fault) {
    switch (fault) {
        case BindingFault::Unbound:
            return NotConnected();
        case BindingFault::Closed:
            return VT2_ERROR(ErrorNotConnected,
                             "Hardware Interface does not have a valid device handle.");
        case BindingFault::BaseUnset:
            return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
        case BindingFault::None:
            break;
    }
    return Success();
}

// Used by the operations that bind and then refuse; they test for BindingFault::None first, so
// this is reached only with a real fault.
Error IOBase::PassOn(BindingFault fault) {
    return VT2_ERROR_PASS(FaultError(fault));
}

// The answer holds only for the moment of the call, as the binding may change right after it. The
// operations therefore bind again themselves instead of relying on an earlier check.
Error IOBase::CheckHardwareInterface() {
    Binding binding;
    return FaultError(Bind(&binding));
}

// Copies and judges the binding under the same lock, so the fault describes exactly the copy
// handed out. The copy is filled in even when a fault is returned, and its shared pointer keeps
// the interface alive until the caller drops it.
IOBase::BindingFault IOBase::Bind(Binding* binding) {
    platform::MutexLock lock(m_mutex);
    binding->hardwareInterface = m_interface;
    binding->registerBase = m_registerBase;
    binding->csrBase = m_csrBase;
    binding->generation = m_generation;
    return FaultOf(*binding);
}

// Reads one quadlet relative to the CSR base or the register base. The binding is checked before
// the pointer, so an unconnected camera is reported even when value is null. The read goes to a
// local first, which leaves the caller's value untouched on failure.
Error IOBase::ReadQuadlet(bool csrSpace, uint32_t offset, uint32_t* value) {
    uint32_t read = 0;
    // The base is taken from the same copy as the interface.
    Binding binding;
    if (const BindingFault fault = Bind(&binding); fault != BindingFault::None) {
        return PassOn(fault);
    }
    if (value == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    // With a base of 0xF0F00000 and an offset of 0x600 the device sees 0xF0F00600. The error texts
    // below name the offset, not this sum.
    const uint32_t address = (csrSpace ? binding.csrBase : binding.registerBase) + offset;
    const HALError result =
        binding.hardwareInterface->ReadRegister(address, kRegisterSpaceHigh, &read);
    if (result != HalOk) {
        m_readFailures.fetch_add(1);
        if (result == HalTimeout) {
            return VT2_ERROR(ErrorTimeout, "Timeout reading register 0x%x. Error: 0x%x.", offset,
                             result);
        }
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Low level failure reading register 0x%x. Error: 0x%x.", offset, result);
    }
    *value = read;
    return Success();
}

// Mirrors ReadQuadlet for writes, with failures going to the write counter. The broadcast flag is
// handed to the interface unchanged.
Error IOBase::WriteQuadlet(bool csrSpace, uint32_t offset, uint32_t value, bool broadcast) {
    Binding binding;
    if (const BindingFault fault = Bind(&binding); fault != BindingFault::None) {
        return PassOn(fault);
    }
    const uint32_t address = (csrSpace ? binding.csrBase : binding.registerBase) + offset;
    const HALError result =
        binding.hardwareInterface->WriteRegister(address, kRegisterSpaceHigh, value, broadcast);
    if (result != HalOk) {
        m_writeFailures.fetch_add(1);
        if (result == HalTimeout) {
            return VT2_ERROR(ErrorTimeout,
                             "Timeout writing register 0x%x with value 0x%x. Error: 0x%x.", offset,
                             value, result);
        }
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Low level failure writing register 0x%x with value 0x%x. Error: 0x%x.",
                         offset, value, result);
    }
    return Success();
}

Error IOBase::ReadRegister(uint32_t offset, uint32_t* value) {
    return ReadQuadlet(false, offset, value);
}

Error IOBase::WriteRegister(uint32_t offset, uint32_t value, bool broadcast) {
    return WriteQuadlet(false, offset, value, broadcast);
}

Error IOBase::ReadCSRRegister(uint32_t offset, uint32_t* value) {
    return ReadQuadlet(true, offset, value);
}

// Unlike WriteRegister this offers no broadcast: CSR writes go to the bound device alone.
Error IOBase::WriteCSRRegister(uint32_t offset, uint32_t value) {
    return WriteQuadlet(true, offset, value, false);
}

// The address is complete as given, with neither base added, yet Bind still refuses the call while
// a base is unset. The buffer must have room for count quadlets.
Error IOBase::ReadRegisterBlock(uint16_t addressHigh, uint32_t addressLow, uint32_t* buffer,
                                uint32_t count) {
    Binding binding;
    if (const BindingFault fault = Bind(&binding); fault != BindingFault::None) {
        return PassOn(fault);
    }
    HardwareInterface& device = *binding.hardwareInterface;
    return MoveBlock(
        device, count, &m_readFailures,
        [&](uint32_t done, uint32_t piece) {
            // The address advances in bytes and the buffer in quadlets: the piece that starts at
            // done = 64 reads from addressLow + 256 into buffer + 64.
            return device.ReadRegisterBlock(addressLow + 4 * done, addressHigh, buffer + done,
                                            piece);
        },
        "Timeout during block register read. Error: 0x%x.",
        "Block register read failed. Error: 0x%x.");
}

Error IOBase::WriteRegisterBlock(uint16_t addressHigh, uint32_t addressLow, const uint32_t* buffer,
                                 uint32_t count) {
    Binding binding;
    if (const BindingFault fault = Bind(&binding); fault != BindingFault::None) {
        return PassOn(fault);
    }
    HardwareInterface& device = *binding.hardwareInterface;
    return MoveBlock(
        device, count, &m_writeFailures,
        [&](uint32_t done, uint32_t piece) {
            return device.WriteRegisterBlock(addressLow + 4 * done, addressHigh, buffer + done,
                                             piece);
        },
        "Timeout during block register write. Error: 0x%x.",
        "Block register write failed. Error: 0x%x.");
}

// Returns the bound interface as a GigEInterface, or null with the reason in refusal. The raw
// pointer is kept alive only by the shared pointer stored in hardwareInterface, so the caller has
// to hold that until its last use. Neither the handle nor the bases are checked: GVCP addresses do
// not use the bases, and a closed device shows up in the HAL result.
GigEInterface* IOBase::BindGigE(std::shared_ptr<HardwareInterface>* hardwareInterface,
                                Error* refusal) {
    *hardwareInterface = GetBinding().hardwareInterface;
    if (!*hardwareInterface) {
        *refusal = NotConnected();
        return nullptr;
    }
    if ((*hardwareInterface)->GetInterfaceType() != InterfaceGigE) {
        *refusal =
            VT2_ERROR(ErrorInvalidParameter, "This function is only valid for GigE cameras.");
        return nullptr;
    }
    // The reported type is only a value returned by a virtual method, so the cast confirms the
    // real class before GigE-only methods are called.
    auto* gigE = dynamic_cast<GigEInterface*>(hardwareInterface->get());
    if (gigE == nullptr) {
        *refusal =
            VT2_ERROR(ErrorInvalidParameter, "Failed to determine if this is a GigE interface.");
    }
    return gigE;
}

Error IOBase::ReadGVCPRegister(uint32_t address, uint32_t* value) {
    std::shared_ptr<HardwareInterface> holder;
    Error refusal;
    GigEInterface* const gigE = BindGigE(&holder, &refusal);
    if (gigE == nullptr) {
        return refusal;
    }
    const HALError result = gigE->ReadGVCPRegister(address, value);
    if (result == HalTimeout) {
        return VT2_ERROR(ErrorTimeout, "Timeout reading GVCP register 0x%x. Error: 0x%x.", address,
                         result);
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Low level failure reading GVCP register 0x%x. Error: 0x%x.", address,
                         result);
    }
    return Success();
}

// A timed-out write is sent once more, so a device that took the first one but whose answer was
// lost gets the same value twice. Only the second result counts then, and a second time-out is
// reported as a low-level failure.
Error IOBase::WriteGVCPRegister(uint32_t address, uint32_t value, bool broadcast) {
    std::shared_ptr<HardwareInterface> holder;
    Error refusal;
    GigEInterface* const gigE = BindGigE(&holder, &refusal);
    if (gigE == nullptr) {
        return refusal;
    }
    HALError result = gigE->WriteGVCPRegister(address, value, broadcast);
    if (result == HalTimeout) {
        result = gigE->WriteGVCPRegister(address, value, broadcast);
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Low level failure writing GVCP register 0x%x with value 0x%x. Error: "
                         "0x%x.",
                         address, value, result);
    }
    return Success();
}

// Common frame of the four GVCP block and memory calls: bind, run the transfer once, translate the
// result. The holder lives until the return, so the interface outlasts the transfer. The template
// can stay in this source file because the calls that instantiate it are here.
template <class Transfer>
Error IOBase::GvcpTransfer(Transfer transfer, const char* timeoutText, const char* failureText) {
    std::shared_ptr<HardwareInterface> holder;
    Error refusal;
    GigEInterface* const gigE = BindGigE(&holder, &refusal);
    if (gigE == nullptr) {
        return refusal;
    }
    return GvcpTransferResult(transfer(*gigE), timeoutText, failureText);
}

Error IOBase::ReadGVCPRegisterBlock(uint32_t address, uint32_t* values, uint32_t count) {
    return GvcpTransfer(
        [&](GigEInterface& gigE) { return gigE.ReadGVCPRegisterBlock(address, values, count); },
        "Timeout during GVCP block register read. Error: 0x%x.",
        "GVCP block register read failed. Error: 0x%x.");
}

Error IOBase::WriteGVCPRegisterBlock(uint32_t address, const uint32_t* values, uint32_t count) {
    return GvcpTransfer(
        [&](GigEInterface& gigE) { return gigE.WriteGVCPRegisterBlock(address, values, count); },
        "Timeout during GVCP block register write. Error: 0x%x.",
        "GVCP block register write failed. Error: 0x%x.");
}

// The length counts bytes, unlike the quadlet count of the register block calls.
Error IOBase::ReadGVCPMemory(uint32_t address, uint8_t* buffer, uint32_t length) {
    return GvcpTransfer(
        [&](GigEInterface& gigE) { return gigE.ReadGVCPMemory(address, buffer, length); },
        "Timeout during GVCP block register read. Error: 0x%x.",
        "GVCP block register read failed. Error: 0x%x.");
}

Error IOBase::WriteGVCPMemory(uint32_t address, const uint8_t* buffer, uint32_t length) {
    return GvcpTransfer(
        [&](GigEInterface& gigE) { return gigE.WriteGVCPMemory(address, buffer, length); },
        "Timeout of GVCP block register write. Error: 0x%x.",
        "GVCP block register write failed. Error: 0x%x.");
}

Error IOBase::DiscoverGigEPacketSize(uint32_t* packetSize) {
    std::shared_ptr<HardwareInterface> holder;
    Error refusal;
    GigEInterface* const gigE = BindGigE(&holder, &refusal);
    if (gigE == nullptr) {
        return refusal;
    }
    const HALError result = gigE->DiscoverPacketSize(packetSize);
    if (result == HalTimeout) {
        return VT2_ERROR(ErrorTimeout, "Timeout during discover GigE packet size. Error: 0x%x.",
                         result);
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Error discovering GigE packet size. Error: 0x%x.",
                         result);
    }
    return Success();
}

// The interface delivers time-out and retries only as a pair, so the other half is read into a
// local and dropped. The caller's value is written only on success.
Error IOBase::GetAsyncTimeout(uint32_t* timeout) {
    const std::shared_ptr<HardwareInterface> device = GetBinding().hardwareInterface;
    if (!device) {
        return NotConnected();
    }
    if (timeout == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    uint32_t current = 0;
    uint32_t retries = 0;
    if (device->GetAsyncTimeoutAndRetries(&current, &retries) != HalOk) {
        return VT2_ERROR(ErrorFailed, "Failed to get async timeout.");
    }
    *timeout = current;
    return Success();
}

Error IOBase::GetAsyncRetries(uint32_t* retries) {
    const std::shared_ptr<HardwareInterface> device = GetBinding().hardwareInterface;
    if (!device) {
        return NotConnected();
    }
    if (retries == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    uint32_t timeout = 0;
    uint32_t current = 0;
    if (device->GetAsyncTimeoutAndRetries(&timeout, &current) != HalOk) {
        return VT2_ERROR(ErrorFailed, "Failed to get async retries.");
    }
    *retries = current;
    return Success();
}

// The interface sets both values together, so the current retries are read first and written back
// with the new time-out. No lock spans the two steps: callers changing time-out and retries from
// different threads need to take turns, or one change may undo the other.
Error IOBase::SetAsyncTimeout(uint32_t timeout) {
    const std::shared_ptr<HardwareInterface> device = GetBinding().hardwareInterface;
    if (!device) {
        return NotConnected();
    }
    uint32_t retries = 0;
    GetAsyncRetries(&retries);  // a failed read leaves 0; the write below then fails as well
    if (device->SetAsyncTimeoutAndRetries(timeout, retries) != HalOk) {
        return VT2_ERROR(ErrorFailed, "Failed to set async timeout.");
    }
    return Success();
}

// The counterpart of SetAsyncTimeout, here keeping the time-out and replacing the retries; the
// same need to take turns applies.
Error IOBase::SetAsyncRetries(uint32_t retries) {
    const std::shared_ptr<HardwareInterface> device = GetBinding().hardwareInterface;
    if (!device) {
        return NotConnected();
    }
    uint32_t timeout = 0;
    GetAsyncTimeout(&timeout);  // a failed read leaves 0; the write below then fails as well
    if (device->SetAsyncTimeoutAndRetries(timeout, retries) != HalOk) {
        return VT2_ERROR(ErrorFailed, "Failed to set async retries.");
    }
    return Success();
}

Error IOBase::GetConfigInfo(uint32_t* registerBase, uint32_t* vendorId, uint32_t* chipId,
                            uint32_t* unitSwVersion, uint32_t* unitSubSwVersion, char* vendorName,
                            char* modelName, uint32_t* vendorNameSize, uint32_t* modelNameSize) {
    Binding binding;
    if (const BindingFault fault = Bind(&binding); fault != BindingFault::None) {
        return PassOn(fault);
    }
    // The two version outputs are left out of this test because they are optional. The name
    // buffers and their sizes are required.
    if (registerBase == nullptr || vendorId == nullptr || chipId == nullptr ||
        vendorName == nullptr || modelName == nullptr || vendorNameSize == nullptr ||
        modelNameSize == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    // The layer below never sees a null output.
    uint32_t unusedVersion = 0;
    uint32_t unusedSubVersion = 0;
    const HALError result = binding.hardwareInterface->GetConfigInfo(
        registerBase, vendorId, chipId, unitSwVersion != nullptr ? unitSwVersion : &unusedVersion,
        unitSubSwVersion != nullptr ? unitSubSwVersion : &unusedSubVersion, vendorName, modelName,
        vendorNameSize, modelNameSize);
    if (result == HalTimeout) {
        return VT2_ERROR(ErrorTimeout, "Timeout getting configuration information. Error: 0x%x.",
                         result);
    }
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Low level failure getting configuration information. Error: 0x%x.",
                         result);
    }
    return Success();
}

// Adds up register 12 of the ports that pass the test on register 8. The sum is added to what
// portErrorSum already holds, so the caller must set it to 0 for a fresh total. If a later port
// fails, the amounts of the ports before it remain in the sum.
Error IOBase::ReadPhyRegister(uint32_t* portErrorSum) {
    Binding binding;
    if (const BindingFault fault = Bind(&binding); fault != BindingFault::None) {
        return PassOn(fault);
    }
    if (portErrorSum == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    HardwareInterface& device = *binding.hardwareInterface;
    uint32_t value = 0;
    HALError result = device.ReadPhyRegister(0, 0, 2, &value);
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Unable to read phy register. Error 0x%x", result);
    }
    // The low five bits give the port count, at most 31: a value of 0xE3 means 3 ports, numbered 0
    // to 2. With a count of 0 the loop is skipped and the sum stays as it was.
    const uint32_t ports = value & 0x1F;
    for (uint32_t port = 0; port < ports; ++port) {
        result = device.ReadPhyRegister(0, port, 8, &value);
        if (result != HalOk) {
            return VT2_ERROR(ErrorLowLevelFailure, "Unable to read phy register. Error 0x%x",
                             result);
        }
        // A port with this bit clear adds nothing, and its register 12 is not read.
        if ((value & 0x04) == 0) {
            continue;
        }
        result = device.ReadPhyRegister(0, port, 12, &value);
        if (result != HalOk) {
            return VT2_ERROR(ErrorLowLevelFailure, "Unable to read phy register. Error 0x%x",
                             result);
        }
        *portErrorSum += value;
    }
    return Success();
}

Error IOBase::GetCycleTime(TimeStamp* timeStamp) {
    const std::shared_ptr<HardwareInterface> device = GetBinding().hardwareInterface;
    if (!device) {
        return NotConnected();
    }
    if (device->GetInterfaceType() != InterfaceIeee1394) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "This function is only valid for IEEE1394 cameras.");
    }
    // ReadCycleTimeRegister is not part of HardwareInterface, so the concrete class is needed
    // here.
    auto* ieee1394 = dynamic_cast<IEEE1394Interface*>(device.get());
    if (ieee1394 == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "Failed to determine if this is a IEEE1394 interface.");
    }
    if (timeStamp == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    uint32_t raw = 0;
    const HALError result = ieee1394->ReadCycleTimeRegister(&raw);
    if (result != HalOk) {
        // Reporting success here would hand out a stale time.
        return VT2_ERROR(ErrorLowLevelFailure, "Unable to read the cycle time. Error: 0x%x.",
                         result);
    }
    // The register carries bus time only, so the two wall-clock fields are cleared rather than
    // left with old content.
    timeStamp->seconds = 0;
    timeStamp->microSeconds = 0;
    // The raw value packs 7 bits of seconds, 13 bits of cycle count and 12 bits of offset, from
    // the top down. For example, 0x0A064010 gives 5 seconds, cycle 100 and offset 16. The seconds
    // wrap to 0 after 127, so differences between two stamps must allow for that.
    timeStamp->cycleSeconds = raw >> 25;
    timeStamp->cycleCount = (raw >> 12) & 0x1FFF;
    timeStamp->cycleOffset = raw & 0xFFF;
    return Success();
}

// Translates the speed into the HAL's code before looking at the interface, so an invalid speed is
// refused even with no camera bound.
Error IOBase::SetBusSpeed(BusSpeed speed) {
    uint32_t code = 0;
    switch (speed) {
        case BusSpeedS100:
            code = 0;
            break;
        case BusSpeedS200:
            code = 1;
            break;
        case BusSpeedS400:
            code = 2;
            break;
        // The codes do not rise with the speed: S480 is 6 while the faster S800 is 3, so they must
        // not be compared to find the faster of two.
        case BusSpeedS480:
            code = 6;
            break;
        case BusSpeedS800:
            code = 3;
            break;
        case BusSpeedS1600:
            code = 4;
            break;
        case BusSpeedS3200:
            code = 5;
            break;
        case BusSpeedS5000:
            code = 7;
            break;
        // This code is known only to the device and is fetched below.
        case BusSpeedSFastest:
            break;
        default:
            return VT2_ERROR(ErrorInvalidParameter, "The 1394 speed is invalid.");
    }
    const std::shared_ptr<HardwareInterface> device = GetBinding().hardwareInterface;
    // The fastest speed needs an interface to ask, so a missing one is an error here. The code it
    // returns goes straight into SetAsyncBusSpeed, without the table above.
    if (speed == BusSpeedSFastest) {
        if (!device) {
            return VT2_ERROR(ErrorLowLevelFailure, "No Hardware Interface present.");
        }
        if (device->GetMaxBusSpeed(&code) != HalOk) {
            return VT2_ERROR(ErrorLowLevelFailure, "Failed to read fastest Bus Speed.");
        }
    }
    // With no interface bound a fixed speed is accepted and nothing is sent or stored, so it has
    // to be set again once a camera is connected.
    if (device && device->SetAsyncBusSpeed(code) != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "There was an error writing speed to the HAL.");
    }
    return Success();
}

}  // namespace Vantrel2
