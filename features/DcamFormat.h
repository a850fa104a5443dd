#ifndef VANTREL2_FEATURES_DCAMFORMAT_H
#define VANTREL2_FEATURES_DCAMFORMAT_H

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/bus/IOBase.h"

namespace Vantrel2 {

// The fixed IIDC video modes and frame rates: what each mode is (size, depth, pixel format,
// packet payload per rate, its IIDC format and mode), and the camera's current and supported
// pairs through CUR_V_FORMAT, CUR_V_MODE, CUR_V_FRM_RATE and the inquiry registers.
//
// The translations need no camera. Each refuses a null output with "Invalid parameter." and
// writes nothing then. The camera operations keep no state: the camera's registers are the
// state, and the reads of a get and the writes of a set are separate accesses that another
// caller of the same camera may come between.
class DcamFormat : public IOBase {
  public:
    DcamFormat() = default;
    ~DcamFormat() override = default;

    // The camera's current pair; Format 7 reads as (VideoModeFormat7, FrameRateFormat7). The
    // outputs are written only on success.
    Error GetVideoModeAndFrameRate(VideoMode* mode, FrameRate* rate);
    // Whether the camera announces the pair; Format 7 is no fixed pair to ask about.
    Error GetVideoModeAndFrameRateInfo(VideoMode mode, FrameRate rate, bool* supported);
    // Writes format, mode and rate in that order once the camera announces the pair; a failed
    // write ends the operation and leaves the writes before it in place.
    Error SetVideoModeAndFrameRate(VideoMode mode, FrameRate rate);

    // Sets the output to 0 before it looks at the mode.
    static Error GetVideoModeBitsPerPixel(VideoMode mode, unsigned int* bitsPerPixel);
    // On failure all three outputs are 0.
    static Error GetVideoModeImageSize(VideoMode mode, unsigned int* columns, unsigned int* rows,
                                       unsigned int* bitsPerPixel);
    // The isochronous payload in quadlets; 0xFFFFFFFF with success where the mode cannot run at
    // the rate. Sets the output to 0 before it looks at the mode.
    static Error GetQuadletsPerPacket(VideoMode mode, FrameRate rate, unsigned int* quadlets);
    // `raw` selects Raw8/Raw16 for the mono modes and changes nothing for the others.
    static Error GetVideoModePixelFormat(VideoMode mode, bool raw, PixelFormat* pixelFormat);
    // VideoModeFormat7 gives (7, 0).
    static Error GetFormatAndModeFromVideoMode(VideoMode mode, unsigned int* format,
                                               unsigned int* iidcMode);
    // Format 0 takes modes 0-6, formats 1 and 2 modes 0-7, format 7 any mode.
    static Error GetVideoModeFromFormatAndMode(unsigned int format, unsigned int iidcMode,
                                               VideoMode* mode);
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_DCAMFORMAT_H
