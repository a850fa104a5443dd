/*
 * Keeps one process-wide table from device path to driver, guarded by a single mutex. Registering,
 * removing and looking up all fold the path to lower case first, so the map key is the folded form
 * while the entry keeps the spelling it was registered with.
 */
#include "platform/DeviceNamespace.h"

#include <cctype>
#include <map>
#include <mutex>

namespace platform {

namespace {

struct Entry {
    std::string path;
    std::shared_ptr<DriverObject> driver;
};

std::mutex g_mutex;
std::map<std::string, Entry>& Paths() {
    static auto* paths = new std::map<std::string, Entry>();
    return *paths;
}

std::string Fold(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        // tolower takes only EOF and unsigned char values, so a negative char has to be converted
        // first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

}  // namespace

bool RegisterDevicePath(const std::string& path, std::shared_ptr<DriverObject> driver) {
    if (path.empty() || !driver) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    // emplace leaves an existing entry alone: once "Dev" is registered, "DEV" gets false and the
    // first driver stays.
    return Paths().emplace(Fold(path), Entry{path, std::move(driver)}).second;
}

bool UnregisterDevicePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Paths().erase(Fold(path)) != 0;
}

std::shared_ptr<DriverObject> LookupDevicePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Paths().find(Fold(path));
    return it == Paths().end() ? nullptr : it->second.driver;
}

std::vector<std::string> RegisteredDevicePaths() {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> out;
    out.reserve(Paths().size());
    for (const auto& folded : Paths()) {
        out.push_back(folded.second.path);
    }
    return out;
}

}  // namespace platform
