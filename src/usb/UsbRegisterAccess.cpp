/*
 * Routes register, block and identity requests for USB cameras to one of two paths. After refusing
 * a null record, each routed function asks HAL_UsbIsU3VCamera and calls either the USB3 Vision
 * control channel or the IIDC-style driver request. The choice is made anew on each call and not
 * remembered, so a changed answer moves the very next access to the other path. Results come back
 * unchanged from the path taken.
 */
#include "src/usb/UsbRegisterAccess.h"

#include <algorithm>

#include "src/shared/ConfigRom.h"
#include "src/shared/RegisterAccess.h"
#include "src/u3v/U3VControl.h"

// Neither the record nor the data pointer is checked here; both go on as given. The size is in
// bytes, and the upper address part is 32 bits wide, against 16 in the register functions below.
HALError HAL_UsbU3VWriteMemory(CameraInfo* record, uint32_t addressLow, uint32_t addressHigh,
                               const void* data, uint32_t size) {
    return U3VWriteMemory(record, addressLow, addressHigh, data, size);
}

HALError HAL_UsbU3VReadMemory(CameraInfo* record, uint32_t addressLow, uint32_t addressHigh,
                              void* data, uint32_t size) {
    return U3VReadMemory(record, addressLow, addressHigh, data, size);
}

namespace {

// The bytes of `count` quadlets, held above what one USB3 Vision transaction can carry so that a
// huge count is refused rather than wrapped.
uint32_t U3VBlockBytes(uint32_t count) {
    // The 64-bit product keeps the size from wrapping: a count of 0x40000001 would become 4 bytes
    // in 32 bits, but here it is held at 0x10000. A count of 4 gives 16 bytes.
    return static_cast<uint32_t>(std::min<uint64_t>(4ull * count, 0x10000));
}

}  // namespace

// USB3 Vision cameras are reached through the USB3 Vision control channel.
HALError HAL_UsbWriteRegister(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                              uint32_t value) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (HAL_UsbIsU3VCamera(record)) {
        // The value is sent as its four bytes in host memory order; no swap is done at this level.
        return U3VWriteMemory(record, addressLow, addressHigh, &value, sizeof(value));
    }
    return WriteQuad(record, addressLow, addressHigh, value, false);
}

HALError HAL_UsbReadRegister(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                             uint32_t* value) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (HAL_UsbIsU3VCamera(record)) {
        return U3VReadMemory(record, addressLow, addressHigh, value, sizeof(*value));
    }
    return ReadQuad(record, addressLow, addressHigh, value);
}

HALError HAL_UsbWriteRegisterBlock(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                                   const uint32_t* values, uint32_t count) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (HAL_UsbIsU3VCamera(record)) {
        return U3VWriteMemory(record, addressLow, addressHigh, values, U3VBlockBytes(count));
    }
    // This path takes the count in quadlets, while the USB3 Vision call above takes bytes. Keep
    // the two units apart when changing either.
    return WriteBulk(record, addressLow, addressHigh, values, count);
}

HALError HAL_UsbReadRegisterBlock(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                                  uint32_t* values, uint32_t count) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (HAL_UsbIsU3VCamera(record)) {
        return U3VReadMemory(record, addressLow, addressHigh, values, U3VBlockBytes(count));
    }
    return ReadBulk(record, addressLow, addressHigh, values, count);
}

// USB3 Vision cameras describe themselves in their bootstrap registers.
HALError HAL_UsbGetConfigInfo(CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                              uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                              char* vendorName, char* modelName, uint32_t* vendorNameSize,
                              uint32_t* modelNameSize) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // Both sources fill the same set of outputs, so callers need not know which one answered. The
    // output pointers are passed on unchecked.
    if (HAL_UsbIsU3VCamera(record)) {
        return U3VGetConfigInfo(record, registerBase, vendorId, chipId, unitSwVersion,
                                unitSubSwVersion, vendorName, modelName, vendorNameSize,
                                modelNameSize);
    }
    return GetIidcConfigInfo(record, registerBase, vendorId, chipId, unitSwVersion,
                             unitSubSwVersion, vendorName, modelName, vendorNameSize,
                             modelNameSize);
}
