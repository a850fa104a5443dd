/*
 * Reads and sets strobe outputs through a block of registers whose place the camera reports. The
 * calls on an output check the record and its source, then let Locate find the block and tell
 * whether the output exists; after that they address the output's own inquiry or control register.
 * Inquiry and control words pack two 12-bit values, which one table converts to and from times.
 * Reading an inquiry and setting a strobe both change the pin's bit in PIO_DIRECTION first, so the
 * order of the register accesses matters.
 */
#include "features/Strobe.h"

#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kOptFunctionInq = 0x40C;      // OPT_FUNCTION_INQ
constexpr uint32_t kStrobeOutputCsrInq = 0x48C;  // STROBE_OUTPUT_CSR_INQ
constexpr uint32_t kPioDirection = 0x11F8;       // PIO_DIRECTION: pin n at bit 31 - n, 1 = output
constexpr uint32_t kHasStrobe = 0x10000000u;     // OPT_FUNCTION_INQ bit 28
// Inside the strobe block, from its start at 4q in the CSR space, plus 4n for output n.
constexpr uint32_t kOutputInquiry = 0x100;
constexpr uint32_t kOutputControl = 0x200;
constexpr uint32_t kCarried = 0xFC000000u;  // control bits 26-31 stay as the camera holds them
constexpr uint32_t kMaxSource = 3;
constexpr uint32_t kMaxValue = 4095;
// Both the last table point and the limit TimeToValue accepts, so a time within the limit falls
// inside some interval of the table.
constexpr float kMaxTime = 63.93f;

struct TimePoint {
    uint32_t value;
    float time;
};

// Register value against time; both directions interpolate between neighbouring points.
constexpr TimePoint kTimeTable[] = {
    {0, 0.0f},     {80, 0.078f},  {512, 0.5f},   {1024, 1.0f},     {1536, 2.0f},
    {2048, 4.0f},  {2304, 6.0f},  {2560, 8.0f},  {2816, 12.0f},    {3072, 16.0f},
    {3328, 24.0f}, {3584, 32.0f}, {3840, 48.0f}, {4095, kMaxTime},
};
constexpr size_t kTimePoints = sizeof(kTimeTable) / sizeof(kTimeTable[0]);

// Pins count down from the top bit: pin 0 is 0x80000000 and pin 3 is 0x10000000. The pin must be
// below 32 for the shift to be defined; the callers admit 0 to 3. The block's output mask uses the
// same numbering.
uint32_t PinBit(uint32_t pin) {
    return 0x80000000u >> pin;
}

bool Bit(uint32_t word, unsigned int bit) {
    return ((word >> bit) & 1u) != 0;
}

// Leaves `source` alone, so the caller can still see which output was asked for.
void ClearInfo(StrobeInfo* info) {
    info->present = false;
    info->readOutSupported = false;
    info->onOffSupported = false;
    info->polaritySupported = false;
    info->minValue = 0.0f;
    info->maxValue = 0.0f;
}

Error ReadFailed(const Error& cause) {
    return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, cause, "Failed to read GPIO register.");
}

Error NullRecord() {
    return VT2_ERROR(ErrorInvalidParameter, "Invalid strobeInfo parameter.");
}

Error InvalidSource() {
    return VT2_ERROR(ErrorInvalidParameter, "Invalid source.");
}

Error NotSupported() {
    return VT2_ERROR(ErrorNotSupported, "Strobe not supported.");
}

Error DirectionReadFailed(const Error& cause) {
    return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, cause, "Failed to read GPIO pin direction.");
}

Error DirectionWriteFailed(const Error& cause) {
    return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, cause, "Failed to write GPIO pin direction.");
}

}  // namespace

// Finds the interval that holds the value and interpolates in it. For 2176, halfway between 2048
// (4.0) and 2304 (6.0), the result is 2.0 * 128 / 256 + 4.0 = 5.0. On failure `time` is not
// written.
Error Strobe::ValueToTime(uint32_t value, float* time) {
    if (time == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    if (value > kMaxValue) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    if (value == 0) {
        *time = 0.0f;
        return VT2_OK();
    }
    for (size_t i = 1; i < kTimePoints; ++i) {
        const TimePoint& low = kTimeTable[i - 1];
        const TimePoint& high = kTimeTable[i];
        // The first upper point not below the value ends the search, so a value lying on a point
        // takes the interval below it, with a fraction of 1.
        if (high.value >= value) {
            *time = (high.time - low.time) * (static_cast<float>(value - low.value) /
                                              static_cast<float>(high.value - low.value)) +
                    low.time;
            return VT2_OK();
        }
    }
    return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");  // not reached
}

// The inverse walk, searching by time: 5.0 lies halfway from 4.0 to 6.0 and gives 2048 + 128 =
// 2176. The step is cut to a whole number, not rounded: 0.05 gives 80 * 0.05 / 0.078 = 51.3,
// stored as 51. A time read back may therefore be slightly shorter than the one set.
Error Strobe::TimeToValue(float time, uint32_t* value) {
    if (value == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    if (time > kMaxTime) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid value parameter.");
    }
    if (time <= 0.0f) {
        *value = 0;
        return VT2_OK();
    }
    // Not a number compares false with every point and falls through.
    for (size_t i = 1; i < kTimePoints; ++i) {
        const TimePoint& low = kTimeTable[i - 1];
        const TimePoint& high = kTimeTable[i];
        if (high.time >= time) {
            const float step = static_cast<float>(high.value - low.value) *
                               ((time - low.time) / (high.time - low.time));
            *value = low.value + static_cast<uint32_t>(step);
            return VT2_OK();
        }
    }
    // Reached for not-a-number alone, as the last point equals the limit tested above.
    return VT2_ERROR(ErrorFailed, "Could not find value.");
}

// Accepts null and then does nothing.
void Strobe::ClearStrobeControl(StrobeControl* control) {
    if (control == nullptr) {
        return;
    }
    control->onOff = false;
    control->polarity = 0;
    control->delay = 0.0f;
    control->duration = 0.0f;
}

// Goes from the feature bit to the block offset to the block's output mask, and each read depends
// on the one before. A camera without the feature succeeds with kNoStrobe and leaves `blockOffset`
// unwritten, so callers must look at `presence` before using the offset. `source` must already be
// in range, since it becomes a shift count.
Error Strobe::Locate(uint32_t source, uint32_t* blockOffset, Presence* presence) {
    uint32_t functions = 0;
    Error error = ReadRegister(kOptFunctionInq, &functions);
    if (error != ErrorOk) {
        return ReadFailed(error);
    }
    if ((functions & kHasStrobe) == 0) {
        *presence = Presence::kNoStrobe;
        return VT2_OK();
    }
    uint32_t q = 0;
    error = ReadRegister(kStrobeOutputCsrInq, &q);
    if (error != ErrorOk) {
        return ReadFailed(error);
    }
    uint32_t outputs = 0;
    // The announced offset counts quadlets, while ReadCSRRegister is given bytes, hence the factor
    // of 4.
    error = ReadCSRRegister(4u * q, &outputs);
    if (error != ErrorOk) {
        return ReadFailed(error);
    }
    *blockOffset = q;
    *presence = (outputs & PinBit(source)) != 0 ? Presence::kPresent : Presence::kNoOutput;
    return VT2_OK();
}

// An absent strobe feature or output counts as an answer here, not as an error, unlike in
// GetStrobe and SetStrobe.
Error Strobe::GetStrobeInfo(StrobeInfo* info) {
    if (info == nullptr) {
        return NullRecord();
    }
    const uint32_t n = info->source;
    if (n > kMaxSource) {
        ClearInfo(info);
        return InvalidSource();
    }
    uint32_t q = 0;
    Presence presence = Presence::kNoStrobe;
    Error error = Locate(n, &q, &presence);
    if (error != ErrorOk) {
        ClearInfo(info);
        return error;
    }
    if (presence == Presence::kNoStrobe) {
        ClearInfo(info);
        return VT2_OK();
    }
    if (presence == Presence::kNoOutput) {
        info->present = false;  // the rest of the record stays as the caller left it
        return VT2_OK();
    }

    // The inquiry is read with the pin driving as an output; the pin then gets its direction
    // back.
    uint32_t direction = 0;
    error = ReadRegister(kPioDirection, &direction);
    if (error != ErrorOk) {
        return DirectionReadFailed(error);
    }
    // The OR keeps the other pins as they are. With a direction of 0x80000000 and source 1,
    // 0xC0000000 is written here and 0x80000000 goes back after the inquiry.
    error = WriteRegister(kPioDirection, direction | PinBit(n), false);
    if (error != ErrorOk) {
        return DirectionWriteFailed(error);
    }
    uint32_t inquiry = 0;
    // The outputs' registers lie 4 bytes apart: for output 2 this is 4q + 0x108.
    error = ReadCSRRegister(4u * (q + n) + kOutputInquiry, &inquiry);
    if (error != ErrorOk) {
        // The pin must not stay an output: it may be wired as an input. The inquiry's failure is
        // the one reported.
        WriteRegister(kPioDirection, direction, false);
        ClearInfo(info);
        return ReadFailed(error);
    }
    error = WriteRegister(kPioDirection, direction, false);
    if (error != ErrorOk) {
        return DirectionWriteFailed(error);
    }
    // Bits 0-11 hold the maximum and bits 12-23 the minimum. An inquiry of 0x8E050FFF gives 4095,
    // or 63.93, and 80, or 0.078, with all four flags set. The mask keeps the value within the
    // converter's range and the target is not null, so the result needs no check.
    ValueToTime(inquiry & 0xFFF, &info->maxValue);
    ValueToTime((inquiry >> 12) & 0xFFF, &info->minValue);
    info->present = Bit(inquiry, 31);
    info->onOffSupported = Bit(inquiry, 26);
    info->polaritySupported = Bit(inquiry, 25);
    info->readOutSupported = Bit(inquiry, 27);
    return VT2_OK();
}

Error Strobe::GetStrobe(StrobeControl* control) {
    if (control == nullptr) {
        return NullRecord();
    }
    const uint32_t n = control->source;
    if (n > kMaxSource) {
        ClearStrobeControl(control);
        return InvalidSource();
    }
    uint32_t q = 0;
    Presence presence = Presence::kNoStrobe;
    Error error = Locate(n, &q, &presence);
    if (error != ErrorOk) {
        ClearStrobeControl(control);
        return error;
    }
    if (presence != Presence::kPresent) {
        ClearStrobeControl(control);
        return NotSupported();
    }
    uint32_t word = 0;
    error = ReadCSRRegister(4u * (q + n) + kOutputControl, &word);
    if (error != ErrorOk) {
        ClearStrobeControl(control);
        return ReadFailed(error);
    }
    // Delay sits in bits 12-23 and duration in bits 0-11, the layout SetStrobe packs.
    ValueToTime((word >> 12) & 0xFFF, &control->delay);
    ValueToTime(word & 0xFFF, &control->duration);
    control->onOff = Bit(word, 25);
    control->polarity = (word >> 24) & 1;
    return VT2_OK();
}

Error Strobe::SetStrobe(const StrobeControl* control, bool broadcast) {
    if (control == nullptr) {
        return NullRecord();
    }
    const uint32_t n = control->source;
    if (n > kMaxSource) {
        return InvalidSource();
    }
    // Refused before the first register access, so neither the pin nor the strobe has changed.
    if (broadcast) {
        return VT2_ERROR(ErrorNotImplemented, "Invalid broadcast flag.");
    }
    uint32_t q = 0;
    Presence presence = Presence::kNoStrobe;
    Error error = Locate(n, &q, &presence);
    if (error != ErrorOk) {
        return error;
    }
    if (presence != Presence::kPresent) {
        return NotSupported();
    }
    const uint32_t controlOffset = 4u * (q + n) + kOutputControl;
    uint32_t current = 0;
    error = ReadCSRRegister(controlOffset, &current);
    if (error != ErrorOk) {
        return ReadFailed(error);
    }
    // The output's own control register must also report presence in bit 31. This is tested before
    // the pin is touched, so a refusal leaves the direction as it was.
    if (!Bit(current, 31)) {
        return NotSupported();
    }

    uint32_t direction = 0;
    error = ReadRegister(kPioDirection, &direction);
    if (error != ErrorOk) {
        return DirectionReadFailed(error);
    }
    error = WriteRegister(kPioDirection, direction | PinBit(n), false);
    if (error != ErrorOk) {
        return DirectionWriteFailed(error);
    }
    // The write may succeed without the pin changing, so the register is read again to learn what
    // the camera accepted.
    error = ReadRegister(kPioDirection, &direction);
    if (error != ErrorOk) {
        return DirectionReadFailed(error);
    }
    if ((direction & PinBit(n)) == 0) {
        return VT2_ERROR(ErrorStrobeFailed,
                         "Failed to set GPIO pin direction. Pin may be optoisolated.");
    }

    uint32_t delay = 0;
    error = TimeToValue(control->delay, &delay);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    uint32_t duration = 0;
    error = TimeToValue(control->duration, &duration);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    // Bits 26-31 come from the word read earlier, the rest from the record. On, polarity 1, delay
    // 1.0 (0x400) and duration 4.0 (0x800) over a current 0x80000000 give 0x83400800.
    const uint32_t word = (static_cast<uint32_t>(control->onOff) & 1u) << 25 |
                          (control->polarity & 1u) << 24 | (delay & 0xFFFu) << 12 |
                          (duration & 0xFFFu) | (current & kCarried);
    error = WriteCSRRegister(controlOffset, word);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Failed to write GPIO register.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
