#ifndef VANTREL2_SIM_SCRIPTEDSYSTEMINFORMATION_H
#define VANTREL2_SIM_SCRIPTEDSYSTEMINFORMATION_H

#include <memory>

#include "platform/SystemInformation.h"

namespace sim {

// System facts as a test sets them (a Windows version, an architecture, ...). The fields are
// read by the platform at each call; set them before the code under test runs. Installed for
// the lifetime of a ScopedSystemInformation.
class ScriptedSystemInformation : public platform::SystemInformation {
  public:
    bool versionReadable = true;
    platform::OsVersionInfo version;
    uint16_t nativeArchitecture = platform::kArchitectureAmd64;
    uint16_t architecture = platform::kArchitectureX86;
    int serverR2 = 0;
    uint64_t memory = 8ULL << 30;
    uint32_t processors = 4;
    std::string description = "Linux test x86_64";

    // A workstation of the NT family with that version.
    static std::shared_ptr<ScriptedSystemInformation> Windows(uint32_t major, uint32_t minor,
                                                              uint32_t build = 0);

    bool OsVersion(platform::OsVersionInfo* out) const override {
        *out = version;
        return versionReadable;
    }
    uint16_t NativeArchitecture() const override { return nativeArchitecture; }
    uint16_t Architecture() const override { return architecture; }
    int ServerR2Metric() const override { return serverR2; }
    uint64_t TotalPhysicalMemory() const override { return memory; }
    uint32_t ProcessorCount() const override { return processors; }
    std::string Description() const override { return description; }
};

class ScopedSystemInformation {
  public:
    explicit ScopedSystemInformation(std::shared_ptr<platform::SystemInformation> info)
        : m_previous(platform::SetSystemInformation(std::move(info))) {}
    ~ScopedSystemInformation() { platform::SetSystemInformation(m_previous); }
    ScopedSystemInformation(const ScopedSystemInformation&) = delete;
    ScopedSystemInformation& operator=(const ScopedSystemInformation&) = delete;

  private:
    std::shared_ptr<platform::SystemInformation> m_previous;
};

}  // namespace sim

#endif  // VANTREL2_SIM_SCRIPTEDSYSTEMINFORMATION_H
