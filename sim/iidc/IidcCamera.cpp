/*
 * Mirrors a configuration ROM into the register store as one read-only register per quadlet; m_rom
 * keeps the loaded copy, whose length tells the next load which addresses to remove first.
 */
#include "sim/iidc/IidcCamera.h"

namespace sim {

IidcCamera::IidcCamera(IidcIdentity identity) : m_identity(std::move(identity)) {
    LoadConfigRom(ConfigRomBuilder(m_identity).Build().quadlets);
}

void IidcCamera::LoadConfigRom(const std::vector<uint32_t>& quadlets) {
    for (size_t i = 0; i < m_rom.size(); ++i) {
        m_registers.Remove(kConfigRomBase + 4 * i);
    }
    m_rom = quadlets;
    for (size_t i = 0; i < m_rom.size(); ++i) {
        RegisterBehaviour behaviour;
        behaviour.value = m_rom[i];
        behaviour.writable = false;
        m_registers.Define(kConfigRomBase + 4 * i, std::move(behaviour));
    }
}

}  // namespace sim
