/*
 * Finds the root port a camera hangs on and reads that port's registers from the USB 3 host
 * controller. A port query first reads the topology map, looks up the camera's entry by device
 * address, and then uses the port number to compute a register offset. Nothing is cached, so each
 * port query repeats the whole chain of driver requests. The map is available only for records of
 * the host-controller driver.
 */
#include "src/usb/UsbTopology.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/DeviceIo.h"
#include "platform/WinError.h"
#include "src/shared/DriverRequests.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"

namespace {

// Byte offsets into the driver's answer; the entries start at byte 32 and take 16 bytes each.
constexpr uint32_t kFirstBuffer = 56;
constexpr uint32_t kNeededOffset = 24;
constexpr uint32_t kCountOffset = 28;
constexpr uint32_t kEntriesOffset = 32;

// The lengths must agree with each other: in both requests made below, mapLength is the buffer
// size less 32. If 48 more bytes are needed, the second request uses 104, 88 and 72.
DriverInfoRequest TopologyRequest(uint32_t bufferSize, uint32_t dataLength, uint32_t mapLength) {
    DriverInfoRequest request(DriverInfoRequest::kTypeBusMap, bufferSize - 16);
    request.SetWord(8, dataLength);
    request.SetHalf(12, 0);
    request.SetWord(16, DriverInfoRequest::kTopologyMap);
    request.SetWord(20, mapLength);
    return request;
}

HALError RootPortRegister(CameraInfo* record, uint32_t registerOffset, uint32_t* value) {
    if (record == nullptr || value == nullptr) {
        return HalInvalidArgument;
    }
    uint32_t port = 0;
    HALError result = UsbGetRootPortNumber(record, &port);
    if (result != HalOk) {
        return result;
    }
    if (port == 0) {
        // No register belongs to port 0; the formula would read an unrelated one.
        return HalNotFound;
    }
    uint32_t capabilities = 0;
    if (HAL_UsbReadCardRegister(record, 0, &capabilities) != HalOk) {
        return HalRegisterReadFailed;
    }
    // The low byte of register 0 is the length of the capability registers, after which the
    // operational ones begin. Ports count from 1 and are 16 bytes apart: with length 0x20, port 3
    // and offset 0x400, the register is at 0x440.
    const uint32_t capLength = capabilities & 0xFF;
    if (HAL_UsbReadCardRegister(record, capLength + 16 * (port - 1) + registerOffset, value) !=
        HalOk) {
        return HalRegisterReadFailed;
    }
    return HalOk;
}

}  // namespace

// On input count is the room in entries; on output it is the number the driver reported, even if
// fewer were copied. With null entries the input is ignored and only the number is fetched.
HALError HAL_UsbReadTopology(CameraInfo* record, uint16_t* node, uint32_t* bus, uint32_t* count,
                             UsbSelfId* entries) {
    if (record == nullptr || node == nullptr || bus == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    if (record->driverKind != HalKindUsbHost) {
        return HalNotSupported;
    }
    *node = record->nodeId & 63;
    *bus = record->busValue;
    DriverInfoRequest first = TopologyRequest(kFirstBuffer, 16, 24);
    const uint32_t answer = QueryUsbDriverInfo(record->devicePath, &first);
    // Too small a buffer is an expected answer, as the first request only serves to learn the size
    // for the second.
    if (answer != platform::kErrorSuccess && answer != platform::kErrorInsufficientBuffer) {
        return HalFailed;
    }
    const uint32_t needed = first.Half(kNeededOffset);
    DriverInfoRequest second = TopologyRequest(kFirstBuffer + needed, needed + 40, needed + 24);
    if (QueryUsbDriverInfo(record->devicePath, &second) != platform::kErrorSuccess) {
        return HalFailed;
    }
    const uint32_t reported = second.Half(kCountOffset);
    if (entries != nullptr) {
        // Only entries the answer holds, and only as many as the caller has room for.
        const size_t answered =
            second.returned > kEntriesOffset ? (second.returned - kEntriesOffset) / 16 : 0;
        // If 5 are reported, 80 bytes returned and there is room for 4, the answer holds (80 - 32)
        // / 16 = 3 entries, so 3 are copied.
        const size_t copied = std::min<size_t>({reported, answered, *count});
        std::memcpy(entries, second.bytes.data() + kEntriesOffset, copied * sizeof(UsbSelfId));
    }
    *count = reported;
    return HalOk;
}

HALError UsbGetRootPortNumber(CameraInfo* record, uint32_t* port) {
    if (record == nullptr || port == nullptr) {
        return HalInvalidArgument;
    }
    uint16_t node = 0;
    uint32_t bus = 0;
    uint32_t count = 0;
    HALError result = HAL_UsbReadTopology(record, &node, &bus, &count, nullptr);
    if (result != HalOk) {
        return result;
    }
    std::vector<UsbSelfId> entries;
    try {
        entries.resize(count);
    } catch (const std::bad_alloc&) {
        return HalBufferFailure;
    }
    uint32_t capacity = count;
    result = HAL_UsbReadTopology(record, &node, &bus, &capacity, entries.data());
    if (result != HalOk) {
        return result;
    }
    *port = 0;
    // The map may change between the two reads. If it grew from 3 to 5 entries, capacity returns
    // as 5 but the vector still holds 3.
    const uint32_t valid = std::min(capacity, count);
    // The first match wins. Without one the result is still HalOk with port 0, which
    // RootPortRegister turns into HalNotFound.
    for (uint32_t i = 0; i < valid; ++i) {
        if (entries[i].deviceAddress == record->nodeId) {
            *port = entries[i].rootPort;
            break;
        }
    }
    return HalOk;
}

HALError HAL_UsbReadCardRegister(CameraInfo* record, uint32_t offset, uint32_t* value) {
    if (record == nullptr || value == nullptr) {
        return HalInvalidArgument;
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        return HalDeviceOpenFailed;
    }
    // One buffer serves both directions: the offset goes in at byte 4 and the value comes back at
    // byte 8.
    uint8_t request[76] = {};
    std::memcpy(request + 4, &offset, 4);
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlUsbHostRegister, request, 76, request, 76,
                                            &bytes, nullptr);
    platform::CloseHandle(device);
    // The value ends at byte 12, so a shorter answer does not contain it. The device is already
    // closed by now, on failure as well.
    if (!ok || bytes < 12) {
        HAL_TRACE("host-controller register");
        return HalDriverFailure;
    }
    std::memcpy(value, request + 8, 4);
    return HalOk;
}

HALError HAL_UsbGetLinkInfo(CameraInfo* record, uint32_t* value) {
    return RootPortRegister(record, 0x408, value);
}

HALError HAL_UsbGetPortStatus(CameraInfo* record, uint32_t* value) {
    return RootPortRegister(record, 0x400, value);
}
