#ifndef VANTREL2_SIM_U3V_U3VFRAMESENDER_H
#define VANTREL2_SIM_U3V_U3VFRAMESENDER_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "sim/iidc/IidcCamera.h"
#include "sim/stream/FrameSource.h"
#include "sim/u3v/U3VSimCamera.h"
#include "sim/u3v/U3VStreamEndpoint.h"

namespace sim {

// Makes a USB3 Vision camera with an IIDC model stream like the camera's other buses: while the
// model's ISO_EN is set and the stream interface is enabled, the frames of the camera's frame
// source (pattern, FRAME_INFO items, budget) go out on the stream endpoint, one at a time as
// the host posts transfers for them.
class U3VFrameSender {
  public:
    U3VFrameSender(std::shared_ptr<U3VSimCamera> camera, std::shared_ptr<IidcCamera> model,
                   U3VStreamEndpoint& endpoint);
    ~U3VFrameSender();
    U3VFrameSender(const U3VFrameSender&) = delete;
    U3VFrameSender& operator=(const U3VFrameSender&) = delete;

    FrameSource& Source() { return m_source; }

  private:
    void Run();
    bool Transmitting() const;

    const std::shared_ptr<U3VSimCamera> m_camera;
    const std::shared_ptr<IidcCamera> m_model;
    U3VStreamEndpoint& m_endpoint;
    FrameSource m_source;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace sim

#endif  // VANTREL2_SIM_U3V_U3VFRAMESENDER_H
