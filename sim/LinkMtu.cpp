/*
 * Reads and sets a link's MTU through interface ioctls; setting needs the private network
 * namespace, while reading works in any.
 */
#include "sim/LinkMtu.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "sim/PrivateNetwork.h"

namespace sim {

namespace {

bool Request(const std::string& link, unsigned long request, ifreq* entry) {
    // The name needs room for its NUL; a longer one is refused rather than cut to another link's
    // name.
    if (link.size() >= IFNAMSIZ) {
        return false;
    }
    // The socket only serves as a handle for the ioctl; nothing is sent on it.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    std::strncpy(entry->ifr_name, link.c_str(), IFNAMSIZ - 1);
    const bool ok = ioctl(fd, request, entry) == 0;
    close(fd);
    return ok;
}

}  // namespace

bool SetLinkMtu(const std::string& link, int mtu) {
    if (!InPrivateNetwork()) {
        return false;
    }
    ifreq entry{};
    entry.ifr_mtu = mtu;
    return Request(link, SIOCSIFMTU, &entry);
}

int LinkMtu(const std::string& link) {
    ifreq entry{};
    // 0 stands for a failed query.
    return Request(link, SIOCGIFMTU, &entry) ? entry.ifr_mtu : 0;
}

}  // namespace sim
