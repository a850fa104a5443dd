#include "platform/RegistryStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/StateDirectory.h"
#include "platform/WinError.h"

namespace platform {

namespace {

const char kHeader[] = "vantrel2-registry 1";

// Serialises the threads of this process; the file lock serialises the processes.
std::mutex g_processMutex;

std::string Escape(const std::string& text) {
    static const char digits[] = "0123456789ABCDEF";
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
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            *out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) {
            return false;
        }
        int high = HexDigit(text[i + 1]);
        int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) {
            return false;
        }
        *out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

std::string ToHex(const std::vector<uint8_t>& data) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "x";  // never empty, so the field survives splitting
    for (uint8_t b : data) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

bool FromHex(const std::string& text, std::vector<uint8_t>* out) {
    out->clear();
    if (text.empty() || text[0] != 'x' || (text.size() - 1) % 2 != 0) {
        return false;
    }
    for (size_t i = 1; i < text.size(); i += 2) {
        int high = HexDigit(text[i]);
        int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        out->push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// A fresh store carries what the system itself would publish: the processor's name.
void Seed(RegistryStore::Tree& tree) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.compare(0, 10, "model name") != 0) {
            continue;
        }
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            break;
        }
        std::string name = line.substr(colon + 1);
        while (!name.empty() && name.front() == ' ') {
            name.erase(name.begin());
        }
        RegistryStore::Key& key = RegistryStore::EnsureKey(
            tree, "HKLM\\Hardware\\Description\\System\\CentralProcessor\\0");
        RegistryStore::Value value;
        value.name = "ProcessorNameString";
        value.type = 1;
        value.data.assign(name.begin(), name.end());
        value.data.push_back(0);
        key.values[RegistryStore::Lower(value.name)] = value;
        break;
    }
}

bool Parse(std::istream& in, RegistryStore::Tree* tree) {
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        return false;
    }
    RegistryStore::Key* current = nullptr;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        std::istringstream fields(line);
        std::string tag;
        fields >> tag;
        if (tag == "K") {
            std::string escaped, path;
            fields >> escaped;
            if (!Unescape(escaped, &path)) {
                return false;
            }
            current = &RegistryStore::EnsureKey(*tree, path);
        } else if (tag == "V" && current != nullptr) {
            RegistryStore::Value value;
            std::string escaped, hex;
            fields >> value.type >> escaped >> hex;
            if (!fields || !Unescape(escaped, &value.name) || !FromHex(hex, &value.data)) {
                return false;
            }
            if (value.name == "%") {
                value.name.clear();
            }
            current->values[RegistryStore::Lower(value.name)] = value;
        } else {
            return false;
        }
    }
    return true;
}

bool Save(const std::string& file, const RegistryStore::Tree& tree) {
    const std::string temporary = file + ".tmp";
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    bool ok = std::fprintf(out, "%s\n", kHeader) > 0;
    for (const auto& byLowerPath : tree) {
        const auto& key = byLowerPath.second;
        ok = ok && std::fprintf(out, "K %s\n", Escape(key.path).c_str()) > 0;
        for (const auto& byLowerName : key.values) {
            const auto& value = byLowerName.second;
            // The default value has an empty name; "%" stands for it on disk.
            const std::string name = value.name.empty() ? "%" : Escape(value.name);
            ok = ok && std::fprintf(out, "V %u %s %s\n", value.type, name.c_str(),
                                    ToHex(value.data).c_str()) > 0;
        }
    }
    ok = (std::fflush(out) == 0) && ok;
    ok = (::fsync(fileno(out)) == 0) && ok;
    ok = (std::fclose(out) == 0) && ok;
    if (!ok) {
        std::remove(temporary.c_str());
        return false;
    }
    return std::rename(temporary.c_str(), file.c_str()) == 0;
}

}  // namespace

std::string RegistryStore::Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool RegistryStore::IsImplicitKey(const std::string& lowerPath) {
    return lowerPath == "hklm" || lowerPath == "hkcu" || lowerPath == "hklm32" ||
           lowerPath == "hklm64" || lowerPath == "hklm32\\software" ||
           lowerPath == "hklm64\\software";
}

RegistryStore::Key& RegistryStore::EnsureKey(Tree& tree, const std::string& path) {
    size_t pos = path.find('\\');
    while (pos != std::string::npos) {
        const std::string parent = path.substr(0, pos);
        const std::string lower = Lower(parent);
        if (!IsImplicitKey(lower) && tree.find(lower) == tree.end()) {
            tree[lower].path = parent;
        }
        pos = path.find('\\', pos + 1);
    }
    const std::string lower = Lower(path);
    auto it = tree.find(lower);
    if (it == tree.end()) {
        it = tree.emplace(lower, Key{}).first;
        it->second.path = path;
    }
    return it->second;
}

uint32_t RegistryStore::Transact(const std::function<bool(Tree&)>& operation) {
    std::lock_guard<std::mutex> processLock(g_processMutex);
    const std::string directory = StateDirectory() + "/registry";
    const std::string file = directory + "/registry.txt";
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) {
        // No store yet: a reader sees what a fresh one would hold and leaves no trace on disk.
        Tree fresh;
        Seed(fresh);
        if (!operation(fresh)) {
            return kErrorSuccess;
        }
    }
    if (!MakeDirectories(directory)) {
        return kErrorRegistryIoFailed;
    }
    const std::string lockPath = directory + "/registry.lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd < 0) {
        return kErrorRegistryIoFailed;
    }
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lockFd);
            return kErrorRegistryIoFailed;
        }
    }
    Tree tree;
    bool fresh = false;
    uint32_t result = kErrorSuccess;
    {
        std::ifstream in(file);
        if (!in.is_open()) {
            fresh = true;
            Seed(tree);
        } else if (!Parse(in, &tree)) {
            result = kErrorRegistryIoFailed;
        }
    }
    if (result == kErrorSuccess) {
        // Runs again on what is stored now (another process may have written meanwhile).
        bool modified = operation(tree);
        if ((modified || fresh) && !Save(file, tree)) {
            result = kErrorRegistryIoFailed;
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return result;
}

}  // namespace platform
