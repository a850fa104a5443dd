/*
 * Finds the IPv4 addresses of running interfaces with getifaddrs and filters them by an
 * environment variable. ListNetworkInterfaces walks the system's list twice, first to collect
 * hardware addresses by interface name, then to build the entries, asking NetworkInterfaceAllowed
 * about each candidate. The variable is read and split again for each question, so a change to it
 * counts from the next one.
 */
#include "platform/NetworkInterfaceList.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace platform {

const char* const kNetworkInterfaceSetting = "VANTREL2_NET_INTERFACES";

namespace {

// *present tells an unset variable from an empty one: unset leaves the default rule in force,
// while set but without names allows no interface at all.
std::vector<std::string> AllowList(bool* present) {
    std::vector<std::string> names;
    const char* text = std::getenv(kNetworkInterfaceSetting);
    *present = text != nullptr;
    if (text == nullptr) {
        return names;
    }
    std::string current;
    for (const char* p = text;; ++p) {
        // The final NUL counts as a separator, so the last name is stored before the loop ends.
        // Empty names are dropped: "eth0,,lo" gives eth0 and lo.
        if (*p == '\0' || *p == ',' || *p == ' ' || *p == ':' || *p == '\t') {
            if (!current.empty()) {
                names.push_back(current);
                current.clear();
            }
            if (*p == '\0') {
                break;
            }
        } else {
            current.push_back(*p);
        }
    }
    return names;
}

}  // namespace

bool NetworkInterfaceAllowed(const std::string& name, bool loopback) {
    bool present = false;
    const std::vector<std::string> names = AllowList(&present);
    if (!present) {
        return !loopback;
    }
    for (const std::string& allowed : names) {
        if (allowed == name) {
            return true;
        }
    }
    return false;
}

std::vector<NetworkInterface> ListNetworkInterfaces() {
    std::vector<NetworkInterface> found;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return found;
    }
    // The hardware addresses come as entries of their own.
    std::map<std::string, const sockaddr_ll*> hardware;
    // Runs to its end before any IPv4 entry is handled, so the order of the two kinds does not
    // matter. The map points into the list, which must therefore outlive the second loop.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET &&
            entry->ifa_name != nullptr) {
            hardware[entry->ifa_name] = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        }
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_name == nullptr || (entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        NetworkInterface item;
        item.name = entry->ifa_name;
        item.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        if (!NetworkInterfaceAllowed(item.name, item.loopback)) {
            continue;
        }
        item.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (entry->ifa_netmask != nullptr) {
            item.mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        }
        const auto link = hardware.find(item.name);
        // Other address lengths do not fit mac, which then stays zero with hasMac false.
        if (link != hardware.end() && link->second->sll_halen == 6) {
            std::memcpy(item.mac, link->second->sll_addr, 6);
            item.hasMac = true;
        }
        found.push_back(std::move(item));
    }
    freeifaddrs(list);
    return found;
}

}  // namespace platform
