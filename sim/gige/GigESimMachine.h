#ifndef VANTREL2_SIM_GIGE_GIGESIMMACHINE_H
#define VANTREL2_SIM_GIGE_GIGESIMMACHINE_H

#include <cstdint>
#include <memory>

#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimServer.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/iidc/IidcCamera.h"
#include "sim/iidc/IidcPresetDescription.h"

namespace sim {

// One GigE Vision camera on loopback, for programs that only talk to the public API afterwards:
// the IIDC camera of the description is its register model, its GVCP server answers at
// `address`, its stream channel 0 sends the image of the model's current Format 7 mode, and the
// library looks for cameras on lo alone. The process must be in a network namespace of its own
// (EnterPrivateNetwork) before it makes one.
class GigESimMachine {
  public:
    static constexpr uint32_t kDefaultAddress = 0x7F00000A;  // 127.0.0.10, host order

    explicit GigESimMachine(const IidcPresetDescription& description,
                            uint32_t address = kDefaultAddress, uint64_t bitRate = 1000000000);
    ~GigESimMachine();
    GigESimMachine(const GigESimMachine&) = delete;
    GigESimMachine& operator=(const GigESimMachine&) = delete;

    // Whether the server and the stream channel could bind the address.
    bool Started() const { return m_started; }
    GigESimCamera& Camera() { return *m_camera; }
    GvspStreamChannel& Channel() { return *m_channel; }
    const std::shared_ptr<IidcCamera>& Model() const { return m_model; }

  private:
    std::shared_ptr<IidcCamera> m_model;
    std::shared_ptr<GigESimCamera> m_camera;
    std::unique_ptr<GigESimServer> m_server;
    std::unique_ptr<GvspStreamChannel> m_channel;
    bool m_started = false;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMMACHINE_H
