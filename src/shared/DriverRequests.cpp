/*
 * Sends small requests to the bus drivers, one DeviceControl call each, and turns the outcome into
 * a Windows code or, for Get1394NodeId, a HALError. One buffer serves as input and output, so the
 * answer overwrites the request. Unless GetBusNumbers is given a handle, the device is opened for
 * the one request and closed before the answer is judged. Functions that report the last error
 * read it before closing, so that the close cannot change it.
 */
#include "src/shared/DriverRequests.h"

#include <cstring>

#include "platform/DeviceIo.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"

// The 16 extra bytes are the 12-byte head and 4 more: 8 bytes of data make a 24-byte buffer. The
// status word at offset 0 stays zero from the fill.
DriverInfoRequest::DriverInfoRequest(uint32_t type, uint32_t dataLength)
    : bytes(static_cast<size_t>(dataLength) + 16, 0) {
    SetWord(4, type);
    SetWord(8, dataLength);
}

// The three fields end at byte 24, so `dataLength` must be at least 8 for all of them to fit; a
// setter drops a field that does not. Bytes 14 and 15 stay zero.
DriverInfoRequest DriverInfoRequest::BusMap(uint16_t node, uint32_t mapAddress, uint32_t mapLength,
                                            uint32_t dataLength) {
    DriverInfoRequest request(kTypeBusMap, dataLength);
    request.SetHalf(12, node);
    request.SetWord(16, mapAddress);
    request.SetWord(20, mapLength);
    return request;
}

// Offsets count bytes from the start of the buffer, head included. A word that does not fit whole
// reads as 0: in a 24-byte buffer offset 20 is the last that works. The copy by memcpy allows
// unaligned offsets.
uint32_t DriverInfoRequest::Word(size_t offset) const {
    uint32_t value = 0;
    if (offset + 4 <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, 4);
    }
    return value;
}

uint16_t DriverInfoRequest::Half(size_t offset) const {
    uint16_t value = 0;
    if (offset + 2 <= bytes.size()) {
        std::memcpy(&value, bytes.data() + offset, 2);
    }
    return value;
}

// Leaves the buffer unchanged when the word would run past its end; the buffer never grows.
void DriverInfoRequest::SetWord(size_t offset, uint32_t value) {
    if (offset + 4 <= bytes.size()) {
        std::memcpy(bytes.data() + offset, &value, 4);
    }
}

void DriverInfoRequest::SetHalf(size_t offset, uint16_t value) {
    if (offset + 2 <= bytes.size()) {
        std::memcpy(bytes.data() + offset, &value, 2);
    }
}

namespace {

uint32_t QueryDriverInfo(const char* devicePath, DriverInfoRequest* request) {
    // Clears the status so that a non-zero word after the call is the driver's mark, even when a
    // request object is used again.
    request->SetWord(0, 0);
    platform::Handle device = OpenDevice(devicePath);
    if (device == platform::kInvalidHandle) {
        return platform::LastError();
    }
    const uint32_t size = static_cast<uint32_t>(request->bytes.size());
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlDriverInfo, request->bytes.data(), size,
                                            request->bytes.data(), size, &bytes, nullptr);
    const uint32_t error = platform::LastError();
    platform::CloseHandle(device);
    request->returned = ok ? bytes : 0;
    // The driver's mark is tested before `ok`, so it decides the result even when the call itself
    // succeeded.
    if (request->Word(0) != 0) {
        return platform::kErrorInsufficientBuffer;
    }
    if (!ok) {
        HAL_TRACE(error);
        // Callers test for non-zero only, so a failed call that left no last error still needs a
        // non-zero code.
        return error != 0 ? error : platform::kErrorInvalidFunction;
    }
    return platform::kErrorSuccess;
}

}  // namespace

uint32_t Query1394DriverInfo(const char* devicePath, DriverInfoRequest* request) {
    if (devicePath == nullptr || request == nullptr) {
        return HalInvalidArgument;
    }
    return QueryDriverInfo(devicePath, request);
}

uint32_t QueryUsbDriverInfo(const char* devicePath, DriverInfoRequest* request) {
    if (devicePath == nullptr || request == nullptr) {
        return platform::kErrorInvalidParameter;
    }
    return QueryDriverInfo(devicePath, request);
}

uint32_t GetBusDeviceNode(uint32_t deviceNumber, const char* devicePath, uint16_t* node,
                          bool flag) {
    if (devicePath == nullptr || node == nullptr) {
        return platform::kErrorInvalidParameter;
    }
    platform::Handle device = OpenDevice(devicePath);
    if (device == platform::kInvalidHandle) {
        return platform::LastError();
    }
    uint8_t request[8] = {};
    const uint32_t flags = flag ? 1 : 0;
    // Keeps the low 6 bits: device number 70 is sent as 6.
    const uint16_t number = static_cast<uint16_t>(deviceNumber & 63);
    // The request holds the flag in bytes 0 to 3 and the number in bytes 4 and 5; the answer's
    // node comes back in the number's place.
    std::memcpy(request, &flags, 4);
    std::memcpy(request + 4, &number, 2);
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlDeviceNumber, request, 8, request, 8,
                                            &bytes, nullptr);
    const uint32_t error = platform::LastError();
    platform::CloseHandle(device);
    if (!ok) {
        return error != 0 ? error : platform::kErrorInvalidFunction;
    }
    // The node ends at byte 6. With a shorter answer, bytes 4 and 5 could still hold the number
    // sent and pass for a node.
    if (bytes < 6) {
        return platform::kErrorInvalidFunction;
    }
    std::memcpy(node, request + 4, 2);
    return platform::kErrorSuccess;
}

uint32_t GetBusNumbers(const char* devicePath, platform::Handle handle, uint32_t* first,
                       uint32_t* second, uint32_t* third) {
    // Null and the invalid handle both count as no handle; a given handle takes precedence over
    // the path.
    const bool given = handle != nullptr && handle != platform::kInvalidHandle;
    if ((devicePath == nullptr && !given) || first == nullptr || second == nullptr ||
        third == nullptr) {
        return platform::kErrorInvalidParameter;
    }
    platform::Handle device = handle;
    if (!given) {
        device = OpenDevice(devicePath);
        if (device == platform::kInvalidHandle) {
            return platform::LastError();
        }
    }
    uint32_t answer[3] = {};
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlBusNumbers, answer, sizeof(answer),
                                            answer, sizeof(answer), &bytes, nullptr);
    const uint32_t error = platform::LastError();
    // Closes only a handle opened here; the caller's own stays open.
    if (!given) {
        platform::CloseHandle(device);
    }
    if (!ok) {
        return error != 0 ? error : platform::kErrorInvalidFunction;
    }
    // The outputs are written only after all 12 bytes have arrived, so a failure leaves the
    // caller's three values as they were.
    if (bytes < sizeof(answer)) {
        return platform::kErrorInvalidFunction;
    }
    *first = answer[0];
    *second = answer[1];
    *third = answer[2];
    return platform::kErrorSuccess;
}

HALError Get1394NodeId(CameraInfo* record, bool flag) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        return HalDeviceOpenFailed;
    }
    uint32_t request[2] = {flag ? 1u : 0u, 0};
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlNodeId, request, sizeof(request), request,
                                            sizeof(request), &bytes, nullptr);
    platform::CloseHandle(device);
    if (!ok || bytes < 8) {
        return HalFailed;
    }
    // Only the low 6 bits are kept: an answer of 0xFFC1 is stored as 1. On any failure above, the
    // record keeps its earlier node id.
    record->nodeId = static_cast<uint16_t>(request[1] & 63);
    return HalOk;
}
