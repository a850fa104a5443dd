#ifndef VANTREL2_SIM_VIRTUAL1394_WINDOWS1394BUSAPI_H
#define VANTREL2_SIM_VIRTUAL1394_WINDOWS1394BUSAPI_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "sim/1394/Ieee1394World.h"
#include "sim/SimDriver.h"
#include "sim/World.h"
#include "sim/virtual1394/Ieee1394VirtualDriver.h"

namespace sim {

// The operating system's IEEE-1394 bus interface of one host controller, "\\.\1394BUS<n>": its
// public request 0x220400 adds (request 1) or removes (request 2) a virtual device under the
// controller. Adding creates the device node "1394\<device id>\<instance>" as a child of the
// controller with an interface of the virtual driver's class served by `virtualDriver`, and
// announces it; adding it again fails with 183; removing an absent one fails with 2. The
// controller's own device interface (the host-controller class) is served here too.
class Windows1394BusApi : public SimDriver {
  public:
    static constexpr uint32_t kApiRequest = 0x220400;
    static constexpr const char* kHostControllerClass = "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}";

    Windows1394BusApi(std::string controllerInstanceId,
                      std::shared_ptr<Ieee1394VirtualDriver> virtualDriver);
    ~Windows1394BusApi() override;

    // The virtual device's interface path, empty while there is none.
    std::string VirtualDevicePath() const;
    const std::shared_ptr<Ieee1394VirtualDriver>& VirtualDriver() const { return m_virtual; }

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;

  private:
    uint32_t Add(uint64_t instance, const std::string& deviceId);
    uint32_t Remove();

    const std::string m_controller;
    const std::shared_ptr<Ieee1394VirtualDriver> m_virtual;
    mutable std::mutex m_mutex;  // guards the two below; never held while announcing
    std::string m_instanceId;
    std::string m_path;
};

// Gives the controller its bus interface ("\\.\1394BUS<index>"), its host-controller interface
// (active unless told otherwise) and a virtual driver for the device it may add.
std::shared_ptr<Windows1394BusApi> AddWindows1394BusApi(World& world,
                                                        const Ieee1394World::Controller& controller,
                                                        bool active = true);

}  // namespace sim

#endif  // VANTREL2_SIM_VIRTUAL1394_WINDOWS1394BUSAPI_H
