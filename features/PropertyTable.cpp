/*
 * Turns a property type into a pointer to its constant row of register offsets, unit texts and
 * scale. The lookup walks the table from the top, compares types and stops at an end row, so a
 * lookup costs at most one pass over a short array. The row handed out lies in static storage: it
 * stays valid for the whole run and is not the caller's to free.
 */
#include "features/PropertyTable.h"

namespace Vantrel2 {

namespace {

// The walk tests for this value before it compares, so a caller passing it as a type gets false
// and not the end row.
constexpr uint32_t kEndType = 0xFFFFFFFFu;

// In register order; the end row closes the walk and is never a match.
constexpr PropertyTableEntry kPropertyTable[] = {
    {PropertyTypeBrightness, "Brightness", 0x500, 0x800, 0x700, "Percent", "%", 1.0f},
    {PropertyTypeAutoExposure, "Auto Exposure", 0x504, 0x804, 0x704, "Exposure Value", "EV", 1.0f},
    {PropertyTypeSharpness, "Sharpness", 0x508, 0x808, 0x708, "", "", 1.0f},
    {PropertyTypeWhiteBalance, "White Balance", 0x50C, 0x80C, 0x70C, "Kelvin", "K", 1.0f},
    {PropertyTypeHue, "Hue", 0x510, 0x810, 0x710, "Degree", "deg", 1.0f},
    {PropertyTypeSaturation, "Saturation", 0x514, 0x814, 0x714, "Percent", "%", 1.0f},
    {PropertyTypeGamma, "Gamma", 0x518, 0x818, 0x718, "", "", 1.0f},
    {PropertyTypeShutter, "Shutter", 0x51C, 0x81C, 0x71C, "Milliseconds", "ms", 1000.0f},
    {PropertyTypeGain, "Gain", 0x520, 0x820, 0x720, "Decibels", "dB", 1.0f},
    {PropertyTypeIris, "Iris", 0x524, 0x824, 0x724, "F Number", "F", 1.0f},
    {PropertyTypeFocus, "Focus", 0x528, 0x828, 0x728, "Meters", "m", 1.0f},
    {PropertyTypeTemperature, "Temperature", 0x52C, 0x82C, 0x72C, "Celcius", "C", 0.01f},
    {PropertyTypeTriggerMode, "Trigger Mode", 0x530, 0x830, 0x730, "Times", "t", 1.0f},
    {PropertyTypeTriggerDelay, "Trigger Delay", 0x534, 0x834, 0x734, "Seconds", "s", 1.0f},
    {PropertyTypeFrameRate, "Frame Rate", 0x53C, 0x83C, 0x73C, "Frames Per Second", "fps", 1.0f},
    {PropertyTypeZoom, "Zoom", 0x580, 0x880, 0x780, "Power", "X", 1.0f},
    {PropertyTypePan, "Pan", 0x584, 0x884, 0x784, "Degrees", "deg", 1.0f},
    {PropertyTypeTilt, "Tilt", 0x588, 0x888, 0x788, "Degrees", "deg", 1.0f},
    {kEndType, "", kEndType, kEndType, kEndType, "", "", -1.0f},
};

}  // namespace

bool LookupPropertyTableEntry(PropertyType type, const PropertyTableEntry** entry) {
    // With nowhere to put the row, the call fails before it writes anything.
    if (entry == nullptr) {
        return false;
    }
    *entry = nullptr;
    const uint32_t wanted = static_cast<uint32_t>(type);
    // A new row has to stand before the end row, or the walk stops short of it.
    for (const PropertyTableEntry* row = kPropertyTable; row->type != kEndType; ++row) {
        if (row->type == wanted) {
            *entry = row;
            return true;
        }
    }
    return false;
}

}  // namespace Vantrel2
