/*
 * Runs UdpSocket over real loopback sockets to pin down batch sending and receiving, waking a
 * waiter, the limit on posted receives, buffer sizes and multicast. Sockets are opened on port 0,
 * so the system picks a free one and the sender learns it from LocalAddress(); the multicast test
 * is the exception and needs a port both ends know beforehand. Each test starts with a requirement
 * macro for the network it uses. The post limit is static and so shared by all sockets, which is
 * why the test that sets it also resets it.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "TestNetwork.h"
#include "platform/UdpSocket.h"

namespace {

using platform::UdpSocket;

// The result is in network byte order, ready for sin_addr: Loopback(3) is 127.0.0.3.
uint32_t Loopback(uint8_t last) {
    return htonl(0x7F000000u | last);
}

TEST(UdpSocketBatch, ReceivesWhatIsQueuedWithLengthsAndSenders) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket receiver, first, second;
    ASSERT_TRUE(receiver.Open(Loopback(1), 0, 1));
    ASSERT_TRUE(first.Open(Loopback(3), 0, 1));
    ASSERT_TRUE(second.Open(Loopback(4), 0, 1));
    const uint8_t data[100] = {7};
    const uint8_t* datagrams[3] = {data, data, data};
    const uint32_t lengths[3] = {10, 20, 100};
    ASSERT_EQ(first.SendBatch(receiver.LocalAddress(), datagrams, lengths, 3), 3);
    ASSERT_EQ(second.SendTo(receiver.LocalAddress(), data, 5), 5);
    ASSERT_EQ(receiver.WaitReadable(5000), UdpSocket::WaitResult::kReadable);

    // Slots only point at their buffers, so storage has to outlive them. With 64 bytes per slot,
    // the 10 and 20 byte datagrams fit and the 100 byte one does not.
    std::vector<std::vector<uint8_t>> storage(8, std::vector<uint8_t>(64));
    UdpSocket::BatchSlot slots[8];
    for (int i = 0; i < 8; ++i) {
        slots[i].buffer = storage[i].data();
        slots[i].capacity = 64;
    }
    int got = 0;
    // One call may return fewer than the four queued datagrams, so each round appends behind those
    // already held and offers just the slots left over.
    while (got < 4) {
        ASSERT_EQ(receiver.WaitReadable(5000), UdpSocket::WaitResult::kReadable);
        const int now = receiver.ReceiveBatch(slots + got, 8 - got);
        ASSERT_GE(now, 0);
        got += now;
    }
    EXPECT_EQ(slots[0].length, 10u);
    EXPECT_EQ(slots[1].length, 20u);
    EXPECT_EQ(slots[2].length, 64u);  // cut to the slot
    EXPECT_EQ(slots[3].length, 5u);
    EXPECT_EQ(slots[0].sender.sin_addr.s_addr, Loopback(3));
    EXPECT_EQ(slots[0].sender.sin_port, first.LocalAddress().sin_port);
    EXPECT_EQ(slots[3].sender.sin_addr.s_addr, Loopback(4));
    EXPECT_EQ(receiver.ReceiveBatch(slots, 8), 0);  // empty: no wait
    EXPECT_EQ(receiver.WaitReadable(10), UdpSocket::WaitResult::kTimedOut);
}

TEST(UdpSocketBatch, WakeEndsTheWait) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket socket;
    ASSERT_TRUE(socket.Open(Loopback(1), 0, 1));
    // Starts as a value the test does not expect, so a wait that never stored its result would
    // fail the check.
    UdpSocket::WaitResult result = UdpSocket::WaitResult::kReadable;
    std::thread waiter([&] { result = socket.WaitReadable(-1); });
    // Nothing makes the waiter block first. A wake that comes before the wait must still end it,
    // or join() would hang, as the wait has no timeout.
    socket.Wake();
    waiter.join();
    EXPECT_EQ(result, UdpSocket::WaitResult::kWoken);
}

TEST(UdpSocketBatch, PostLimitFailsTheNextPostWithNoBufferSpaceUntilReopened) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket socket;
    ASSERT_TRUE(socket.Open(Loopback(1), 0, 1));
    UdpSocket::SetPostLimitForTesting(3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(socket.PostReceive()) << i;
    }
    // Three posts use up the limit of 3, so the fourth is the one refused.
    EXPECT_FALSE(socket.PostReceive());
    EXPECT_EQ(socket.LastError(), ENOBUFS);
    ASSERT_TRUE(socket.Open(Loopback(1), 0, 1));
    EXPECT_TRUE(socket.PostReceive());
    UdpSocket::SetPostLimitForTesting(0);
}

TEST(UdpSocketBatch, ReceiveBufferIsReadBack) {
    VT2_REQUIRE_SOCKETS();
    UdpSocket socket;
    ASSERT_TRUE(socket.Open(Loopback(1), 0, 1));
    ASSERT_TRUE(socket.SetReceiveBufferSize(64 * 1024));
    EXPECT_EQ(socket.ReceiveBufferSize(), 64 * 1024);
    // The system may refuse to force a size, for instance without the privilege, so the result is
    // checked only where the call succeeds.
    if (socket.ForceReceiveBufferSize(1 << 20)) {
        EXPECT_EQ(socket.ReceiveBufferSize(), 1 << 20);
    }
    socket.Close();
    EXPECT_EQ(socket.ReceiveBufferSize(), 0);
}

TEST(UdpSocketBatch, JoinedGroupReceivesMulticast) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    const uint32_t group = htonl(0xEF010203);  // 239.1.2.3
    UdpSocket receiver, sender;
    ASSERT_TRUE(receiver.Open(htonl(INADDR_ANY), 8890, 1));
    ASSERT_TRUE(receiver.JoinMulticast(group, Loopback(1)));
    ASSERT_TRUE(sender.Open(Loopback(1), 0, 1));
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = group;
    destination.sin_port = htons(8890);
    const uint8_t data[4] = {1, 2, 3, 4};
    ASSERT_EQ(sender.SendTo(destination, data, sizeof data), 4);
    uint8_t buffer[8];
    size_t received = 0;
    ASSERT_EQ(receiver.Receive(buffer, sizeof buffer, 5000, &received, nullptr),
              UdpSocket::ReceiveResult::kReceived);
    EXPECT_EQ(received, 4u);
    EXPECT_FALSE(receiver.JoinMulticast(htonl(0x0A000001), Loopback(1)));  // not a group
}

}  // namespace
