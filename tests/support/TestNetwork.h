#ifndef VANTREL2_TESTS_SUPPORT_TESTNETWORK_H
#define VANTREL2_TESTS_SUPPORT_TESTNETWORK_H

#include <gtest/gtest.h>

#include "sim/PrivateNetwork.h"

// Tests that open sockets start with this: they skip, saying why, when no private namespace
// could be made.
#define VT2_REQUIRE_SOCKETS()                                                             \
    do {                                                                                  \
        if (!::sim::NetworkUnavailableReason().empty()) {                                 \
            GTEST_SKIP() << "sockets unavailable: " << ::sim::NetworkUnavailableReason(); \
        }                                                                                 \
    } while (0)

// Discovery, broadcast and ForceIP tests start with this: they never run in the host's own
// network namespace.
#define VT2_REQUIRE_PRIVATE_NETWORK()                                                              \
    do {                                                                                           \
        VT2_REQUIRE_SOCKETS();                                                                     \
        if (!::sim::InPrivateNetwork()) {                                                          \
            GTEST_SKIP() << "refused: broadcast tests never run in the initial network namespace"; \
        }                                                                                          \
    } while (0)

#endif  // VANTREL2_TESTS_SUPPORT_TESTNETWORK_H
