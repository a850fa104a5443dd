#ifndef VANTREL2_PLATFORM_SHAREDSEGMENT_H
#define VANTREL2_PLATFORM_SHAREDSEGMENT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

// One machine-wide named object on POSIX shared memory, with the lifetime of a kernel object:
// every open counts one handle in the segment's header, and the segment is removed when the
// last handle on the machine goes away; the next open then starts afresh. Opens and closes
// hold a file lock on the segment, and a segment being removed is marked so that an open that
// raced with the removal retries with a new one.
class SharedSegment {
  public:
    ~SharedSegment();
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;

    // Opens or creates `name` (the object-name prefix is added here). `initialise` runs on the
    // payload once, in the creating process, before anyone else can see it. *created tells
    // whether this call made it. Null with a Windows error code in *error on failure.
    static std::shared_ptr<SharedSegment> Open(const std::string& name, size_t payloadSize,
                                               const std::function<void(void*)>& initialise,
                                               bool* created, uint32_t* error);

    void* Payload() const { return m_payload; }

    // The system name of an object (tests use it to remove what a dead process left behind).
    static std::string SystemName(const std::string& name);
    // Removes every object of one object-name prefix (what test processes left behind).
    static void RemoveAllWithPrefix(const std::string& prefix);

  private:
    SharedSegment() = default;

    std::string m_systemName;
    int m_fd = -1;
    void* m_base = nullptr;
    size_t m_size = 0;
    void* m_payload = nullptr;
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_SHAREDSEGMENT_H
