#ifndef VANTREL2_SIM_CAMERAMACHINE_H
#define VANTREL2_SIM_CAMERAMACHINE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/1394/Ieee1394World.h"
#include "sim/World.h"
#include "sim/iidc/IidcCamera.h"
#include "sim/stream/FrameSource.h"

namespace sim {

class IsoTransmitter;
class U3VFrameSender;

// A simulated machine with IIDC cameras plugged in, for programs that only talk to the public
// API afterwards: each camera sits on the bus it is added to, with a released build of that
// bus's driver installed, so the library lists it, accepts its driver and streams from it.
// Frames follow the camera's current video mode unless a program shapes its source. One
// machine per process; everything it added goes when it does.
class CameraMachine {
  public:
    CameraMachine();
    ~CameraMachine();
    CameraMachine(const CameraMachine&) = delete;
    CameraMachine& operator=(const CameraMachine&) = delete;

    // On the camera driver, at the next node of the one IEEE-1394 bus.
    std::shared_ptr<IidcCamera> AddIeee1394Camera(std::shared_ptr<IidcCamera> camera);
    // On the USB camera driver, under a USB 2 host controller of its own.
    std::shared_ptr<IidcCamera> AddUsb2Camera(std::shared_ptr<IidcCamera> camera);
    // A USB3 Vision camera with the IIDC camera as its register model, behind a USB 3 host
    // controller of its own.
    std::shared_ptr<IidcCamera> AddU3VCamera(std::shared_ptr<IidcCamera> camera);

    // The frames of the camera added `index`-th (from 0), or null.
    FrameSource* Source(uint32_t index);
    // Frames the camera added `index`-th could not send because no buffer waited for them. A
    // USB3 Vision camera waits for the host's transfers instead, and loses none.
    uint32_t FramesLost(uint32_t index) const;
    // The camera added `index`-th, or null.
    std::shared_ptr<IidcCamera> CameraAt(uint32_t index) const;
    // The driver of the camera added `index`-th, or null.
    std::shared_ptr<SimDriver> DriverAt(uint32_t index) const;
    uint32_t CameraCount() const { return static_cast<uint32_t>(m_cameras.size()); }
    // The isochronous side of the camera added `index`-th (null for a USB3 Vision camera).
    std::shared_ptr<IsoTransmitter> TransmitterAt(uint32_t index) const;
    // The one IEEE-1394 bus, null until a camera is added to it.
    std::shared_ptr<Ieee1394Bus> Ieee1394BusOf();

  private:
    struct Plugged {
        std::shared_ptr<IidcCamera> camera;
        std::shared_ptr<SimDriver> driver;
        FrameSource* source = nullptr;
        std::shared_ptr<IsoTransmitter> transmitter;  // null for a USB3 Vision camera
    };

    World m_world;
    Ieee1394World m_world1394{m_world};
    bool m_ieee1394Ready = false;
    uint32_t m_nextNode = 0;
    uint32_t m_usbControllers = 0;
    uint32_t m_u3vControllers = 0;
    std::vector<Plugged> m_cameras;
    std::vector<std::shared_ptr<void>> m_keep;
    // Refer to the drivers' stream endpoints, so they go first.
    std::vector<std::shared_ptr<U3VFrameSender>> m_senders;
};

}  // namespace sim

#endif  // VANTREL2_SIM_CAMERAMACHINE_H
