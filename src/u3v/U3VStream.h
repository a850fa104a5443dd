#ifndef VANTREL2_SRC_U3V_U3VSTREAM_H
#define VANTREL2_SRC_U3V_U3VSTREAM_H

#include <cstdint>

#include "platform/Handle.h"
#include "platform/Overlapped.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/IsoSettings.h"
#include "src/u3v/U3VIsoRequest.h"
#include "src/u3v/U3VStreamState.h"

// USB3 Vision image streaming: every image arrives as a leader, the payload in pieces of the
// image breakup size, and a trailer, straight into the caller's buffers.

// Driver requests on the stream handle.
enum : uint32_t {
    kIoctlU3VStreamStatus = 0x222416,  // out-direct: the descriptor
    kIoctlU3VStreamData = 0x222412,    // out-direct: descriptor in, data area out
    kIoctlU3VStopStream = 0x22240C,    // buffered, on a fresh handle
    kIoctlUsbEndpoint = 0x222188,      // buffered: endpoint halt and clear
};

// The default piece size: 1 MiB.
constexpr uint32_t kU3VDefaultBreakupSize = 1048576;
// The IIDC register the stream start clears.
constexpr uint32_t kU3VStreamStartRegisterLow = 0xF0F04028;

HALError U3VStreamInit(CameraInfo* record, IsoSettings* settings);
HALError U3VStreamStart(CameraInfo* record, HALBufferArray* buffers, HALBufferCallback callback,
                        void* context);
HALError U3VStreamQueueBuffer(CameraInfo* record, HALBuffer* buffer);
HALError U3VStreamStop(CameraInfo* record);
HALError U3VStreamDeinit(CameraInfo* record);

uint32_t U3VGetImageBreakupSize();
// `imageSize` divided by the piece size, rounded up.
uint32_t U3VGetNumImagePieces(uint32_t imageSize);
namespace hal {

// The piece lengths of one buffer: every piece `pieceSize` except the last, which covers the
// rest of the image up to the piece size and within the buffer.
uint32_t U3VPieceLength(uint32_t piece, uint32_t pieces, uint32_t pieceSize, uint32_t bufferSize);

}  // namespace hal

HALError ResetUsbStreamPipe(CameraInfo* record);

HALError CreateInternalBuffers(U3VIsoRequest** requests, uint32_t numBuffers, uint32_t numPieces);
HALError U3VFreeInternalBuffers(U3VIsoRequest** requests);
// Posts every transfer of one buffer (leader, pieces, trailer), status request before data.
HALError U3VGetOverlappedResult(platform::Handle handle, U3VIsoRequest* request, uint32_t pieceSize,
                                uint32_t maxPacket);
HALError U3VCompleteTransfer(platform::Handle handle, platform::Overlapped* overlapped,
                             uint32_t* bytes);
bool U3VCompleteBuffer(platform::Handle handle, U3VIsoRequest* request, uint32_t* bytes,
                       const std::atomic<bool>* running, uint32_t pieceIndex, bool skipLeader,
                       bool skipTrailer);
void U3VBufferGrabbingLoop(CameraInfo* record, U3VStreamState* state);
void U3VReleaseStreamResources(U3VIsoRequest* requests);

#endif  // VANTREL2_SRC_U3V_U3VSTREAM_H
