// The batched receive and send, the posting seam and the socket options of the stream path.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/UdpSocket.h"

namespace platform {

namespace {

// Sizes the arrays both batch calls keep on the stack. A receive is cut down to this number, while
// a send is split into as many chunks as it needs.
constexpr int kMaxBatch = 64;
// One limit shared by all sockets of the process, though each socket counts its own posts; 0 means
// no limit.
std::atomic<uint32_t> g_postLimit{0};

}  // namespace

// Fills slots from the front and returns how many hold a datagram, 0 when none is waiting, or -1
// with the reason in m_lastError. A caller asking for 200 gets at most 64 and has to call again
// for the rest.
int UdpSocket::ReceiveBatch(BatchSlot* slots, int count) {
    int fd;
    {
        // The lock covers just the copy of the descriptor, so senders and option calls are not
        // held up by the receive.
        std::lock_guard<std::mutex> hold(m_lock);
        fd = m_fd;
    }
    if (fd < 0) {
        m_lastError = EBADF;
        return -1;
    }
    if (count > kMaxBatch) {
        count = kMaxBatch;
    }
    mmsghdr messages[kMaxBatch];
    iovec vectors[kMaxBatch];
    for (int i = 0; i < count; ++i) {
        // The kernel writes straight into the slot's own buffer and sender address, so both must
        // stay valid until the call returns.
        vectors[i].iov_base = slots[i].buffer;
        vectors[i].iov_len = slots[i].capacity;
        messages[i].msg_hdr = msghdr{};
        messages[i].msg_hdr.msg_name = &slots[i].sender;
        messages[i].msg_hdr.msg_namelen = sizeof slots[i].sender;
        messages[i].msg_hdr.msg_iov = &vectors[i];
        messages[i].msg_hdr.msg_iovlen = 1;
        messages[i].msg_len = 0;
    }
    for (;;) {
        const int got = recvmmsg(fd, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
        if (got >= 0) {
            for (int i = 0; i < got; ++i) {
                slots[i].length = messages[i].msg_len;
            }
            return got;
        }
        // On a UDP socket ECONNREFUSED reports an ICMP error from an earlier send. Returning it
        // also clears it, so trying again reaches the datagrams queued behind it.
        if (errno == EINTR || errno == ECONNREFUSED) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        m_lastError = errno;
        return -1;
    }
}

// Waits on the wake descriptor and the socket together, so another thread can end the wait without
// any datagram arriving.
UdpSocket::WaitResult UdpSocket::WaitReadable(int timeoutMs) {
    int fd;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        fd = m_fd;
    }
    if (fd < 0) {
        m_lastError = EBADF;
        return WaitResult::kFailed;
    }
    for (;;) {
        pollfd entries[2] = {{m_wakeFd, POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = poll(entries, 2, timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_lastError = errno;
            return WaitResult::kFailed;
        }
        if (ready == 0) {
            return WaitResult::kTimedOut;
        }
        // The wake is tested first and wins when both are ready; the datagram stays queued for the
        // next wait. Reading the descriptor uses up the wake, which would otherwise end the
        // following wait too.
        if ((entries[0].revents & POLLIN) != 0) {
            uint64_t wakes = 0;
            if (read(m_wakeFd, &wakes, sizeof wakes) < 0) {
                // Consumed by another waiter; the wake still happened.
            }
            return WaitResult::kWoken;
        }
        // Poll also returns for an error pending on the socket, so this result can come without a
        // datagram, and ReceiveBatch may then return 0.
        return WaitResult::kReadable;
    }
}

// Returns how many datagrams were dealt with, counting those given up as lost, or -1 if it stopped
// before the first. The lock is held throughout, so batches of two callers do not mix, and the
// socket's other locking calls wait meanwhile.
int UdpSocket::SendBatch(const sockaddr_in& destination, const uint8_t* const* datagrams,
                         const uint32_t* lengths, int count) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fd < 0) {
        m_lastError = EBADF;
        return -1;
    }
    int sent = 0;
    while (sent < count) {
        // 150 datagrams go out as chunks of 64, 64 and 22 if the kernel takes each chunk whole.
        const int chunk = count - sent > kMaxBatch ? kMaxBatch : count - sent;
        mmsghdr messages[kMaxBatch];
        iovec vectors[kMaxBatch];
        for (int i = 0; i < chunk; ++i) {
            vectors[i].iov_base = const_cast<uint8_t*>(datagrams[sent + i]);
            vectors[i].iov_len = lengths[sent + i];
            messages[i].msg_hdr = msghdr{};
            messages[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(&destination);
            messages[i].msg_hdr.msg_namelen = sizeof destination;
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int got = sendmmsg(m_fd, messages, static_cast<unsigned>(chunk), MSG_NOSIGNAL);
        // The kernel may take fewer than offered: after 10 of 64 the next chunk is built again
        // from datagram 10.
        if (got > 0) {
            sent += got;
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The send buffer is full. Wait up to 100 ms for room; if none comes, the batch ends with
        // what was sent so far.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{m_fd, POLLOUT, 0};
            if (poll(&entry, 1, 100) > 0) {
                continue;
            }
        }
        // sendmmsg returns an error just when the first datagram of the chunk fails, so the one to
        // skip is at index sent.
        if (got < 0 && (errno == EMSGSIZE || errno == ECONNREFUSED)) {
            // One datagram the path cannot carry or an ICMP error of an earlier send: it is
            // lost, as on the wire, and the rest still go.
            ++sent;
            continue;
        }
        m_lastError = errno;
        return sent > 0 ? sent : -1;
    }
    return sent;
}

// Counts a post and queues nothing with the kernel. With a limit of 2, a socket whose count starts
// at 0 gets two successes, then ENOBUFS.
bool UdpSocket::PostReceive() {
    const uint32_t limit = g_postLimit.load(std::memory_order_relaxed);
    if (limit != 0 && m_posts.load(std::memory_order_relaxed) >= limit) {
        m_lastError = ENOBUFS;
        return false;
    }
    m_posts.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void UdpSocket::SetPostLimitForTesting(uint32_t postsPerSocket) {
    g_postLimit = postsPerSocket;
}

int UdpSocket::ReceiveBufferSize() const {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fd < 0) {
        return 0;
    }
    int bytes = 0;
    socklen_t length = sizeof bytes;
    if (getsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &bytes, &length) != 0) {
        return 0;
    }
    // Linux doubles the size it is given to allow for bookkeeping and reports the doubled value,
    // so half of it compares with the size requested.
    return bytes / 2;
}

// SO_RCVBUFFORCE may exceed the system-wide maximum but needs the CAP_NET_ADMIN capability. The
// remembered size changes only on success.
bool UdpSocket::ForceReceiveBufferSize(int bytes) {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_fd < 0 || setsockopt(m_fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) != 0) {
        m_lastError = m_fd < 0 ? EBADF : errno;
        return false;
    }
    m_receiveBuffer = bytes;
    return true;
}

// Both addresses are in network byte order, as they go into s_addr unchanged; interface 0 lets the
// kernel choose one.
bool UdpSocket::JoinMulticast(uint32_t group, uint32_t interfaceAddress) {
    std::lock_guard<std::mutex> hold(m_lock);
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    if (m_fd < 0 ||
        setsockopt(m_fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0) {
        m_lastError = m_fd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool UdpSocket::SetMulticastInterface(uint32_t interfaceAddress) {
    std::lock_guard<std::mutex> hold(m_lock);
    in_addr address{};
    address.s_addr = interfaceAddress;
    if (m_fd < 0 || setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0) {
        m_lastError = m_fd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

bool UdpSocket::SetDontFragment(bool enable) {
    std::lock_guard<std::mutex> hold(m_lock);
    // With DO the kernel refuses a datagram above the path MTU with EMSGSIZE, which SendBatch
    // counts as lost; with WANT it may fragment it.
    const int mode = enable ? IP_PMTUDISC_DO : IP_PMTUDISC_WANT;
    if (m_fd < 0 || setsockopt(m_fd, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode) != 0) {
        m_lastError = m_fd < 0 ? EBADF : errno;
        return false;
    }
    return true;
}

}  // namespace platform
