/*
 * Turns registry-style calls into transactions on the settings store. An open key is no more than
 * a store path and its access bits: Open and Create build the path with StorePath, and each later
 * read or write checks the bits and looks the key up anew inside RegistryStore::Transact. A lambda
 * returning true asks for the tree to be saved. Its findings come back through captured variables,
 * and a failure of the store takes precedence over them. Transact may run a lambda twice, so
 * results are set afresh on each run.
 */
#include "platform/Registry.h"

#include <cstring>
#include <vector>

#include "platform/RegistryStore.h"
#include "platform/WinError.h"

namespace platform {

namespace {

// CheckAccess is satisfied by one matching bit, so a key opened with either of these rights
// passes.
constexpr uint32_t kWriteRights = kKeySetValue | kKeyCreateSubKey;

// The store's path of a key: its root tag, then the names. HKLM\Software goes to one of its
// two views; everything else is shared by both.
std::string StorePath(RegistryHive hive, const std::string& path, uint32_t access) {
    // Splits on both slashes and drops empty steps: \Software//Acme under HKLM without a view flag
    // becomes HKLM32\Software\Acme. The spelling is kept here; callers lower-case the result for
    // lookups.
    std::vector<std::string> names;
    std::string name;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!name.empty()) {
                names.push_back(name);
            }
            name.clear();
        } else {
            name += c;
        }
    }
    if (!name.empty()) {
        names.push_back(name);
    }
    std::string root;
    if (hive == RegistryHive::CurrentUser) {
        root = "HKCU";
    } else if (!names.empty() && RegistryStore::Lower(names[0]) == "software") {
        // Only the 64-bit flag is tested, so it wins when both view flags are set and the 32-bit
        // view is the default.
        root = (access & kKeyWow64_64Key) != 0 ? "HKLM64" : "HKLM32";
    } else {
        root = "HKLM";
    }
    for (const std::string& part : names) {
        root += '\\';
        root += part;
    }
    return root;
}

// Implicit keys, such as the roots, count as present even without an entry in the tree.
bool KeyExists(const RegistryStore::Tree& tree, const std::string& lowerPath) {
    return RegistryStore::IsImplicitKey(lowerPath) || tree.count(lowerPath) != 0;
}

}  // namespace

// A moved-from string has no guaranteed content, and an empty path is what IsOpen takes for
// closed, so the source is cleared explicitly.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : m_path(std::move(other.m_path)), m_access(other.m_access) {
    other.m_path.clear();
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    // Without this test, assigning a key to itself would clear its path and so close it.
    if (this != &other) {
        m_path = std::move(other.m_path);
        m_access = other.m_access;
        other.m_path.clear();
    }
    return *this;
}

// Writes *out only on success, so a failed call leaves the key it held before as it was. The
// access bits are merely recorded here; later calls test them.
uint32_t RegistryKey::Open(RegistryHive hive, const std::string& path, uint32_t access,
                           RegistryKey* out) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    const std::string storePath = StorePath(hive, path, access);
    const std::string lower = RegistryStore::Lower(storePath);
    bool exists = false;
    uint32_t result = RegistryStore::Transact([&](RegistryStore::Tree& tree) {
        exists = KeyExists(tree, lower);
        return false;
    });
    if (result != kErrorSuccess) {
        return result;
    }
    if (!exists) {
        return kErrorFileNotFound;
    }
    out->m_path = storePath;
    out->m_access = access;
    return kErrorSuccess;
}

uint32_t RegistryKey::Create(RegistryHive hive, const std::string& path, uint32_t access,
                             RegistryKey* out, bool* created) {
    if (out == nullptr) {
        return kErrorInvalidParameter;
    }
    const std::string storePath = StorePath(hive, path, access);
    const std::string lower = RegistryStore::Lower(storePath);
    bool made = false;
    // Without a store file the lambda runs first on a scratch tree, then again under the file
    // lock. If another process made the key in between, the second run finds it and made returns
    // to false.
    uint32_t result = RegistryStore::Transact([&](RegistryStore::Tree& tree) {
        made = false;
        if (KeyExists(tree, lower)) {
            return false;
        }
        RegistryStore::EnsureKey(tree, storePath);
        made = true;
        return true;
    });
    if (result != kErrorSuccess) {
        return result;
    }
    if (created != nullptr) {
        *created = made;
    }
    out->m_path = storePath;
    out->m_access = access;
    return kErrorSuccess;
}

// Clearing the path is enough to close the key, since the object holds no system resource.
void RegistryKey::Close() {
    m_path.clear();
    m_access = 0;
}

uint32_t RegistryKey::CheckAccess(uint32_t rights) const {
    if (!IsOpen()) {
        return kErrorInvalidHandle;
    }
    // One shared bit is enough. For a key opened with kKeyRead, 0x20019 & kKeyQueryValue is 1 and
    // passes, while 0x20019 & kKeySetValue is 0 and is denied.
    return (m_access & rights) == 0 ? kErrorAccessDenied : kErrorSuccess;
}

uint32_t RegistryKey::QueryValue(const std::string& name, uint32_t* type, void* data,
                                 uint32_t* size) const {
    if (const uint32_t denied = CheckAccess(kKeyQueryValue); denied != kErrorSuccess) {
        return denied;
    }
    // With data and size both null the call still works: it tests that the value exists and can
    // fetch its type.
    if (data != nullptr && size == nullptr) {
        return kErrorInvalidParameter;
    }
    const std::string lower = RegistryStore::Lower(m_path);
    uint32_t answer = kErrorSuccess;
    uint32_t result = RegistryStore::Transact([&](RegistryStore::Tree& tree) {
        answer = kErrorSuccess;
        auto key = tree.find(lower);
        if (key == tree.end()) {
            // An implicit key may have no record yet, so it merely lacks the value. Any other key
            // existed when it was opened and must have been deleted since.
            answer = RegistryStore::IsImplicitKey(lower) ? kErrorFileNotFound : kErrorKeyDeleted;
            return false;
        }
        auto value = key->second.values.find(RegistryStore::Lower(name));
        if (value == key->second.values.end()) {
            answer = kErrorFileNotFound;
            return false;
        }
        const auto stored = static_cast<uint32_t>(value->second.data.size());
        if (type != nullptr) {
            *type = value->second.type;
        }
        // A short buffer is left untouched, yet type and size are still filled in: a 10-byte value
        // read into 4 bytes gives kErrorMoreData and *size 10, ready for a second call.
        if (data != nullptr && *size < stored) {
            answer = kErrorMoreData;
        } else if (data != nullptr && stored != 0) {
            std::memcpy(data, value->second.data.data(), stored);
        }
        if (size != nullptr) {
            *size = stored;
        }
        return false;
    });
    return result != kErrorSuccess ? result : answer;
}

uint32_t RegistryKey::SetValue(const std::string& name, uint32_t type, const void* data,
                               uint32_t size) {
    if (const uint32_t denied = CheckAccess(kKeySetValue); denied != kErrorSuccess) {
        return denied;
    }
    if (data == nullptr && size != 0) {
        return kErrorInvalidParameter;
    }
    const std::string lower = RegistryStore::Lower(m_path);
    uint32_t answer = kErrorSuccess;
    uint32_t result = RegistryStore::Transact([&](RegistryStore::Tree& tree) {
        answer = kErrorSuccess;
        RegistryStore::Key* key = nullptr;
        auto found = tree.find(lower);
        // An implicit key gets its record with its first value. A deleted key is not brought back
        // by a write through a key opened earlier.
        if (found != tree.end()) {
            key = &found->second;
        } else if (RegistryStore::IsImplicitKey(lower)) {
            key = &RegistryStore::EnsureKey(tree, m_path);
        } else {
            answer = kErrorKeyDeleted;
            return false;
        }
        RegistryStore::Value& value = key->values[RegistryStore::Lower(name)];
        // A new entry starts with an empty name and takes the caller's spelling. An existing one
        // keeps its first spelling, so writing FOO over Foo changes the type and data but not the
        // name.
        if (value.name.empty()) {
            value.name = name;
        }
        value.type = type;
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Null data with size 0 passes the check above and gives an empty range, which stores a
        // value of no bytes.
        value.data.assign(bytes, bytes + size);
        return true;
    });
    return result != kErrorSuccess ? result : answer;
}

uint32_t RegistryKey::SetDword(const std::string& name, uint32_t value) {
    return SetValue(name, kRegDword, &value, sizeof(value));
}

uint32_t RegistryKey::SetString(const std::string& name, const std::string& value) {
    // The text "abc" is stored as 4 bytes; c_str() guarantees that the extra byte is the NUL.
    return SetValue(name, kRegSz, value.c_str(), static_cast<uint32_t>(value.size() + 1));
}

uint32_t RegistryKey::DeleteValue(const std::string& name) {
    if (const uint32_t denied = CheckAccess(kKeySetValue); denied != kErrorSuccess) {
        return denied;
    }
    const std::string lower = RegistryStore::Lower(m_path);
    uint32_t answer = kErrorSuccess;
    uint32_t result = RegistryStore::Transact([&](RegistryStore::Tree& tree) {
        answer = kErrorSuccess;
        auto key = tree.find(lower);
        if (key == tree.end()) {
            answer = RegistryStore::IsImplicitKey(lower) ? kErrorFileNotFound : kErrorKeyDeleted;
            return false;
        }
        // A missing value returns false from the lambda, so nothing is marked as modified.
        if (key->second.values.erase(RegistryStore::Lower(name)) == 0) {
            answer = kErrorFileNotFound;
            return false;
        }
        return true;
    });
    return result != kErrorSuccess ? result : answer;
}

uint32_t RegistryKey::EnumSubkey(uint32_t index, char* name, uint32_t* size) const {
    if (const uint32_t denied = CheckAccess(kKeyEnumerateSubKeys); denied != kErrorSuccess) {
        return denied;
    }
    if (name == nullptr || size == nullptr) {
        return kErrorInvalidParameter;
    }
    // The trailing backslash keeps siblings out: listing hkcu\a must not match hkcu\ab.
    const std::string prefix = RegistryStore::Lower(m_path) + "\\";
    std::string found;
    bool exists = true;
    uint32_t result = RegistryStore::Transact([&](RegistryStore::Tree& tree) {
        found.clear();
        exists = KeyExists(tree, prefix.substr(0, prefix.size() - 1));
        uint32_t seen = 0;
        // Keys sharing the prefix are adjacent in the ordered tree, so the first mismatch ends the
        // search. With a\b, a\b\c and a\d below the prefix's parent, index 1 skips the deeper
        // a\b\c and gives d.
        for (auto it = tree.lower_bound(prefix); it != tree.end(); ++it) {
            if (it->first.compare(0, prefix.size(), prefix) != 0) {
                break;
            }
            if (it->first.find('\\', prefix.size()) != std::string::npos) {
                continue;
            }
            if (seen++ == index) {
                // The match is made on the lower-case path, but the name comes from the stored
                // spelling. Lower changes bytes in place, so the prefix length fits both.
                found = it->second.path.substr(prefix.size());
                break;
            }
        }
        return false;
    });
    if (result != kErrorSuccess) {
        return result;
    }
    if (!exists) {
        return kErrorKeyDeleted;
    }
    if (found.empty()) {
        return kErrorNoMoreItems;
    }
    // *size keeps the capacity passed in here; the needed length is not reported. A name of 8
    // characters needs room for 9.
    if (*size < found.size() + 1) {
        return kErrorMoreData;
    }
    std::memcpy(name, found.c_str(), found.size() + 1);
    *size = static_cast<uint32_t>(found.size());
    return kErrorSuccess;
}

uint32_t RegistryKey::DeleteSubkeyTree(const std::string& name) {
    if (const uint32_t denied = CheckAccess(kWriteRights); denied != kErrorSuccess) {
        return denied;
    }
    // The name is appended as it stands, without StorePath's splitting, so it must have the stored
    // form apart from letter case.
    const std::string lower = RegistryStore::Lower(m_path + "\\" + name);
    uint32_t answer = kErrorSuccess;
    uint32_t result = RegistryStore::Transact([&](RegistryStore::Tree& tree) {
        answer = kErrorSuccess;
        auto it = tree.find(lower);
        if (it == tree.end()) {
            answer = kErrorFileNotFound;
            return false;
        }
        const std::string below = lower + "\\";
        it = tree.erase(it);
        while (it != tree.end() && it->first.compare(0, below.size(), below) == 0) {
            it = tree.erase(it);
        }
        return true;
    });
    return result != kErrorSuccess ? result : answer;
}

// Leaves *value alone when it returns false, so a default set beforehand survives. A value of more
// than 4 bytes fails through kErrorMoreData.
bool ReadRegistryDword(RegistryHive hive, const std::string& path, uint32_t access,
                       const std::string& name, uint32_t* value) {
    RegistryKey key;
    if (RegistryKey::Open(hive, path, access, &key) != kErrorSuccess) {
        return false;
    }
    // Starting from 0 defines the bytes a short value does not supply; a value of no bytes reads
    // as 0 and still counts as read.
    uint32_t data = 0;
    uint32_t size = sizeof(data);
    uint32_t type = 0;
    if (key.QueryValue(name, &type, &data, &size) != kErrorSuccess) {
        return false;
    }
    // Fewer than 4 bytes leave the rest of the word as it was, as a 4-byte read would.
    *value = data;
    return true;
}

}  // namespace platform
