#ifndef VANTREL2_SIM_STREAM_FRAMESOURCE_H
#define VANTREL2_SIM_STREAM_FRAMESOURCE_H

#include <cstdint>
#include <deque>
#include <mutex>

namespace sim {

// A fault that shapes the next frame a camera sends.
struct FrameFault {
    enum class Kind {
        ShortFrame,     // the frame ends after `bytes` bytes (the driver reports 23)
        ShortTransfer,  // transfer `transfer` of the frame brings only `bytes` bytes
        ZeroBytes,      // the first transfer completes with no data
        Fail,           // the first transfer fails with Windows error `error`
        Drop,           // the frame is lost on the bus
        Overstated,     // the first transfer is filled, but its answer claims `bytes` more
    };
    Kind kind = Kind::ShortFrame;
    uint32_t bytes = 0;
    uint32_t transfer = 0;
    uint32_t error = 0;
};

// The FRAME_INFO item that carries the frame's number (item 0 is its bus cycle word).
constexpr uint32_t kFrameNumberItem = 6;
constexpr uint32_t kFrameInfoItems = 10;

// One frame as a camera sends it.
struct Frame {
    uint32_t number = 0;
    uint32_t bytes = 0;
    uint64_t fileTime = 0;
    uint32_t cycleWord = 0;
    bool writePixels = true;
    bool hasFault = false;
    FrameFault fault;
    // The FRAME_INFO items the camera has switched on, in item order: the frame starts with
    // them as big-endian words, whether pixels are written or not.
    uint32_t items[kFrameInfoItems] = {};
    uint32_t itemCount = 0;
};

// How a camera's frames look and how fast they come.
struct FrameSourceConfig {
    uint32_t frameBytes = 4096;
    // 0: full rate (a frame as soon as the receiver has room for one).
    uint32_t periodMicroseconds = 0;
    // Off: frames carry their header words only (benchmarks measure the layers above).
    bool writePixels = true;
    // On: frames start with the FRAME_INFO items the camera's register switches on.
    bool embedFrameInfo = false;
    // 0: no limit; otherwise exactly this many frames are sent, then the camera holds.
    uint32_t frameBudget = 0;
};

// The frame counter and the queued faults of one camera.
class FrameSource {
  public:
    // A test's own shape: from now on the camera's format no longer changes it.
    void Configure(const FrameSourceConfig& config);
    // The shape the camera's current format gives, taken until a test configures the source.
    void Follow(const FrameSourceConfig& config);
    FrameSourceConfig Config() const;
    void InjectFault(const FrameFault& fault);
    // The next frame: numbered from 0, stamped now.
    Frame Next();
    // False once a frame budget is spent.
    bool HasBudget() const;
    uint32_t FramesSent() const;

  private:
    mutable std::mutex m_mutex;
    FrameSourceConfig m_config;
    bool m_configured = false;
    std::deque<FrameFault> m_faults;
    uint32_t m_next = 0;
};

}  // namespace sim

#endif  // VANTREL2_SIM_STREAM_FRAMESOURCE_H
