#ifndef VANTREL2_SIM_GIGE_GIGESIMFORMAT7IMAGE_H
#define VANTREL2_SIM_GIGE_GIGESIMFORMAT7IMAGE_H

#include <cstdint>

#include "sim/iidc/IidcCamera.h"

namespace sim {

// The image a camera in Format 7 sends: its region and the size its colour coding gives it.
struct GigESimImageGeometry {
    uint32_t width = 0;
    uint32_t height = 0;
    uint64_t imageSize = 0;  // bytes
};

// The image of the model's current Format 7 mode (CUR_V_FORMAT 7, CUR_V_MODE, the mode block's
// IMAGE_SIZE and COLOR_CODING_ID). False when the model is in a fixed format, its mode has no
// block or the colour coding is unknown; the registers are read without their behaviour.
bool Format7ImageOf(IidcCamera& model, GigESimImageGeometry* geometry);

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMFORMAT7IMAGE_H
