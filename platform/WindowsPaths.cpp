/*
 * Turns Windows file names into paths below the state directory, so code that still uses the old
 * names finds its files. The functions build strings and, apart from the directory search in
 * DriverFilePath, do not check that anything exists.
 */
#include "platform/WindowsPaths.h"

#include <dirent.h>
#include <strings.h>

#include <cctype>
#include <cstdlib>

#include "platform/StateDirectory.h"

namespace platform {

namespace {

std::string Slashes(const std::string& path) {
    std::string out = path;
    for (char& c : out) {
        if (c == '\\') {
            c = '/';
        }
    }
    return out;
}

}  // namespace

std::string SystemDirectory() {
    if (const char* dir = std::getenv("VANTREL2_SYSTEM_DIR"); dir != nullptr && *dir != '\0') {
        return dir;
    }
    return StateDirectory() + "/system32";
}

std::string DriverFilePath(const std::string& fileName) {
    const std::string directory = SystemDirectory() + "/drivers";
    if (DIR* listing = ::opendir(directory.c_str())) {
        std::string match;
        while (struct dirent* entry = ::readdir(listing)) {
            if (::strcasecmp(entry->d_name, fileName.c_str()) == 0) {
                match = entry->d_name;
                break;
            }
        }
        ::closedir(listing);
        // With no match, or no readable directory, the requested spelling is returned, so the
        // caller's own open reports the missing file.
        if (!match.empty()) {
            return directory + "/" + match;
        }
    }
    return directory + "/" + fileName;
}

std::string IpConfigFilePath() {
    return StateDirectory() + "/vt2IpConfig.ini";
}

std::string MapWindowsPath(const std::string& windowsPath) {
    // A separator must follow the colon: "C:file" is relative to a drive's current directory and
    // falls through to the plain slash conversion.
    if (windowsPath.size() >= 3 && std::isalpha(static_cast<unsigned char>(windowsPath[0])) &&
        windowsPath[1] == ':' && (windowsPath[2] == '\\' || windowsPath[2] == '/')) {
        const std::string rest = windowsPath.substr(3);
        // Matches in the drive's root alone; "C:\a\vt2IpConfig.ini" becomes
        // "drive_c/a/vt2IpConfig.ini".
        if (std::tolower(static_cast<unsigned char>(windowsPath[0])) == 'c' &&
            ::strcasecmp(rest.c_str(), "vt2IpConfig.ini") == 0) {
            return IpConfigFilePath();
        }
        std::string drive = "drive_";
        drive += static_cast<char>(std::tolower(static_cast<unsigned char>(windowsPath[0])));
        return StateDirectory() + "/" + drive + "/" + Slashes(rest);
    }
    return Slashes(windowsPath);
}

}  // namespace platform
