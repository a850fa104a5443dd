#ifndef VANTREL2_PLATFORM_LASTERROR_H
#define VANTREL2_PLATFORM_LASTERROR_H

#include <cstdint>

namespace platform {

// The calling thread's last error. Every platform call that fails sets it; successes leave it
// alone unless the call says otherwise.
uint32_t LastError();
void SetLastError(uint32_t code);

// Keeps the calling thread's last error across a scope, for hooks that must not change it.
class LastErrorKeeper {
  public:
    LastErrorKeeper() : m_saved(LastError()) {}
    ~LastErrorKeeper() { SetLastError(m_saved); }
    LastErrorKeeper(const LastErrorKeeper&) = delete;
    LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;

  private:
    uint32_t m_saved;
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_LASTERROR_H
