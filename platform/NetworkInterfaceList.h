#ifndef VANTREL2_PLATFORM_NETWORKINTERFACELIST_H
#define VANTREL2_PLATFORM_NETWORKINTERFACELIST_H

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One IPv4 address of a network interface that is up. An interface with several addresses
// gives one entry per address, each with the interface's name and hardware address.
struct NetworkInterface {
    std::string name;
    uint32_t address = 0;  // network order
    uint32_t mask = 0;     // network order
    uint8_t mac[6] = {};
    bool hasMac = false;
    bool loopback = false;
};

// The name of the setting that limits which interfaces the camera transport may use: a list of
// interface names separated by commas, spaces or colons. Without it every interface that is up
// is used except loopback; loopback is used only when the list names it.
extern const char* const kNetworkInterfaceSetting;  // "VANTREL2_NET_INTERFACES"

// The IPv4 addresses of the interfaces that are up and allowed, in the order the system lists
// them. Empty when the list cannot be read.
std::vector<NetworkInterface> ListNetworkInterfaces();

// Whether the setting allows the interface (a loopback one only when named).
bool NetworkInterfaceAllowed(const std::string& name, bool loopback);

}  // namespace platform

#endif  // VANTREL2_PLATFORM_NETWORKINTERFACELIST_H
