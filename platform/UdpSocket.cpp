/*
 * Wraps a non-blocking IPv4 datagram socket whose options are remembered in the object and applied
 * to every fresh descriptor. Opening and reopening both close the old socket, then configure and
 * bind a new one through a shared helper. Sending holds the lock throughout, while receiving
 * copies the descriptor and waits without the lock, so sends can go on meanwhile. A separate event
 * descriptor, polled next to the socket, lets another thread end that wait.
 */
#include "platform/UdpSocket.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform {

namespace {

// Steady time, so setting the system clock neither stretches nor cuts a receive timeout.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

UdpSocket::UdpSocket() {
    // Lives as long as the object, not the socket, so a wake sent during a reopen is still there
    // for the next receive on the new socket. Non-blocking, so a reader that finds the counter
    // already taken returns at once.
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

UdpSocket::~UdpSocket() {
    Close();
    if (m_wakeFd >= 0) {
        close(m_wakeFd);
    }
}

// The caller holds m_lock and has already closed the old socket and cleared m_local, so a failure
// here leaves the object closed.
bool UdpSocket::BindFrom(uint32_t address, uint16_t firstPort, uint32_t portCount) {
    if (portCount == 0) {
        portCount = 1;
    }
    for (uint32_t i = 0; i < portCount; ++i) {
        const uint32_t port = firstPort == 0 ? 0 : firstPort + i;
        // Stops at the end of the port range: from 65534 with five ports allowed, only 65534 and
        // 65535 are tried, and the error of the last bind stands.
        if (port > 0xFFFF) {
            break;
        }
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) {
            m_lastError = errno;
            return false;
        }
        // Must come before bind, since address reuse and the interface binding have to be in place
        // when the port is claimed.
        if (!Configure(fd)) {
            m_lastError = errno;
            close(fd);
            return false;
        }
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = address;
        local.sin_port = htons(static_cast<uint16_t>(port));
        if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0) {
            socklen_t length = sizeof local;
            // Reads back the port the system picked when 0 was asked for, so that LocalAddress and
            // a later Reopen use the real one.
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
            m_fd = fd;
            m_local = local;
            m_posts = 0;
            return true;
        }
        // Saved before close, which may change errno.
        m_lastError = errno;
        close(fd);
        // Another port can only help when this one is taken; any other error would just repeat.
        if (m_lastError != EADDRINUSE || port == 0) {
            return false;
        }
    }
    return false;
}

// Broadcast, buffer size and address reuse are best effort here. Only a failed interface binding
// is reported, with errno left for BindFrom to read, because the socket would otherwise receive
// from every interface.
bool UdpSocket::Configure(int fd) {
    const int on = 1;
    if (m_broadcast) {
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
    if (m_receiveBuffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, sizeof m_receiveBuffer);
    }
    if (m_reuseAddress) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    if (!m_device.empty() && setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, m_device.c_str(),
                                        static_cast<socklen_t>(m_device.size())) != 0) {
        return false;
    }
    return true;
}

bool UdpSocket::Open(uint32_t address, uint16_t firstPort, uint32_t portCount) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_local = sockaddr_in{};
    // Otherwise the new socket would stay tied to the interface of an earlier OpenOnInterface.
    m_device.clear();
    return BindFrom(address, firstPort, portCount);
}

bool UdpSocket::OpenOnInterface(const std::string& interfaceName, uint16_t firstPort,
                                uint32_t portCount) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_local = sockaddr_in{};
    // An empty name would make Configure skip the interface binding and open on all interfaces.
    // The previous socket is already closed by now.
    if (interfaceName.empty()) {
        m_lastError = EINVAL;
        return false;
    }
    m_device = interfaceName;
    return BindFrom(htonl(INADDR_ANY), firstPort, portCount);
}

// The descriptor and m_local are kept, so IsOpen stays true until Close.
bool UdpSocket::Shutdown() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    // An unconnected datagram socket reports ENOTCONN, yet the shutdown has taken effect.
    if (shutdown(m_fd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        m_lastError = errno;
        return false;
    }
    return true;
}

// Read on each send, so it applies from the next datagram without a reopen, and it survives Open
// and Close.
void UdpSocket::SetSourceAddress(uint32_t address) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_sourceAddress = address;
}

void UdpSocket::SetReuseAddress(bool enable) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_reuseAddress = enable;
}

bool UdpSocket::Reopen(uint32_t portCount) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Copied before m_local is cleared. After Close or a failed bind it is all zero, so the new
    // socket gets the wildcard address and a port chosen by the system.
    const sockaddr_in previous = m_local;
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_local = sockaddr_in{};
    return BindFrom(previous.sin_addr.s_addr, ntohs(previous.sin_port), portCount);
}

void UdpSocket::Close() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    m_local = sockaddr_in{};
}

bool UdpSocket::IsOpen() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_fd >= 0;
}

sockaddr_in UdpSocket::LocalAddress() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_local;
}

// The choice is stored for later sockets and also applied to the open one; with none open, storing
// it is enough to succeed.
bool UdpSocket::SetBroadcast(bool enable) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_broadcast = enable;
    if (m_fd < 0) {
        return true;
    }
    const int on = enable ? 1 : 0;
    if (setsockopt(m_fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool UdpSocket::SetReceiveBufferSize(int bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    // Configure passes on only sizes above 0, so 0 leaves later sockets with the system default.
    m_receiveBuffer = bytes;
    if (m_fd < 0) {
        return true;
    }
    if (setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

long UdpSocket::SendTo(const sockaddr_in& destination, const void* data, size_t size) {
    // Held for the whole send, including the wait for buffer room, so the descriptor cannot be
    // closed and its number reused in between.
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fd < 0) {
        m_lastError = EBADF;
        return -1;
    }
    iovec part{const_cast<void*>(data), size};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in*>(&destination);
    message.msg_namelen = sizeof destination;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    // Attaches a packet-info control message whose ipi_spec_dst names the source address for this
    // datagram; without it, the route or the bound address decides.
    if (m_sourceAddress != 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = IPPROTO_IP;
        header->cmsg_type = IP_PKTINFO;
        header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = m_sourceAddress;
        std::memcpy(CMSG_DATA(header), &info, sizeof info);
    }
    for (;;) {
        const ssize_t sent = sendmsg(m_fd, &message, MSG_NOSIGNAL);
        if (sent >= 0) {
            return static_cast<long>(sent);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // The send buffer is full: wait for room rather than dropping the datagram.
            pollfd entry{m_fd, POLLOUT, 0};
            // Each wait lasts at most 100 ms; if no room appears by then, the send fails.
            if (poll(&entry, 1, 100) > 0) {
                continue;
            }
        }
        m_lastError = errno;
        return -1;
    }
}

UdpSocket::ReceiveResult UdpSocket::Receive(void* buffer, size_t capacity, uint32_t timeoutMs,
                                            size_t* received, sockaddr_in* sender) {
    int fd;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        fd = m_fd;
    }
    if (fd < 0) {
        m_lastError = EBADF;
        return ReceiveResult::kFailed;
    }
    // A fixed deadline keeps retries from extending the timeout: with 500 ms allowed and an
    // interruption after 200, the next poll waits 300. Once it has passed, poll still looks once
    // without waiting, so a timeout of 0 picks up a datagram already queued.
    const uint64_t deadline = NowMs() + timeoutMs;
    for (;;) {
        pollfd entries[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const uint64_t now = NowMs();
        const int wait = now >= deadline ? 0 : static_cast<int>(deadline - now);
        const int ready = poll(entries, m_wakeFd >= 0 ? 2 : 1, wait);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_lastError = errno;
            return ReceiveResult::kFailed;
        }
        if (ready == 0) {
            return ReceiveResult::kTimedOut;
        }
        // Checked before the socket, so a wake wins over a waiting datagram, which stays queued
        // for the next call. The read resets the counter, so three wakes sent before this point
        // end one receive, not three.
        if (m_wakeFd >= 0 && (entries[1].revents & POLLIN) != 0) {
            uint64_t count = 0;
            if (read(m_wakeFd, &count, sizeof count) < 0) {
                // Another receiver consumed it; the wake still happened.
            }
            return ReceiveResult::kWoken;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t got = recvfrom(fd, buffer, capacity, MSG_DONTWAIT,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            // Readiness is only a hint: the datagram may be gone by now, for example dropped for a
            // bad checksum, so the wait resumes with the time left.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            // An ICMP error queued for an earlier send is not this receive's failure.
            if (errno == ECONNREFUSED) {
                continue;
            }
            m_lastError = errno;
            return ReceiveResult::kFailed;
        }
        if (received != nullptr) {
            *received = static_cast<size_t>(got);
        }
        if (sender != nullptr) {
            *sender = from;
        }
        return ReceiveResult::kReceived;
    }
}

// Takes no lock, so it is not held up by a send waiting for room; m_wakeFd does not change between
// constructor and destructor.
void UdpSocket::Wake() {
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        if (write(m_wakeFd, &one, sizeof one) < 0) {
            // The counter is already non-zero: a wake is pending anyway.
        }
    }
}

}  // namespace platform
