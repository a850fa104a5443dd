/*
 * Moves the process to a temporary state directory and its own object-name prefix, and undoes both
 * on destruction. The constructor saves the two environment variables before overwriting them, and
 * the destructor restores or unsets them from the saved strings.
 */
#include "sim/IsolatedState.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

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
    // mkdtemp fills in the X's in place, so pattern holds the real path afterwards. A throw here
    // leaves settings and environment untouched.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary state directory");
    }
    m_directory = pattern;
    // The process id separates processes and the counter separates instances within one, as in
    // t123_0_ and t123_1_.
    m_prefix = "t" + std::to_string(::getpid()) + "_" + std::to_string(g_counter++) + "_";
    platform::SetStateDirectory(m_directory);
    platform::SetObjectNamePrefix(m_prefix);
    // Programs the test starts (helper binaries) find the same state through the environment.
    for (auto& [name, value] :
         {std::pair<const char*, std::string*>{"VANTREL2_STATE_DIR", &m_savedStateDir},
          {"VANTREL2_OBJECT_PREFIX", &m_savedPrefix}}) {
        // No environment value can contain a NUL, so this marker keeps unset distinct from empty.
        const char* old = std::getenv(name);
        *value = old != nullptr ? old : std::string(1, '\0');
    }
    ::setenv("VANTREL2_STATE_DIR", m_directory.c_str(), 1);
    ::setenv("VANTREL2_OBJECT_PREFIX", m_prefix.c_str(), 1);
}

IsolatedState::~IsolatedState() {
    platform::SharedSegment::RemoveAllWithPrefix(m_prefix);
    platform::SetStateDirectory({});
    platform::ResetObjectNamePrefix();
    for (auto& [name, value] :
         {std::pair<const char*, std::string*>{"VANTREL2_STATE_DIR", &m_savedStateDir},
          {"VANTREL2_OBJECT_PREFIX", &m_savedPrefix}}) {
        if (*value == std::string(1, '\0')) {
            ::unsetenv(name);
        } else {
            ::setenv(name, value->c_str(), 1);
        }
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_directory, ignored);
}

}  // namespace sim
