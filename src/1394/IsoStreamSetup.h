#ifndef VANTREL2_SRC_1394_ISOSTREAMSETUP_H
#define VANTREL2_SRC_1394_ISOSTREAMSETUP_H

#include "platform/Handle.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// The set-up side of the IEEE-1394 and USB 2 stream path, as the running stream uses it (the
// entry points themselves are in IsoStream.h).
namespace hal {

bool IsOpenHandle(platform::Handle handle);

// The driver requests that stop the driver filling transfers, under the record's device lock.
// `device` is an open synchronous handle, or none when the device can no longer be opened:
// then every request on the stream handle is cancelled. 0, or 1 when the request failed.
HALError CancelIsoDriverRequests(CameraInfo* record, platform::Handle device);

}  // namespace hal

#endif  // VANTREL2_SRC_1394_ISOSTREAMSETUP_H
