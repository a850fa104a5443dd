#ifndef VANTREL2_SIM_NETWORKLINKS_H
#define VANTREL2_SIM_NETWORKLINKS_H

#include <cstdint>
#include <string>

namespace sim {

// Links, addresses and settings of the network namespace of the calling thread, through
// netlink: what the tests need to wire namespaces of their own together. Every call answers
// false, with the reason in `LastError()`, when the kernel refuses.
class NetworkLinks {
  public:
    // A veth pair; the peer moves into the namespace of `peerNamespaceFd` when it is not -1.
    static bool CreateVeth(const std::string& name, const std::string& peer,
                           int peerNamespaceFd = -1);
    static bool CreateBridge(const std::string& name);
    static bool SetMaster(const std::string& link, const std::string& bridge);
    static bool SetUp(const std::string& link);
    static bool SetMtu(const std::string& link, uint32_t mtu);
    // IPv4 address `address` (host order) with a prefix of `prefixLength` bits.
    static bool AddAddress(const std::string& link, uint32_t address, uint32_t prefixLength);
    static bool DeleteAddress(const std::string& link, uint32_t address, uint32_t prefixLength);
    static bool DeleteLink(const std::string& name);
    // A file under /proc/sys/ of this namespace, e.g. "net/ipv4/conf/all/rp_filter".
    static bool SetSysctl(const std::string& path, const std::string& value);

    static std::string LastError();
};

}  // namespace sim

#endif  // VANTREL2_SIM_NETWORKLINKS_H
