#ifndef VANTREL2_PLATFORM_REGISTRYSTORE_H
#define VANTREL2_PLATFORM_REGISTRYSTORE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {

// The file behind the registry: "registry/registry.txt" under the state directory, with
// "registry/registry.lock" held (flock) for the length of every operation, so that processes
// never see half an update. Paths here are the store's own: a root tag ("HKLM", "HKCU",
// "HKLM32", "HKLM64") followed by the key names, separated by '\'.
class RegistryStore {
  public:
    struct Value {
        std::string name;  // as first written
        uint32_t type = 0;
        std::vector<uint8_t> data;
    };
    struct Key {
        std::string path;                     // as first written
        std::map<std::string, Value> values;  // by lower-case name
    };
    // Keys by lower-case path.
    using Tree = std::map<std::string, Key>;

    // Runs `operation` on the current content under the lock; when it returns true the content
    // is written back before the lock is released. Returns 0 or the store's failure code. The
    // operation may run twice (first on a fresh store when none exists yet): it must set its
    // results afresh on every run.
    static uint32_t Transact(const std::function<bool(Tree&)>& operation);

    // Adds every line of a store file's text that parses to `tree`; answers whether anything
    // was skipped (a line that does not parse, a last line cut short, a missing header).
    static bool Parse(const std::string& text, Tree* tree);

    static std::string Lower(const std::string& text);
    // True for the roots that always exist ("HKLM", "HKLM32\Software", ...).
    static bool IsImplicitKey(const std::string& lowerPath);
    // Creates the key and every parent (roots excepted) when absent.
    static Key& EnsureKey(Tree& tree, const std::string& path);
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_REGISTRYSTORE_H
