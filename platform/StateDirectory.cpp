/*
 * Works out the state directory and the object name prefix, each from a process-wide override if
 * one is set and otherwise from the environment, which is read again on every call. The overrides
 * share one mutex, and the strings are returned as copies. Creating directories is a separate step
 * that touches none of this state.
 */
#include "platform/StateDirectory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

std::mutex g_mutex;
std::string g_stateOverride;
std::string g_prefixOverride;
// Needed because an empty prefix is a valid override; for the state directory, an empty override
// simply means none.
bool g_prefixOverridden = false;

// A variable that is set but empty counts as unset, so the result is never empty.
std::string FromEnvironment() {
    if (const char* dir = std::getenv("VANTREL2_STATE_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg != nullptr && *xdg != '\0') {
        return std::string(xdg) + "/vantrel2";
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        return std::string(home) + "/.local/state/vantrel2";
    }
    return "/tmp/vantrel2-state";
}

}  // namespace

std::string StateDirectory() {
    std::string dir;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        dir = g_stateOverride;
    }
    if (dir.empty()) {
        dir = FromEnvironment();
    }
    return dir;
}

void SetStateDirectory(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stateOverride = path;
}

std::string ObjectNamePrefix() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_prefixOverridden) {
            return g_prefixOverride;
        }
    }
    const char* prefix = std::getenv("VANTREL2_OBJECT_PREFIX");
    return prefix != nullptr ? std::string(prefix) : std::string();
}

void SetObjectNamePrefix(const std::string& prefix) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_prefixOverride = prefix;
    g_prefixOverridden = true;
}

void ResetObjectNamePrefix() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_prefixOverride.clear();
    g_prefixOverridden = false;
}

// Creates each ancestor in turn: "/a/b" gives mkdir "/a", then "/a/b".
bool MakeDirectories(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        size_t next = path.find('/', pos + 1);
        partial = path.substr(0, next);
        if (!partial.empty() && partial != "/") {
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
        pos = next;
    }
    struct stat info {};
    // EEXIST is also what mkdir reports for a plain file, so the final path is checked to be a
    // directory.
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace platform
