#ifndef VANTREL2_TESTS_SUPPORT_PRIVATENETWORK_H
#define VANTREL2_TESTS_SUPPORT_PRIVATENETWORK_H

#include <string>

// Kept free of GoogleTest so the benchmarks enter the same namespace the tests do.
namespace vt2test {

// Moves the process into a network namespace of its own with only loopback up. Must run
// before any thread starts. Returns false (and records why) when no namespace could be made.
bool EnterPrivateNetwork();

// True when the process runs in a network namespace other than the initial one.
bool InPrivateNetwork();

// Why sockets are unavailable, empty when they are available.
const std::string& NetworkUnavailableReason();

}  // namespace vt2test

#endif  // VANTREL2_TESTS_SUPPORT_PRIVATENETWORK_H
