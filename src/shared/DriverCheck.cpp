/*
 * Decides whether the driver behind a device is one this program can work with.
 * HAL_IsDriverCompatible first asks the driver itself through a handshake, whose yes or no is
 * final. Without an answer or without a device path it falls back to FileCheck, which compares the
 * CRC-32 of the driver's file with a list of known builds. The fallback's results are kept per
 * file name for the life of the process, shared by all threads behind a mutex.
 */
#include "src/shared/DriverCheck.h"

#include <strings.h>
#include <zlib.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "platform/DeviceIo.h"
#include "platform/WindowsPaths.h"
#include "src/shared/DriverCheckSettings.h"
#include "src/shared/HalSettings.h"
#include "src/shared/HalTrace.h"

namespace {

constexpr uint32_t kSynchronizeAndReadAttributes = 0x100080;
constexpr size_t kMaxPath = 260;

// The handshake tables A to F; each holds the one accepted answer.
struct HandshakeEntry {
    uint32_t answer;
    uint32_t accepted;
};
const HandshakeEntry kHandshakeTable[] = {{kDriverHandshakeAnswer, 1}};

bool HasHandshakeTable(uint32_t kind) {
    switch (kind) {
        case 0:   // A
        case 5:   // A
        case 1:   // B
        case 7:   // C
        case 8:   // D
        case 10:  // E
        case 12:  // F
            return true;
        default:
            return false;
    }
}

std::string Lower(const char* text) {
    std::string result = text != nullptr ? text : "";
    for (char& c : result) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return result;
}

// Known builds by file name, and the fallback's results, both process-wide.
struct CheckState {
    // Filled by the constructor and only read afterwards, so it needs no lock, unlike the cache.
    // Its keys are lower case, and lookups must pass through Lower as well.
    std::map<std::string, std::set<uint32_t>> knownBuilds;
    std::mutex cacheMutex;
    std::map<std::string, bool> cache;

    CheckState() {
        for (unsigned i = 0; i < kKnownDriverBuildsCount; ++i) {
            // Rows with the same file name, whatever their case, add to one set.
            std::set<uint32_t>& set = knownBuilds[Lower(kKnownDriverBuilds[i].fileName)];
            set.insert(kKnownDriverBuilds[i].crcs,
                       kKnownDriverBuilds[i].crcs + kKnownDriverBuilds[i].count);
        }
    }
};

CheckState& State() {
    // Created once, even when threads race for it, and never deleted, so it stays usable while
    // other statics are destroyed at exit.
    static CheckState* state = new CheckState();
    return *state;
}

bool IsOtherVendorClass(const char* deviceClassGuid) {
    if (deviceClassGuid == nullptr) {
        return false;
    }
    for (const char* const* c = kOtherVendorDeviceClasses; *c != nullptr; ++c) {
        if (::strcasecmp(*c, deviceClassGuid) == 0) {
            return true;
        }
    }
    return false;
}

// The handshake: 1 accepted, 0 refused, -1 no answer (the file check decides).
int Handshake(const char* devicePath, uint32_t kind) {
    const uint32_t access = (kind == 10 || kind == 12)
                                ? kSynchronizeAndReadAttributes
                                : (platform::kGenericRead | platform::kGenericWrite);
    platform::Handle device = platform::OpenDeviceFile(
        devicePath, access, platform::kFileShareRead | platform::kFileShareWrite, 0);
    if (device == platform::kInvalidHandle) {
        HAL_TraceLastError("HAL_IsDriverCompatible", "src/shared", __LINE__);
        // A device that cannot be opened is refused outright; returning -1 would send it on to the
        // file check.
        return 0;
    }
    // The same buffer carries the request out and the reply back, and the driver's answer is read
    // from its third word.
    uint32_t request[3] = {kDriverHandshakeVersion, kDriverHandshakeSize, 0};
    uint32_t bytes = 0;
    const bool ok = platform::DeviceControl(device, kIoctlDriverHandshake, request, sizeof(request),
                                            request, sizeof(request), &bytes, nullptr);
    platform::CloseHandle(device);
    if (!ok) {
        return -1;
    }
    // After a short reply the third word may still be the zero sent out, so it must not be looked
    // up as an answer.
    if (bytes < kDriverHandshakeSize || !HasHandshakeTable(kind)) {
        return 0;
    }
    for (const HandshakeEntry& entry : kHandshakeTable) {
        if (entry.answer == request[2]) {
            return entry.accepted == 1 ? 1 : 0;
        }
    }
    return 0;
}

// The CRC-32 of the whole file; false when it cannot be read. Read in fixed blocks so that
// the file's size never becomes an allocation.
bool FileCrc(const std::string& path, uint32_t* crc) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    constexpr size_t kBlockSize = 64 * 1024;
    std::vector<uint8_t> block(kBlockSize);
    // This call yields the starting value; feeding the blocks in order then gives the same CRC as
    // one pass over the whole file.
    uLong value = ::crc32(0L, Z_NULL, 0);
    size_t got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), file)) > 0) {
        value = ::crc32(value, block.data(), static_cast<uInt>(got));
    }
    // fread returns 0 at the end of the file and on an error alike. Without this test the CRC of a
    // partly read file would pass for the real one.
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    if (!ok) {
        return false;
    }
    *crc = static_cast<uint32_t>(value);
    return true;
}

bool FileCheck(const char* devicePath, uint32_t kind, const char* deviceClassGuid) {
    if (IsOtherVendorClass(deviceClassGuid)) {
        return false;
    }
    const std::string fileName = DriverCheckFileName(kind, devicePath);
    if (fileName.empty()) {
        return false;
    }
    CheckState& state = State();
    {
        // The lock covers only the lookup, so a slow file read does not hold up other threads.
        std::lock_guard<std::mutex> lock(state.cacheMutex);
        auto cached = state.cache.find(fileName);
        if (cached != state.cache.end()) {
            return cached->second;
        }
    }
    const std::string system = platform::SystemDirectory();
    if (system.empty() || system.size() > kMaxPath) {
        return false;
    }
    // There is no file-system redirection on this machine to switch off around the open.
    uint32_t crc = 0;
    if (!FileCrc(platform::DriverFilePath(fileName), &crc)) {
        HAL_TraceError("HAL_IsDriverCompatible", "Driver file not read", "src/shared", __LINE__);
        // Failures to read are not cached, so a later call tries the file again.
        return false;
    }
    auto known = state.knownBuilds.find(Lower(fileName.c_str()));
    const bool compatible = known != state.knownBuilds.end() && known->second.count(crc) != 0;
    std::lock_guard<std::mutex> lock(state.cacheMutex);
    // Two threads may have checked the same file meanwhile; emplace keeps the first result and
    // both return it.
    return state.cache.emplace(fileName, compatible).first->second;
}

}  // namespace

// An empty name means the kind has no driver file, which FileCheck treats as incompatible. The
// path matters for kind 0 alone, where case is ignored and a null path counts as empty text.
std::string DriverCheckFileName(uint32_t driverFileKind, const char* devicePath) {
    switch (driverFileKind) {
        case 0:
            return Lower(devicePath).find("orbisk") != std::string::npos ? "orbisk.sys"
                                                                         : "hvncam.sys";
        case 1:
            return "hvn1394.sys";
        case 5:
            return "hvnVirt.sys";
        case 7:
            return "hvnusbcam.sys";
        case 8:
            return "hvnxhci.sys";
        case 10:
            return "hvngige.sys";
        case 12:
            return "hvnlwf.sys";
        default:
            return "";
    }
}

bool HAL_IsDriverCompatible(const char* devicePath, uint32_t driverFileKind,
                            const char* deviceClassGuid) {
    if (HAL_IsDriverHandshakeDisabled()) {
        return true;
    }
    if (devicePath != nullptr) {
        const int answer = Handshake(devicePath, driverFileKind);
        // Only -1 falls through to the file check; a refusal from the driver is not given a second
        // chance there.
        if (answer >= 0) {
            return answer == 1;
        }
    }
    return FileCheck(devicePath, driverFileKind, deviceClassGuid);
}

std::string HAL_BuildDriverUpdateMessage(const std::string& provider) {
    if (provider.empty()) {
        return "Please contact vendor support for an updated driver";
    }
    return "Please contact " + provider + " support for an updated driver";
}
