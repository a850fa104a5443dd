#ifndef VANTREL2_PLATFORM_WINDOWSPATHS_H
#define VANTREL2_PLATFORM_WINDOWSPATHS_H

#include <string>

namespace platform {

// The one place where the files the lower layers name with Windows paths are found on this
// machine. Everything lives under the state directory unless a setting says otherwise.

// The system directory ("C:\Windows\System32" on the original system): VANTREL2_SYSTEM_DIR, else
// "<state directory>/system32".
std::string SystemDirectory();

// A driver file in "<system directory>/drivers/". Windows file names ignore letter case, so an
// existing file whose name differs only in case is the one returned.
std::string DriverFilePath(const std::string& fileName);

// "C:\vt2IpConfig.ini": "<state directory>/vt2IpConfig.ini".
std::string IpConfigFilePath();

// Any other absolute Windows path "X:\a\b": "<state directory>/drive_x/a/b". A path that is not
// of that form is returned with '\' turned into '/'.
std::string MapWindowsPath(const std::string& windowsPath);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_WINDOWSPATHS_H
