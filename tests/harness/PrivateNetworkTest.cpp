/*
 * Lists the interfaces the kernel reports to the test process and expects the loopback device
 * alone, the sign of a network namespace with nothing else attached.
 */
#include <gtest/gtest.h>
#include <net/if.h>

#include <string>
#include <vector>

#include "TestNetwork.h"

TEST(PrivateNetwork, TestsRunInANamespaceOfTheirOwnWithOnlyLoopback) {
    VT2_REQUIRE_SOCKETS();
    EXPECT_TRUE(sim::InPrivateNetwork());

    std::vector<std::string> names;
    if (struct if_nameindex* list = if_nameindex()) {
        // An entry with index zero ends the array.
        for (struct if_nameindex* entry = list; entry->if_index != 0; ++entry) {
            names.emplace_back(entry->if_name);
        }
        if_freenameindex(list);
    }
    EXPECT_EQ(names, std::vector<std::string>{"lo"});
    EXPECT_NE(if_nametoindex("lo"), 0u);
}
