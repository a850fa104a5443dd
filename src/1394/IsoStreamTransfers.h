#ifndef VANTREL2_SRC_1394_ISOSTREAMTRANSFERS_H
#define VANTREL2_SRC_1394_ISOSTREAMTRANSFERS_H

#include <cstdint>

#include "platform/Handle.h"
#include "platform/Overlapped.h"
#include "src/1394/IsoStreamTypes.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"

// The transfer requests of one image buffer on the IEEE-1394 and USB 2 stream path: built at
// start, issued to the driver, collected, taken back and released at stop. The caller holds the
// stream state's request mutex around every issue, so no buffer is issued twice at once.
namespace hal {

// Builds the transfer requests of buffer `index` into its `halState`; 2 when the settings do
// not split the buffer into positive lengths within it.
HALError BuildTransfers(const CameraInfo* record, IsoStreamState* state, uint32_t index,
                        HALBuffer* buffer);
// Closes the transfers' events and frees them.
void ReleaseTransfers(IsoStreamState* state, HALBuffer* buffer);
// Issues every transfer of a buffer: 0, or 21 after taking the ones issued already back.
HALError IssueBuffer(IsoStreamState* state, HALBuffer* buffer);
// Whether some transfer of the buffer is still with the driver.
bool AnyInFlight(IsoStreamState* state, HALBuffer* buffer);
// Waits for one overlapped request without a limit (a cancel releases it); the Windows error of
// its completion, and its byte count in `bytes` when given.
uint32_t Collect(platform::Handle stream, platform::Overlapped* overlapped, uint32_t* bytes);
// Takes the transfers from `first` on back from the driver: cancelled where still pending and
// collected, so the buffer can be issued again.
void ReclaimTransfers(IsoStreamState* state, HALBuffer* buffer, uint32_t first);
// Waits for a transfer the stop did not collect: `rounds` bounded waits first, then a cancel of
// the request and a wait for its completion, so nothing is freed while the driver holds it.
void CollectAtStop(IsoStreamState* state, platform::Overlapped* overlapped, uint32_t rounds,
                   uint32_t milliseconds);

}  // namespace hal

#endif  // VANTREL2_SRC_1394_ISOSTREAMTRANSFERS_H
