#ifndef VANTREL2_PLATFORM_UDPSOCKET_H
#define VANTREL2_PLATFORM_UDPSOCKET_H

#include <netinet/in.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace platform {

// An IPv4 UDP socket for the GigE Vision transport. Unlike the sockets it stands in for, a
// receive reports how many bytes arrived and from whom, and a stop never waits on a blocked
// receive: Wake() ends the receive in progress (or the next one) at once.
//
// Threads: one thread at a time receives, reopens or closes; any thread may send or wake.
class UdpSocket {
  public:
    enum class ReceiveResult { kReceived, kTimedOut, kWoken, kFailed };

    UdpSocket();
    ~UdpSocket();
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to `address` (network order) at `firstPort` (host order), moving to the next port
    // while the port is in use, trying at most `portCount` ports. Port 0 lets the system
    // choose. False on failure, with LastError() holding the errno.
    bool Open(uint32_t address, uint16_t firstPort, uint32_t portCount);

    // As Open, on the wildcard address but bound to one interface (by name): the socket then
    // receives the broadcasts that reach that interface, which a socket bound to the
    // interface's own address never sees.
    bool OpenOnInterface(const std::string& interfaceName, uint16_t firstPort, uint32_t portCount);

    // Closes the socket and binds a fresh one to the same local address and port (and the same
    // interface); only when that port has been taken meanwhile does it walk on, at most
    // `portCount` ports.
    bool Reopen(uint32_t portCount);

    // The source address of what a socket on the wildcard address sends (network order; 0
    // lets the route choose), so each of an interface's addresses speaks as itself.
    void SetSourceAddress(uint32_t address);

    // Lets several sockets of this machine bind one port (applies from the next Open). For the
    // simulated cameras, which share the control port's broadcasts within one namespace.
    void SetReuseAddress(bool enable);

    void Close();
    bool IsOpen() const;
    // Shuts the socket down for both directions while it keeps its port; false with the errno.
    bool Shutdown();

    // The bound address and port (network order), zero when closed.
    sockaddr_in LocalAddress() const;

    bool SetBroadcast(bool enable);
    bool SetReceiveBufferSize(int bytes);

    // Sends one datagram; the number of bytes sent, or -1.
    long SendTo(const sockaddr_in& destination, const void* data, size_t size);

    // Waits at most `timeoutMs` for one datagram. On Received, `*received` holds the bytes
    // copied (never more than `capacity`; a longer datagram is cut and reports `capacity`)
    // and `*sender` its source.
    ReceiveResult Receive(void* buffer, size_t capacity, uint32_t timeoutMs, size_t* received,
                          sockaddr_in* sender);

    // Ends the receive in progress, or the next one, with Woken.
    void Wake();

    int LastError() const { return m_lastError; }

    // Batched stream reception (UdpSocketBatch.cpp).
    //
    // One datagram slot of a batch receive: the caller's buffer, and what arrived in it.
    struct BatchSlot {
        uint8_t* buffer = nullptr;
        uint32_t capacity = 0;
        uint32_t length = 0;  // bytes received (a longer datagram is cut to `capacity`)
        sockaddr_in sender{};
    };
    // Receives what is already queued into up to `count` slots without waiting (recvmmsg);
    // the number filled, 0 when the socket is empty, -1 on failure (LastError()).
    int ReceiveBatch(BatchSlot* slots, int count);
    enum class WaitResult { kReadable, kTimedOut, kWoken, kFailed };
    // Waits until a datagram is queued, Wake() is called or `timeoutMs` passes (-1: no limit).
    WaitResult WaitReadable(int timeoutMs);
    // Sends `count` datagrams to one destination (sendmmsg); the number sent, or -1.
    int SendBatch(const sockaddr_in& destination, const uint8_t* const* datagrams,
                  const uint32_t* lengths, int count);

    // A receive buffer: the posting of a packet buffer for the stream. Always room on this
    // system, except where a test limits the posts that each open socket takes: the next
    // post past the limit then fails with ENOBUFS.
    bool PostReceive();
    static void SetPostLimitForTesting(uint32_t postsPerSocket);  // 0: no limit

    // The receive buffer the kernel granted (what SO_RCVBUF reports, halved as the kernel
    // doubles it for its bookkeeping); 0 when closed.
    int ReceiveBufferSize() const;
    // As SetReceiveBufferSize, past the system's limit where the process may (SO_RCVBUFFORCE).
    bool ForceReceiveBufferSize(int bytes);
    // Joins the IPv4 multicast group `group` on the interface with address `interfaceAddress`
    // (both network order).
    bool JoinMulticast(uint32_t group, uint32_t interfaceAddress);
    // Sends multicast out of the interface with this address (network order).
    bool SetMulticastInterface(uint32_t interfaceAddress);
    // Sends with the don't-fragment bit and no path-MTU fragmentation, so the link decides
    // whether a datagram passes.
    bool SetDontFragment(bool enable);

  private:
    bool BindFrom(uint32_t address, uint16_t firstPort, uint32_t portCount);
    bool Configure(int fd);

    mutable std::mutex m_lock;  // guards m_fd and m_local against a concurrent send or wake
    int m_fd = -1;
    int m_wakeFd = -1;
    sockaddr_in m_local{};
    bool m_broadcast = false;
    bool m_reuseAddress = false;
    uint32_t m_sourceAddress = 0;
    std::string m_device;  // the interface the socket is bound to, empty for none
    int m_receiveBuffer = 0;
    std::atomic<int> m_lastError{0};
    std::atomic<uint32_t> m_posts{0};  // receives posted since the socket was opened
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_UDPSOCKET_H
