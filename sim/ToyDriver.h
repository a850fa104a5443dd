#ifndef VANTREL2_SIM_TOYDRIVER_H
#define VANTREL2_SIM_TOYDRIVER_H

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/SimDriver.h"

namespace sim {

// A driver with no device behind it, for the platform's own tests and as the smallest example
// of a simulated driver.
// - kEcho (buffered): completes at once, the output is the input (as much as fits).
// - kQueue (buffered) and kQueueDirect (out-direct): pend in a FIFO until the test completes
//   them with CompleteNext, oldest first.
class ToyDriver : public SimDriver {
  public:
    static constexpr uint32_t kEcho = 0x222000;
    static constexpr uint32_t kQueue = 0x222004;
    static constexpr uint32_t kQueueDirect = 0x22200A;  // method 2: out-direct

    // Completes the oldest queued request with the data as its output; false when none waits.
    bool CompleteNext(uint32_t status, const std::vector<uint8_t>& data);
    // Writes into the oldest queued request's output without completing it.
    bool WriteIntoNext(size_t offset, const std::vector<uint8_t>& data);
    size_t Queued() const;

  protected:
    void Handle(const std::shared_ptr<platform::DeviceRequest>& request) override;
    void OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) override;

  private:
    mutable std::mutex m_queueMutex;
    std::deque<std::shared_ptr<platform::DeviceRequest>> m_queue;
};

}  // namespace sim

#endif  // VANTREL2_SIM_TOYDRIVER_H
