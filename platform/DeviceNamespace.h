#ifndef VANTREL2_PLATFORM_DEVICENAMESPACE_H
#define VANTREL2_PLATFORM_DEVICENAMESPACE_H

#include <memory>
#include <string>
#include <vector>

#include "platform/DriverObject.h"

namespace platform {

// The device paths of this process and the drivers behind them. Paths compare without regard
// to letter case. Without a simulated machine the namespace is empty: no device can be opened.
// Removing a path refuses new opens; handles already open stay with their driver.
bool RegisterDevicePath(const std::string& path, std::shared_ptr<DriverObject> driver);
bool UnregisterDevicePath(const std::string& path);
std::shared_ptr<DriverObject> LookupDevicePath(const std::string& path);
std::vector<std::string> RegisteredDevicePaths();

}  // namespace platform

#endif  // VANTREL2_PLATFORM_DEVICENAMESPACE_H
