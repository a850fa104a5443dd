#ifndef VANTREL2_SIM_IIDC_IIDCFORMAT7BEHAVIOUR_H
#define VANTREL2_SIM_IIDC_IIDCFORMAT7BEHAVIOUR_H

#include <cstdint>
#include <map>

#include "platform/Mutex.h"

namespace sim {

class IidcCamera;

// What the Format 7 mode blocks of a simulated camera do beyond storing values. A write of
// VALUE_SETTING with the request bit (30) evaluates the block as it stands: the region (every
// position and size a multiple of its unit, sizes at least one unit, the region inside the
// maximum image), the colour coding (announced in COLOR_CODING_INQ) and the current packet size
// (a multiple of the unit, from one unit to the maximum). A fault in the first two raises bit
// 23, in the third bit 22; both are held until the next request. A good region and colour
// coding give a new recommended packet size. The request bit then reads clear at once, after a
// set number of reads, or never. A camera whose VALUE_SETTING has bit 31 clear has no error
// checking: its requests complete without flags.
//
// The model also remembers whether a write of IMAGE_POSITION or IMAGE_SIZE ever made the region
// reach beyond the maximum image, which a camera would refuse and a host must never ask.
class IidcFormat7Behaviour {
  public:
    static constexpr uint32_t kNeverClears = 0xFFFFFFFFu;
    // A frame is sent in this many packets when the packet size allows.
    static constexpr uint32_t kPacketsPerFrame = 120;

    explicit IidcFormat7Behaviour(IidcCamera& camera);
    IidcFormat7Behaviour(const IidcFormat7Behaviour&) = delete;
    IidcFormat7Behaviour& operator=(const IidcFormat7Behaviour&) = delete;

    // Gives the blocks of every mode that the camera's V_MODE_INQ_7 announces their behaviour,
    // keeping the values the blocks hold, and leaves the behaviour with the camera.
    static void Attach(IidcCamera& camera);

    // How many reads of VALUE_SETTING still see the request bit after a request; 0 is at once.
    void SetReadsUntilClear(uint32_t reads);
    // Sets or clears bit 31 of every block's VALUE_SETTING.
    void SetErrorChecking(bool present);
    bool RegionEverBeyondMaximum() const;
    void ResetRegionFlag();

  private:
    struct Block {
        uint32_t pendingReads = 0;
    };
    void AttachBlock(uint64_t block);
    void Evaluate(uint64_t block);
    // The region that a write of `value` at `offset` of the block leaves, against the maximum.
    void NoteRegionWrite(uint64_t block, uint32_t offset, uint32_t value);
    uint32_t Stored(uint64_t address) const;

    IidcCamera& m_camera;
    mutable platform::Mutex m_mutex;  // a leaf: never held across a register access
    std::map<uint64_t, Block> m_blocks GUARDED_BY(m_mutex);
    uint32_t m_readsUntilClear GUARDED_BY(m_mutex) = 0;
    bool m_beyondMaximum GUARDED_BY(m_mutex) = false;
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCFORMAT7BEHAVIOUR_H
