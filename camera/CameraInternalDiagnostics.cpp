/*
 * Reads and changes camera state held in registers: health counters, embedded image info and GPIO
 * pin directions. The methods test the connection first, then their arguments, and reach the
 * camera through ReadRegister and WriteRegister, which test the connection again. GetStats
 * combines the stream object's counts, register values and failure counts of the component
 * objects, while ResetStats clears those that can be cleared. The two setters read a register,
 * change only their own bits and write the whole word back, so the read must come first.
 */
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "camera/CameraInternal.h"
#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kCameraPower = 0x610;
constexpr uint32_t kPioDirection = 0x11F8;
constexpr uint32_t kRegister12E0 = 0x12E0;
constexpr uint32_t kRegister12E4 = 0x12E4;
constexpr uint32_t kFrameInfo = 0x12F8;
constexpr uint32_t kTransmitFailure = 0x12FC;
constexpr uint32_t kVoltageLoInq = 0x1A50;
constexpr uint32_t kVoltageHiInq = 0x1A54;
constexpr uint32_t kCurrentLoInq = 0x1A58;
constexpr uint32_t kCurrentHiInq = 0x1A5C;

// The top bit serves two kinds of register: in a list's inquiry register it says that the list
// exists, in the power register that the power is on.
constexpr uint32_t kPresent = 0x80000000u;
// Item k sits in bit k of the frame info register, so ten items fill bits 0 to 9. The item mask
// and the probe word must change along with this count.
constexpr uint32_t kEmbeddedItems = 10;
constexpr uint32_t kEmbeddedItemBits = 0x3FFu;
// Every item on, with the enable bit, to see which items the camera lets stay on.
constexpr uint32_t kEmbeddedProbe = 0x800003FFu;
// What a list record holds, however long a list the camera announces.
constexpr uint32_t kFloatListCapacity = 8;
constexpr uint32_t kHighestPin = 31;

const char* const kInvalidEmbeddedInfo = "Invalid embedded image information parameter.";
const char* const kInvalidPin = "Invalid GPIO pin value.";

// Pins count down from the top bit: pin 0 gives 0x80000000, pin 3 gives 0x10000000 and pin 31
// gives 1. Callers must refuse a pin above kHighestPin first, because shifting a 32-bit value by
// 32 or more is undefined.
uint32_t PinBit(unsigned int pin) {
    return 0x80000000u >> pin;
}

}  // namespace

// Decodes an IEEE 754 single from its bit fields. For 0x40A00000 the exponent is 129 and the
// mantissa 0x200000; with the implicit bit that makes 0xA00000, or 10485760, and scaling by 2 to
// the power -21 gives 5.0.
double CameraInternal::QuadletToFloat(uint32_t quadlet) {
    const bool negative = (quadlet & 0x80000000u) != 0;
    const uint32_t exponent = (quadlet >> 23) & 0xFF;
    const uint32_t mantissa = quadlet & 0x7FFFFF;
    double magnitude = 0.0;
    // Infinities and NaNs become finite markers: negative infinity gives -99999, while positive
    // infinity and a NaN of either sign give 99999.
    if (exponent == 255) {
        return negative && mantissa == 0 ? -99999.0 : 99999.0;
    }
    if (exponent == 0) {
        // Negative zero ends here too and loses its sign.
        if (mantissa == 0) {
            return 0.0;
        }
        // Subnormal numbers have no implicit leading bit and share one scale, so a mantissa of 1
        // gives 2 to the power -149.
        magnitude = std::ldexp(static_cast<double>(mantissa), -149);
    } else {
        // The 150 is the exponent bias of 127 plus the 23 fraction bits, since the mantissa is
        // taken as a whole number.
        magnitude =
            std::ldexp(static_cast<double>(mantissa + 0x800000u), static_cast<int>(exponent) - 150);
    }
    return negative ? -magnitude : magnitude;
}

// Reads a list of floats that the camera describes with two registers, one for presence and
// length, one for position. An absent or empty list is a success with a count of zero. The caller
// must supply room for kFloatListCapacity values and a valid count pointer, which is written
// before anything else.
Error CameraInternal::ReadFloatRegisterArray(uint32_t inquiryRegister, uint32_t offsetRegister,
                                             float* values, uint32_t* count) {
    *count = 0;
    uint32_t inquiry = 0;
    Error error = ReadRegister(inquiryRegister, &inquiry);
    if (error != ErrorOk) {
        return error;
    }
    if ((inquiry & kPresent) == 0) {
        return VT2_OK();
    }
    // The length lies in bits 12 to 23: an inquiry of 0x80004000 announces four values.
    const uint32_t announced = (inquiry >> 12) & 0xFFF;
    if (announced == 0) {
        return VT2_OK();
    }
    // The offset counts quadlets, hence the factor of four: 0x3C0500 becomes byte offset 0xF01400,
    // of which 0x1400 is kept as the address.
    uint32_t quadletOffset = 0;
    error = ReadRegister(offsetRegister, &quadletOffset);
    if (error != ErrorOk) {
        return error;
    }
    // The list lies in the camera's register space: only the low 16 bits of the byte offset
    // name a place from the command base.
    uint32_t address = (4u * quadletOffset) & 0xFFFFu;
    // With 12 values announced, 8 are read and the count says 8, so the caller does not learn that
    // the list was longer.
    const uint32_t stored = std::min(announced, kFloatListCapacity);
    for (uint32_t i = 0; i < stored; ++i) {
        uint32_t quadlet = 0;
        error = ReadRegister(address, &quadlet);
        if (error != ErrorOk) {
            return error;
        }
        values[i] = static_cast<float>(QuadletToFloat(quadlet));
        // Counted only once the value is stored, so after a failure midway the count still tells
        // how many entries are valid.
        ++*count;
        address += 4;
    }
    return VT2_OK();
}

// Only a lost connection, a null pointer or a failed read of the transmit failure or power
// register fails the call. By the time of those reads the stream counts are already filled in, and
// the fields further down are not yet touched. Other readings fall back to zero.
Error CameraInternal::GetStats(CameraStats* stats) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (stats == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid camera diagnostic information parameter.");
    }
    stats->droppedImageCount = m_iso->GetDroppedImageCount();
    stats->corruptImageCount = m_iso->GetCorruptImageCount();
    stats->driverDroppedImageCount = m_iso->GetDriverDroppedImageCount();
    stats->resendPacketsRequested = m_iso->GetNumResendPacketsRequested();
    stats->resendPacketsReceived = m_iso->GetNumResendPacketsReceived();

    // Only IEEE-1394 PHYs count port errors; every other bus reads as none.
    stats->portErrorCount = 0;
    if (m_iso->ReadPhyRegister(&stats->portErrorCount) != ErrorOk) {
        stats->portErrorCount = 0;
    }

    uint32_t value = 0;
    error = ReadRegister(kTransmitFailure, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorRegisterFailed, error,
                               "Error reading transmit failure register of the camera.");
    }
    stats->transmitFailureCount = value;

    stats->cameraPowerOn = false;
    error = ReadRegister(kCameraPower, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorRegisterFailed, error,
                               "Error reading power register of the camera.");
    }
    stats->cameraPowerOn = (value & kPresent) != 0;

    stats->temperature = 0;
    // The type selects which property is read, so it is set before the call. A temperature of 0
    // can mean that the camera has no sensor value to give.
    Property temperature;
    temperature.type = PropertyTypeTemperature;
    if (GetProperty(&temperature) == ErrorOk && temperature.present) {
        stats->temperature = temperature.valueA;
    }

    stats->register12E0 = 0;
    if (ReadRegister(kRegister12E0, &value) == ErrorOk) {
        stats->register12E0 = value;
    }
    stats->register12E4 = 0;
    if (ReadRegister(kRegister12E4, &value) == ErrorOk) {
        stats->register12E4 = value;
    }

    // The counts say how much of each list was read; a failed read is no failure of the call.
    std::fill(std::begin(stats->voltages), std::end(stats->voltages), 0.0f);
    // The returned error is dropped on purpose: the zero fill leaves 0.0 in the slots past the
    // count.
    ReadFloatRegisterArray(kVoltageLoInq, kVoltageHiInq, stats->voltages, &stats->voltageCount);
    std::fill(std::begin(stats->currents), std::end(stats->currents), 0.0f);
    ReadFloatRegisterArray(kCurrentLoInq, kCurrentHiInq, stats->currents, &stats->currentCount);

    // Each object keeps its own failure counts, and the report is their sum. Summing after the
    // register reads above lets failures counted during this call show up, though not one from the
    // cycle time read below. ResetStats walks the same eleven objects, so a new one belongs in
    // both lists.
    const IOBase* const objects[] = {
        m_iso.get(),     m_ioBase.get(),        m_propertyManager.get(), m_format7.get(),
        m_trigger.get(), m_strobe.get(),        m_dcamFormat.get(),      m_info.get(),
        m_lut.get(),     m_memoryChannel.get(), m_eventList.get()};
    stats->registerReadFailureCount = 0;
    stats->registerWriteFailureCount = 0;
    for (const IOBase* object : objects) {
        stats->registerReadFailureCount += object->GetReadFailureCount();
        stats->registerWriteFailureCount += object->GetWriteFailureCount();
    }

    if (m_iso->GetCycleTime(&stats->cycleTime) != ErrorOk) {
        stats->cycleTime.seconds = 0;
        stats->cycleTime.microSeconds = 0;
        stats->cycleTime.cycleSeconds = 0;
        stats->cycleTime.cycleCount = 0;
        stats->cycleTime.cycleOffset = 0;
    }
    return VT2_OK();
}

// Clears the counters kept in memory first and the camera's register last. If that write fails,
// the call reports an error although the other counters are already reset.
Error CameraInternal::ResetStats() {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    m_iso->ResetDroppedImageCount();
    m_iso->ResetCorruptImageCount();
    m_iso->ResetDriverDroppedImageCount();
    // Only GigE streams count resends; elsewhere there is nothing to clear.
    m_iso->ResetNumResendPacketsRequested();
    m_iso->ResetNumResendPacketsReceived();

    IOBase* const objects[] = {m_iso.get(),           m_ioBase.get(),   m_propertyManager.get(),
                               m_format7.get(),       m_trigger.get(),  m_strobe.get(),
                               m_dcamFormat.get(),    m_info.get(),     m_lut.get(),
                               m_memoryChannel.get(), m_eventList.get()};
    for (IOBase* object : objects) {
        object->ResetReadFailureCount();
    }
    for (IOBase* object : objects) {
        object->ResetWriteFailureCount();
    }

    error = WriteRegister(kTransmitFailure, 0, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorRegisterFailed, error,
                               "Error resetting transmit failure register of the camera.");
    }
    return VT2_OK();
}

// Learns which items are on from the register as found, and which are available by switching all
// of them on and reading back what stayed. The first read must precede the probe, since its word
// is also the one written back.
Error CameraInternal::GetEmbeddedImageInfo(EmbeddedImageInfo* info) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (info == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "%s", kInvalidEmbeddedInfo);
    }
    uint32_t current = 0;
    error = ReadRegister(kFrameInfo, &current);
    if (error != ErrorOk) {
        return PassOn(error);
    }
    for (uint32_t k = 0; k < kEmbeddedItems; ++k) {
        info->item[k].onOff = ((current >> k) & 1u) != 0;
    }
    // A stream running meanwhile sees every item on until the register is put back.
    error = WriteRegister(kFrameInfo, kEmbeddedProbe, false);
    if (error != ErrorOk) {
        return PassOn(error);
    }
    uint32_t probed = 0;
    error = ReadRegister(kFrameInfo, &probed);
    if (error != ErrorOk) {
        return PassOn(error);
    }
    error = WriteRegister(kFrameInfo, current, false);
    if (error != ErrorOk) {
        return PassOn(error);
    }
    // Availability is filled in only after the write back succeeded. A probed word of 0x8000000F
    // means that items 0 to 3 are available and 4 to 9 are not.
    for (uint32_t k = 0; k < kEmbeddedItems; ++k) {
        info->item[k].available = ((probed >> k) & 1u) != 0;
    }
    return VT2_OK();
}

// Takes only the onOff flags; the available flags are not consulted. With items 0 and 2 on, a
// register holding 0x80000010 becomes 0x80000005: the old item bits go, the bits above them stay.
Error CameraInternal::SetEmbeddedImageInfo(EmbeddedImageInfo* info) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (info == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "%s", kInvalidEmbeddedInfo);
    }
    uint32_t value = 0;
    error = ReadRegister(kFrameInfo, &value);
    if (error != ErrorOk) {
        return PassOn(error);
    }
    value &= ~kEmbeddedItemBits;
    for (uint32_t k = 0; k < kEmbeddedItems; ++k) {
        if (info->item[k].onOff) {
            value |= 1u << k;
        }
    }
    error = WriteRegister(kFrameInfo, value, false);
    if (error != ErrorOk) {
        return PassOn(error);
    }
    // Images are decoded with the mask written, not with what the camera may have refused.
    error = m_iso->SetEmbeddedInfoMask(value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "Failed to cache the embedded image info.");
    }
    return VT2_OK();
}

// Gives 1 when the pin's bit is set and 0 otherwise. The output is written only after a successful
// read.
Error CameraInternal::GetGPIOPinDirection(unsigned int pin, unsigned int* direction) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (pin > kHighestPin) {
        return VT2_ERROR(ErrorInvalidParameter, "%s", kInvalidPin);
    }
    if (direction == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid direction parameter.");
    }
    uint32_t value = 0;
    error = ReadRegister(kPioDirection, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read PIO direction register.");
    }
    *direction = (value & PinBit(pin)) != 0 ? 1u : 0u;
    return VT2_OK();
}

// Changes one pin and keeps the other 31 bits: setting pin 1 to direction 1 ORs in 0x40000000.
// With broadcast the whole word goes out, built from this camera's own register.
Error CameraInternal::SetGPIOPinDirection(unsigned int pin, unsigned int direction,
                                          bool broadcast) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (pin > kHighestPin) {
        return VT2_ERROR(ErrorInvalidParameter, "%s", kInvalidPin);
    }
    if (direction > 1) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid direction value for GPIO pin.");
    }
    uint32_t value = 0;
    error = ReadRegister(kPioDirection, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read PIO direction register.");
    }
    value = direction == 1 ? (value | PinBit(pin)) : (value & ~PinBit(pin));
    error = WriteRegister(kPioDirection, value, broadcast);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Failed to write PIO direction register.");
    }
    return VT2_OK();
}

// Tests the connected flag directly, so a camera that is not connected gives ErrorNotConnected
// with this text. The pointer goes to the stream object as it came.
Error CameraInternal::GetCycleTime(TimeStamp* timeStamp) {
    if (!m_connected) {
        return VT2_ERROR(ErrorNotConnected, "Camera object is not connected to a camera.");
    }
    return PassOn(m_iso->GetCycleTime(timeStamp));
}

}  // namespace Vantrel2
