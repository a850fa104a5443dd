/*
 * Reads, sets and fires the camera's trigger by unpacking and packing single register words. The
 * two getters read one register each and decode it once its presence bit is found set. Setting
 * takes more steps: it checks broadcast, reads the current mode word, turns the source pin into an
 * input, confirms that by a second read and then writes the new word. Firing is a single write,
 * with no read before it.
 */
#include "features/Trigger.h"

#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kTriggerInq = 0x530;       // TRIGGER_INQ
constexpr uint32_t kTriggerMode = 0x830;      // TRIGGER_MODE
constexpr uint32_t kSoftwareTrigger = 0x62C;  // SOFTWARE_TRIGGER
constexpr uint32_t kPioDirection = 0x11F8;    // PIO_DIRECTION: pin n at bit 31 - n, 1 = output

constexpr uint32_t kPresent = 0x80000000u;
// Written to SOFTWARE_TRIGGER to fire; the same bit as kPresent, but in a different register.
constexpr uint32_t kFire = 0x80000000u;
// What a set leaves as the camera holds it: bits 26-30, the input level (bit 20) and 12-15.
constexpr uint32_t kCarried = 0xFC10F000u;

bool Bit(uint32_t word, unsigned int bit) {
    return ((word >> bit) & 1u) != 0;
}

// Resets the whole record, so a caller that overlooks the error sees `present` false and not stale
// capabilities.
void Clear(TriggerModeInfo* info) {
    *info = TriggerModeInfo{};
}

void Clear(TriggerMode* triggerMode) {
    *triggerMode = TriggerMode{};
}

}  // namespace

// Without broadcast it succeeds at once and does not look at the connection; a missing camera then
// shows up in the register access that follows. With broadcast the interface must exist before its
// type can be asked.
Error Trigger::CheckBroadcast(bool broadcast) {
    if (!broadcast) {
        return VT2_OK();
    }
    const Binding binding = GetBinding();
    if (!binding.hardwareInterface) {
        return VT2_ERROR(ErrorNotConnected, "Camera object is not connected to a camera.");
    }
    if (binding.hardwareInterface->GetInterfaceType() != InterfaceIeee1394) {
        return VT2_ERROR(ErrorNotImplemented, "Broadcast is not implemented.");
    }
    return VT2_OK();
}

Error Trigger::GetTriggerModeInfo(TriggerModeInfo* info) {
    if (info == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid trigger mode information parameter.");
    }
    uint32_t word = 0;
    Error error = ReadRegister(kTriggerInq, &word);
    if (error != ErrorOk) {
        Clear(info);
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read trigger inquiry register.");
    }
    // The remaining bits are decoded only for a trigger that reports itself present.
    if ((word & kPresent) == 0) {
        Clear(info);
        return VT2_ERROR(ErrorPropertyNotPresent, "Trigger functionality is not present.");
    }
    info->present = true;
    info->readOutSupported = Bit(word, 27);
    info->onOffSupported = Bit(word, 26);
    info->polaritySupported = Bit(word, 25);
    info->valueReadable = Bit(word, 24);
    // Four source bits, 20-23; the modes take the low 16 bits as a mask.
    info->sourceMask = (word >> 20) & 0xF;
    info->softwareTriggerSupported = Bit(word, 16);
    info->modeMask = word & 0xFFFF;
    return VT2_OK();
}

Error Trigger::GetTriggerMode(TriggerMode* triggerMode) {
    if (triggerMode == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid trigger mode parameter.");
    }
    uint32_t word = 0;
    Error error = ReadRegister(kTriggerMode, &word);
    if (error != ErrorOk) {
        Clear(triggerMode);
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read trigger mode register.");
    }
    if ((word & kPresent) == 0) {
        Clear(triggerMode);
        return VT2_ERROR(ErrorPropertyNotPresent, "Trigger functionality is not present.");
    }
    triggerMode->onOff = Bit(word, 25);
    triggerMode->polarity = (word >> 24) & 1;
    // Source is the three bits 21-23 and mode the four bits 16-19; bit 20 between them, the input
    // level, is not reported. A word of 0x8343000A reads as on, polarity 1, source 2, mode 3 and
    // parameter 10.
    triggerMode->source = (word >> 21) & 7;
    triggerMode->mode = (word >> 16) & 0xF;
    triggerMode->parameter = word & 0xFFF;
    return VT2_OK();
}

// The order limits what a failure leaves behind: until the direction write nothing has changed,
// and after it a failure leaves the pin's direction as last written, without restoring it.
Error Trigger::SetTriggerMode(const TriggerMode* triggerMode, bool broadcast) {
    if (triggerMode == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid trigger mode parameter.");
    }
    Error error = CheckBroadcast(broadcast);
    if (error != ErrorOk) {
        return error;
    }
    uint32_t current = 0;
    error = ReadRegister(kTriggerMode, &current);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read trigger mode register.");
    }
    // An absent trigger is ErrorFailed here, where the getters return ErrorPropertyNotPresent;
    // callers that tell errors apart must handle both.
    if ((current & kPresent) == 0) {
        return VT2_ERROR(ErrorFailed, "Trigger functionality is not present.");
    }

    // The source pin becomes an input before the camera may listen to it.
    const uint32_t pin = 0x80000000u >> (triggerMode->source % 32);
    uint32_t direction = 0;
    error = ReadRegister(kPioDirection, &direction);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read GPIO pin direction.");
    }
    // Clears the source pin's bit and keeps the others: source 2 clears 0x20000000.
    error = WriteRegister(kPioDirection, direction & ~pin, broadcast);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Failed to write GPIO pin direction.");
    }
    // A successful write does not prove the pin switched, so the register is read back before the
    // mode is written.
    error = ReadRegister(kPioDirection, &direction);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read GPIO pin direction.");
    }
    if ((direction & pin) != 0) {
        return VT2_ERROR(ErrorTriggerFailed,
                         "Failed to set GPIO pin direction. Pin may be optoisolated.");
    }

    // Each field is masked to its width, so an oversized value cannot spill into its neighbour.
    // On, polarity 0, source 2, mode 3 and parameter 10 over a current 0x80100000 give 0x8253000A,
    // with the presence bit and input level carried over.
    const uint32_t word = (static_cast<uint32_t>(triggerMode->onOff) & 1u) << 25 |
                          (triggerMode->polarity & 1u) << 24 | (triggerMode->source & 7u) << 21 |
                          (triggerMode->mode & 0xFu) << 16 | (triggerMode->parameter & 0xFFFu) |
                          (current & kCarried);
    // A broadcast sends this one word, whose carried bits were read from this camera.
    error = WriteRegister(kTriggerMode, word, broadcast);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Failed to write trigger mode register.");
    }
    return VT2_OK();
}

// Needs no earlier call on this object, since it reads neither the trigger mode nor the inquiry.
Error Trigger::FireSoftwareTrigger(bool broadcast) {
    Error error = CheckBroadcast(broadcast);
    if (error != ErrorOk) {
        return error;
    }
    error = WriteRegister(kSoftwareTrigger, kFire, broadcast);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Failed to write software trigger register.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
