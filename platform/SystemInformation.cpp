/*
 * Answers part of the questions about the machine with fixed values (version, architectures, the
 * metric) and the rest by asking the system on each call, with nothing cached. Callers reach the
 * current object through one shared slot, which the setter can refill.
 */
#include "platform/SystemInformation.h"

#include <sys/utsname.h>
#include <unistd.h>

#include "platform/ServiceSlot.h"

namespace platform {

namespace {

ServiceSlot<SystemInformation> g_info;

}  // namespace

// The record is cleared first, so build, service pack and suite mask never keep values from an
// earlier use.
bool SystemInformation::OsVersion(OsVersionInfo* out) const {
    *out = OsVersionInfo{};
    out->major = 10;
    out->minor = 0;
    out->platformId = kPlatformNt;
    out->productType = kNtWorkstation;
    return true;
}

uint16_t SystemInformation::NativeArchitecture() const {
    return kArchitectureAmd64;
}

uint16_t SystemInformation::Architecture() const {
    return kArchitectureX86;
}

int SystemInformation::ServerR2Metric() const {
    return 0;
}

uint64_t SystemInformation::TotalPhysicalMemory() const {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGE_SIZE);
    // Widened before multiplying: 2097152 pages of 4096 bytes make 8589934592, too much for 32
    // bits. A failed query gives 0.
    return pages > 0 && pageSize > 0
               ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
               : 0;
}

uint32_t SystemInformation::ProcessorCount() const {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
    // A failed query counts as one processor, so the result is never 0.
    return count > 0 ? static_cast<uint32_t>(count) : 1U;
}

std::string SystemInformation::Description() const {
    struct utsname name {};
    if (::uname(&name) != 0) {
        return "Linux";
    }
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

std::shared_ptr<SystemInformation> CurrentSystemInformation() {
    return g_info.Current();
}

std::shared_ptr<SystemInformation> SetSystemInformation(std::shared_ptr<SystemInformation> info) {
    return g_info.Replace(std::move(info));
}

}  // namespace platform
