#ifndef VANTREL2_TESTS_SUPPORT_TESTNETWORK_H
#define VANTREL2_TESTS_SUPPORT_TESTNETWORK_H

#include <gtest/gtest.h>

#include <string>

namespace vt2test {

// Moves the process into a network namespace of its own with only loopback up. Must run
// before any thread starts. Returns false (and records why) when no namespace could be made.
bool EnterPrivateNetwork();

// True when the process runs in a network namespace other than the initial one.
bool InPrivateNetwork();

// Why sockets are unavailable, empty when they are available.
const std::string& NetworkUnavailableReason();

}  // namespace vt2test

// Tests that open sockets start with this: they skip, saying why, when no private namespace
// could be made.
#define VT2_REQUIRE_SOCKETS()                                                          \
    do {                                                                               \
        if (!::vt2test::NetworkUnavailableReason().empty()) {                          \
            GTEST_SKIP() << "sockets unavailable: " << ::vt2test::NetworkUnavailableReason(); \
        }                                                                              \
    } while (0)

// Discovery, broadcast and ForceIP tests start with this: they never run in the host's own
// network namespace.
#define VT2_REQUIRE_PRIVATE_NETWORK()                                                  \
    do {                                                                               \
        VT2_REQUIRE_SOCKETS();                                                         \
        if (!::vt2test::InPrivateNetwork()) {                                          \
            GTEST_SKIP() << "refused: broadcast tests never run in the initial network namespace"; \
        }                                                                              \
    } while (0)

#endif  // VANTREL2_TESTS_SUPPORT_TESTNETWORK_H
