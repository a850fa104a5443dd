#ifndef VANTREL2_SIM_STREAM_ISOCHANNELBUS_H
#define VANTREL2_SIM_STREAM_ISOCHANNELBUS_H

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>

namespace sim {

class SimStream;

// The isochronous resources of one simulated bus: its 64 channels, the bandwidth budget the
// streams that ask for allocation share, and which stream receives each channel.
class IsoChannelBus {
  public:
    static constexpr uint32_t kChannels = 64;
    static constexpr uint32_t kNoChannel = 0xFFFFFFFF;

    // Bandwidth in per-packet words (the unit of the set-up's per-packet word).
    void SetBandwidthBudget(uint32_t budget);
    uint32_t BandwidthInUse() const;
    // Refuse every set-up while set (a test's fault).
    void SetRefuseAll(bool refuse);

    // Reserves the lowest free channel for `stream`, with `bandwidth` taken from the budget;
    // kNoChannel when no channel is free or the budget is exhausted.
    uint32_t Reserve(const std::shared_ptr<SimStream>& stream, uint32_t bandwidth);
    void Release(uint32_t channel);
    std::shared_ptr<SimStream> StreamOn(uint32_t channel) const;
    uint32_t ChannelsInUse() const;

  private:
    struct Slot {
        std::shared_ptr<SimStream> stream;
        uint32_t bandwidth = 0;
    };
    mutable std::mutex m_mutex;
    std::array<Slot, kChannels> m_slots;
    uint32_t m_budget = 4915;  // the bandwidth units of one 125-us cycle at S400
    uint32_t m_inUse = 0;
    bool m_refuseAll = false;
};

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_ISOCHANNELBUS_H
