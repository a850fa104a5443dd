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

// Names are C strings to every caller: one holding a NUL cannot be what was written.
bool HasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

bool ParseDecimal(const std::string& text, uint32_t* value) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    uint64_t result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        result = result * 10 + static_cast<uint64_t>(c - '0');
    }
    if (result > 0xFFFFFFFFu) {
        return false;
    }
    *value = static_cast<uint32_t>(result);
    return true;
}

std::vector<std::string> SplitFields(const std::string& line) {
    std::vector<std::string> fields;
    size_t pos = 0;
    while (pos < line.size()) {
        const size_t end = line.find(' ', pos);
        const size_t stop = end == std::string::npos ? line.size() : end;
        if (stop > pos) {
            fields.push_back(line.substr(pos, stop - pos));
        }
        pos = stop + 1;
    }
    return fields;
}

// One line of the store; false when it does not parse. A key line that fails leaves no current
// key, so the values under it are not filed under the key before.
bool ParseLine(const std::string& line, RegistryStore::Tree* tree, RegistryStore::Key** current) {
    const std::vector<std::string> fields = SplitFields(line);
    if (fields.size() == 2 && fields[0] == "K") {
        std::string path;
        // A path with an empty step would make a nameless parent key that no writer can name.
        if (!Unescape(fields[1], &path) || path.empty() || HasNul(path) || path.front() == '\\' ||
            path.find("\\\\") != std::string::npos) {
            *current = nullptr;
            return false;
        }
        *current = &RegistryStore::EnsureKey(*tree, path);
        return true;
    }
    if (fields.size() == 4 && fields[0] == "V" && *current != nullptr) {
        RegistryStore::Value value;
        // "%" alone stands for the default value, whose name is empty; it is no escape.
        const bool defaultValue = fields[2] == "%";
        if (!ParseDecimal(fields[1], &value.type) ||
            (!defaultValue && (!Unescape(fields[2], &value.name) || HasNul(value.name))) ||
            !FromHex(fields[3], &value.data)) {
            return false;
        }
        (*current)->values[RegistryStore::Lower(value.name)] = value;
        return true;
    }
    return false;
}

// Reads what parses: a line that does not (garbage, a line cut short by a crash, a key name
// holding NUL) is skipped rather than costing every other setting. Line ends may be CRLF, as
// after an edit on another system. Answers whether anything was skipped.
bool ParseStore(const std::string& text, RegistryStore::Tree* tree) {
    bool damaged = false;
    bool first = true;
    RegistryStore::Key* current = nullptr;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            // Every line the store writes ends in a newline: one without is cut short.
            damaged = true;
            break;
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (first) {
            first = false;
            if (line == kHeader) {
                continue;
            }
            damaged = true;
        }
        if (line.empty()) {
            continue;
        }
        if (!ParseLine(line, tree, &current)) {
            damaged = true;
        }
    }
    if (first) {
        damaged = true;  // not even a header: an empty or cut file
    }
    return damaged;
}

// The store's trace hook: a damaged store is worth one note per process, not one per read.
void TraceDamagedStore(const std::string& file) {
    static std::once_flag traced;
    std::call_once(traced, [&] { (void)file; });
}

// The whole file, opened without blocking (a FIFO at the path must not hang every settings
// read) and only when it is a regular file. 2 when it is absent, 1 when it cannot be used.
int ReadStoreFile(const std::string& file, std::string* text) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT ? 2 : 1;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return 1;
    }
    text->clear();
    char block[16384];
    for (;;) {
        const ssize_t got = ::read(fd, block, sizeof(block));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            ::close(fd);
            return 1;
        }
        if (got == 0) {
            break;
        }
        text->append(block, static_cast<size_t>(got));
    }
    ::close(fd);
    return 0;
}

// A copy of a damaged store beside it, kept before the store is rewritten from what parsed,
// so that what was skipped can still be looked at.
bool KeepDamagedCopy(const std::string& file, const std::string& text) {
    const std::string copy = file + ".damaged";
    FILE* out = std::fopen(copy.c_str(), "w");
    if (out == nullptr) {
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = (std::fflush(out) == 0) && ok;
    ok = (::fsync(fileno(out)) == 0) && ok;
    ok = (std::fclose(out) == 0) && ok;
    return ok;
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

bool RegistryStore::Parse(const std::string& text, Tree* tree) {
    return ParseStore(text, tree);
}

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
    bool damaged = false;
    std::string text;
    uint32_t result = kErrorSuccess;
    switch (ReadStoreFile(file, &text)) {
        case 0:
            damaged = ParseStore(text, &tree);
            if (damaged) {
                TraceDamagedStore(file);
            }
            break;
        case 2:
            fresh = true;
            Seed(tree);
            break;
        default:
            result = kErrorRegistryIoFailed;
            break;
    }
    if (result == kErrorSuccess) {
        // Runs again on what is stored now (another process may have written meanwhile).
        bool modified = operation(tree);
        // A write repairs a damaged store: it is rewritten from what parsed.
        if ((modified || fresh) &&
            ((damaged && !KeepDamagedCopy(file, text)) || !Save(file, tree))) {
            result = kErrorRegistryIoFailed;
        }
    }
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    return result;
}

}  // namespace platform
