#ifndef VANTREL2_SRC_U3V_U3VEVENTS_H
#define VANTREL2_SRC_U3V_U3VEVENTS_H

#include <cstdint>

#include "platform/Handle.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"
#include "src/u3v/U3VEventInfo.h"
#include "src/u3v/U3VEventRequest.h"

// USB3 Vision events: the camera's event channel, read through 100 event reads kept posted with
// the host-controller driver, and a queue of received events that one consumer takes from.

// The event read (out-direct, overlapped on the channel handle).
constexpr uint32_t kIoctlU3VEventRead = 0x22241A;
constexpr uint32_t kU3VEventReads = 100;
// Bounds of the camera's maximum event transfer length: at least one event packet head, and at
// most 64 KiB per read (100 such buffers stay below 7 MiB).
constexpr uint32_t kU3VMinEventSize = 24;
constexpr uint32_t kU3VMaxEventSize = 65536;

HALError U3VRegisterEvent(CameraInfo* record, U3VEventInfo** channel);
HALError U3VDeregisterEvent(CameraInfo* record, U3VEventInfo* channel);
// `timeoutMs`: 0 answers at once, -1 waits without limit.
HALError U3VEventWait(U3VEventInfo* channel, void* data, uint32_t* size, int64_t timeoutMs);
HALError U3VEventCancelWait(U3VEventInfo* channel);
HALError U3VEventFlush(U3VEventInfo* channel);
HALError U3VEventGetMaxSize(U3VEventInfo* channel, uint32_t* out);
HALError U3VEventGetId(const void* packet, uint32_t size, uint64_t* out);
HALError U3VEventGetTimestamp(const void* packet, uint32_t size, uint64_t* out);

// True when the read completed at once (its byte count stored); false when it is pending
// (last error 997) or failed.
bool U3VPostEventRead(platform::Handle handle, U3VEventRequest* request);
void U3VCancelEventRead(platform::Handle handle, U3VEventRequest* request);
void U3VEventLoop(U3VEventInfo* channel);

#endif  // VANTREL2_SRC_U3V_U3VEVENTS_H
