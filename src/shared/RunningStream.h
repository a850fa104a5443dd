#ifndef VANTREL2_SRC_SHARED_RUNNINGSTREAM_H
#define VANTREL2_SRC_SHARED_RUNNINGSTREAM_H

#include <cstdint>
#include <memory>

#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

namespace hal {

// Which path a running stream belongs to.
enum class StreamKind : uint32_t {
    kIso = 1,  // IEEE-1394 and USB 2 cameras
    kU3V = 2,  // USB3 Vision cameras
};

// A running stream of either path, as the record's `streamState` holds it. Every entry point
// finds the stream through the record and dispatches on the stream's own kind, so the USB3
// Vision switch changing while a stream runs never sends a call onto the other path's state.
class RunningStream {
  public:
    virtual ~RunningStream() = default;
    RunningStream(const RunningStream&) = delete;
    RunningStream& operator=(const RunningStream&) = delete;

    StreamKind Kind() const { return m_kind; }

    // Ends the driver's pending requests and the grab thread; the state stays for the stop.
    virtual HALError Cancel(CameraInfo* record) = 0;

  protected:
    explicit RunningStream(StreamKind kind) : m_kind(kind) {}

  private:
    const StreamKind m_kind;
};

// The record's `streamState` field holds a shared reference to its stream, read and written
// under one process-wide leaf lock: a caller on another thread that found the stream keeps it
// alive until it is done, even when a stop clears the field meanwhile.

// Makes `stream` the record's stream; false (and nothing changed) when one is there already.
bool InstallStream(CameraInfo* record, std::shared_ptr<RunningStream> stream);
// The record's stream, or none.
std::shared_ptr<RunningStream> FindStream(const CameraInfo* record);
// Clears the record's field when it holds `stream`.
void RemoveStream(CameraInfo* record, const RunningStream* stream);

// The record's stream when it is of kind T::kKind, else none.
template <class T>
std::shared_ptr<T> FindStreamOf(const CameraInfo* record) {
    std::shared_ptr<RunningStream> stream = FindStream(record);
    if (!stream || stream->Kind() != T::kKind) {
        return nullptr;
    }
    return std::static_pointer_cast<T>(stream);
}

}  // namespace hal

#endif  // VANTREL2_SRC_SHARED_RUNNINGSTREAM_H
