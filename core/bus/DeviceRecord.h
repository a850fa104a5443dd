#ifndef VANTREL2_CORE_BUS_DEVICERECORD_H
#define VANTREL2_CORE_BUS_DEVICERECORD_H

#include <atomic>
#include <cstdint>

#include "platform/Mutex.h"

namespace Vantrel2 {

// The record handle of an interface object and the rule that keeps it alive: operations that
// run under the object's mutex read it there; operations that run without the mutex hold a Use
// for their one call. Closing takes the handle away (under the object's mutex), then waits for
// the Uses already made to end before the record is freed. Making a Use never blocks, so a grab
// thread's re-queue never waits on a close.
class DeviceRecord {
  public:
    explicit DeviceRecord(void* record) : m_record(record) {}
    DeviceRecord(const DeviceRecord&) = delete;
    DeviceRecord& operator=(const DeviceRecord&) = delete;

    // The handle for an operation that holds the object's mutex; null once closed.
    void* Get() const { return m_record.load(std::memory_order_acquire); }

    // One unlocked use of the record; `Get` is null when the device was closed before it.
    class Use {
      public:
        explicit Use(DeviceRecord& owner) : m_owner(owner) {
            m_owner.m_users.fetch_add(1, std::memory_order_seq_cst);
            m_record = m_owner.m_record.load(std::memory_order_seq_cst);
        }
        ~Use() { m_owner.Leave(); }
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;
        void* Get() const { return m_record; }

      private:
        DeviceRecord& m_owner;
        void* m_record;
    };

    // Takes the handle away; the caller holds the object's mutex. Returns the record, null when
    // it was gone already.
    void* Detach() { return m_record.exchange(nullptr, std::memory_order_seq_cst); }
    // Returns once no Use made before the Detach is left.
    void WaitForUsers();

  private:
    void Leave();

    std::atomic<void*> m_record;
    std::atomic<uint32_t> m_users{0};
    std::atomic<bool> m_closing{false};
    platform::Mutex m_drainMutex;  // a leaf: nothing is taken while it is held
    platform::ConditionVariable m_drained;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_DEVICERECORD_H
