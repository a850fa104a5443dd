/*
 * Binds to a camera, loads the event rows for its model from an installed table, and turns the
 * camera's event messages into application callbacks. Registering switches an event on through
 * camera registers, and the first registration also opens the channel and starts the thread. That
 * thread loops over wait, id lookup and Deliver, which finds the row and calls its callback.
 * Removing the last registration cancels the wait, joins the thread and closes the channel.
 * Initialize has to succeed before a name can be found. The number of registered rows decides when
 * the thread starts and stops, so the order in which that flag changes matters throughout.
 */
#include "camera/EventList.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <vector>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/exceptions.hpp>

#include "camera/EventTableReader.h"
#include "core/bus/UsbInterface.h"
#include "platform/Registry.h"
#include "platform/WindowsPaths.h"
#include "src/GigE/gige_entry.h"
#include "src/u3v/U3vEvents.h"

namespace Vantrel2 {

namespace {

const char* const kInstallKey = "Software\\Halvorn, Inc.\\Vantrel2\\";
// The read buffer is one byte longer than this, so its last byte stays zero even when the registry
// value fills the whole capacity.
constexpr uint32_t kInstallDirCapacity = 512;
constexpr uint32_t kNameCapacity = 512;
constexpr uint32_t kWaitForeverWord = 0xFFFFFFFFu;
constexpr int64_t kU3VWaitForever = -1;
// The GigE message channel's buffer size; also the least buffer the thread keeps.
constexpr uint32_t kGigEEventSize = 576;
// How long a stop waits for the thread to leave before it cancels the wait once more: a cancel
// that came while the thread was between waits has nothing to wake.
const boost::posix_time::milliseconds kCancelRetry(10);
// A wait that fails at once (a channel the transport no longer serves) is not retried in a
// tight loop.
constexpr std::chrono::milliseconds kFailedWaitPause(10);

// The list whose event thread this is; null on every other thread.
thread_local const EventList* t_eventThreadOf = nullptr;

// Blocks without a time limit, so an idle channel is left only through ChannelCancelWait. On entry
// size holds the buffer's capacity; afterwards the caller uses it as the length of the event. The
// context must belong to the given kind, because the USB branch casts it without a check.
HALError ChannelWait(uint32_t kind, void* context, void* buffer, uint32_t* size) {
    if (kind == EventChannelGigEVision) {
        return HAL_GigEEventWait(context, buffer, size, kWaitForeverWord, kWaitForeverWord);
    }
    return U3VEventWait(static_cast<U3VEventInfo*>(context), buffer, size, kU3VWaitForever);
}

HALError ChannelCancelWait(uint32_t kind, void* context) {
    return kind == EventChannelGigEVision ? HAL_GigEEventCancelWait(context)
                                          : U3VEventCancelWait(static_cast<U3VEventInfo*>(context));
}

HALError ChannelFlush(uint32_t kind, void* context) {
    return kind == EventChannelGigEVision ? HAL_GigEEventFlush(context)
                                          : U3VEventFlush(static_cast<U3VEventInfo*>(context));
}

HALError ChannelMaxSize(uint32_t kind, void* context, uint32_t* size) {
    return kind == EventChannelGigEVision
               ? HAL_GigEEventGetMaxSize(context, size)
               : U3VEventGetMaxSize(static_cast<U3VEventInfo*>(context), size);
}

HALError EventId(uint32_t kind, const void* data, uint32_t size, uint64_t* id) {
    return kind == EventChannelGigEVision ? HAL_GigEEventGetId(data, size, id)
                                          : U3VEventGetId(data, size, id);
}

HALError EventTimestamp(uint32_t kind, const void* data, uint32_t size, uint64_t* timestamp) {
    return kind == EventChannelGigEVision ? HAL_GigEEventGetTimestamp(data, size, timestamp)
                                          : U3VEventGetTimestamp(data, size, timestamp);
}

// The channel kind of a device, false when it has no event channel this list can serve.
bool ChannelKindOf(HardwareInterface& hardwareInterface, uint32_t driverType, uint32_t* kind) {
    // The driver type alone does not settle it here: the interface must also be a UsbInterface
    // that reports a U3V device. Otherwise the answer is false and kind is left untouched.
    if (driverType == 7 || driverType == 8) {
        auto* usb = dynamic_cast<UsbInterface*>(&hardwareInterface);
        if (usb != nullptr && usb->IsU3VDevice()) {
            *kind = EventChannelUsb3Vision;
            return true;
        }
        return false;
    }
    if (driverType >= 9 && driverType <= 12) {
        *kind = EventChannelGigEVision;
        return true;
    }
    return false;
}

}  // namespace

// Scope guard for the registration lock. Taking it can fail, so a user has to test Held() before
// touching registrations; the destructor releases only what was really acquired.
class EventList::RegistrationLock {
  public:
    explicit RegistrationLock(EventList& list) : m_list(list), m_held(list.AcquireRegistration()) {}
    ~RegistrationLock() {
        if (m_held) {
            m_list.ReleaseRegistration();
        }
    }
    RegistrationLock(const RegistrationLock&) = delete;
    RegistrationLock& operator=(const RegistrationLock&) = delete;

    bool Held() const { return m_held; }

  private:
    EventList& m_list;
    const bool m_held;
};

EventList::EventList() = default;

EventList::~EventList() {
    RegistrationLock lock(*this);
    if (lock.Held()) {
        DeregisterAllLocked();
    }
}

// Takes the lock by owner and depth, so a thread that already holds it just goes one level deeper.
// For example, a callback that registers an event while its own thread holds the lock moves the
// depth from 1 to 2. Other threads sleep until the depth is 0 again.
bool EventList::AcquireRegistration() {
    const std::thread::id self = std::this_thread::get_id();
    const bool eventThread = OnEventThread();
    platform::MutexLock lock(m_registrationState);
    while (m_registrationDepth != 0 && m_registrationOwner != self) {
        // The holder is now joining this very thread, so waiting on would leave both stuck. The
        // test is repeated after every wake-up, which is why SetStopping notifies as well.
        if (eventThread && m_stopping.load()) {
            return false;
        }
        m_registrationChanged.Wait(lock);
    }
    m_registrationOwner = self;
    ++m_registrationDepth;
    return true;
}

void EventList::ReleaseRegistration() {
    platform::MutexLock lock(m_registrationState);
    // The owner is cleared only at the outermost release; an inner one must leave the lock with
    // its thread.
    if (--m_registrationDepth == 0) {
        m_registrationOwner = std::thread::id();
    }
    m_registrationChanged.NotifyAll();
}

// The flag changes under the mutex although it is atomic: a waiter that has just tested it cannot
// then fall asleep and miss the notification.
void EventList::SetStopping(bool stopping) {
    platform::MutexLock lock(m_registrationState);
    m_stopping.store(stopping);
    m_registrationChanged.NotifyAll();
}

bool EventList::OnEventThread() const {
    return t_eventThreadOf == this;
}

// Order matters: the old registrations are removed while the old binding is still in place, since
// switching events off writes to the old camera. Then the new binding is set, the table emptied,
// and the model name and channel kind determined before any rows are read. A failure on the way
// returns 13 with an empty table, so later registrations find no name.
uint32_t EventList::Initialize(std::shared_ptr<HardwareInterface> hardwareInterface,
                               uint32_t registerBase, uint32_t csrBase) {
    RegistrationLock lock(*this);
    if (!lock.Held()) {
        return kEventSelfCall;
    }
    // What was registered belongs to the previous binding and its channel.
    if (DeregisterAllLocked() == kEventSelfCall) {
        // Reached when a callback tries to rebind the list while a registration remains that it
        // may not remove. The old binding and table stay as they are.
        return kEventSelfCall;
    }
    SetHardwareInterface(hardwareInterface, registerBase, csrBase);
    // Whatever ends the set-up early leaves no rows of the previous camera behind: registering
    // them would write that model's registers into this one.
    {
        platform::RecursiveMutexLock channel(m_channelMutex);
        m_table.fill(EventTableEntry());
        m_numEntries.store(0);
    }
    if (!hardwareInterface) {
        m_modelName.clear();
        return kEventFailed;
    }
    uint32_t registerOffset = 0, vendorId = 0, chipId = 0, unitSw = 0, unitSubSw = 0;
    std::vector<char> vendor(kNameCapacity, '\0');
    std::vector<char> model(kNameCapacity, '\0');
    uint32_t vendorSize = kNameCapacity, modelSize = kNameCapacity;
    if (hardwareInterface->GetConfigInfo(&registerOffset, &vendorId, &chipId, &unitSw, &unitSubSw,
                                         vendor.data(), model.data(), &vendorSize,
                                         &modelSize) == HalOk) {
        // The length is bounded by the buffer, so a name that fills all 512 bytes without a
        // terminator is still read within it.
        m_modelName.assign(model.data(), strnlen(model.data(), kNameCapacity));
    } else {
        m_modelName.clear();
    }
    uint32_t driverType = 0;
    uint32_t kind = EventChannelUsb3Vision;
    if (hardwareInterface->GetDriverType(&driverType) != HalOk ||
        !ChannelKindOf(*hardwareInterface, driverType, &kind)) {
        return kEventFailed;
    }
    m_channelKind.store(kind);
    // The file is read into a local copy first, so the channel mutex is held only for the copying
    // and Deliver is not kept waiting on disk access.
    std::vector<EventTableEntry> read(kMaxEvents);
    const uint32_t count = ReadEventTable(kEventsTableFile, m_modelName.c_str(), read.data());
    platform::RecursiveMutexLock channel(m_channelMutex);
    std::copy(read.begin(), read.begin() + count, m_table.begin());
    // The count is published after the rows are in place, because FindEvent and others use it as
    // the limit of valid rows.
    m_numEntries.store(static_cast<int32_t>(count));
    return kEventOk;
}

// Answers 0 for every failure, from a null argument to a file that does not open, so a caller
// cannot tell a missing table from a model without rows.
uint32_t EventList::ReadEventTable(const char* fileName, const char* modelName,
                                   EventTableEntry* table) {
    if (fileName == nullptr || modelName == nullptr || table == nullptr) {
        return 0;
    }
    // Only the installation's own table: one planted in whatever directory the application
    // runs in would make every registration write chosen values to chosen camera registers.
    platform::RegistryKey key;
    // Asks for the 64-bit registry view explicitly, so a 32-bit process is not redirected to
    // another copy of the key.
    if (platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kInstallKey,
                                    platform::kKeyRead | platform::kKeyWow64_64Key, &key) != 0) {
        return 0;
    }
    std::vector<char> text(kInstallDirCapacity + 1, '\0');
    uint32_t type = 0;
    uint32_t size = kInstallDirCapacity;
    const uint32_t queried = key.QueryValue("InstallDir", &type, text.data(), &size);
    key.Close();
    // Types other than a plain string are refused, including expandable strings, whose variables
    // would not be resolved here.
    if (queried != 0 || type != platform::kRegSz) {
        return 0;
    }
    // Registry strings may be stored with or without their terminator. Taking the smaller of the
    // reported size and the capacity, then stopping at the first zero, handles both.
    const std::string installDirectory(text.data(),
                                       strnlen(text.data(), std::min(size, kInstallDirCapacity)));
    if (installDirectory.empty()) {
        return 0;
    }
    const std::string path =
        platform::MapWindowsPath(installDirectory + "\\bin\\" + std::string(fileName));
    // A relative install directory would name the working directory again.
    if (path.empty() || path[0] != '/') {
        return 0;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return 0;
    }
    return EventTableReader::Read(in, modelName, table, kMaxEvents);
}

// Linear search in which the first match wins, so a later row with the same name cannot be reached
// by name. The index stays valid until Initialize replaces the table.
int32_t EventList::FindEvent(const std::string& name) {
    const int32_t count = m_numEntries.load();
    for (int32_t i = 0; i < count; ++i) {
        if (m_table[static_cast<size_t>(i)].eventName == name) {
            return i;
        }
    }
    return -1;
}

// Answers 22 for an unknown name and 13 when the event is already on or the notification write
// fails. The flag is set only after that write succeeded, so a failed attempt can be repeated.
uint32_t EventList::EnableEventOnCamera(const std::string& name) {
    const int32_t index = FindEvent(name);
    if (index < 0) {
        return kEventUnknown;
    }
    EventTableEntry& entry = m_table[static_cast<size_t>(index)];
    if (entry.enabledOnCamera) {
        return kEventFailed;
    }
    // A model may lack the selector, so its write may fail; the notification register is what
    // switches the event on.
    WriteRegister(static_cast<uint32_t>(entry.selectorRegister),
                  static_cast<uint32_t>(entry.selectorValue));
    if (WriteRegister(static_cast<uint32_t>(entry.notificationRegister),
                      static_cast<uint32_t>(entry.enableValue)) != ErrorOk) {
        return kEventFailed;
    }
    entry.enabledOnCamera = true;
    return kEventOk;
}

// Mirrors the enabling order: selector first, then the notification register, here with the
// disable value. An event that is not on answers 13 without any register write, which lets
// RegisterEventLocked call this after a failed enable.
uint32_t EventList::DisableEventOnCamera(const std::string& name) {
    const int32_t index = FindEvent(name);
    if (index < 0) {
        return kEventUnknown;
    }
    EventTableEntry& entry = m_table[static_cast<size_t>(index)];
    if (!entry.enabledOnCamera) {
        return kEventFailed;
    }
    // Failures are not reported: a de-registration always goes through and stops the thread.
    WriteRegister(static_cast<uint32_t>(entry.selectorRegister),
                  static_cast<uint32_t>(entry.selectorValue));
    WriteRegister(static_cast<uint32_t>(entry.notificationRegister),
                  static_cast<uint32_t>(entry.disableValue));
    entry.enabledOnCamera = false;
    return kEventOk;
}

// Start and stop both test this number: 0 means the next registration must open the channel, 1
// means the current removal must close it.
uint32_t EventList::CountRegistered() const {
    const int32_t count = m_numEntries.load();
    uint32_t registered = 0;
    for (int32_t i = 0; i < count; ++i) {
        registered += m_table[static_cast<size_t>(i)].registered ? 1 : 0;
    }
    return registered;
}

uint32_t EventList::RegisterEvent(EventOptions* options) {
    RegistrationLock lock(*this);
    if (!lock.Held()) {
        return kEventSelfCall;
    }
    if (options == nullptr) {
        return kEventFailed;
    }
    return RegisterEventLocked(options->eventName, options->callback, options->userData,
                               options->userDataSize);
}

// Enables the event, makes sure the thread runs, and only then marks the row. The mark has to come
// after StartEventThread, which opens the channel only while the count is 0; marking first would
// make it 1 and no thread would start. An event arriving before the callback is stored finds a
// null callback in Deliver and is dropped.
uint32_t EventList::RegisterEventLocked(const char* name, EventCallback callback,
                                        const void* userData, uint32_t userDataSize) {
    if (name == nullptr) {
        return kEventFailed;
    }
    const int32_t index = FindEvent(name);
    if (index < 0 || m_table[static_cast<size_t>(index)].registered) {
        return kEventFailed;
    }
    if (EnableEventOnCamera(name) == kEventOk && StartEventThread() == kEventOk) {
        EventTableEntry& entry = m_table[static_cast<size_t>(index)];
        entry.registered = true;
        platform::RecursiveMutexLock channel(m_channelMutex);
        entry.callback = callback;
        entry.userData = userData;
        entry.userDataSize = userDataSize;
        return kEventOk;
    }
    // Undoes the enabling when the thread could not be started, so the camera does not go on
    // sending an event nobody receives.
    DisableEventOnCamera(name);
    return kEventFailed;
}

// Needs an empty set of registrations: with even one present it answers 13 and changes nothing.
// The first failure ends the loop, and the events registered before it stay registered.
uint32_t EventList::RegisterAllEvents(EventOptions* options) {
    RegistrationLock lock(*this);
    if (!lock.Held()) {
        return kEventSelfCall;
    }
    if (options == nullptr || CountRegistered() != 0) {
        return kEventFailed;
    }
    const int32_t count = m_numEntries.load();
    for (int32_t i = 0; i < count; ++i) {
        // A copy: the name must not change under the registration of its own entry.
        const std::string name = m_table[static_cast<size_t>(i)].eventName;
        // A later row of a name already seen is never an event of its own: every registration
        // by that name is the first row's.
        if (FindEvent(name) != i) {
            continue;
        }
        const uint32_t result = RegisterEventLocked(name.c_str(), options->callback,
                                                    options->userData, options->userDataSize);
        if (result != kEventOk) {
            return result == kEventSelfCall ? result : kEventFailed;
        }
    }
    return kEventOk;
}

uint32_t EventList::DeregisterEvent(EventOptions* options) {
    RegistrationLock lock(*this);
    if (!lock.Held()) {
        return kEventSelfCall;
    }
    if (options == nullptr) {
        return kEventFailed;
    }
    return DeregisterEventLocked(options->eventName);
}

// The row keeps its registered flag until StopEventThread has run, because that method acts only
// on a count of 1. With two events registered, it returns at once and the thread goes on; with
// one, it joins the thread and closes the channel. Clearing the flag earlier would give 0 and
// leave the thread running.
uint32_t EventList::DeregisterEventLocked(const char* name) {
    if (name == nullptr) {
        return kEventFailed;
    }
    const int32_t index = FindEvent(name);
    if (index < 0 || !m_table[static_cast<size_t>(index)].registered) {
        return kEventFailed;
    }
    // The event thread would wait for its own end; refused before the camera is touched.
    if (OnEventThread() && CountRegistered() == 1) {
        return kEventSelfCall;
    }
    DisableEventOnCamera(name);
    StopEventThread();
    EventTableEntry& entry = m_table[static_cast<size_t>(index)];
    entry.registered = false;
    // Deliver copies these three fields under the same mutex, so it sees either the full
    // registration or none, never a callback paired with cleared user data.
    platform::RecursiveMutexLock channel(m_channelMutex);
    entry.callback = nullptr;
    entry.userData = nullptr;
    entry.userDataSize = 0;
    return kEventOk;
}

uint32_t EventList::DeregisterAllEvents() {
    RegistrationLock lock(*this);
    if (!lock.Held()) {
        return kEventSelfCall;
    }
    return DeregisterAllLocked();
}

// Goes on after a refusal, so as much as possible is removed. Called from a callback with three
// events registered, it removes two; the third would end the calling thread, so it stays and the
// result is 17.
uint32_t EventList::DeregisterAllLocked() {
    uint32_t result = kEventOk;
    const int32_t count = m_numEntries.load();
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = m_table[static_cast<size_t>(i)].eventName;
        // Entries that are not registered answer 13, which does not count.
        if (DeregisterEventLocked(name.c_str()) == kEventSelfCall) {
            result = kEventSelfCall;
        }
    }
    return result;
}

// Opens the channel and starts the thread for the first registration; with others present it has
// nothing to do. The channel mutex is held throughout, so the new thread, which takes it first to
// fetch the context, cannot get ahead of the set-up.
uint32_t EventList::StartEventThread() {
    if (CountRegistered() != 0) {
        return kEventOk;
    }
    const Binding binding = GetBinding();
    if (!binding.hardwareInterface) {
        return kEventFailed;
    }
    const uint32_t kind = m_channelKind.load();
    platform::RecursiveMutexLock channel(m_channelMutex);
    void* context = nullptr;
    if (binding.hardwareInterface->RegisterEvent(&context) != HalOk || context == nullptr) {
        return kEventFailed;
    }
    m_eventContext = context;
    // Keeps its own reference, so the channel is later closed through the interface that opened
    // it, even if the binding has changed.
    m_channelInterface = binding.hardwareInterface;
    // Events that queued up before any registration wanted them.
    ChannelFlush(kind, context);
    try {
        m_eventThread = boost::thread([this] { EventThread(); });
    } catch (const boost::thread_resource_error&) {
        // Without a thread nothing would ever close this channel, as the count stays 0 and
        // StopEventThread would skip it.
        m_channelInterface->DeregisterEvent(&m_eventContext);
        m_eventContext = nullptr;
        m_channelInterface.reset();
        return kEventFailed;
    }
    return kEventOk;
}

// Does its work only for the last registration and must run before that row is unmarked. The steps
// are: raise the flag, cancel and join, empty and close the channel, lower the flag.
uint32_t EventList::StopEventThread() {
    if (CountRegistered() != 1) {
        return kEventOk;
    }
    if (OnEventThread()) {
        return kEventSelfCall;
    }
    const uint32_t kind = m_channelKind.load();
    // The flag first: a thread between two waits sees it before it waits again, and the
    // cancels below cover one that is already inside its wait. The channel stays open until the
    // thread has gone, so it never waits on or flushes a closed one.
    SetStopping(true);
    if (m_eventThread.joinable()) {
        for (;;) {
            {
                // The mutex covers the cancel alone and is free again during the join. The event
                // thread may need it in Deliver, and holding it here would keep that thread from
                // ever finishing.
                platform::RecursiveMutexLock channel(m_channelMutex);
                ChannelCancelWait(kind, m_eventContext);
            }
            // Waits up to 10 ms, then the loop cancels again. A long-running callback therefore
            // just causes more rounds; the loop has no upper limit and ends when the thread has
            // left.
            if (m_eventThread.timed_join(kCancelRetry)) {
                break;
            }
        }
    }
    {
        platform::RecursiveMutexLock channel(m_channelMutex);
        ChannelFlush(kind, m_eventContext);
        if (m_channelInterface) {
            m_channelInterface->DeregisterEvent(&m_eventContext);
        }
        m_eventContext = nullptr;
        m_channelInterface.reset();
    }
    // Lowered again, or the next thread would leave its loop before the first wait, and callbacks
    // would keep being refused the lock.
    SetStopping(false);
    return kEventOk;
}

// Unbinds only after the removals, since these still write to the camera's registers through the
// binding.
uint32_t EventList::ClearHardwareInterface() {
    RegistrationLock lock(*this);
    if (!lock.Held()) {
        return kEventSelfCall;
    }
    const uint32_t result = DeregisterAllLocked();
    if (result == kEventSelfCall) {
        return result;
    }
    IOBase::ClearHardwareInterface();
    return kEventOk;
}

int32_t EventList::NumEntries() {
    return m_numEntries.load();
}

// The empty answer also covers an event thread that was refused the lock during a stop, not just a
// camera without a known name.
std::string EventList::ModelName() {
    RegistrationLock lock(*this);
    return lock.Held() ? m_modelName : std::string();
}

uint32_t EventList::ChannelKind() {
    return m_channelKind.load();
}

// Runs until the stop flag is seen. The context is fetched once, which suffices because the
// channel stays the same for the thread's whole life.
void EventList::EventThread() {
    t_eventThreadOf = this;
    const uint32_t kind = m_channelKind.load();
    void* context = nullptr;
    {
        // Set before the thread started and cleared only after it has been joined.
        platform::RecursiveMutexLock channel(m_channelMutex);
        context = m_eventContext;
    }
    std::vector<uint8_t> buffer(kGigEEventSize);
    while (!m_stopping.load()) {
        uint32_t maxSize = 0;
        // The buffer only grows: a reported 400 keeps the 576 bytes, a reported 1024 enlarges it.
        // If the query fails, the present size is used.
        if (ChannelMaxSize(kind, context, &maxSize) == HalOk && maxSize > buffer.size()) {
            buffer.resize(maxSize);
        }
        uint32_t size = static_cast<uint32_t>(buffer.size());
        const HALError waited = ChannelWait(kind, context, buffer.data(), &size);
        // Tested again because a cancelled wait also returns here; without this, a cancel would be
        // handled as a failure or an event during the stop.
        if (m_stopping.load()) {
            break;
        }
        if (waited != HalOk) {
            ChannelFlush(kind, context);
            platform::MutexLock lock(m_registrationState);
            // A pause that SetStopping can cut short, since it notifies this condition. A plain
            // sleep would delay the stop for its full length.
            m_registrationChanged.WaitFor(lock, kFailedWaitPause,
                                          [this] { return m_stopping.load(); });
            continue;
        }
        uint64_t id = 0;
        uint64_t timestamp = 0;
        // A packet too short to carry an id is no event of any entry.
        if (EventId(kind, buffer.data(), size, &id) != HalOk) {
            continue;
        }
        // The result is not checked: an event whose time cannot be read is still delivered.
        EventTimestamp(kind, buffer.data(), size, &timestamp);
        Deliver(id, timestamp);
    }
    t_eventThreadOf = nullptr;
}

// Copies the registration under the mutex and calls the callback after releasing it, so a callback
// may itself register or remove events, and a slow one does not block other threads. The first row
// with the id decides; an unknown id or a row without a callback drops the event.
void EventList::Deliver(uint64_t id, uint64_t timestamp) {
    EventCallback callback = nullptr;
    const void* userData = nullptr;
    uint32_t userDataSize = 0;
    std::string name;
    {
        platform::RecursiveMutexLock channel(m_channelMutex);
        const int32_t count = m_numEntries.load();
        for (int32_t i = 0; i < count; ++i) {
            const EventTableEntry& entry = m_table[static_cast<size_t>(i)];
            if (entry.eventId == id) {
                callback = entry.callback;
                userData = entry.userData;
                userDataSize = entry.userDataSize;
                name = entry.eventName;
                break;
            }
        }
    }
    if (callback == nullptr) {
        return;
    }
    EventCallbackData data{};
    data.userData = userData;
    data.userDataSize = userDataSize;
    // Points into the local copy of the name, so it is valid only until the callback returns; an
    // application that needs it longer must copy it.
    data.eventName = name.c_str();
    data.eventId = id;
    data.timestamp = timestamp;
    data.eventData = nullptr;
    data.eventDataSize = 0;
    callback(&data);
}

}  // namespace Vantrel2
