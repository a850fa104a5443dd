#ifndef VANTREL2_SIM_IIDC_IIDCLUTBEHAVIOUR_H
#define VANTREL2_SIM_IIDC_IIDCLUTBEHAVIOUR_H

#include <cstdint>

#include "sim/iidc/IidcCamera.h"

namespace sim {

// Reshapes the location-family look-up table of a camera built from a preset: LUT_LO_CRTL takes
// the given word (only its on bit, 25, takes writes) and the data block at LUT_HI_INQ becomes
// plain memory of the size that word describes, all zero. The camera's previous block is
// removed first, so reads past the new one are not acknowledged.
class IidcLutBehaviour {
  public:
    static void ShapeLocationLut(IidcCamera& camera, uint32_t lutLoCrtl);

    // Quadlets of the location-family block a LUT_LO_CRTL word describes: rows of one entry of
    // every channel, each entry the whole bytes of its depth; rows up to a quadlet long packed
    // without gaps, longer ones quadlet-aligned.
    static uint32_t LocationBlockQuadlets(uint32_t lutLoCrtl);
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCLUTBEHAVIOUR_H
