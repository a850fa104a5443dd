/*
 * Narrows the platform's interface list by comparing each entry with the single address read from
 * an optional text file; without the file the list passes through unfiltered.
 */
#include "src/GigE/GigEInterfaces.h"

#include <arpa/inet.h>

#include <fstream>
#include <string>

#include "platform/WindowsPaths.h"

HALError ReadIpConfigFile(uint32_t* address) {
    if (address == nullptr) {
        return HalInvalidArgument;
    }
    *address = 0;
    std::ifstream file(platform::IpConfigFilePath());
    if (!file.is_open()) {
        return HalNotFound;
    }
    std::string word;
    file >> word;
    in_addr parsed{};
    *address = inet_pton(AF_INET, word.c_str(), &parsed) == 1 ? parsed.s_addr : INADDR_NONE;
    return HalOk;
}

namespace hal {

std::vector<platform::NetworkInterface> GigEUsedInterfaces() {
    std::vector<platform::NetworkInterface> used = platform::ListNetworkInterfaces();
    uint32_t only = 0;
    // Opening the file is enough to switch filtering on: an unparsable first word compares as
    // INADDR_NONE, which normally leaves an empty list, not the full one.
    if (ReadIpConfigFile(&only) == HalOk) {
        std::vector<platform::NetworkInterface> named;
        for (const platform::NetworkInterface& entry : used) {
            if (entry.address == only) {
                named.push_back(entry);
            }
        }
        used.swap(named);
    }
    return used;
}

}  // namespace hal
