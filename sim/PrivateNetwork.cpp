/*
 * Moves the process into a network namespace of its own and brings loopback up there with plain
 * ioctl calls. When the direct way is refused, it goes through a new user namespace and maps the
 * caller's ids into it. The outcome is kept as a text that is empty on success, and whether the
 * process is isolated is told by comparing namespace inodes.
 */
#include "sim/PrivateNetwork.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace sim {

namespace {

std::string g_unavailable = "the private network namespace was not entered";
// The namespace the process started in, for machines where process 1's is unreadable.
ino_t g_startNamespace = 0;

bool WriteFile(const char* path, const std::string& text) {
    int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    // The text goes out in a single write because the kernel takes an id map only whole; a short
    // write counts as failure.
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool BringLoopbackUp(std::string* why) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("socket: ") + std::strerror(errno);
        return false;
    }
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "lo");
    // The current flags are read first so that setting the two bits keeps the others.
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    if (ok) {
        request.ifr_flags |= IFF_UP | IFF_RUNNING;
        ok = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    }
    if (!ok) {
        *why = std::string("bringing lo up: ") + std::strerror(errno);
    }
    close(fd);
    return ok;
}

// Two paths name the same namespace when their inodes match; 0 means the path could not be read.
ino_t NamespaceInode(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? info.st_ino : 0;
}

}  // namespace

bool EnterPrivateNetwork() {
    g_startNamespace = NamespaceInode("/proc/self/ns/net");
    // The ids are read before unshare, since inside a new user namespace without a map they would
    // read as the overflow id.
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWNET) != 0) {
        // Without the right to make a network namespace, a user namespace gives it.
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            g_unavailable =
                std::string("no network namespace could be made: ") + std::strerror(errno);
            return false;
        }
        // Without privileges the kernel accepts a gid_map only after setgroups has been denied, so
        // this write comes first.
        WriteFile("/proc/self/setgroups", "deny");
        // Maps one id onto itself: uid 1000 gives "1000 1000 1", so the process keeps its uid
        // inside.
        WriteFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        WriteFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    std::string why;
    if (!BringLoopbackUp(&why)) {
        g_unavailable = why;
        return false;
    }
    g_unavailable.clear();
    return true;
}

bool InPrivateNetwork() {
    const ino_t own = NamespaceInode("/proc/self/ns/net");
    ino_t initial = NamespaceInode("/proc/1/ns/net");
    if (initial == 0) {
        initial = g_startNamespace;
    }
    // An unreadable inode on either side answers false, never a guess that the process is
    // isolated.
    return own != 0 && initial != 0 && own != initial;
}

const std::string& NetworkUnavailableReason() {
    return g_unavailable;
}

}  // namespace sim
