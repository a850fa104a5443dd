#ifndef VANTREL2_SRC_1394_ISOSTREAM_H
#define VANTREL2_SRC_1394_ISOSTREAM_H

#include <cstdint>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/IsoSettings.h"

// Image streaming from IEEE-1394 cameras and USB 2 cameras (every record kind but USB3 Vision):
// the driver fills the capture layer's buffers directly, one or more transfer requests per
// buffer, and one grab thread per stream reports every completed transfer.
//
// Order of use: IsoInit, IsoStart, any number of IsoRequeueBuffer, optionally HAL_StreamCancel,
// IsoStop, IsoCleanup.

// Driver requests of the stream path.
enum : uint32_t {
    kIoctlIsoCancel = 0x222100,
    kIoctlIsoGrab = 0x222126,
    kIoctlIsoSetup = 0x22212C,
    kIoctlIsoStop = 0x222140,
    kIoctlIsoAttach = 0x22215C,
    kIoctlIsoUsbData = 0x222182,
    kIoctlIsoUsbStatus = 0x222186,
};

// IIDC registers the stream path writes (address high 0xFFFF).
constexpr uint32_t kIsoChannelSpeedRegister = 0xF0F0060C;
constexpr uint32_t kIsoEnableRegister = 0xF0F00614;

HALError IsoInit(CameraInfo* record, IsoSettings* settings);
HALError IsoCleanup(CameraInfo* record, IsoSettings settings);
HALError IsoStart(CameraInfo* record, HALBufferArray* buffers, HALBufferCallback callback,
                  void* context);
HALError IsoRequeueBuffer(CameraInfo* record, HALBuffer* buffer);
HALError IsoStop(CameraInfo* record);
HALError HAL_StreamCancel(CameraInfo* record);
HALError HAL_LockStream(CameraInfo* record, uint32_t lock);

// Fills the 168-byte set-up request from the settings for the record's kind.
HALError PrepareIsoSettings(const CameraInfo* record, const IsoSettings* settings,
                            uint8_t* setupRequest);
// Programs the camera's channel and speed (ISO_CHANNEL/ISO_SPEED); channels 0-63.
HALError SetIsoChannelAndSpeed(CameraInfo* record, uint32_t channel, uint32_t speedCode);
// Switch the camera's ISO_EN on and off, polling the read-back.
bool StartIsoTransmission(CameraInfo* record);
bool StopIsoTransmission(CameraInfo* record);

// The IEEE-1394 entry points.
HALError HAL_1394StreamInit(CameraInfo* record, IsoSettings* settings);
HALError HAL_1394StreamDeinit(CameraInfo* record, IsoSettings settings);
HALError HAL_1394StreamStart(CameraInfo* record, HALBufferArray* buffers,
                             HALBufferCallback callback, void* context);
HALError HAL_1394StreamQueueBuffer(CameraInfo* record, HALBuffer* buffer);
HALError HAL_1394StreamStop(CameraInfo* record);

#endif  // VANTREL2_SRC_1394_ISOSTREAM_H
