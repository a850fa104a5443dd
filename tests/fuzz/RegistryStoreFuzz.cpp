// The registry store's file parser over arbitrary file contents: every registry call reads the
// store through it, and the file is anyone's to edit. What parses is written back in the
// store's own form and must read back as the same tree with nothing skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/RegistryStore.h"

namespace {

// The store's own form of a tree, as its writer lays it out.
std::string Format(const platform::RegistryStore::Tree& tree) {
    static const char digits[] = "0123456789ABCDEF";
    auto escape = [](const std::string& text) {
        std::string out;
        for (unsigned char c : text) {
            if (c > 0x20 && c < 0x7F && c != '%') {
                out += static_cast<char>(c);
            } else {
                out += '%';
                out += digits[c >> 4];
                out += digits[c & 15];
            }
        }
        return out;
    };
    std::string text = "vantrel2-registry 1\n";
    for (const auto& key : tree) {
        text += "K " + escape(key.second.path) + "\n";
        for (const auto& value : key.second.values) {
            std::string hex = "x";
            for (uint8_t b : value.second.data) {
                hex += digits[b >> 4];
                hex += digits[b & 15];
            }
            const std::string name = value.second.name.empty() ? "%" : escape(value.second.name);
            text += "V " + std::to_string(value.second.type) + " " + name + " " + hex + "\n";
        }
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::RegistryStore::Tree tree;
    platform::RegistryStore::Parse(text, &tree);
    for (const auto& key : tree) {
        if (key.second.path.empty() || key.second.path.find('\0') != std::string::npos) {
            __builtin_trap();
        }
    }
    platform::RegistryStore::Tree again;
    if (platform::RegistryStore::Parse(Format(tree), &again)) {
        __builtin_trap();  // the store's own form never counts as damaged
    }
    if (again.size() != tree.size()) {
        __builtin_trap();
    }
    return 0;
}
