/*
 * Checks the system information calls and the launchers against scripted surroundings: a made-up
 * system description, an isolated registry and file tree, and a shell that records its calls. A
 * test first creates the scoped object that puts these in place, then adjusts them and calls the
 * functions. The description calls share one size rule: the caller passes the room without the
 * terminating zero and gets the needed length back when it is too small.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "platform/DeviceIo.h"
#include "platform/FileVersion.h"
#include "platform/Registry.h"
#include "platform/StateDirectory.h"
#include "platform/WinError.h"
#include "platform/WindowsPaths.h"
#include "sim/IsolatedState.h"
#include "sim/RecordingShell.h"
#include "sim/ScriptedSystemInformation.h"
#include "src/SystemInfo.h"
#include "src/shared/HalSettings.h"

using sim::ScriptedSystemInformation;

namespace {

struct OsCase {
    uint32_t major, minor, build;
    uint8_t productType;
    uint16_t architecture;
    uint16_t suite;
    int serverR2;
    const char* servicePack;
    uint32_t code;
    const char* description;
};

// The scripted system is installed only until this function returns, so rows do not affect each
// other. The size is 255 for a 256-byte buffer, since it does not count the terminating zero.
std::string Describe(const OsCase& c, uint32_t* code) {
    auto info = ScriptedSystemInformation::Windows(c.major, c.minor, c.build);
    info->version.productType = c.productType;
    info->version.suiteMask = c.suite;
    info->version.servicePack = c.servicePack;
    info->nativeArchitecture = c.architecture;
    info->serverR2 = c.serverR2;
    sim::ScopedSystemInformation installed(info);
    char text[256] = {};
    uint32_t size = 255;
    EXPECT_EQ(HAL_GetOSDescription(code, text, &size), HalOk);
    return text;
}

}  // namespace

TEST(SystemInfoTest, OperatingSystemRows) {
    using platform::kArchitectureAmd64;
    using platform::kArchitectureIa64;
    using platform::kArchitectureX86;
    const uint8_t ws = platform::kNtWorkstation;
    const uint8_t server = platform::kNtServer;
    // Version and product type choose the name, suite bits the edition, and the architecture can
    // change both text and code: Windows 7 gives 4 for 32 bit and 5 for 64 bit. Codes are not
    // unique; 15 serves Server 2008 R2 as well as the unsupported 4.0. The order of suite checks
    // matters: 0x4080 contains 0x0080, which means Datacenter in another row, yet Compute Cluster
    // has to win.
    const OsCase cases[] = {
        {6, 1, 7601, ws, kArchitectureAmd64, 0, 0, "Service Pack 1", 5,
         "Windows 7 (64 bit) Service Pack 1 (Build 7601)"},
        {6, 1, 7600, ws, kArchitectureX86, 0, 0, "", 4, "Windows 7 (32 bit) (Build 7600)"},
        {6, 1, 7600, server, kArchitectureAmd64, 0, 0, "", 15,
         "Windows Server 2008 R2 (64 bit) (Build 7600)"},
        {6, 2, 9200, ws, kArchitectureAmd64, 0, 0, "", 5, "Windows 8 (64 bit) (Build 9200)"},
        {6, 2, 9200, server, kArchitectureX86, 0, 0, "", 15, "Windows 8 (32 bit) (Build 9200)"},
        {6, 0, 6002, ws, kArchitectureX86, 0, 0, "Service Pack 2", 2,
         "Windows Vista (32 bit) Service Pack 2 (Build 6002)"},
        {6, 0, 6001, server, kArchitectureAmd64, 0, 0, "", 9,
         "Windows Server 2008 (64 bit) (Build 6001)"},
        {6, 0, 6001, server, kArchitectureX86, 0, 0, "", 8,
         "Windows Server 2008 (32 bit) (Build 6001)"},
        {5, 2, 3790, ws, kArchitectureAmd64, 0, 0, "", 1,
         "Windows XP Professional x64 Edition (Build 3790)"},
        {5, 2, 3790, server, kArchitectureX86, 0x0002, 0, "", 6,
         "Windows Server 2003, Enterprise Edition (Build 3790)"},
        {5, 2, 3790, server, kArchitectureX86, 0x4080, 0, "", 6,
         "Windows Server 2003, Compute Cluster Edition (Build 3790)"},
        {5, 2, 3790, server, kArchitectureX86, 0x0400, 0, "", 6,
         "Windows Server 2003, Web Edition (Build 3790)"},
        {5, 2, 3790, server, kArchitectureAmd64, 0, 0, "", 7,
         "Windows Server 2003, Standard x64 Edition (Build 3790)"},
        {5, 2, 3790, server, kArchitectureIa64, 0x0080, 0, "", 7,
         "Windows Server 2003, Datacenter Edition for Itanium-based Systems (Build 3790)"},
        {5, 2, 3790, server, kArchitectureX86, 0x2000, 0, "", 6,
         "Windows Storage Server 2003Standard Edition (Build 3790)"},
        {5, 1, 2600, ws, kArchitectureX86, 0x0200, 0, "Service Pack 3", 0,
         "Windows XP Home Edition (32-bit) Service Pack 3 (Build 2600)"},
        {5, 1, 2600, ws, kArchitectureX86, 0, 0, "", 0,
         "Windows XP Professional (32-bit) (Build 2600)"},
        {5, 0, 2195, server, kArchitectureX86, 0x0002, 0, "", 10,
         "Windows 2000 Advanced Server (Build 2195)"},
        {5, 0, 2195, ws, kArchitectureX86, 0, 0, "", 10, "Windows 2000 Professional (Build 2195)"},
        {4, 0, 1381, ws, kArchitectureX86, 0, 0, "Service Pack 6", 15,
         "Unsupported version of Windows"},
        {10, 0, 19045, ws, kArchitectureAmd64, 0, 0, "", 15, "Linux test x86_64"},
    };
    for (const OsCase& c : cases) {
        // 99 is no row's code, so a call that leaves it unwritten fails.
        uint32_t code = 99;
        EXPECT_EQ(Describe(c, &code), c.description);
        EXPECT_EQ(code, c.code) << c.description;
    }
}

TEST(SystemInfoTest, DescriptionSizeRuleAndFailures) {
    auto info = ScriptedSystemInformation::Windows(6, 1, 7601);
    info->version.servicePack = "Service Pack 1";
    info->nativeArchitecture = platform::kArchitectureAmd64;
    sim::ScopedSystemInformation installed(info);
    const std::string expected = "Windows 7 (64 bit) Service Pack 1 (Build 7601)";

    uint32_t code = 0;
    char text[64];
    std::memset(text, 'z', sizeof(text));
    // 10 is too short for the 46 characters, so the call puts 46 in size and leaves the text
    // alone. The second call passes that 46 back and succeeds; it has to write the terminating
    // zero itself, because the buffer was filled with z.
    uint32_t size = 10;
    EXPECT_EQ(HAL_GetOSDescription(&code, text, &size), HalArrayTooSmall);
    EXPECT_EQ(size, expected.size());
    EXPECT_EQ(text[0], 'z');
    EXPECT_EQ(HAL_GetOSDescription(&code, text, &size), HalOk);
    EXPECT_EQ(text, expected);
    EXPECT_EQ(HAL_GetOSDescription(nullptr, text, &size), HalInvalidArgument);
    EXPECT_EQ(HAL_GetOSDescription(&code, nullptr, &size), HalInvalidArgument);
    EXPECT_EQ(HAL_GetOSCode(), 5u);

    // Without the native call the process sees its own (32-bit) architecture.
    platform::SetKernelFunctionOffered("GetNativeSystemInfo", false);
    size = sizeof(text) - 1;
    EXPECT_EQ(HAL_GetOSDescription(&code, text, &size), HalOk);
    // No scoped object restores this switch, so it is turned back on by hand. The check before it
    // is an EXPECT, which cannot leave the test early and skip this line.
    platform::SetKernelFunctionOffered("GetNativeSystemInfo", true);
    EXPECT_EQ(code, 4u);
    EXPECT_STREQ(text, "Windows 7 (32 bit) Service Pack 1 (Build 7601)");

    // The installed system shares this object, so a later change takes effect. An unreadable
    // version is no error: the call still returns HalOk, with code 15 and a fixed text.
    info->versionReadable = false;
    size = sizeof(text) - 1;
    EXPECT_EQ(HAL_GetOSDescription(&code, text, &size), HalOk);
    EXPECT_EQ(code, 15u);
    EXPECT_STREQ(text, "Unknown");
    EXPECT_EQ(HAL_GetOSCode(), 15u);
}

TEST(SystemInfoTest, PlainFactsAndPlaceholders) {
    auto info = ScriptedSystemInformation::Windows(10, 0);
    // One byte short of 8193 MB: the result is cut down to 8192, not rounded.
    info->memory = (8ULL << 30) + 1048575;
    sim::ScopedSystemInformation installed(info);
    uint32_t value = 0;
    EXPECT_EQ(HAL_GetPhysicalMemoryMB(&value), HalOk);
    EXPECT_EQ(value, 8192u);
    EXPECT_EQ(HAL_GetProcessorCount(&value), HalOk);
    EXPECT_EQ(value, 4u);
    EXPECT_EQ(HAL_GetByteOrder(&value), HalOk);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(HAL_GetOSCode(), 15u);
    for (auto* call : {HAL_GetPhysicalMemoryMB, HAL_GetProcessorCount, HAL_GetByteOrder}) {
        EXPECT_EQ(call(nullptr), HalInvalidArgument);
    }

    // Both start at 1, so the zeros must come from the call.
    uint32_t a = 1, b = 1;
    EXPECT_EQ(HAL_GetUnsupportedValues(&a, &b), HalOk);
    EXPECT_EQ(a + b, 0u);
    EXPECT_EQ(HAL_GetUnsupportedValues(nullptr, &b), HalInvalidArgument);
    for (auto* call : {HAL_GetUnsupportedInfo1, HAL_GetUnsupportedInfo2, HAL_GetUnsupportedInfo3}) {
        // Room for 11 characters and the terminating zero. A size of 11 therefore fits exactly,
        // while 10 fails and gets the needed 11 written back.
        char text[12] = {};
        uint32_t size = 11;
        EXPECT_EQ(call(text, &size), HalOk);
        EXPECT_STREQ(text, "Unsupported");
        size = 10;
        EXPECT_EQ(call(text, &size), HalArrayTooSmall);
        EXPECT_EQ(size, 11u);
        EXPECT_EQ(call(text, nullptr), HalInvalidArgument);
    }
    EXPECT_EQ(HAL_Unimplemented(), HalNotImplemented);
}

TEST(SystemInfoTest, ProcessorNameComesFromTheRegistryBounded) {
    sim::IsolatedState state;
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kHalCpuKey,
                                            platform::kKeyAllAccess, &key),
              platform::kErrorSuccess);
    ASSERT_EQ(key.SetString("ProcessorNameString", "Test CPU @ 3.0GHz"), platform::kErrorSuccess);
    uint32_t size = 0;
    // A null text asks only for the length, and the 17 it returns is enough room for the next
    // call.
    EXPECT_EQ(HAL_GetCpuDescription(nullptr, &size), HalOk);
    EXPECT_EQ(size, 17u);
    char text[80] = {};
    EXPECT_EQ(HAL_GetCpuDescription(text, &size), HalOk);
    EXPECT_STREQ(text, "Test CPU @ 3.0GHz");
    EXPECT_EQ(HAL_GetCpuDescription(text, nullptr), HalInvalidArgument);

    // 64 bytes without a terminator end at the buffer; 65 bytes do not fit: "Unknown".
    const std::string full(64, 'c');
    ASSERT_EQ(key.SetValue("ProcessorNameString", platform::kRegSz, full.data(), 64),
              platform::kErrorSuccess);
    size = sizeof(text) - 1;
    EXPECT_EQ(HAL_GetCpuDescription(text, &size), HalOk);
    EXPECT_EQ(std::string(text), full);
    // SetString stores the terminating zero too, which makes the same 64 characters 65 bytes. The
    // call still returns HalOk and gives a substitute text instead of a cut name.
    ASSERT_EQ(key.SetString("ProcessorNameString", full), platform::kErrorSuccess);
    EXPECT_EQ(HAL_GetCpuDescription(text, &size), HalOk);
    EXPECT_STREQ(text, "Unknown");
}

TEST(SystemInfoTest, DriverFileVersions) {
    sim::IsolatedState state;
    // The nines show whether a failing call clears the numbers: even an unsupported index must
    // leave four zeros.
    uint32_t version[4] = {9, 9, 9, 9};
    EXPECT_EQ(HAL_GetDriverFileVersion(2, version), HalNotSupported);
    EXPECT_EQ(version[0] + version[1] + version[2] + version[3], 0u);
    EXPECT_EQ(HAL_GetDriverFileVersion(0, nullptr), HalInvalidArgument);
    // Index 0 is supported but its driver file does not exist yet, so this check must run before
    // the file is created below.
    EXPECT_EQ(HAL_GetDriverFileVersion(0, version), HalFailed);

    ASSERT_TRUE(platform::MakeDirectories(platform::SystemDirectory() + "/drivers"));
    const std::string file = platform::SystemDirectory() + "/drivers/hvncam.sys";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // version is attached to it.
    std::ofstream(file) << "driver";
    ASSERT_TRUE(platform::WriteFileVersion(file, 2, 11, 3, 425));
    EXPECT_EQ(HAL_GetDriverFileVersion(0, version), HalOk);
    EXPECT_EQ(version[0], 2u);
    EXPECT_EQ(version[1], 11u);
    EXPECT_EQ(version[2], 3u);
    EXPECT_EQ(version[3], 425u);
    // Unlike index 2, index 12 gives HalFailed, and the 2 left in version[0] by the successful
    // call must be cleared.
    EXPECT_EQ(HAL_GetDriverFileVersion(12, version), HalFailed);
    EXPECT_EQ(version[0], 0u);
}

TEST(SystemInfoTest, LaunchersGoThroughTheShellWithoutAnInterpreter) {
    sim::ScopedShell scoped;
    auto& shell = *scoped.shell;
    struct Case {
        const char* command;
        const char* file;
        const char* parameters;
    };
    // The command is split at its first space and the rest is passed on unchanged, so a second
    // space stays in the parameters. With nothing behind the space there is no split, and the file
    // keeps it. The semicolon has no special meaning: "a;rm" is simply the file to open.
    const Case cases[] = {
        {"prog --flag value", "prog", "--flag value"},
        {"prog ", "prog ", ""},
        {"prog", "prog", ""},
        {"prog  two", "prog", " two"},
        {"a;rm -rf x", "a;rm", "-rf x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HAL_LaunchCommand(c.command), HalOk);
        const auto call = shell.Calls().back();
        EXPECT_EQ(call.verb, "open");
        EXPECT_EQ(call.file, c.file) << c.command;
        EXPECT_EQ(call.parameters, c.parameters) << c.command;
        EXPECT_EQ(call.show, platform::kShowNormal);
    }
    EXPECT_EQ(HAL_LaunchBrowser("https://example.invalid/"), HalOk);
    EXPECT_EQ(shell.Calls().back().parameters, "");
    EXPECT_EQ(HAL_LaunchHelp("/usr/share/doc/help.html"), HalOk);

    // A target with a leading dash could be taken for an option by the program that opens it, so
    // it is refused. The unchanged count shows that refused calls, null ones included, do not
    // reach the shell.
    const size_t calls = shell.Calls().size();
    EXPECT_EQ(HAL_LaunchBrowser("--no-sandbox"), HalInvalidArgument);
    EXPECT_EQ(HAL_LaunchHelp("-x"), HalInvalidArgument);
    EXPECT_EQ(HAL_LaunchBrowser(nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_LaunchCommand(nullptr), HalInvalidArgument);
    EXPECT_EQ(shell.Calls().size(), calls);

    // The answer follows the ShellExecute convention, where only values above 32 mean success: 32
    // fails and 33 passes.
    shell.SetAnswer(32);
    EXPECT_EQ(HAL_LaunchCommand("prog"), HalFailed);
    shell.SetAnswer(33);
    EXPECT_EQ(HAL_LaunchHelp("help.chm"), HalOk);
}
