#ifndef VANTREL2_CAMERA_EVENTLIST_H
#define VANTREL2_CAMERA_EVENTLIST_H

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include <boost/thread/thread.hpp>

#include <vantrel2/Vantrel2Types.h>

#include "camera/EventTableEntry.h"
#include "core/bus/HardwareInterface.h"
#include "core/bus/IOBase.h"
#include "platform/Mutex.h"

namespace Vantrel2 {

enum EventChannelKind : uint32_t {
    EventChannelUsb3Vision = 0,
    EventChannelGigEVision = 1,
};

// The camera events of one camera: the events its model offers (read from the events table at
// every connection), the registrations an application made for them, the camera's event
// channel and the one thread that waits on it and calls the callbacks. The channel and the
// thread exist while at least one event is registered.
//
// Lock order: the registration lock, then channelMutex; m_registrationState is a leaf that
// only the registration lock's own bookkeeping and the stop flag take. The event thread takes
// channelMutex briefly and never holds a lock while it calls a callback or waits on the
// channel. Entry fields: the registration flags belong to the registration lock, the callback
// fields to channelMutex, the rest change only under both.
//
// Callbacks: one at a time, in arrival order, on the event thread. A callback copied for an
// event just before another thread de-registers that event may still run after
// DeregisterEvent returned. A callback may register and de-register events, but not the
// last registration (kEventSelfCall); a registration call it makes while another thread is
// stopping the event thread answers kEventSelfCall instead of waiting for that thread. The
// list must not be destroyed from its own callback.
class EventList : public IOBase {
  public:
    static constexpr uint32_t kMaxEvents = 128;
    static constexpr uint32_t kEventOk = 0;
    static constexpr uint32_t kEventFailed = 13;
    static constexpr uint32_t kEventUnknown = 22;
    // The call would make the event thread wait for its own end.
    static constexpr uint32_t kEventSelfCall = 17;
    static constexpr const char* kSelfCallMessage =
        "The last event cannot be de-registered from within its own event callback.";
    static constexpr const char* kEventsTableFile = "hvn_events_table.dat";

    EventList();
    // Removes a registration still alive, as DeregisterAllEvents does.
    ~EventList() override;

    // Connection-time set-up: binds the list to the device and reads the table of the
    // connected model. Any registration of the previous connection is removed first. When the
    // device has no event channel kind the table stays empty.
    uint32_t Initialize(std::shared_ptr<HardwareInterface> hardwareInterface, uint32_t registerBase,
                        uint32_t csrBase);
    // Reads the rows of `modelName` from `fileName` in the "bin" folder of the install
    // directory into `table` (kMaxEvents entries); answers the entries read.
    uint32_t ReadEventTable(const char* fileName, const char* modelName, EventTableEntry* table);
    // Index of the first entry named `name`, -1 when none.
    int32_t FindEvent(const std::string& name);
    uint32_t EnableEventOnCamera(const std::string& name);
    uint32_t DisableEventOnCamera(const std::string& name);

    uint32_t RegisterEvent(EventOptions* options);
    uint32_t RegisterAllEvents(EventOptions* options);
    // Only `eventName` is read.
    uint32_t DeregisterEvent(EventOptions* options);
    uint32_t DeregisterAllEvents();
    uint32_t StartEventThread();
    uint32_t StopEventThread();

    // Unbinds the list, removing every registration first so that no thread or channel outlives
    // the interface. Answers the removal's result; with kEventSelfCall the binding stays.
    uint32_t ClearHardwareInterface();

    int32_t NumEntries();
    // Whether the calling thread is this list's event thread (inside one of its callbacks).
    bool OnEventThread() const;
    std::string ModelName();
    uint32_t ChannelKind();

  private:
    // A recursive lock that a registration call on the event thread gives up waiting for once a
    // stop of that thread is under way (the holder is then joining the event thread).
    class RegistrationLock;
    bool AcquireRegistration();
    void ReleaseRegistration();
    void SetStopping(bool stopping);
    // Registered entries; with the registration lock held.
    uint32_t CountRegistered() const;
    uint32_t RegisterEventLocked(const char* name, EventCallback callback, const void* userData,
                                 uint32_t userDataSize);
    uint32_t DeregisterEventLocked(const char* name);
    uint32_t DeregisterAllLocked();

    void EventThread();
    void Deliver(uint64_t id, uint64_t timestamp);

    std::array<EventTableEntry, kMaxEvents> m_table;
    std::atomic<uint32_t> m_channelKind{EventChannelUsb3Vision};
    std::atomic<int32_t> m_numEntries{0};
    std::string m_modelName;  // under the registration lock

    platform::RecursiveMutex m_channelMutex;
    void* m_eventContext GUARDED_BY(m_channelMutex) = nullptr;
    // The interface that opened the channel, kept until the channel is closed.
    std::shared_ptr<HardwareInterface> m_channelInterface GUARDED_BY(m_channelMutex);
    boost::thread m_eventThread;  // under the registration lock

    platform::Mutex m_registrationState;
    platform::ConditionVariable m_registrationChanged;
    std::thread::id m_registrationOwner GUARDED_BY(m_registrationState);
    uint32_t m_registrationDepth GUARDED_BY(m_registrationState) = 0;
    // Set (under m_registrationState) from the stop's first step until its join; read by the
    // event thread between waits.
    std::atomic<bool> m_stopping{false};
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_EVENTLIST_H
