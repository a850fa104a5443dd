#include <gtest/gtest.h>

#include <cstdio>

#include "TestNetwork.h"

// Every test binary starts here: the private network namespace is entered before any thread
// exists, so no test can ever reach the host's interfaces.
int main(int argc, char** argv) {
    if (!sim::EnterPrivateNetwork()) {
        std::fprintf(stderr, "note: socket tests will skip: %s\n",
                     sim::NetworkUnavailableReason().c_str());
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
