#include "sim/gige/GigESimServer.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "platform/ByteOrder.h"

namespace vt2sim {

namespace {

using Clock = std::chrono::steady_clock;

struct Scheduled {
    Clock::time_point due;
    uint64_t order;
    GigESimDatagram datagram;
};

}  // namespace

GigESimServer::GigESimServer(std::shared_ptr<GigESimCamera> camera) : m_camera(std::move(camera)) {}

GigESimServer::~GigESimServer() {
    Stop();
}

bool GigESimServer::Start(uint32_t address, uint16_t port) {
    Stop();
    if (!m_control.Open(address, port, 1) || !m_other.Open(address, 0, 1)) {
        m_control.Close();
        m_other.Close();
        return false;
    }
    m_control.SetBroadcast(true);
    m_running = true;
    m_thread = std::thread([this] { Serve(); });
    return true;
}

void GigESimServer::Stop() {
    if (m_thread.joinable()) {
        m_running = false;
        m_control.Wake();
        m_thread.join();
    }
    m_control.Close();
    m_other.Close();
}

void GigESimServer::Serve() {
    std::vector<Scheduled> queue;  // kept in due order
    uint64_t order = 0;
    std::vector<uint8_t> buffer(65536);
    while (m_running) {
        // Send what is due.
        const Clock::time_point now = Clock::now();
        while (!queue.empty() && queue.front().due <= now) {
            GigESimDatagram datagram = std::move(queue.front().datagram);
            queue.erase(queue.begin());
            platform::UdpSocket& from = datagram.fromOtherSource ? m_other : m_control;
            from.SendTo(datagram.destination, datagram.bytes.data(), datagram.bytes.size());
            GigESimLogEntry entry;
            entry.time = Clock::now();
            entry.kind = GigESimLogEntry::Kind::kReply;
            entry.size = static_cast<uint32_t>(datagram.bytes.size());
            entry.peer = datagram.destination;
            entry.note = datagram.note;
            if (datagram.bytes.size() >= 8 && datagram.bytes[0] != 0x42) {
                const uint8_t* b = datagram.bytes.data();
                entry.code = platform::LoadBe16(b + 2);
                entry.requestId = platform::LoadBe16(b + 6);
            }
            m_camera->Log().Append(std::move(entry));
        }
        uint32_t waitMs = 1000;
        if (!queue.empty()) {
            const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   queue.front().due - Clock::now())
                                   .count();
            waitMs = static_cast<uint32_t>(std::max<long long>(0, until));
        }
        size_t received = 0;
        sockaddr_in source{};
        const auto result =
            m_control.Receive(buffer.data(), buffer.size(), waitMs, &received, &source);
        if (result == platform::UdpSocket::ReceiveResult::kWoken) {
            continue;
        }
        if (result != platform::UdpSocket::ReceiveResult::kReceived) {
            continue;
        }
        const Clock::time_point arrived = Clock::now();
        for (GigESimDatagram& datagram : m_camera->OnDatagram(source, buffer.data(), received)) {
            Scheduled item{arrived + std::chrono::milliseconds(datagram.delayMs), order++,
                           std::move(datagram)};
            const auto at = std::upper_bound(
                queue.begin(), queue.end(), item, [](const Scheduled& a, const Scheduled& b) {
                    return a.due < b.due || (a.due == b.due && a.order < b.order);
                });
            queue.insert(at, std::move(item));
        }
    }
}

}  // namespace vt2sim
