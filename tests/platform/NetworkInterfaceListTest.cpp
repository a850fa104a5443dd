/*
 * Checks which interfaces are listed and how a socket bound to an interface differs from one bound
 * to an address. Both tests use real sockets or interfaces on a network where only loopback is up,
 * and the listing is steered through an environment variable that applies to the whole process.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "TestNetwork.h"
#include "platform/NetworkInterfaceList.h"
#include "platform/UdpSocket.h"

namespace {

using platform::UdpSocket;

TEST(NetworkInterfaceList, LoopbackOnlyWhenTheSettingNamesIt) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    unsetenv(platform::kNetworkInterfaceSetting);
    EXPECT_TRUE(platform::ListNetworkInterfaces().empty());  // only lo is up here

    // The setting is a comma-separated list in which blanks are allowed. No eth9 exists here, so
    // that name adds nothing and only lo remains.
    setenv(platform::kNetworkInterfaceSetting, "eth9, lo", 1);
    const auto list = platform::ListNetworkInterfaces();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "lo");
    EXPECT_TRUE(list[0].loopback);
    EXPECT_EQ(list[0].address, htonl(0x7F000001));
    EXPECT_EQ(list[0].mask, htonl(0xFF000000));

    setenv(platform::kNetworkInterfaceSetting, "eth9", 1);
    EXPECT_TRUE(platform::ListNetworkInterfaces().empty());
}

TEST(UdpSocketOnInterface, ReceivesBroadcastsThatAnAddressBoundSocketMisses) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    UdpSocket onInterface;
    UdpSocket onAddress;
    UdpSocket sender;
    ASSERT_TRUE(onInterface.OpenOnInterface("lo", 4310, 10));
    ASSERT_TRUE(onAddress.Open(htonl(0x7F000001), 4320, 10));
    // Port 0 lets the system choose one, as nobody has to reach the sender.
    ASSERT_TRUE(sender.Open(htonl(0x7F000001), 0, 1));
    // Without this option the system refuses to send to the broadcast address.
    ASSERT_TRUE(sender.SetBroadcast(true));
    EXPECT_EQ(onInterface.LocalAddress().sin_addr.s_addr, htonl(INADDR_ANY));

    for (UdpSocket* target : {&onInterface, &onAddress}) {
        sockaddr_in broadcast{};
        broadcast.sin_family = AF_INET;
        broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        broadcast.sin_port = target->LocalAddress().sin_port;
        ASSERT_EQ(sender.SendTo(broadcast, "x", 1), 1);
    }
    char byte = 0;
    size_t got = 0;
    sockaddr_in from{};
    EXPECT_EQ(onInterface.Receive(&byte, 1, 500, &got, &from), UdpSocket::ReceiveResult::kReceived);
    EXPECT_EQ(onAddress.Receive(&byte, 1, 100, &got, &from), UdpSocket::ReceiveResult::kTimedOut);

    // A time-out's fresh socket stays on the interface and its port.
    const uint16_t port = onInterface.LocalAddress().sin_port;
    ASSERT_TRUE(onInterface.Reopen(1));
    EXPECT_EQ(onInterface.LocalAddress().sin_port, port);
    sockaddr_in broadcast{};
    broadcast.sin_family = AF_INET;
    broadcast.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    broadcast.sin_port = port;
    ASSERT_EQ(sender.SendTo(broadcast, "y", 1), 1);
    EXPECT_EQ(onInterface.Receive(&byte, 1, 500, &got, &from), UdpSocket::ReceiveResult::kReceived);
    // Tells the new datagram from the "x" received before the reopening.
    EXPECT_EQ(byte, 'y');
}

}  // namespace
