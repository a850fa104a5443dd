#ifndef VANTREL2_CAMERA_CAPTUREFORMAT_H
#define VANTREL2_CAMERA_CAPTUREFORMAT_H

#include <cstdint>

#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// What a capture start works out from the camera's current image format before it sets the
// stream up.
struct CaptureFormat {
    VideoMode videoMode = VideoModeFormat7;
    FrameRate frameRate = FrameRateFormat7;
    uint32_t columns = 0;
    uint32_t rows = 0;
    uint32_t bitsPerPixel = 0;
    PixelFormat pixelFormat = Mono8;
    BayerTileFormat bayerTileFormat = BayerNone;
    // Bytes per packet as the camera reports it; 0 is left for the start to replace.
    uint32_t packetSize = 0;
    uint32_t imageSize = 0;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_CAPTUREFORMAT_H
