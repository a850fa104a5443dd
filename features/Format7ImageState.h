#ifndef VANTREL2_FEATURES_FORMAT7IMAGESTATE_H
#define VANTREL2_FEATURES_FORMAT7IMAGESTATE_H

#include <cstdint>

namespace Vantrel2 {

// What a trial of Format 7 settings puts back afterwards: the format and mode, and either the
// frame rate of a fixed format or the region, pixel format and packet size of a Format 7 mode.
struct Format7ImageState {
    uint32_t format = 0;
    uint32_t mode = 0;
    uint32_t frameRate = 0;
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t pixelFormat = 0;
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_FORMAT7IMAGESTATE_H
