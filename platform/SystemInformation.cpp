#include "platform/SystemInformation.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;
std::shared_ptr<SystemInformation> g_info;

std::shared_ptr<SystemInformation> Default() {
    static const auto info = std::make_shared<SystemInformation>();
    return info;
}

}  // namespace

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
    return pages > 0 && pageSize > 0
               ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
               : 0;
}

uint32_t SystemInformation::ProcessorCount() const {
    const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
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
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_info ? g_info : Default();
}

std::shared_ptr<SystemInformation> SetSystemInformation(std::shared_ptr<SystemInformation> info) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto previous = g_info ? g_info : Default();
    g_info = std::move(info);
    return previous;
}

}  // namespace platform
