/*
 * Checks the single-datagram side of UdpSocket on loopback: choosing a port, receiving with a
 * timeout, waking, shutting down and reopening. Tests that care about the port number ask for a
 * fixed one and a count of ports to try, while the others let the system choose. Results come back
 * through out parameters, and the return value tells data, timeout and wake apart.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "TestNetwork.h"
#include "platform/UdpSocket.h"

namespace {

using platform::UdpSocket;

uint32_t Loopback(uint8_t last) {
    return htonl(0x7F000000u | last);
}

TEST(UdpSocket, BindWalksPastPortsInUse) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket first;
    UdpSocket second;
    UdpSocket third;
    ASSERT_TRUE(first.Open(Loopback(1), 4210, 10));
    ASSERT_TRUE(second.Open(Loopback(1), 4210, 10));
    EXPECT_EQ(ntohs(first.LocalAddress().sin_port), 4210);
    EXPECT_EQ(ntohs(second.LocalAddress().sin_port), 4211);
    // Two tries cover 4210 and 4211, both taken by now, so the open fails instead of moving on to
    // 4212.
    EXPECT_FALSE(third.Open(Loopback(1), 4210, 2));
}

TEST(UdpSocket, ReceiveReportsBytesAndSenderAndCutsLongDatagrams) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket a;
    UdpSocket b;
    ASSERT_TRUE(a.Open(Loopback(1), 0, 1));
    ASSERT_TRUE(b.Open(Loopback(3), 0, 1));
    const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    ASSERT_EQ(b.SendTo(a.LocalAddress(), data, sizeof data), 10);
    uint8_t buffer[16] = {};
    size_t received = 0;
    sockaddr_in sender{};
    ASSERT_EQ(a.Receive(buffer, sizeof buffer, 1000, &received, &sender),
              UdpSocket::ReceiveResult::kReceived);
    EXPECT_EQ(received, 10u);
    EXPECT_EQ(sender.sin_addr.s_addr, b.LocalAddress().sin_addr.s_addr);
    EXPECT_EQ(sender.sin_port, b.LocalAddress().sin_port);

    ASSERT_EQ(b.SendTo(a.LocalAddress(), data, sizeof data), 10);
    // Room for 4 of the 10 bytes: the call still counts as received and reports 4, the bytes
    // stored.
    ASSERT_EQ(a.Receive(buffer, 4, 1000, &received, &sender), UdpSocket::ReceiveResult::kReceived);
    EXPECT_EQ(received, 4u);
    // The six bytes cut off are dropped with their datagram. Were they kept, this call would
    // return them instead of timing out.
    EXPECT_EQ(a.Receive(buffer, sizeof buffer, 10, &received, &sender),
              UdpSocket::ReceiveResult::kTimedOut);
}

TEST(UdpSocket, WakeEndsABlockedReceive) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket socket;
    ASSERT_TRUE(socket.Open(Loopback(1), 0, 1));
    // Preset to a value other than the expected one, so the thread has to overwrite it for the
    // test to pass.
    UdpSocket::ReceiveResult result = UdpSocket::ReceiveResult::kReceived;
    const auto start = std::chrono::steady_clock::now();
    std::thread receiver([&] {
        uint8_t buffer[8];
        size_t received = 0;
        result = socket.Receive(buffer, sizeof buffer, 60000, &received, nullptr);
    });
    socket.Wake();
    receiver.join();
    EXPECT_EQ(result, UdpSocket::ReceiveResult::kWoken);
    // The receive alone would last 60 seconds, so ending within 30 shows that the wake and not the
    // timeout finished it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

// Linux answers ENOTCONN for an unconnected datagram socket, yet the shutdown takes effect.
TEST(UdpSocket, ShutdownOfAnUnconnectedSocketSucceedsAndKeepsItsPort) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket socket;
    ASSERT_TRUE(socket.Open(Loopback(1), 0, 1));
    // Kept in network byte order, since it is only compared with another sin_port.
    const uint16_t port = socket.LocalAddress().sin_port;
    EXPECT_TRUE(socket.Shutdown());
    EXPECT_TRUE(socket.IsOpen());
    EXPECT_EQ(socket.LocalAddress().sin_port, port);
}

TEST(UdpSocket, ReopenKeepsThePort) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket socket;
    ASSERT_TRUE(socket.Open(Loopback(1), 4300, 10));
    ASSERT_TRUE(socket.Reopen(10));
    EXPECT_EQ(ntohs(socket.LocalAddress().sin_port), 4300);
    EXPECT_TRUE(socket.IsOpen());
}

}  // namespace
