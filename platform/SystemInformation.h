#ifndef VANTREL2_PLATFORM_SYSTEMINFORMATION_H
#define VANTREL2_PLATFORM_SYSTEMINFORMATION_H

#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// The operating-system version record the lower layers branch on.
struct OsVersionInfo {
    uint32_t major = 0;
    uint32_t minor = 0;
    uint32_t build = 0;
    uint32_t platformId = 0;  // 2: the NT family
    std::string servicePack;  // e.g. "Service Pack 1", may be empty
    uint16_t suiteMask = 0;
    uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
};

enum : uint32_t { kPlatformNt = 2 };
enum : uint8_t { kNtWorkstation = 1, kNtDomainController = 2, kNtServer = 3 };
enum : uint16_t { kArchitectureX86 = 0, kArchitectureIa64 = 6, kArchitectureAmd64 = 9 };

// Facts about the machine. The default is truthful for this machine: memory, processors and its
// own description. Its version record names a system newer than every version table of the
// lower layers (10.0), so the version-dependent paths stay inert unless a test installs
// another answer. As the library's process emulates a 32-bit one on a 64-bit system, the plain
// architecture is x86 and the native one AMD64.
class SystemInformation {
  public:
    virtual ~SystemInformation() = default;
    // False when the version cannot be read.
    virtual bool OsVersion(OsVersionInfo* out) const;
    virtual uint16_t NativeArchitecture() const;
    virtual uint16_t Architecture() const;
    // The "Server 2003 R2" system metric.
    virtual int ServerR2Metric() const;
    virtual uint64_t TotalPhysicalMemory() const;
    virtual uint32_t ProcessorCount() const;
    // This machine's own description, e.g. "Linux 6.1.0-18-amd64 x86_64".
    virtual std::string Description() const;
};

std::shared_ptr<SystemInformation> CurrentSystemInformation();
// Null restores the default. Returns the previous one.
std::shared_ptr<SystemInformation> SetSystemInformation(std::shared_ptr<SystemInformation> info);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_SYSTEMINFORMATION_H
