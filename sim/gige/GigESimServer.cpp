/*
 * Answers a camera's control datagrams over UDP on one or two threads. Both pass what they receive
 * to the camera and put its replies in m_queue, sorted by due time under m_queueLock. Only the
 * unicast thread sends, logs and follows a change of address, so the broadcast thread wakes it
 * after queueing. The broadcast socket is bound to any address and needs no reopening when the
 * camera moves.
 */
#include "sim/gige/GigESimServer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <utility>

#include "platform/ByteOrder.h"

namespace vt2sim {

namespace {

using Clock = std::chrono::steady_clock;

constexpr long long kTickMs = 20;

}  // namespace

GigESimServer::GigESimServer(std::shared_ptr<GigESimCamera> camera) : m_camera(std::move(camera)) {}

GigESimServer::~GigESimServer() {
    Stop();
}

bool GigESimServer::Start(uint32_t address, uint16_t port) {
    Stop();
    m_control.SetReuseAddress(true);
    m_broadcast.SetReuseAddress(true);
    // The second socket gets a port chosen by the system, so a reply marked fromOtherSource comes
    // from a port the host did not send to.
    if (!m_control.Open(address, port, 1) || !m_other.Open(address, 0, 1)) {
        m_control.Close();
        m_other.Close();
        return false;
    }
    m_control.SetBroadcast(true);
    m_other.SetBroadcast(true);
    m_port = port;
    m_boundIp = ntohl(address);
    {
        std::lock_guard<std::mutex> hold(m_queueLock);
        // Replies left from an earlier run would otherwise go out on the new sockets.
        m_queue.clear();
    }
    m_running = true;
    m_thread = std::thread([this] { Serve(); });
    // Another process's broadcast receiver may hold the port without address reuse; the camera
    // then answers unicast only.
    if (m_broadcast.Open(htonl(INADDR_ANY), port, 1)) {
        m_broadcastThread = std::thread([this] { ServeBroadcasts(); });
    }
    return true;
}

void GigESimServer::Stop() {
    if (m_thread.joinable() || m_broadcastThread.joinable()) {
        // The flag falls before the wake-ups, so a thread roused from its wait sees it and ends.
        // Both are joined before the sockets they use are closed.
        m_running = false;
        m_control.Wake();
        m_broadcast.Wake();
        if (m_thread.joinable()) {
            m_thread.join();
        }
        if (m_broadcastThread.joinable()) {
            m_broadcastThread.join();
        }
    }
    m_control.Close();
    m_other.Close();
    m_broadcast.Close();
}

void GigESimServer::Schedule(std::vector<GigESimDatagram> datagrams) {
    // One arrival time serves the whole batch, so equal delays give equal due times and m_order
    // keeps them in sequence: delays of 50, 0 and 50 ms queue as second, first, third.
    const Clock::time_point arrived = Clock::now();
    std::lock_guard<std::mutex> hold(m_queueLock);
    for (GigESimDatagram& datagram : datagrams) {
        Scheduled item{arrived + std::chrono::milliseconds(datagram.delayMs), m_order++,
                       std::move(datagram)};
        const auto at = std::upper_bound(
            m_queue.begin(), m_queue.end(), item, [](const Scheduled& a, const Scheduled& b) {
                return a.due < b.due || (a.due == b.due && a.order < b.order);
            });
        m_queue.insert(at, std::move(item));
    }
}

void GigESimServer::FollowAddress() {
    const uint32_t ip = m_camera->CurrentIp();
    if (ip == m_boundIp) {
        return;
    }
    // Called before the sockets open on the new address, so the callback can still put that
    // address on an interface.
    if (m_readdress) {
        m_readdress(m_boundIp, ip, m_camera->Register(GigESimCamera::kRegSubnetMask));
    }
    GigESimLogEntry entry;
    entry.time = Clock::now();
    entry.kind = GigESimLogEntry::Kind::kReply;
    if (m_control.Open(htonl(ip), m_port, 1) && m_other.Open(htonl(ip), 0, 1)) {
        entry.note = "moved to the forced address";
    } else {
        // The address is on none of this namespace's interfaces: stay reachable where it was.
        m_control.Open(htonl(m_boundIp), m_port, 1);
        m_other.Open(htonl(m_boundIp), 0, 1);
        entry.note = "forced address not bindable";
    }
    m_boundIp = ip;  // tried once; the log says how it went
    m_camera->Log().Append(std::move(entry));
}

void GigESimServer::ServeBroadcasts() {
    std::vector<uint8_t> buffer(65536);
    while (m_running) {
        size_t received = 0;
        sockaddr_in source{};
        // The wait can be long because this thread has no timed work and Stop wakes it.
        if (m_broadcast.Receive(buffer.data(), buffer.size(), 1000, &received, &source) !=
            platform::UdpSocket::ReceiveResult::kReceived) {
            continue;
        }
        Schedule(m_camera->OnDatagram(source, buffer.data(), received, true));
        m_control.Wake();
    }
}

void GigESimServer::Serve() {
    std::vector<uint8_t> buffer(65536);
    while (m_running) {
        FollowAddress();
        m_camera->Tick();
        // Send what is due; the wait stays short so that a heartbeat lapses on time.
        std::vector<GigESimDatagram> due;
        uint32_t waitMs = kTickMs;
        {
            std::lock_guard<std::mutex> hold(m_queueLock);
            const Clock::time_point now = Clock::now();
            // Due replies are moved out under the lock and sent after its release, so the
            // broadcast thread can queue while they are being sent.
            while (!m_queue.empty() && m_queue.front().due <= now) {
                due.push_back(std::move(m_queue.front().datagram));
                m_queue.erase(m_queue.begin());
            }
            if (!m_queue.empty()) {
                const auto until =
                    std::chrono::duration_cast<std::chrono::milliseconds>(m_queue.front().due - now)
                        .count();
                // A reply due in 150 ms gives a wait of 20, and one due in 7.6 ms gives 7; passes
                // with no wait cover the fraction cut off.
                waitMs = static_cast<uint32_t>(std::clamp<long long>(until, 0, kTickMs));
            }
        }
        for (GigESimDatagram& datagram : due) {
            platform::UdpSocket& from = datagram.fromOtherSource ? m_other : m_control;
            from.SendTo(datagram.destination, datagram.bytes.data(), datagram.bytes.size());
            GigESimLogEntry entry;
            entry.time = Clock::now();
            entry.kind = GigESimLogEntry::Kind::kReply;
            entry.size = static_cast<uint32_t>(datagram.bytes.size());
            entry.peer = datagram.destination;
            entry.note = datagram.note;
            // Code and id are read only from datagrams laid out as acknowledges; a first byte of
            // 0x42 marks a command. For others both stay 0 in the log.
            if (datagram.bytes.size() >= 8 && datagram.bytes[0] != 0x42) {
                entry.code = platform::LoadBe16(datagram.bytes.data() + 2);
                entry.requestId = platform::LoadBe16(datagram.bytes.data() + 6);
            }
            m_camera->Log().Append(std::move(entry));
        }
        // The wait was worked out before sending, so the queue and the camera's tick get another
        // turn before the thread blocks.
        if (!due.empty()) {
            continue;
        }
        size_t received = 0;
        sockaddr_in source{};
        const auto result =
            m_control.Receive(buffer.data(), buffer.size(), waitMs, &received, &source);
        if (result != platform::UdpSocket::ReceiveResult::kReceived) {
            continue;
        }
        // Even a reply without delay goes through the queue and is sent on the next pass.
        Schedule(m_camera->OnDatagram(source, buffer.data(), received));
    }
}

}  // namespace vt2sim
