/*
 * Hands out channels and bandwidth under one mutex: a reservation stores the stream and its
 * bandwidth in a slot, StreamOn leads a sender to that stream, and releasing the slot gives back
 * exactly what was taken.
 */
#include "sim/stream/IsoChannelBus.h"

namespace sim {

void IsoChannelBus::SetBandwidthBudget(uint32_t budget) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_budget = budget;
}

uint32_t IsoChannelBus::BandwidthInUse() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_inUse;
}

void IsoChannelBus::SetRefuseAll(bool refuse) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refuseAll = refuse;
}

uint32_t IsoChannelBus::Reserve(const std::shared_ptr<SimStream>& stream, uint32_t bandwidth) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A request for zero bandwidth takes nothing from the budget but still needs a free channel.
    if (m_refuseAll || bandwidth > m_budget - m_inUse) {
        return kNoChannel;
    }
    for (uint32_t channel = 0; channel < kChannels; ++channel) {
        if (!m_slots[channel].stream) {
            m_slots[channel] = Slot{stream, bandwidth};
            m_inUse += bandwidth;
            return channel;
        }
    }
    return kNoChannel;
}

void IsoChannelBus::Release(uint32_t channel) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Releasing a free or out-of-range channel does nothing, so m_inUse is not reduced twice for
    // one reservation.
    if (channel < kChannels && m_slots[channel].stream) {
        m_inUse -= m_slots[channel].bandwidth;
        m_slots[channel] = Slot{};
    }
}

std::shared_ptr<SimStream> IsoChannelBus::StreamOn(uint32_t channel) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return channel < kChannels ? m_slots[channel].stream : nullptr;
}

uint32_t IsoChannelBus::ChannelsInUse() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    uint32_t used = 0;
    for (const auto& slot : m_slots) {
        used += slot.stream ? 1 : 0;
    }
    return used;
}

}  // namespace sim
