#ifndef VANTREL2_FEATURES_MEMORYCHANNEL_H
#define VANTREL2_FEATURES_MEMORYCHANNEL_H

#include <vantrel2/Error.h>

#include "core/bus/IOBase.h"

namespace Vantrel2 {

// The camera's non-volatile memory channels: saving its current settings into one and loading
// them back. Channels are numbered from 0 (the factory settings) to the highest number the
// camera reports, and every operation accepts that highest one. No state beyond the binding;
// no write broadcasts.
class MemoryChannel : public IOBase {
  public:
    MemoryChannel() = default;
    ~MemoryChannel() override = default;

    // The channel the camera's settings were last loaded from.
    Error GetMemoryChannel(unsigned int* pCurrentChannel);
    // The highest channel number the camera has: a camera with channels 0 to 2 answers 2, and
    // one that has only the factory channel answers 0. Not a count.
    Error GetMemoryChannelInfo(unsigned int* pNumChannels);
    // Blocks the caller until the camera reports the save done, up to about half a second of
    // polling. A failed poll read ends the wait; the camera may still complete the save.
    Error SaveToMemoryChannel(unsigned int channel);
    Error RestoreFromMemoryChannel(unsigned int channel);

  private:
    // The highest channel, and whether `channel` is one of the camera's.
    Error CheckChannel(unsigned int channel);
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_MEMORYCHANNEL_H
