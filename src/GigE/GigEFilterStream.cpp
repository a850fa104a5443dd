/*
 * Carries a camera's image stream through a filter driver, from set-up to close. Set-up reserves a
 * host port, packs the stream settings into one record and opens the driver's stream with it;
 * start hands over the buffers, programs the camera and launches the grab thread. While that runs,
 * used buffers go back to the driver by token. The running flag and the grab loop change together
 * under runLock, which is how queueing and stopping keep apart. Stop normally leaves the driver's
 * stream open, and closing it is a separate, last step.
 */
#include "src/GigE/GigEFilterStream.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "src/GigE/GigEAddress.h"
#include "src/GigE/GigEFilterDriver.h"
#include "src/GigE/GigEFilterDriverObject.h"
#include "src/GigE/GigEFilterDriverRecords.h"
#include "src/GigE/GigEFilterGrabLoop.h"
#include "src/GigE/GigEStream.h"
#include "src/GigE/GigEStreamRegisters.h"
#include "src/GigE/GigEStreamSettings.h"
#include "src/GigE/gige_entry.h"
#include "src/gvcp/gvcp.h"
#include "src/shared/HalTrace.h"

namespace hal {

namespace {

constexpr uint32_t kMinimumPeriodMs = 100;
constexpr uint32_t kEthernetHeader = 14;
constexpr uint32_t kRegMacHigh = 0x0008;
constexpr uint32_t kRegMacLow = 0x000C;

HALError WriteRegister(GigECameraInfo* camera, uint32_t address, uint32_t value) {
    return HAL_GvcpWriteReg(camera, address, &value);
}

GigEFilterDriverObject* Driver(const IsoPrivateGigEInfo& stream) {
    return static_cast<GigEFilterDriverObject*>(stream.filterStreamHandle);
}

// Reads each register before writing it and stops at the first failure, so a later register is
// never written after an earlier one failed. Only the packet size uses the value read; for the
// other two the read merely has to succeed.
HALError ProgramChannel(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    uint32_t value = 0;
    HALError result = HAL_GvcpReadReg(camera, kRegStreamDestination, &value);
    if (result == HalOk) {
        result = WriteRegister(camera, kRegStreamDestination,
                               ntohl(camera->localAddress.sin_addr.s_addr));
    }
    if (result == HalOk) {
        result = HAL_GvcpReadReg(camera, kRegStreamPort, &value);
    }
    if (result == HalOk) {
        result = WriteRegister(camera, kRegStreamPort, ntohs(stream.streamLocalAddress.sin_port));
    }
    if (result == HalOk) {
        result = HAL_GvcpReadReg(camera, kRegStreamPacketSize, &value);
    }
    if (result == HalOk) {
        // Keeps the register's upper 16 bits and replaces the lower ones: 0x40000240 with a packet
        // size of 1500 becomes 0x400005DC. The size must fit 16 bits, or the sum would carry into
        // the upper half.
        result =
            WriteRegister(camera, kRegStreamPacketSize, (value & 0xFFFF0000) + stream.packetSize);
    }
    return result;
}

}  // namespace

bool FilterPathWanted(const GigECameraInfo* camera, bool driverPresent) {
    // An older-protocol camera has no stream the driver could open, a kind-2 camera's driver
    // failed the check, and a listen-only stream belongs to another host's port.
    return driverPresent && camera->gigEVisionCamera && camera->kind == kGigEKindSocket &&
           !camera->receiverOnly;
}

std::vector<uint8_t> BuildStreamOpenRecord(const GigECameraInfo* camera,
                                           const uint8_t resendFrame[62], uint32_t periodMs) {
    const IsoPrivateGigEInfo& stream = camera->stream;
    // Starts from zeros, so bytes that no field covers, such as those from kStreamOpenUnusedFrom
    // on, reach the driver as 0. The address and port below are copied as they are because they
    // are already in network order.
    std::vector<uint8_t> record(kStreamOpenSize, 0);
    uint8_t* r = record.data();
    std::memcpy(r + kStreamOpenCameraIp, &camera->cameraAddress.sin_addr.s_addr, 4);
    std::memcpy(r + kStreamOpenHostPort, &stream.streamLocalAddress.sin_port, 2);
    platform::StoreLe32(r + kStreamOpenFrameSize, stream.packetSize + kEthernetHeader);
    // The ceiling, as everywhere else: rounding would leave out a last packet under half full.
    platform::StoreLe32(r + kStreamOpenPacketsPerImage, stream.packetsPerImage);
    std::memcpy(r + kStreamOpenResendFrame, resendFrame, kGvcpResendFrameSize);
    // Allows two image periods, and never less than 200 ms: a period of 40 gives 200, one of 250
    // gives 500. The product is taken in 64 bits, so a huge period is capped at 0xFFFFFFFF instead
    // of wrapping to a short time-out.
    const uint64_t timeout = uint64_t{std::max(periodMs, kMinimumPeriodMs)} * 2;
    platform::StoreLe32(r + kStreamOpenImageTimeout,
                        static_cast<uint32_t>(std::min<uint64_t>(timeout, 0xFFFFFFFF)));
    platform::StoreLe32(r + kStreamOpenResendTimeout, stream.resendSettings.timeoutMs);
    // Only the low byte of the setting counts, so 0x100 reads as disabled.
    r[kStreamOpenResendEnabled] = (stream.resendSettings.enabled & 0xFF) != 0 ? 1 : 0;
    platform::StoreLe32(r + kStreamOpenResendMaxPackets, stream.resendSettings.maxPackets);
    return record;
}

HALError FilterStreamInit(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    // The socket only reserves the host port the camera streams to.
    HALError result = InitIsoSocket(camera);
    if (result != HalOk) {
        return result;
    }
    if (!stream.streamSocket->Shutdown()) {
        HAL_TRACE(static_cast<uint32_t>(stream.streamSocket->LastError()));
        return HalFailed;
    }
    uint32_t period = 0;
    result = GetImagePeriod(camera, stream.packetSize, stream.imageSize, &period);
    if (result != HalOk) {
        return result;
    }
    period = std::max(period, kMinimumPeriodMs);
    uint8_t hostMac[6];
    if (GetDeviceMAC(camera, hostMac) != HalOk) {
        return HalDriverFailure;
    }
    uint32_t macHigh = 0;
    uint32_t macLow = 0;
    result = HAL_GvcpReadReg(camera, kRegMacHigh, &macHigh);
    if (result == HalOk) {
        result = HAL_GvcpReadReg(camera, kRegMacLow, &macLow);
    }
    if (result != HalOk) {
        return result;
    }
    uint8_t cameraMac[6];
    // The high register holds the first two bytes of the address in its lower half and the low
    // register the other four: 0x00001122 and 0x33445566 give 11 22 33 44 55 66.
    platform::StoreBe16(cameraMac, static_cast<uint16_t>(macHigh));
    platform::StoreBe32(cameraMac + 2, macLow);
    uint8_t frame[kGvcpResendFrameSize];
    // The template runs from host to camera, since the driver itself sends the resend requests.
    result = gvcp_build_resend_frame(cameraMac, hostMac, camera->cameraAddress.sin_addr.s_addr,
                                     camera->localAddress.sin_addr.s_addr,
                                     camera->localAddress.sin_port, 0, frame);
    if (result != HalOk) {
        return result;
    }
    stream.filterStreamRequest = BuildStreamOpenRecord(camera, frame, period);
    FilterStreamDeinit(camera);  // a stream of an earlier set-up
    void* handle = nullptr;
    // The handle goes to a local first, so after a failed open the stream's handle stays null and
    // FilterStreamStart refuses to run.
    if (SRVXOpenStream(stream.filterStreamRequest.data(), &handle) != 1) {
        HAL_TRACE(SRVXGetLastError());
        return HalDriverFailure;
    }
    stream.filterStreamHandle = handle;
    return HalOk;
}

// Buffers are queued before the camera learns where to send, so the driver has somewhere to put
// the first image. A failure after that point sends the driver's stop, because buffers queued so
// far would otherwise stay with it.
HALError FilterStreamStart(GigECameraInfo* camera, HALBufferArray* buffers) {
    IsoPrivateGigEInfo& stream = camera->stream;
    GigEFilterDriverObject* driver = Driver(stream);
    if (driver == nullptr) {
        return HalFailed;  // never set up
    }
    for (uint32_t i = 0; i < buffers->count; ++i) {
        HALBuffer* buffer = &buffers->buffers[i];
        if (buffer->data == nullptr) {
            SRVXSendControlCode(driver, kFilterStopStream);
            return HalFailed;
        }
        // The driver writes no further than it is told.
        const uint32_t size = buffer->bufferSize != 0
                                  ? std::min(stream.imageSize, buffer->bufferSize)
                                  : stream.imageSize;
        if (SRVXPutBuffer(driver, buffer->data, size) != 1) {
            HAL_TRACE(SRVXGetLastError());
            SRVXSendControlCode(driver, kFilterStopStream);
            return HalBufferFailure;
        }
    }
    HALError result = ProgramChannel(camera);
    if (result != HalOk) {
        SRVXSendControlCode(driver, kFilterStopStream);
        return result;
    }
    auto run = std::make_shared<GigEFilterGrabLoop>(&stream, driver);
    {
        // Both are set before the thread starts: the loop tests running first and would end at
        // once if it were still false.
        platform::ExclusiveLock hold(stream.runLock);
        stream.running = true;
        stream.filterRun = run;
    }
    if (stream.streamSocket) {
        gige_send_test_socket(camera, *stream.streamSocket);  // a reserved port cannot send
    }
    run->Start();
    return HalOk;
}

// Holds the shared lock to the end, so a stop cannot take the run away between the check and the
// release. The record must be an element of the stream's own array; a copy of it elsewhere is
// refused even if it points to the same data.
HALError FilterStreamQueue(GigECameraInfo* camera, HALBuffer* buffer) {
    IsoPrivateGigEInfo& stream = camera->stream;
    platform::SharedLock hold(stream.runLock);
    if (!stream.filterRun || !stream.running) {
        return HalFailed;
    }
    HALBufferArray* array = stream.imageBuffers;
    if (array == nullptr || buffer < array->buffers || buffer >= array->buffers + array->count) {
        return HalInvalidArgument;
    }
    GigEFilterDriverObject* driver = Driver(stream);
    // Token 0 means the data address was not queued at start, for example because the record's
    // pointer was changed since.
    const uint32_t token = driver->TokenOf(buffer->data);
    if (token == 0 || SRVXReleaseBuffer(driver, token) != 1) {
        return HalBufferFailure;
    }
    return HalOk;
}

HALError FilterStreamStop(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    std::shared_ptr<GigEFilterGrabLoop> run;
    {
        platform::SharedLock hold(stream.runLock);
        run = stream.filterRun;
    }
    if (run && run->OnOwnThread()) {
        // A completion callback cannot wait for its own thread to end.
        return HalFailed;
    }
    {
        // The lock is dropped before the wait for the thread, so a completion callback that is
        // just queueing a buffer can finish instead of blocking the stop. Taking the run out also
        // makes a second stop skip the driver and the wait. Running is cleared before the driver's
        // stop is sent, or the woken thread could begin another wait.
        platform::ExclusiveLock hold(stream.runLock);
        run = std::move(stream.filterRun);
        stream.running = false;
    }
    if (run) {
        // The driver's stop ends the grab thread's wait, which then sees the stream stopped.
        SRVXSendControlCode(Driver(stream), kFilterStopStream);
        if (!run->Stop()) {
            // The thread still uses the driver's stream: it stays open with it.
            stream.filterStreamHandle = nullptr;
        }
    }
    // Port 0 closes the camera's stream channel. The result is ignored, so a camera that no longer
    // answers does not keep the host side from being torn down.
    if (camera->gigEVisionCamera && !camera->receiverOnly) {
        WriteRegister(camera, kRegStreamPort, 0);
    }
    if (stream.streamSocket) {
        stream.streamSocket->Close();
        stream.streamSocket.reset();
    }
    platform::MutexLock hold(stream.freeListLock);
    stream.freeList.clear();
    return HalOk;
}

// May be called repeatedly or without an open stream, as set-up does. A running stream has to be
// stopped first, because the grab thread uses the same driver object.
void FilterStreamDeinit(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    if (stream.filterStreamHandle != nullptr) {
        SRVXCloseStream(stream.filterStreamHandle);
        stream.filterStreamHandle = nullptr;
    }
}

}  // namespace hal
