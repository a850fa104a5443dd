/*
 * Answers questions about the host machine and opens files or addresses through the Windows shell.
 * Raw facts come from the platform wrappers. Describe turns an OS version into a name and a small
 * code, and HAL_GetOSCode runs the same path and drops the text. Text results leave through
 * hal::CopyTextResult, so one size contract covers them. The code keeps no state of its own
 * between calls and needs no call order; null output pointers are refused before anything is
 * written.
 */
#include "src/SystemInfo.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/DeviceIo.h"
#include "platform/FileVersion.h"
#include "platform/Registry.h"
#include "platform/Shell.h"
#include "platform/SystemInformation.h"
#include "platform/WinError.h"
#include "platform/WindowsPaths.h"
#include "src/shared/HalSettings.h"

using platform::OsVersionInfo;

namespace {

// The code for a system without an entry of its own. HAL_GetOSDescription starts from it, so
// Describe may simply leave `*code` alone.
constexpr uint32_t kUnknownOs = 15;
// Bits of the version's suite mask. Several can be set at once, so the order in which Describe
// tests them decides the name.
constexpr uint16_t kSuiteEnterprise = 0x0002;
constexpr uint16_t kSuiteDatacenter = 0x0080;
constexpr uint16_t kSuitePersonal = 0x0200;
constexpr uint16_t kSuiteBlade = 0x0400;  // the web edition
constexpr uint16_t kSuiteStorageServer = 0x2000;
constexpr uint16_t kSuiteComputeServer = 0x4000;

// Gives the bare file name; HAL_GetDriverFileVersion adds the directory. The numbering has gaps: 2
// to 4, 6 and 9 yield null, which the caller turns into HalNotSupported.
const char* DriverFileName(uint32_t kind) {
    switch (kind) {
        case 0:
            return "HVNCam.sys";
        case 1:
            return "HVN1394.sys";
        case 5:
            return "HVNVirt.sys";
        case 7:
            return "HVNUSBCam.sys";
        case 8:
            return "HVNXHCI.sys";
        case 10:
            return "HVNGigE.sys";
        case 11:
            return "HVNGigEPro.sys";
        case 12:
            return "HvnLwf.sys";
        default:
            return nullptr;
    }
}

// The description of a version of the table, and its code; false for a version the table does
// not know.
bool Describe(const OsVersionInfo& v, uint16_t architecture, int serverR2, std::string* text,
              uint32_t* code) {
    const bool workstation = v.productType == platform::kNtWorkstation;
    const bool amd64 = architecture == platform::kArchitectureAmd64;
    const bool x86 = architecture == platform::kArchitectureX86;
    const bool itanium = architecture == platform::kArchitectureIa64;
    // Appends the suffix and, if `codes` is true, sets the code. Itanium gets neither, so `*code`
    // keeps the value the caller put there.
    auto bitness = [&](uint32_t code64, uint32_t code32, bool codes) {
        if (amd64) {
            *text += " (64 bit)";
            if (codes) {
                *code = code64;
            }
        } else if (x86) {
            *text += " (32 bit)";
            if (codes) {
                *code = code32;
            }
        }
    };
    if (v.major == 6 && v.minor == 2) {
        *text = "Windows 8";
        bitness(5, 4, workstation);
    } else if (v.major == 6 && v.minor == 1) {
        *text = workstation ? "Windows 7" : "Windows Server 2008 R2";
        // Only a workstation gets a code here; Server 2008 R2 keeps the caller's 15. Windows 7 on
        // amd64 yields "Windows 7 (64 bit)" and 5.
        bitness(5, 4, workstation);
    } else if (v.major == 6 && v.minor == 0) {
        *text = workstation ? "Windows Vista" : "Windows Server 2008";
        // Servers have codes of their own for this version: 9 and 8, against 3 and 2 for Vista.
        bitness(workstation ? 3 : 9, workstation ? 2 : 8, true);
    } else if (v.major == 5 && v.minor == 2) {
        // Version 5.2 is shared by the Server 2003 family and the x64 edition of XP, so the R2
        // metric, the suite mask, the product type and the architecture have to tell them apart.
        if (serverR2 != 0) {
            *text = "Windows Server 2003 R2";
        } else if ((v.suiteMask & kSuiteStorageServer) != 0) {
            *text = "Windows Storage Server 2003";
        } else if (workstation && amd64) {
            *text = "Windows XP Professional x64 Edition";
            *code = 1;
        } else {
            *text = "Windows Server 2003, ";
        }
        // Edition names belong to servers; the XP x64 name above is already complete.
        if (!workstation) {
            if (itanium) {
                if ((v.suiteMask & kSuiteDatacenter) != 0) {
                    *text += "Datacenter Edition for Itanium-based Systems";
                } else if ((v.suiteMask & kSuiteEnterprise) != 0) {
                    *text += "Enterprise Edition for Itanium-based Systems";
                }
                *code = 7;
            } else if (amd64) {
                // Datacenter is tested before Enterprise: a mask of 0x0082 holds both bits and
                // must read as Datacenter.
                if ((v.suiteMask & kSuiteDatacenter) != 0) {
                    *text += "Datacenter x64 Edition";
                } else if ((v.suiteMask & kSuiteEnterprise) != 0) {
                    *text += "Enterprise x64 Edition";
                } else {
                    *text += "Standard x64 Edition";
                }
                *code = 7;
            } else {
                // Whatever is neither Itanium nor amd64 lands here and gets code 6.
                if ((v.suiteMask & kSuiteComputeServer) != 0) {
                    *text += "Compute Cluster Edition";
                } else if ((v.suiteMask & kSuiteDatacenter) != 0) {
                    *text += "Datacenter Edition";
                } else if ((v.suiteMask & kSuiteEnterprise) != 0) {
                    *text += "Enterprise Edition";
                } else if ((v.suiteMask & kSuiteBlade) != 0) {
                    *text += "Web Edition";
                } else {
                    *text += "Standard Edition";
                }
                *code = 6;
            }
        }
    } else if (v.major == 5 && v.minor == 1) {
        *text = std::string("Windows XP ") + ((v.suiteMask & kSuitePersonal) != 0
                                                  ? "Home Edition (32-bit)"
                                                  : "Professional (32-bit)");
        *code = 0;
    } else if (v.major == 5 && v.minor == 0) {
        *text = "Windows 2000 ";
        if (workstation) {
            *text += "Professional";
        } else if ((v.suiteMask & kSuiteDatacenter) != 0) {
            *text += "Datacenter Server";
        } else if ((v.suiteMask & kSuiteEnterprise) != 0) {
            *text += "Advanced Server";
        } else {
            *text += "Server";
        }
        *code = 10;
    } else {
        // Neither `*text` nor `*code` has been touched on this path, so the caller can fall back
        // to the system's own description while the code stays 15.
        return false;
    }
    return true;
}

HALError Launch(const std::string& file, const std::string& parameters) {
    // The answer follows the ShellExecute convention: above 32 is success, anything up to 32 is an
    // error, so 2 (file not found) becomes HalFailed. HalOk says that the launch was accepted, not
    // how the program ended.
    const intptr_t answer =
        platform::CurrentShell()->Execute("open", file, parameters, "", platform::kShowNormal);
    return answer <= 32 ? HalFailed : HalOk;
}

}  // namespace

namespace hal {

// `size` must not be null; the callers check it. On success `*size` stays as the caller gave it,
// so the length is reported only to a null `text` or a buffer that is too small.
HALError CopyTextResult(const char* value, char* text, uint32_t* size) {
    const auto length = static_cast<uint32_t>(std::strlen(value));
    if (text == nullptr) {
        *size = length;
        return HalOk;
    }
    if (*size < length) {
        *size = length;
        return HalArrayTooSmall;
    }
    // The extra byte is the NUL. "Unknown" passes with `*size` 7 and writes 8 bytes.
    std::memcpy(text, value, length + 1);
    return HalOk;
}

}  // namespace hal

HALError HAL_GetDriverFileVersion(uint32_t driverFileKind, uint32_t version[4]) {
    if (version == nullptr) {
        return HalInvalidArgument;
    }
    // Cleared before anything can fail, so an unknown kind or an unreadable file leaves four
    // zeros.
    std::memset(version, 0, 4 * sizeof(uint32_t));
    const char* file = DriverFileName(driverFileKind);
    if (file == nullptr) {
        return HalNotSupported;
    }
    uint32_t most = 0;
    uint32_t least = 0;
    if (!platform::ReadFileVersion(platform::DriverFilePath(file), &most, &least)) {
        return HalFailed;
    }
    // Each 32-bit half packs two 16-bit parts: 0x00060001 and 0x1DB10000 give 6, 1, 7601, 0.
    version[0] = most >> 16;
    version[1] = most & 0xFFFF;
    version[2] = least >> 16;
    version[3] = least & 0xFFFF;
    return HalOk;
}

// A null `text` is refused here, so the length is learned from the too-small answer. `*osCode` is
// set before the text is copied and is therefore valid even when the text does not fit.
HALError HAL_GetOSDescription(uint32_t* osCode, char* text, uint32_t* size) {
    if (osCode == nullptr || text == nullptr || size == nullptr) {
        return HalInvalidArgument;
    }
    *osCode = kUnknownOs;
    auto system = platform::CurrentSystemInformation();
    OsVersionInfo version;
    if (!system->OsVersion(&version)) {
        return hal::CopyTextResult("Unknown", text, size);
    }
    // On 64-bit Windows the plain query tells a 32-bit process that it runs on x86. The native
    // query names the real machine, but is used only if the kernel library exports it.
    const uint16_t architecture = platform::KernelOffers("GetNativeSystemInfo")
                                      ? system->NativeArchitecture()
                                      : system->Architecture();
    std::string description;
    uint32_t code = kUnknownOs;
    // Older systems are still a successful answer: the text says so and the code stays 15.
    if (version.platformId != platform::kPlatformNt || version.major <= 4) {
        description = "Unsupported version of Windows";
    } else if (Describe(version, architecture, system->ServerR2Metric(), &description, &code)) {
        // The parts join in this order: "Windows 7 (64 bit)", " Service Pack 1", " (Build 7601)".
        if (!version.servicePack.empty()) {
            description += " " + version.servicePack;
        }
        // A ten-digit build number makes 19 characters and the NUL, which fits.
        char build[32];
        std::snprintf(build, sizeof(build), " (Build %u)", version.build);
        description += build;
    } else {
        // A system newer than the table: this machine describes itself.
        description = system->Description();
    }
    *osCode = code;
    return hal::CopyTextResult(description.c_str(), text, size);
}

uint32_t HAL_GetOSCode() {
    char text[256];
    // One less than the array, because the size rule does not count the NUL.
    uint32_t size = sizeof(text) - 1;
    uint32_t code = kUnknownOs;
    // A description longer than 255 characters also ends here and reads as an unknown system.
    if (HAL_GetOSDescription(&code, text, &size) != HalOk) {
        return kUnknownOs;
    }
    return code;
}

HALError HAL_GetByteOrder(uint32_t* out) {
    if (out == nullptr) {
        return HalInvalidArgument;
    }
    // The byte at the lowest address holds the 1 on a little-endian host, which answers 0; a
    // big-endian host answers 1.
    const uint16_t probe = 1;
    uint8_t first = 0;
    std::memcpy(&first, &probe, 1);
    *out = first == 1 ? 0 : 1;
    return HalOk;
}

// Counts whole units of 1048576 bytes, rounded down: 8589934592 bytes give 8192.
HALError HAL_GetPhysicalMemoryMB(uint32_t* out) {
    if (out == nullptr) {
        return HalInvalidArgument;
    }
    *out = static_cast<uint32_t>(platform::CurrentSystemInformation()->TotalPhysicalMemory() /
                                 1048576ULL);
    return HalOk;
}

// A missing registry key or value is no error: the name stays "Unknown" and the result is that of
// the copy. A null `text` asks for the length.
HALError HAL_GetCpuDescription(char* text, uint32_t* size) {
    if (size == nullptr) {
        return HalInvalidArgument;
    }
    std::string name = "Unknown";
    platform::RegistryKey key;
    if (platform::RegistryKey::Open(platform::RegistryHive::LocalMachine, kHalCpuKey,
                                    platform::kKeyRead, &key) == platform::kErrorSuccess) {
        char buffer[64] = {};
        uint32_t bufferSize = sizeof(buffer);
        if (key.QueryValue("ProcessorNameString", nullptr, buffer, &bufferSize) ==
            platform::kErrorSuccess) {
            // A name that fills all 64 bytes comes without a terminator; it ends there.
            name.assign(buffer, strnlen(buffer, std::min<size_t>(bufferSize, sizeof(buffer))));
        }
    }
    return hal::CopyTextResult(name.c_str(), text, size);
}

HALError HAL_GetProcessorCount(uint32_t* out) {
    if (out == nullptr) {
        return HalInvalidArgument;
    }
    *out = platform::CurrentSystemInformation()->ProcessorCount();
    return HalOk;
}

// The text has 11 characters, so a smaller `*size` is answered with 11 and HalArrayTooSmall. The
// two variants below forward here and behave the same.
HALError HAL_GetUnsupportedInfo1(char* text, uint32_t* size) {
    return size == nullptr ? HalInvalidArgument : hal::CopyTextResult("Unsupported", text, size);
}

HALError HAL_GetUnsupportedInfo2(char* text, uint32_t* size) {
    return HAL_GetUnsupportedInfo1(text, size);
}

HALError HAL_GetUnsupportedInfo3(char* text, uint32_t* size) {
    return HAL_GetUnsupportedInfo1(text, size);
}

// Succeeds with two zeros; if either pointer is null, neither value is written.
HALError HAL_GetUnsupportedValues(uint32_t* a, uint32_t* b) {
    if (a == nullptr || b == nullptr) {
        return HalInvalidArgument;
    }
    *a = 0;
    *b = 0;
    return HalOk;
}

HALError HAL_LaunchBrowser(const char* address) {
    // The null test must come first, since the second test reads the first character.
    if (address == nullptr || address[0] == '-') {
        return HalInvalidArgument;
    }
    return Launch(address, "");
}

HALError HAL_LaunchHelp(const char* fileName) {
    if (fileName == nullptr || fileName[0] == '-') {
        return HalInvalidArgument;
    }
    return Launch(fileName, "");
}

// Splits at the first blank: "tool a b" launches "tool" with the parameters "a b".
HALError HAL_LaunchCommand(const char* command) {
    if (command == nullptr) {
        return HalInvalidArgument;
    }
    const std::string line = command;
    const size_t blank = line.find(' ');
    // A blank at the very end separates nothing, so such a line goes to the shell whole.
    if (blank != std::string::npos && blank + 1 < line.size()) {
        return Launch(line.substr(0, blank), line.substr(blank + 1));
    }
    return Launch(line, "");
}

HALError HAL_Unimplemented() {
    return HalNotImplemented;
}
