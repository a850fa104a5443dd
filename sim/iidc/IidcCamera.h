#ifndef VANTREL2_SIM_IIDC_IIDCCAMERA_H
#define VANTREL2_SIM_IIDC_IIDCCAMERA_H

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sim/iidc/ConfigRomBuilder.h"
#include "sim/iidc/IidcIdentity.h"
#include "sim/iidc/RegisterStore.h"

namespace sim {

class IidcFormat7Behaviour;

// One simulated IIDC camera, the same model behind every bus and driver that serves IIDC
// registers. Its whole state is its register store: the configuration ROM at 0xFFFF F0000400 and
// the control and status registers from the command base on. Feature models add their
// registers to the store as data (RegisterStore::Define).
class IidcCamera {
  public:
    static constexpr uint64_t kConfigRomBase = 0xFFFFF0000400ull;

    explicit IidcCamera(IidcIdentity identity);

    const IidcIdentity& Identity() const { return m_identity; }
    RegisterStore& Registers() { return m_registers; }

    // Replaces the configuration ROM (the quadlets beyond the new ROM no longer answer).
    void LoadConfigRom(const std::vector<uint32_t>& quadlets);
    const std::vector<uint32_t>& ConfigRomQuadlets() const { return m_rom; }

    // Address of a control and status register at `offset` from the command base.
    uint64_t CsrAddress(uint32_t offset) const {
        return 0xFFFFF0000000ull + 4ull * m_identity.commandBase + offset;
    }

    // Speed flag the driver reports for the camera (4 = S400, 8 = S800).
    uint32_t SpeedFlag() const { return m_speedFlag; }
    void SetSpeedFlag(uint32_t flag) { m_speedFlag = flag; }

    // The behaviour of the Format 7 mode blocks; null until a builder attaches it.
    IidcFormat7Behaviour* Format7() const { return m_format7.get(); }
    void SetFormat7(std::shared_ptr<IidcFormat7Behaviour> behaviour) {
        m_format7 = std::move(behaviour);
    }

    // Software triggers the camera took (see IidcPropertyBehaviour.h).
    uint32_t SoftwareTriggers() const { return m_softwareTriggers.load(); }
    void CountSoftwareTrigger() { m_softwareTriggers.fetch_add(1); }

  private:
    IidcIdentity m_identity;
    RegisterStore m_registers;
    std::vector<uint32_t> m_rom;
    uint32_t m_speedFlag = 4;
    std::shared_ptr<IidcFormat7Behaviour> m_format7;
    std::atomic<uint32_t> m_softwareTriggers{0};
};

}  // namespace sim

#endif  // VANTREL2_SIM_IIDC_IIDCCAMERA_H
