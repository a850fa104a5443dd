#ifndef VANTREL2_TESTS_SUPPORT_ADDRESSSPACELIMIT_H
#define VANTREL2_TESTS_SUPPORT_ADDRESSSPACELIMIT_H

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

namespace testsupport {

// The sanitizers reserve terabytes of shadow memory up front, so an address-space limit cannot
// be set under them; tests that need one skip there.
inline bool AddressSpaceLimitWorks() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
    return false;
#else
    return true;
#endif
#else
    return true;
#endif
}

// The process's mapped address space now, in bytes.
inline size_t MappedBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return static_cast<size_t>(std::strtoull(line.c_str() + 7, nullptr, 10)) * 1024;
        }
    }
    return 0;
}

// Runs `body` in a forked child whose address space may grow by at most `headroom` bytes over
// what the test already maps, so that an input which would make the code under test allocate
// gigabytes fails there instead of on the machine. Answers the child's exit status: 0 when
// `body` returned true, 1 when it returned false, 2 when it threw, 3 when it was killed (an
// abort, say, from an allocation nobody catches).
template <class Body>
int RunWithAddressSpaceHeadroom(size_t headroom, Body body) {
    std::fflush(nullptr);
    const size_t limit = MappedBytes() + headroom;
    const pid_t child = ::fork();
    if (child == 0) {
        rlimit rl{limit, limit};
        if (::setrlimit(RLIMIT_AS, &rl) != 0) {
            ::_exit(4);
        }
        int code = 2;
        try {
            code = body() ? 0 : 1;
        } catch (...) {
            code = 2;
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    if (child < 0) {
        return -1;
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 3;
}

constexpr size_t kOneGigabyte = size_t{1} << 30;

}  // namespace testsupport

#endif  // VANTREL2_TESTS_SUPPORT_ADDRESSSPACELIMIT_H
