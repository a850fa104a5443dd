#ifndef VANTREL2_SIM_GIGE_GIGESIMHEARTBEAT_H
#define VANTREL2_SIM_GIGE_GIGESIMHEARTBEAT_H

#include <chrono>
#include <cstdint>

namespace vt2sim {

// The simulated camera's heartbeat timer: control lapses when the primary application has sent
// nothing that counts as a heartbeat for the heartbeat time-out. What counts differs between
// cameras in use: any command from the primary application, as the standard has it, or only a
// read of the control-privilege register, as some simulated cameras do.
class GigESimHeartbeat {
  public:
    enum class Refresh { kAnyCommand, kControlReadOnly };
    using Clock = std::chrono::steady_clock;

    void SetRule(Refresh rule) { m_rule = rule; }
    Refresh Rule() const { return m_rule; }

    // Whether a command from the primary application restarts the timer.
    bool Counts(uint16_t command, uint32_t firstAddress, uint32_t registers) const;

    void Restart(Clock::time_point now) { m_last = now; }

    // Whether the time-out (milliseconds) has passed since the last restart.
    bool Expired(Clock::time_point now, uint32_t timeoutMs) const {
        return now - m_last >= std::chrono::milliseconds(timeoutMs);
    }

  private:
    Refresh m_rule = Refresh::kAnyCommand;
    Clock::time_point m_last = Clock::now();
};

}  // namespace vt2sim

#endif  // VANTREL2_SIM_GIGE_GIGESIMHEARTBEAT_H
