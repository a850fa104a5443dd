/*
 * Reads and writes device registers over the IEEE-1394 driver interface, and finds or sets bus
 * speeds. An access goes from a public function through argument checks to the shared read or
 * write routine, which builds a request, opens the device, sends it with retries and closes the
 * handle again. No handle is kept between calls. The HAL_1394 register functions add a bus
 * generation read before and after the access, so that a bus reset in between is reported.
 * Register data is big-endian in the request, while the request's head uses host order.
 */
#include "src/shared/RegisterAccess.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Clock.h"
#include "platform/DeviceIo.h"
#include "platform/LastError.h"
#include "platform/WinError.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"
#include "src/shared/ProcessAttach.h"

namespace {

// Counts repeats after the first try, so a request is sent at most eleven times.
constexpr uint32_t kDataErrorRetries = 10;
// With ten repeats, a quadlet read can spend 500 ms in pauses alone.
constexpr uint32_t kReadRetryPauseMs = 50;
// Kept in lower case because SetAsyncBusSpeed lowers the device path before searching it.
const char* const kNoAsyncSpeedClass = "{31646524-2fcb-4da2-afa9-cd9cdba9e1c2}";

struct AsyncTarget {
    uint16_t nodeId;
    uint32_t mode;
};

// Builds the head and leaves room for count quadlets after it. The buffer starts as zeros, so head
// fields not set here, and the data area of a read, are sent as 0. For 3 quadlets the length field
// is 12.
std::vector<uint8_t> MakeAsyncRequest(const CameraInfo& record, const AsyncTarget& target,
                                      uint32_t addressLow, uint16_t addressHigh, uint32_t count,
                                      bool broadcast) {
    std::vector<uint8_t> request(hal::AsyncRequestSize(count), 0);
    uint8_t* head = request.data();
    platform::StoreHost<uint32_t>(head + kAsyncMode, target.mode);
    platform::StoreHost<uint32_t>(head + kAsyncConstant4, 1);
    platform::StoreHost<uint16_t>(head + kAsyncNode, target.nodeId);
    platform::StoreHost<uint16_t>(head + kAsyncAddressHigh, addressHigh);
    platform::StoreHost<uint32_t>(head + kAsyncAddressLow, addressLow);
    platform::StoreHost<uint32_t>(head + kAsyncLength, 4 * count);
    platform::StoreHost<uint32_t>(head + kAsyncVirtualLength,
                                  record.driverKind == HalKindVirtual1394 ? 4 * count : 0);
    platform::StoreHost<uint32_t>(head + kAsyncBroadcast, broadcast ? 8 : 0);
    return request;
}

// One asynchronous request on an open handle; the Windows error (0 on success).
uint32_t IssueAsync(platform::Handle device, uint32_t code, std::vector<uint8_t>& request,
                    uint32_t count) {
    uint32_t bytes = 0;
    // One buffer serves as input and output, so the driver's answer may overwrite the request. A
    // caller that wants to send a read again needs a fresh copy.
    if (!platform::DeviceControl(device, code, request.data(),
                                 static_cast<uint32_t>(request.size()), request.data(),
                                 static_cast<uint32_t>(request.size()), &bytes, nullptr)) {
        return platform::LastError();
    }
    // A read whose answer does not hold every data quadlet has not delivered them.
    if (code == kIoctlAsyncRead && bytes < kAsyncRequestHead + 4 * count) {
        // Success with too few bytes is turned into an error, so that zeros from the request are
        // not taken for register values. For 2 quadlets the answer must reach the head size plus 8
        // bytes.
        return platform::kErrorInvalidFunction;
    }
    return platform::kErrorSuccess;
}

// A failed close replaces the result, even HalOk. After such a read, the caller's values have
// already been filled in.
HALError CloseAfter(platform::Handle device, HALError result, const char* function) {
    if (!platform::CloseHandle(device)) {
        HAL_TraceLastError(function, VT2_SOURCE_FILE, __LINE__);
        return HalDeviceOpenFailed;
    }
    return result;
}

// A write: the data error is retried at once, up to ten more times.
HALError Write(const CameraInfo* record, const AsyncTarget& target, uint32_t addressLow,
               uint16_t addressHigh, const uint32_t* values, uint32_t count, bool broadcast,
               const char* function) {
    std::vector<uint8_t> request =
        MakeAsyncRequest(*record, target, addressLow, addressHigh, count, broadcast);
    for (uint32_t i = 0; i < count; ++i) {
        // The first byte sent is the most significant: 0x12345678 goes out as 12 34 56 78.
        platform::StoreBe32(request.data() + kAsyncRequestHead + 4 * i, values[i]);
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        HAL_TraceLastError(function, VT2_SOURCE_FILE, __LINE__);
        return HalInvalidHandle;
    }
    uint32_t error = IssueAsync(device, kIoctlAsyncWrite, request, count);
    // Repeats only while the error stays the data error; a different error ends the loop and is
    // reported.
    for (uint32_t retry = 0; error == platform::kErrorCrc && retry < kDataErrorRetries; ++retry) {
        error = IssueAsync(device, kIoctlAsyncWrite, request, count);
    }
    HALError result = HalOk;
    if (error != platform::kErrorSuccess) {
        HAL_TraceError(function, error, VT2_SOURCE_FILE, __LINE__);
        result = HalDriverFailure;
    }
    return CloseAfter(device, result, function);
}

// A read: the data error is retried up to ten more times (after 50 ms each for a quadlet, at
// once for a block), "device not functioning" once after 50 ms, "file not found" means the
// device is gone.
HALError Read(const CameraInfo* record, const AsyncTarget& target, uint32_t addressLow,
              uint16_t addressHigh, uint32_t* values, uint32_t count, bool block,
              const char* function) {
    std::vector<uint8_t> request =
        MakeAsyncRequest(*record, target, addressLow, addressHigh, count, false);
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        HAL_TraceLastError(function, VT2_SOURCE_FILE, __LINE__);
        return HalInvalidHandle;
    }
    // The untouched request is kept aside, because each try overwrites its answer buffer.
    std::vector<uint8_t> answer = request;
    uint32_t error = IssueAsync(device, kIoctlAsyncRead, answer, count);
    if (error == platform::kErrorCrc) {
        // Once the first try has given the data error, the loop runs until success or ten repeats,
        // whatever error the later tries return. The write loop, in contrast, stops at a different
        // error.
        for (uint32_t retry = 0; error != platform::kErrorSuccess && retry < kDataErrorRetries;
             ++retry) {
            if (!block) {
                platform::Sleep(kReadRetryPauseMs);
            }
            answer = request;
            error = IssueAsync(device, kIoctlAsyncRead, answer, count);
        }
    } else if (error == platform::kErrorGenFailure) {
        platform::Sleep(kReadRetryPauseMs);
        answer = request;
        error = IssueAsync(device, kIoctlAsyncRead, answer, count);
    }
    HALError result = HalOk;
    // The caller's values are written on success alone and keep their old contents on failure.
    if (error == platform::kErrorSuccess) {
        for (uint32_t i = 0; i < count; ++i) {
            values[i] = platform::LoadBe32(answer.data() + kAsyncRequestHead + 4 * i);
        }
    } else {
        HAL_TraceError(function, error, VT2_SOURCE_FILE, __LINE__);
        // A device that has gone gives the same result as one that could not be opened, so callers
        // can treat both alike.
        result = error == platform::kErrorFileNotFound ? HalInvalidHandle : HalDriverFailure;
    }
    return CloseAfter(device, result, function);
}

// Mode 0 is the default; ReadBulk changes it for the virtual driver.
AsyncTarget OwnNode(const CameraInfo& record) {
    return AsyncTarget{record.nodeId, 0};
}

// The access between two generation reads.
template <typename Access>
HALError WithGenerationCheck(const CameraInfo* record, Access access) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // Both generations start at 0. A driver that answers HalNotImplemented to both reads leaves
    // them equal, and the check passes.
    uint32_t before = 0;
    HALError result = Get1394BusGeneration(record->devicePath, &before);
    if (result != HalOk && result != HalNotImplemented) {
        return result;
    }
    // An error of the access itself is returned at once, without a second generation read.
    result = access();
    if (result != HalOk) {
        return result;
    }
    uint32_t after = 0;
    result = Get1394BusGeneration(record->devicePath, &after);
    if (result != HalOk && result != HalNotImplemented) {
        return result;
    }
    // With generation 7 before and 8 after, the result is HalBusResetDuringAccess although the
    // access succeeded. Values read are then already with the caller, and a write may have reached
    // the device.
    return before == after ? HalOk : HalBusResetDuringAccess;
}

}  // namespace

// Sends its own parameter as a block of one quadlet. Of the public writes, this is the one that
// can broadcast.
HALError WriteQuad(const CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                   uint32_t value, bool broadcast) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    return Write(record, OwnNode(*record), addressLow, addressHigh, &value, 1, broadcast,
                 "WriteQuad");
}

HALError ReadQuad(const CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                  uint32_t* value) {
    if (record == nullptr || value == nullptr) {
        return HalInvalidArgument;
    }
    return Read(record, OwnNode(*record), addressLow, addressHigh, value, 1, false, "ReadQuad");
}

namespace hal {

// Addresses a node chosen by the caller, where ReadQuad takes the node id from the record; the
// device is still opened through the record's path.
HALError ReadQuadFromNode(const CameraInfo* record, uint16_t nodeId, uint32_t addressingMode,
                          uint32_t addressLow, uint16_t addressHigh, uint32_t* value) {
    if (record == nullptr || value == nullptr) {
        return HalInvalidArgument;
    }
    return Read(record, AsyncTarget{nodeId, addressingMode}, addressLow, addressHigh, value, 1,
                false, "ReadQuadFromNode");
}

}  // namespace hal

HALError WriteBulk(const CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                   const uint32_t* values, uint32_t count) {
    if (record == nullptr || values == nullptr || count == 0) {
        return HalInvalidArgument;
    }
    return Write(record, OwnNode(*record), addressLow, addressHigh, values, count, false,
                 "WriteBulk");
}

// Reads without a pause between data error repeats, unlike the single quadlet reads.
HALError ReadBulk(const CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                  uint32_t* values, uint32_t count) {
    if (record == nullptr || values == nullptr || count == 0) {
        return HalInvalidArgument;
    }
    AsyncTarget target = OwnNode(*record);
    // Block reads through the virtual driver use mode 1; its quadlet reads and its writes keep
    // mode 0.
    target.mode = record->driverKind == HalKindVirtual1394 ? 1 : 0;
    return Read(record, target, addressLow, addressHigh, values, count, true, "ReadBulk");
}

// Writes the generation on success only. A device that cannot be opened gives HalInvalidArgument
// here, where the register accesses give HalInvalidHandle.
HALError Get1394BusGeneration(const char* devicePath, uint32_t* generation) {
    if (devicePath == nullptr || generation == nullptr) {
        return HalInvalidArgument;
    }
    platform::Handle device = OpenDevice(devicePath);
    if (device == platform::kInvalidHandle) {
        HAL_TRACE_LAST_ERROR();
        return HalInvalidArgument;
    }
    uint32_t value = 0;
    uint32_t bytes = 0;
    HALError result = HalOk;
    if (!platform::DeviceControl(device, kIoctlBusGeneration, &value, 4, &value, 4, &bytes,
                                 nullptr)) {
        const uint32_t error = platform::LastError();
        // An invalid function error means the driver does not know this request, which
        // WithGenerationCheck accepts as "no check possible". Other errors stop the register
        // access.
        result = error == platform::kErrorInvalidFunction ? HalNotImplemented : HalDriverFailure;
        if (result == HalDriverFailure) {
            HAL_TRACE(error);
        }
    } else if (bytes < 4) {
        result = HalDriverFailure;
    } else {
        *generation = value;
    }
    platform::CloseHandle(device);
    return result;
}

HALError HAL_1394WriteRegister(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                               uint32_t value, bool broadcast) {
    // Capturing by reference is enough because the access runs before this call returns.
    return WithGenerationCheck(
        record, [&] { return WriteQuad(record, addressLow, addressHigh, value, broadcast); });
}

HALError HAL_1394ReadRegister(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                              uint32_t* value) {
    // A null value pointer is refused by ReadQuad, after the first generation read has been made.
    return WithGenerationCheck(record,
                               [&] { return ReadQuad(record, addressLow, addressHigh, value); });
}

HALError HAL_1394WriteRegisterBlock(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                                    const uint32_t* values, uint32_t count) {
    return WithGenerationCheck(
        record, [&] { return WriteBulk(record, addressLow, addressHigh, values, count); });
}

HALError HAL_1394ReadRegisterBlock(CameraInfo* record, uint32_t addressLow, uint16_t addressHigh,
                                   uint32_t* values, uint32_t count) {
    return WithGenerationCheck(
        record, [&] { return ReadBulk(record, addressLow, addressHigh, values, count); });
}

// Asks the process-wide switch on each call, so HAL_SetU3VEnabled also affects records that
// already exist.
bool HAL_UsbIsU3VCamera(const CameraInfo* record) {
    return record != nullptr && record->isU3V != 0 && HAL_IsU3VEnabled();
}

// Derives the speed from the USB release in the device descriptor and not from a measured link
// speed.
HALError GetMaxSpeedUSB(const CameraInfo* record, uint32_t* speedCode) {
    if (record == nullptr || speedCode == nullptr) {
        return HalInvalidArgument;
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        return HalInvalidHandle;
    }
    uint8_t descriptor[18] = {};
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlUsbDeviceDescriptor, nullptr, 0,
                                            descriptor, sizeof(descriptor), &bytes, nullptr);
    platform::CloseHandle(device);
    // The release number ends at byte 3, so four bytes of the 18 are enough.
    if (!ok || bytes < 4) {
        HAL_TRACE(platform::LastError());
        return HalDriverFailure;
    }
    // The release is stored low byte first: bytes 10 03 give 0x0310 and code 8, 00 03 give 0x0300
    // and code 7, and 00 02 give 0x0200 and code 6.
    const uint32_t release = descriptor[2] | (static_cast<uint32_t>(descriptor[3]) << 8);
    *speedCode = release >= 0x0310 ? 8u : (release < 0x0300 ? 6u : 7u);
    return HalOk;
}

HALError GetMaxSpeed(const CameraInfo* record, uint32_t* speedCode) {
    if (record == nullptr || speedCode == nullptr) {
        return HalInvalidArgument;
    }
    // If the descriptor cannot be read, the speed code is still unset and the general driver
    // request below is tried instead.
    if (record->driverKind == HalKindUsbCamera && GetMaxSpeedUSB(record, speedCode) == HalOk) {
        return HalOk;
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        return HalInvalidHandle;
    }
    std::vector<uint8_t> request(kMaxSpeedRequestSize, 0);
    platform::StoreHost<uint32_t>(request.data() + kMaxSpeedConstant0, 1);
    platform::StoreHost<uint16_t>(request.data() + kMaxSpeedNode, record->nodeId);
    uint32_t bytes = 0;
    const bool ok =
        platform::DeviceControl(device, kIoctlMaxSpeed, request.data(), kMaxSpeedRequestSize,
                                request.data(), kMaxSpeedRequestSize, &bytes, nullptr);
    platform::CloseHandle(device);
    // The full size is required because the answer lies where the node id was sent; a short answer
    // could leave that id to be read as a speed.
    if (!ok || bytes < kMaxSpeedRequestSize) {
        HAL_TRACE(platform::LastError());
        return HalDriverFailure;
    }
    // The driver answers with a flag. From 1 to 32 the code is the exponent of the power of two,
    // so 8 gives 3 and 32 gives 5. 4096 and 8192 break that pattern and give 6 and 7, codes that
    // GetMaxSpeedUSB also uses.
    switch (platform::LoadHost<uint32_t>(request.data() + kMaxSpeedNode)) {
        case 1:
            *speedCode = 0;
            break;
        case 2:
            *speedCode = 1;
            break;
        case 8:
            *speedCode = 3;
            break;
        case 16:
            *speedCode = 4;
            break;
        case 32:
            *speedCode = 5;
            break;
        case 4096:
            *speedCode = 6;
            break;
        case 8192:
            *speedCode = 7;
            break;
        default:  // 4 and anything unknown: S400
            *speedCode = 2;
    }
    return HalOk;
}

// Passes the speed on as a driver flag, after sorting out devices that take no such request.
HALError SetAsyncBusSpeed(const CameraInfo* record, uint32_t speedCode) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // The length is bounded by the field's size, so a path that fills it without a terminator is
    // not read past its end.
    std::string path(record->devicePath, strnlen(record->devicePath, sizeof(record->devicePath)));
    for (char& c : path) {
        // The cast to unsigned char matters: tolower is undefined for negative values, which a
        // plain char can hold.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // Comes before the range check, so for this device class any speed code is accepted and
    // nothing is sent.
    if (path.find(kNoAsyncSpeedClass) != std::string::npos) {
        return HalOk;
    }
    // Code 8, which GetMaxSpeedUSB can return, is outside the range accepted here.
    if (speedCode > 7) {
        return HalInvalidArgument;
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        return HalInvalidHandle;
    }
    const uint32_t request[2] = {SpeedToSpeedFlag(speedCode), 0};
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlAsyncSpeed, request, sizeof(request),
                                            nullptr, 0, &bytes, nullptr);
    platform::CloseHandle(device);
    if (!ok) {
        HAL_TRACE(platform::LastError());
        return HalDriverFailure;
    }
    return HalOk;
}

HALError HAL_1394GetMaxBusSpeed(CameraInfo* record, uint32_t* speedCode) {
    return GetMaxSpeed(record, speedCode);
}

// Shares its code with the 1394 entry point; the record's driver kind decides whether the USB
// descriptor is tried first.
HALError HAL_UsbGetMaxBusSpeed(CameraInfo* record, uint32_t* speedCode) {
    return GetMaxSpeed(record, speedCode);
}

HALError HAL_1394SetAsyncBusSpeed(CameraInfo* record, uint32_t speedCode) {
    return SetAsyncBusSpeed(record, speedCode);
}

// Reports success without writing through either pointer, so the caller's variables keep the
// values they had.
HALError HAL_1394GetAsyncParameters(CameraInfo*, uint32_t*, uint32_t*) {
    return HalOk;
}
HALError HAL_1394SetAsyncParameters(CameraInfo*, uint32_t, uint32_t) {
    return HalOk;
}
HALError HAL_UsbGetAsyncParameters(CameraInfo*, uint32_t*, uint32_t*) {
    return HalOk;
}
// Accepts any values and sends nothing to the device.
HALError HAL_UsbSetAsyncParameters(CameraInfo*, uint32_t, uint32_t) {
    return HalOk;
}
