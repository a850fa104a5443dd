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
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_UDPSOCKET_H
