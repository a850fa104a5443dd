#ifndef VANTREL2_PLATFORM_REGISTRY_H
#define VANTREL2_PLATFORM_REGISTRY_H

#include <cstdint>
#include <string>

namespace platform {

// The settings store the lower layers read and write. Two hives; HKLM\Software has a 32-bit and
// a 64-bit view, and a key opened without a view flag sees the 32-bit one (this library's own
// view). Key and value names compare without regard to letter case. The store is one file under
// the state directory, locked for every operation, so every process of this user shares it.
enum class RegistryHive { LocalMachine, CurrentUser };

enum : uint32_t {
    kRegNone = 0,
    kRegSz = 1,
    kRegBinary = 3,
    kRegDword = 4,
};

enum : uint32_t {
    kKeyQueryValue = 0x0001,
    kKeySetValue = 0x0002,
    kKeyCreateSubKey = 0x0004,
    kKeyEnumerateSubKeys = 0x0008,
    kKeyWow64_64Key = 0x0100,
    kKeyWow64_32Key = 0x0200,
    kKeyRead = 0x20019,
    kKeyWrite = 0x20006,
    kKeyAllAccess = 0xF003F,
};

// An open key. Results are error codes (0 success, 2 absent, 5 no access, 234 buffer too small,
// 259 no more subkeys, 1018 the key was deleted meanwhile); the last error is left alone.
class RegistryKey {
  public:
    RegistryKey() = default;
    ~RegistryKey() = default;
    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens an existing key.
    static uint32_t Open(RegistryHive hive, const std::string& path, uint32_t access,
                         RegistryKey* out);
    // Opens a key, creating it and its parents when absent.
    static uint32_t Create(RegistryHive hive, const std::string& path, uint32_t access,
                           RegistryKey* out, bool* created = nullptr);

    bool IsOpen() const { return !m_path.empty(); }
    void Close();

    // With a null data pointer, *size receives the stored size. A buffer smaller than the value
    // gives 234 with the needed size in *size.
    uint32_t QueryValue(const std::string& name, uint32_t* type, void* data, uint32_t* size) const;
    uint32_t SetValue(const std::string& name, uint32_t type, const void* data, uint32_t size);
    uint32_t SetDword(const std::string& name, uint32_t value);
    // Stores the text with its terminating NUL.
    uint32_t SetString(const std::string& name, const std::string& value);
    uint32_t DeleteValue(const std::string& name);
    // The name of subkey `index` (in name order). *size holds the buffer's capacity in
    // characters, NUL included; it receives the name's length without the NUL.
    uint32_t EnumSubkey(uint32_t index, char* name, uint32_t* size) const;
    // Deletes the subkey with everything below it.
    uint32_t DeleteSubkeyTree(const std::string& name);

  private:
    // kErrorInvalidHandle for a closed key, kErrorAccessDenied when it was opened with none of
    // `rights`, else kErrorSuccess.
    uint32_t CheckAccess(uint32_t rights) const;

    std::string m_path;  // the store's own path of the key, with its view
    uint32_t m_access = 0;
};

// Reads a DWORD the way the settings readers do: the stored type is ignored and a value that
// does not fit into 4 bytes counts as absent. True when a value was read.
bool ReadRegistryDword(RegistryHive hive, const std::string& path, uint32_t access,
                       const std::string& name, uint32_t* value);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_REGISTRY_H
