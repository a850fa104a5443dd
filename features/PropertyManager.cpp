/*
 * Reads and writes camera properties by translating between the caller's records and packed
 * register words. Each operation first looks up the property's table row, which supplies its
 * registers, scale and unit texts. A property has an integer form inside its value word and may
 * have a floating-point form in a separate block, which the camera locates through q and
 * AbsoluteBlockOffset turns into a register offset. SetProperty merges the record into the word
 * the camera holds, so it reads before it writes.
 */
#include "features/PropertyManager.h"

#include <cstring>

#include "core/InternalError.h"
#include "features/PropertyTable.h"

namespace Vantrel2 {

namespace {

// These two bits sit in the same place in both registers, but the flags below them do not:
// 0x04000000 means on/off is available in an inquiry word and one-push in a value word.
constexpr uint32_t kPresent = 0x80000000u;
constexpr uint32_t kAbsolute = 0x40000000u;
// Inquiry register.
constexpr uint32_t kOnePushAvailable = 0x10000000u;
constexpr uint32_t kReadOutAvailable = 0x08000000u;
constexpr uint32_t kOnOffAvailable = 0x04000000u;
constexpr uint32_t kAutoAvailable = 0x02000000u;
constexpr uint32_t kManualAvailable = 0x01000000u;
// Value register.
constexpr uint32_t kOnePush = 0x04000000u;
constexpr uint32_t kOnOff = 0x02000000u;
constexpr uint32_t kAuto = 0x01000000u;
constexpr uint32_t kSecondValue = 0x00FFF000u;
constexpr uint32_t kValueMask = 0xFFFu;
constexpr uint32_t kSecondValueShift = 12;

// Where the absolute-value blocks live: 0xF0000000 + 4q.
constexpr uint32_t kRegisterSpace = 0xF0000000u;
constexpr uint32_t kAbsMin = 0;
constexpr uint32_t kAbsMax = 4;
constexpr uint32_t kAbsValue = 8;

bool Bit(uint32_t word, uint32_t bit) {
    return (word & bit) != 0;
}

// Copies the bits instead of converting the number, because the register holds a float's bit
// pattern: 0x3F800000 becomes 1.0.
float FloatOf(uint32_t bits) {
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

uint32_t BitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// For these two types bits 12-23 are valueB; GetProperty reports 0 there for the others.
bool HasSecondValue(uint32_t type) {
    return type == PropertyTypeWhiteBalance || type == PropertyTypeShutter;
}

// Bits 12-23 of these registers are not a value the record carries (trigger source and mode,
// target temperature): an integer set writes back what the camera holds.
bool CarriesSecondValue(uint32_t type) {
    return type == PropertyTypeTriggerMode || type == PropertyTypeTemperature;
}

// strncpy adds no terminator when the text fills the space, hence the explicit one; longer texts
// are cut to 511 characters.
void CopyText(char (&to)[512], const char* from) {
    std::strncpy(to, from, sizeof to - 1);
    to[sizeof to - 1] = '\0';
}

}  // namespace

// The block address is absolute, while register access takes offsets from the command base, so the
// base is subtracted. With a base of 0xF0F00000 and q 0x3C0240, the block lies at 0xF0F00900 and
// its value word at offset 0x908.
uint32_t PropertyManager::AbsoluteBlockOffset(uint32_t q, uint32_t byteOffset) {
    return kRegisterSpace + 4u * q + byteOffset - GetBinding().registerBase;
}

Error PropertyManager::GetPropertyInfo(PropertyInfo* info) {
    if (info == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid PropertyInfo parameter.");
    }
    const PropertyTableEntry* row = nullptr;
    if (!LookupPropertyTableEntry(info->type, &row)) {
        return VT2_ERROR(ErrorFailed, "Feature lookup failed.");
    }
    uint32_t inquiry = 0;
    Error error = ReadRegister(row->inquiryRegister, &inquiry);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read property info register.");
    }
    // The flags and integer limits are filled in even for an absent property, so `present` has to
    // be looked at first.
    info->present = Bit(inquiry, kPresent);
    info->absValSupported = Bit(inquiry, kAbsolute);
    info->onePushSupported = Bit(inquiry, kOnePushAvailable);
    info->readOutSupported = Bit(inquiry, kReadOutAvailable);
    info->onOffSupported = Bit(inquiry, kOnOffAvailable);
    info->autoSupported = Bit(inquiry, kAutoAvailable);
    info->manualSupported = Bit(inquiry, kManualAvailable);
    // Low bits 0x0013FF give a minimum of 1 and a maximum of 1023.
    info->min = (inquiry >> kSecondValueShift) & kValueMask;
    info->max = inquiry & kValueMask;
    // Cleared before the early return and the further reads, so that no limits or units from an
    // earlier use of the record survive.
    info->absMin = 0.0f;
    info->absMax = 0.0f;
    std::memset(info->unit, 0, sizeof info->unit);
    std::memset(info->unitAbbr, 0, sizeof info->unitAbbr);
    if (!info->present || !info->absValSupported) {
        return VT2_OK();
    }

    uint32_t q = 0;
    error = ReadRegister(row->absOffsetRegister, &q);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read property absolute value CSR offset register.");
    }
    // The inquiry word announced absolute values, so a zero offset is an error here, whereas
    // GetProperty takes it as having none.
    if (q == 0) {
        return VT2_ERROR(ErrorPropertyNotPresent, "Absolute value CSR offset not supported.");
    }
    uint32_t minimum = 0;
    error = ReadRegister(AbsoluteBlockOffset(q, kAbsMin), &minimum);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read property absolute value CSR offset register.");
    }
    uint32_t maximum = 0;
    error = ReadRegister(AbsoluteBlockOffset(q, kAbsMax), &maximum);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read property absolute value CSR offset register.");
    }
    // Stored only after both reads succeed, so a failure on the maximum leaves both limits at 0.
    info->absMin = FloatOf(minimum) * row->scale;
    info->absMax = FloatOf(maximum) * row->scale;
    CopyText(info->unit, row->unit);
    CopyText(info->unitAbbr, row->unitAbbr);
    return VT2_OK();
}

Error PropertyManager::GetProperty(Property* prop) {
    if (prop == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid property parameter.");
    }
    const PropertyTableEntry* row = nullptr;
    if (!LookupPropertyTableEntry(prop->type, &row)) {
        return VT2_ERROR(ErrorFailed, "Feature lookup failed.");
    }
    uint32_t value = 0;
    Error error = ReadRegister(row->valueRegister, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Feature register read failed.");
    }
    prop->present = Bit(value, kPresent);
    prop->absControl = Bit(value, kAbsolute);
    prop->onePush = Bit(value, kOnePush);
    prop->onOff = Bit(value, kOnOff);
    prop->autoManualMode = Bit(value, kAuto);
    prop->valueA = value & kValueMask;
    // Zeroed up front, so the early returns below report 0 for what they do not read.
    prop->valueB = 0;
    prop->absValue = 0.0f;
    if (!prop->present) {
        return VT2_OK();
    }
    if (HasSecondValue(row->type)) {
        prop->valueB = (value >> kSecondValueShift) & kValueMask;
    }
    if (row->type == PropertyTypeWhiteBalance) {
        return VT2_OK();  // two integer values and no absolute one
    }

    // Read whatever the control mode, so an application sees the physical value of an integer
    // setting too.
    uint32_t q = 0;
    error = ReadRegister(row->absOffsetRegister, &q);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Property absolute offset inquiry read failed.");
    }
    if (q == 0) {
        return VT2_OK();
    }
    uint32_t absolute = 0;
    error = ReadRegister(AbsoluteBlockOffset(q, kAbsValue), &absolute);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Property register read failed.");
    }
    // SetProperty divides by the same scale. With a scale of 1000, a register value of 0.02 would
    // read as 20.
    prop->absValue = FloatOf(absolute) * row->scale;
    return VT2_OK();
}

Error PropertyManager::SetProperty(const Property* prop, bool broadcast) {
    if (prop == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid property parameter.");
    }
    const PropertyTableEntry* row = nullptr;
    if (!LookupPropertyTableEntry(prop->type, &row)) {
        return VT2_ERROR(ErrorFailed, "Property lookup failed.");
    }
    // The current word serves to refuse an absent property before any write and to preserve bits
    // the record does not supply.
    uint32_t current = 0;
    Error error = ReadRegister(row->valueRegister, &current);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Property read register failed.");
    }
    if (!Bit(current, kPresent)) {
        return VT2_ERROR(ErrorPropertyNotPresent, "Property not present.");
    }
    // Presence, the reserved bits 27-29 and both values stay as the camera holds them.
    uint32_t word = current & ~(kAbsolute | kOnePush | kOnOff | kAuto);
    // All four flags come from the record, so a caller changing just a value must fill them in
    // too, for instance from GetProperty; a flag left false is written as off.
    word |= prop->absControl ? kAbsolute : 0;
    word |= prop->onePush ? kOnePush : 0;
    word |= prop->onOff ? kOnOff : 0;
    word |= prop->autoManualMode ? kAuto : 0;

    if (!prop->absControl) {
        // Values are cut to 12 bits, not clamped: a valueA of 4096 is written as 0. For a shutter,
        // valueA 1023 and valueB 2 give the low bits 0x0023FF. Types in neither group below get
        // zeros in bits 12-23.
        uint32_t written = (word & 0xFF000000u) | (prop->valueA & kValueMask);
        if (HasSecondValue(row->type)) {
            written |= (prop->valueB & kValueMask) << kSecondValueShift;
        } else if (CarriesSecondValue(row->type)) {
            written |= current & kSecondValue;
        }
        error = WriteRegister(row->valueRegister, written, broadcast);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                                   "Failed to write IIDC register.");
        }
        return VT2_OK();
    }

    // Refused before the first write, so the camera keeps its settings.
    if (row->type == PropertyTypeWhiteBalance) {
        return VT2_ERROR(ErrorPropertyNotPresent,
                         "Absolute value for white balance is not available.");
    }
    // Absolute control is switched on before the value is sent. The word still holds the camera's
    // old integer values; valueA and valueB are ignored on this path.
    error = WriteRegister(row->valueRegister, word, broadcast);
    if (error != ErrorOk) {
        return VT2_ERROR(ErrorWriteRegisterFailed, "Property write register failed.");
    }
    // From here a failure leaves the property under absolute control; the value word is
    // written once more before the failure is reported, whatever that write answers.
    uint32_t q = 0;
    error = ReadRegister(row->absOffsetRegister, &q);
    if (error != ErrorOk) {
        WriteRegister(row->valueRegister, word, broadcast);
        return VT2_ERROR(ErrorReadRegisterFailed,
                         "Failed to read absolute value CSR offset register.");
    }
    if (q == 0) {
        WriteRegister(row->valueRegister, word, broadcast);
        return VT2_ERROR(ErrorPropertyNotPresent, "Property absolute value not supported.");
    }
    // The offset q and the register base both come from the bound camera; the value is scaled back
    // to the register's unit.
    error = WriteRegister(AbsoluteBlockOffset(q, kAbsValue), BitsOf(prop->absValue / row->scale),
                          broadcast);
    if (error != ErrorOk) {
        WriteRegister(row->valueRegister, word, broadcast);
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Failed to write absolute value register.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
