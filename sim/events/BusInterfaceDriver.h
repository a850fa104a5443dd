#ifndef VANTREL2_SIM_EVENTS_BUSINTERFACEDRIVER_H
#define VANTREL2_SIM_EVENTS_BUSINTERFACEDRIVER_H

#include <cstdint>
#include <mutex>

#include "sim/SimDriver.h"

namespace sim {

// The interface of a bus or host controller as the bus-event threads meet it: it opens, and it
// answers the bus-number request (0x22213C, three u32 words) with the words it was given. Every
// other request fails with 1. The full bus and host-controller drivers answer the same request
// the same way; this one stands alone for the event tests.
class BusInterfaceDriver : public SimDriver {
  public:
    static constexpr uint32_t kBusNumbers = 0x22213C;

    BusInterfaceDriver(uint32_t first, uint32_t second, uint32_t third = 0)
        : m_words{first, second, third} {}

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;

  private:
    const uint32_t m_words[3];
};

}  // namespace sim

#endif  // VANTREL2_SIM_EVENTS_BUSINTERFACEDRIVER_H
