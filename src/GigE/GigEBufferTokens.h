#ifndef VANTREL2_SRC_GIGE_GIGEBUFFERTOKENS_H
#define VANTREL2_SRC_GIGE_GIGEBUFFERTOKENS_H

#include <cstdint>
#include <map>

#include "platform/Mutex.h"

namespace hal {

// The tokens a GigE driver knows a stream's buffers by: a driver hands back the token of a
// finished image, never its address, so an answer can only name a buffer this stream queued.
class GigEBufferTokens {
  public:
    // The buffer's token, given at its first queueing and kept for the stream's life.
    uint32_t TokenFor(uint8_t* buffer);
    // The token a buffer was queued under (0 for none), and back (null for none).
    uint32_t TokenOf(const uint8_t* buffer);
    uint8_t* BufferOf(uint32_t token);

  private:
    uint32_t Find(const uint8_t* buffer) REQUIRES(m_lock);

    platform::Mutex m_lock;
    std::map<uint32_t, uint8_t*> m_buffers GUARDED_BY(m_lock);
    uint32_t m_nextToken GUARDED_BY(m_lock) = 1;
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEBUFFERTOKENS_H
