/*
 * Creates and changes network links through libnl route requests, and writes kernel settings
 * through /proc/sys. The netlink operations open a socket of their own with Connect, look up
 * existing links by name with Find, and then send their request. A failure returns false and
 * leaves a text in a thread-local string, which LastError must read on the same thread.
 */
#include "sim/NetworkLinks.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/link/bridge.h>
#include <netlink/route/link/veth.h>

#include <fstream>
#include <memory>

namespace sim {

namespace {

// Success does not clear this, so it is meaningful only after a call that returned false.
thread_local std::string t_lastError;

// Returns false so that a caller can record the error and return in one expression.
bool Fail(const std::string& what, int code) {
    t_lastError = what + ": " + nl_geterror(code);
    return false;
}

struct SocketDeleter {
    void operator()(nl_sock* socket) const { nl_socket_free(socket); }
};
struct LinkDeleter {
    // libnl counts references to links; this gives one back, and the last one frees the link.
    void operator()(rtnl_link* link) const { rtnl_link_put(link); }
};
struct AddressDeleter {
    void operator()(rtnl_addr* address) const { rtnl_addr_put(address); }
};
struct AddrDeleter {
    void operator()(nl_addr* address) const { nl_addr_put(address); }
};
using Socket = std::unique_ptr<nl_sock, SocketDeleter>;
using Link = std::unique_ptr<rtnl_link, LinkDeleter>;

// A route netlink socket of the calling thread's namespace.
Socket Connect() {
    // Made anew for each operation, since a netlink socket stays in the namespace it was created
    // in even if the thread later moves to another.
    Socket socket(nl_socket_alloc());
    if (!socket || nl_connect(socket.get(), NETLINK_ROUTE) != 0) {
        t_lastError = "netlink connect failed";
        return nullptr;
    }
    return socket;
}

Link Find(nl_sock* socket, const std::string& name) {
    rtnl_link* link = nullptr;
    // Index 0 makes the lookup go by name.
    const int code = rtnl_link_get_kernel(socket, 0, name.c_str(), &link);
    if (code < 0) {
        Fail("link " + name, code);
        return nullptr;
    }
    return Link(link);
}

// Applies `change` to a fresh request for the link.
template <typename Change>
bool ChangeLink(const std::string& name, Change change) {
    Socket socket = Connect();
    if (!socket) {
        return false;
    }
    Link link = Find(socket.get(), name);
    if (!link) {
        return false;
    }
    // The request carries only what `change` sets, so the link's other attributes are left alone.
    Link request(rtnl_link_alloc());
    change(request.get());
    const int code = rtnl_link_change(socket.get(), link.get(), request.get(), 0);
    return code < 0 ? Fail("change " + name, code) : true;
}

// Adds or deletes an IPv4 address given in host byte order; prefixLength must be at most 32.
bool Address(const std::string& link, uint32_t address, uint32_t prefixLength, bool add) {
    Socket socket = Connect();
    if (!socket) {
        return false;
    }
    Link found = Find(socket.get(), link);
    if (!found) {
        return false;
    }
    std::unique_ptr<rtnl_addr, AddressDeleter> request(rtnl_addr_alloc());
    const uint32_t network = htonl(address);
    std::unique_ptr<nl_addr, AddrDeleter> local(nl_addr_build(AF_INET, &network, 4));
    nl_addr_set_prefixlen(local.get(), static_cast<int>(prefixLength));
    rtnl_addr_set_ifindex(request.get(), rtnl_link_get_ifindex(found.get()));
    rtnl_addr_set_local(request.get(), local.get());
    // Prefixes 31 and 32 have no broadcast address, and the limit also keeps the shift below 32
    // bits, where it would be undefined.
    if (add && prefixLength < 31) {
        // Sets all host bits: 0x0A000105 with prefix 24 is ORed with 0xFF and gives 0x0A0001FF.
        const uint32_t broadcast = htonl(address | (0xFFFFFFFFu >> prefixLength));
        std::unique_ptr<nl_addr, AddrDeleter> brd(nl_addr_build(AF_INET, &broadcast, 4));
        rtnl_addr_set_broadcast(request.get(), brd.get());
    }
    const int code = add ? rtnl_addr_add(socket.get(), request.get(), 0)
                         : rtnl_addr_delete(socket.get(), request.get(), 0);
    return code < 0 ? Fail("address on " + link, code) : true;
}

}  // namespace

bool NetworkLinks::CreateVeth(const std::string& name, const std::string& peer,
                              int peerNamespaceFd) {
    Socket socket = Connect();
    if (!socket) {
        return false;
    }
    Link link(rtnl_link_veth_alloc());
    rtnl_link_set_name(link.get(), name.c_str());
    // The peer is set up before the add, so one request creates both ends, with the peer already
    // in its target namespace. A negative descriptor sets no namespace for it.
    rtnl_link* other = rtnl_link_veth_get_peer(link.get());
    rtnl_link_set_name(other, peer.c_str());
    if (peerNamespaceFd >= 0) {
        rtnl_link_set_ns_fd(other, peerNamespaceFd);
    }
    // Getting the peer took a reference, which is returned here; `link` still holds the peer for
    // the add.
    rtnl_link_put(other);
    // NLM_F_EXCL makes an existing link of this name an error instead of reusing it.
    const int code = rtnl_link_add(socket.get(), link.get(), NLM_F_CREATE | NLM_F_EXCL);
    return code < 0 ? Fail("veth " + name, code) : true;
}

bool NetworkLinks::CreateBridge(const std::string& name) {
    Socket socket = Connect();
    if (!socket) {
        return false;
    }
    const int code = rtnl_link_bridge_add(socket.get(), name.c_str());
    return code < 0 ? Fail("bridge " + name, code) : true;
}

bool NetworkLinks::SetMaster(const std::string& link, const std::string& bridge) {
    Socket socket = Connect();
    if (!socket) {
        return false;
    }
    // Both lookups run before either is checked, so when both fail LastError names the link and
    // not the bridge.
    Link master = Find(socket.get(), bridge);
    Link slave = Find(socket.get(), link);
    if (!master || !slave) {
        return false;
    }
    const int code = rtnl_link_enslave(socket.get(), master.get(), slave.get());
    return code < 0 ? Fail("enslave " + link, code) : true;
}

bool NetworkLinks::SetUp(const std::string& link) {
    return ChangeLink(link, [](rtnl_link* request) { rtnl_link_set_flags(request, IFF_UP); });
}

bool NetworkLinks::SetMtu(const std::string& link, uint32_t mtu) {
    return ChangeLink(link, [mtu](rtnl_link* request) { rtnl_link_set_mtu(request, mtu); });
}

bool NetworkLinks::AddAddress(const std::string& link, uint32_t address, uint32_t prefixLength) {
    return Address(link, address, prefixLength, true);
}

bool NetworkLinks::DeleteAddress(const std::string& link, uint32_t address, uint32_t prefixLength) {
    return Address(link, address, prefixLength, false);
}

bool NetworkLinks::DeleteLink(const std::string& name) {
    Socket socket = Connect();
    if (!socket) {
        return false;
    }
    Link link = Find(socket.get(), name);
    if (!link) {
        return false;
    }
    const int code = rtnl_link_delete(socket.get(), link.get());
    return code < 0 ? Fail("delete " + name, code) : true;
}

bool NetworkLinks::SetSysctl(const std::string& path, const std::string& value) {
    // The path is appended as it is, so it needs slashes, as in net/ipv4/ip_forward, and not dots.
    std::ofstream file("/proc/sys/" + path);
    file << value;
    // The kernel can refuse a value only once the buffered bytes are written, so the flush brings
    // that error out here. A file that did not open fails here too.
    if (!file.flush()) {
        t_lastError = "cannot write /proc/sys/" + path;
        return false;
    }
    return true;
}

std::string NetworkLinks::LastError() {
    return t_lastError;
}

}  // namespace sim
