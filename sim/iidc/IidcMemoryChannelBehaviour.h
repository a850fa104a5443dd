#ifndef VANTREL2_SIM_IIDC_IIDCMEMORYCHANNELBEHAVIOUR_H
#define VANTREL2_SIM_IIDC_IIDCMEMORYCHANNELBEHAVIOUR_H

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/Mutex.h"
#include "sim/iidc/IidcCamera.h"

namespace sim {

// The memory channels of a simulated camera. A write of bit 31 to MEMORY_SAVE stores the
// feature values (0x800-0x888) and CUR_V_FORMAT, CUR_V_MODE and CUR_V_FRM_RATE in the channel
// MEM_SAVE_CH names; MEMORY_SAVE then reads busy for a number of reads before it reads 0. A
// write to CUR_MEM_CH loads the channel it names. Channel 0 holds the camera's values as they
// were at installation and a save to it changes nothing; every other channel starts as a copy
// of it.
class IidcMemoryChannelBehaviour {
  public:
    static constexpr uint32_t kNeverClears = 0xFFFFFFFFu;

    struct Options {
        // Reads of MEMORY_SAVE that still see the save under way; kNeverClears: all of them.
        uint32_t busyReads = 0;
        // What MEMORY_SAVE reads while busy; 0: the value written.
        uint32_t busyValue = 0;
    };

    // Gives the camera's MEMORY_SAVE and CUR_MEM_CH this behaviour, replacing any installed
    // before (and its saved channels). The camera keeps the behaviour alive.
    static std::shared_ptr<IidcMemoryChannelBehaviour> Install(IidcCamera& camera, Options options);
    static std::shared_ptr<IidcMemoryChannelBehaviour> Install(IidcCamera& camera) {
        return Install(camera, Options());
    }

    // The saved values of a channel, by offset from the command base (empty past channel 15).
    std::map<uint32_t, uint32_t> Saved(uint32_t channel) const;
    uint32_t SaveCount() const;

  private:
    IidcMemoryChannelBehaviour(IidcCamera& camera, Options options);
    std::map<uint32_t, uint32_t> Capture() const;
    bool OnSaveWrite(uint32_t written, uint32_t* stored);
    bool OnSaveRead(uint32_t stored, uint32_t* answer);
    bool OnChannelWrite(uint32_t written, uint32_t* stored);

    IidcCamera& m_camera;  // owns this behaviour through its register hooks
    const Options m_options;
    mutable platform::Mutex m_mutex;  // a leaf: the store is never entered under it
    std::vector<std::map<uint32_t, uint32_t>> m_channels GUARDED_BY(m_mutex);
    uint32_t m_busyLeft GUARDED_BY(m_mutex) = 0;
    uint32_t m_saves GUARDED_BY(m_mutex) = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCMEMORYCHANNELBEHAVIOUR_H
