#include "sim/IsolatedState.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "platform/SharedSegment.h"
#include "platform/StateDirectory.h"

namespace sim {

namespace {
std::atomic<unsigned> g_counter{0};
}

IsolatedState::IsolatedState() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vt2-state-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary state directory");
    }
    m_directory = pattern;
    m_prefix = "t" + std::to_string(::getpid()) + "_" + std::to_string(g_counter++) + "_";
    platform::SetStateDirectory(m_directory);
    platform::SetObjectNamePrefix(m_prefix);
}

IsolatedState::~IsolatedState() {
    platform::SharedSegment::RemoveAllWithPrefix(m_prefix);
    platform::SetStateDirectory({});
    platform::ResetObjectNamePrefix();
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

}  // namespace sim
