/*
 * Simulates saving and loading camera settings through hooks on two registers. Install builds the
 * object, which fills all channels from the current register values, and then defines the hooks. A
 * save captures the registers into a channel and starts a countdown that reads of the save
 * register use up; a channel write pokes the saved values back. The channels and counters are
 * shared under a mutex, and register access stays outside it.
 */
#include "sim/iidc/IidcMemoryChannelBehaviour.h"

#include "sim/iidc/IidcRegisters.h"

namespace sim {

namespace {

constexpr uint32_t kChannels = 16;
constexpr uint32_t kStartSave = 0x80000000u;
constexpr uint32_t kFeatureValuesEnd = kTilt + 4;
constexpr uint32_t kVideoRegisters[] = {kCurVFormat, kCurVMode, kCurVFrmRate};

// The top four bits give 0 to 15, so the result always indexes one of the kChannels entries;
// 0x30000000 is channel 3.
uint32_t ChannelOf(uint32_t registerValue) {
    return registerValue >> 28;
}

}  // namespace

std::shared_ptr<IidcMemoryChannelBehaviour> IidcMemoryChannelBehaviour::Install(IidcCamera& camera,
                                                                                Options options) {
    std::shared_ptr<IidcMemoryChannelBehaviour> behaviour(
        new IidcMemoryChannelBehaviour(camera, options));
    RegisterStore& store = camera.Registers();

    RegisterBehaviour save;
    store.Peek(camera.CsrAddress(kMemorySave), &save.value);
    // Each hook holds a shared pointer, so the behaviour lives as long as the store keeps one of
    // them, even if the caller drops the returned pointer.
    save.onWrite = [behaviour](uint32_t written, uint32_t* stored) {
        return behaviour->OnSaveWrite(written, stored);
    };
    save.onRead = [behaviour](uint32_t stored, uint32_t* answer) {
        return behaviour->OnSaveRead(stored, answer);
    };
    store.Define(camera.CsrAddress(kMemorySave), save);

    RegisterBehaviour current;
    store.Peek(camera.CsrAddress(kCurMemCh), &current.value);
    current.onWrite = [behaviour](uint32_t written, uint32_t* stored) {
        return behaviour->OnChannelWrite(written, stored);
    };
    store.Define(camera.CsrAddress(kCurMemCh), current);
    return behaviour;
}

IidcMemoryChannelBehaviour::IidcMemoryChannelBehaviour(IidcCamera& camera, Options options)
    : m_camera(camera), m_options(options) {
    // Captured before locking, because Capture enters the store.
    const std::map<uint32_t, uint32_t> factory = Capture();
    platform::MutexLock lock(m_mutex);
    m_channels.assign(kChannels, factory);
}

std::map<uint32_t, uint32_t> IidcMemoryChannelBehaviour::Capture() const {
    std::map<uint32_t, uint32_t> values;
    const RegisterStore& store = m_camera.Registers();
    auto take = [&](uint32_t offset) {
        uint32_t value = 0;
        // Registers the camera lacks are left out of the map, so a later load does not poke them.
        if (store.Peek(m_camera.CsrAddress(offset), &value)) {
            values[offset] = value;
        }
    };
    for (uint32_t offset = kBrightness; offset < kFeatureValuesEnd; offset += 4) {
        take(offset);
    }
    for (uint32_t offset : kVideoRegisters) {
        take(offset);
    }
    return values;
}

std::map<uint32_t, uint32_t> IidcMemoryChannelBehaviour::Saved(uint32_t channel) const {
    platform::MutexLock lock(m_mutex);
    return channel < m_channels.size() ? m_channels[channel] : std::map<uint32_t, uint32_t>();
}

uint32_t IidcMemoryChannelBehaviour::SaveCount() const {
    platform::MutexLock lock(m_mutex);
    return m_saves;
}

bool IidcMemoryChannelBehaviour::OnSaveWrite(uint32_t written, uint32_t* stored) {
    if ((written & kStartSave) == 0) {
        return true;
    }
    uint32_t target = 0;
    m_camera.Registers().Peek(m_camera.CsrAddress(kMemSaveCh), &target);
    // Target and values are read before the lock is taken, as both come from the store.
    std::map<uint32_t, uint32_t> values = Capture();
    if (m_options.busyValue != 0) {
        *stored = m_options.busyValue;
    }
    platform::MutexLock lock(m_mutex);
    // Counts saves to channel 0 too, although they store nothing.
    ++m_saves;
    m_busyLeft = m_options.busyReads;
    // The factory channel is the camera's own; a save to it is acknowledged and ignored.
    if (ChannelOf(target) != 0) {
        m_channels[ChannelOf(target)] = std::move(values);
    }
    return true;
}

bool IidcMemoryChannelBehaviour::OnSaveRead(uint32_t stored, uint32_t* answer) {
    *answer = stored;
    if (stored == 0) {
        return true;
    }
    {
        platform::MutexLock lock(m_mutex);
        if (m_options.busyReads == kNeverClears) {
            return true;
        }
        // With busyReads 2, two reads return the busy word and the third stores and returns 0;
        // with 0, the first read already gives 0.
        if (m_busyLeft > 0) {
            --m_busyLeft;
            return true;
        }
    }
    m_camera.Registers().Poke(m_camera.CsrAddress(kMemorySave), 0);
    *answer = 0;
    return true;
}

bool IidcMemoryChannelBehaviour::OnChannelWrite(uint32_t written, uint32_t* stored) {
    *stored = written;
    std::map<uint32_t, uint32_t> values;
    {
        platform::MutexLock lock(m_mutex);
        // Copied under the lock so that the pokes below run without it.
        values = m_channels[ChannelOf(written)];
    }
    for (const auto& [offset, value] : values) {
        m_camera.Registers().Poke(m_camera.CsrAddress(offset), value);
    }
    return true;
}

}  // namespace sim
