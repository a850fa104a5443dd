// The simulated GigE Vision camera as a program of its own, for runs across network namespaces
// and by hand: it serves one camera at the address given until it is interrupted. It runs only
// inside a network namespace other than the machine's own, so nothing it sends can reach the
// host's networks:
//   unshare --net sh -c 'ip link set lo up; vt2-sim-gige --address 127.0.0.2 &
//                        ...client...'
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "sim/PrivateNetwork.h"
#include "sim/gige/GigESimServer.h"
#include "sim/gige/GvspStreamChannel.h"

namespace {

// Goes to stderr, which keeps stdout for the status lines of a run.
void Usage() {
    std::fprintf(stderr,
                 "usage: vt2-sim-gige [--address A.B.C.D] [--mask A.B.C.D] [--serial TEXT]\n"
                 "                    [--model TEXT] [--mac-low HEX] [--standard] [--legacy]\n"
                 "                    [--no-concatenation]\n"
                 "                    [--stream] [--image-size BYTES] [--width N] [--height N]\n"
                 "                    [--bit-rate BITS] [--frames N] [--first-block N]\n"
                 "                    [--seed N] [--drop P] [--duplicate P] [--reorder P]\n"
                 "  --standard  GVCP only (a standard GigE Vision camera)\n"
                 "  --legacy    the maker's older protocol only\n"
                 "  --stream    streams GVSP once ISO_EN (0xF0F00614 bit 31) and SCP0 are set;\n"
                 "              paced to --bit-rate on the wire (0: unpaced), with random drops,\n"
                 "              duplicates and swaps of the given probability from --seed\n");
}

// The network namespace of a process, 0 when it cannot be read.
ino_t NamespaceOf(const std::string& process) {
    struct stat info {};
    // stat follows the link to the namespace itself, so two processes in the same namespace yield
    // the same inode number. A process that has ended or may not be inspected yields 0.
    return stat(("/proc/" + process + "/ns/net").c_str(), &info) == 0 ? info.st_ino : 0;
}

// True when this process was put into a network namespace other than the one its launcher
// came from: some ancestor lives in another namespace (as under `ip netns exec` or
// `unshare --net`). When every ancestor that can be read shares this namespace, it counts as
// the machine's own.
bool InANamespaceOfItsOwn() {
    // Covers the case where the process entered a private namespace itself, which a look at its
    // ancestors need not show.
    if (sim::InPrivateNetwork()) {
        return true;
    }
    const ino_t own = NamespaceOf("self");
    pid_t process = getppid();
    // Climbs from parent to parent. It ends when the own namespace cannot be read, when process 1
    // or an unknown parent (0) is reached, or after 64 levels, which bounds the walk if the
    // process tree changes meanwhile. Process 1 itself is not compared.
    for (int depth = 0; own != 0 && process > 1 && depth < 64; ++depth) {
        const ino_t theirs = NamespaceOf(std::to_string(process));
        // An ancestor that cannot be read proves nothing and is passed over. Under `unshare --net
        // sh`, the shell shares this namespace, but the shell that launched it has another inode
        // number, so the answer is true.
        if (theirs != 0 && theirs != own) {
            return true;
        }
        std::ifstream status("/proc/" + std::to_string(process) + "/status");
        pid_t parent = 0;
        for (std::string line; std::getline(status, line);) {
            // rfind from position 0 tests for a prefix. In "PPid:", a tab and "1234", strtol
            // starts after the five characters, skips the tab and returns 1234. If the file cannot
            // be opened, the parent stays 0 and the walk ends.
            if (line.rfind("PPid:", 0) == 0) {
                parent = static_cast<pid_t>(std::strtol(line.c_str() + 5, nullptr, 10));
            }
        }
        process = parent;
    }
    return false;
}

bool ParseAddress(const char* text, uint32_t* hostOrder) {
    in_addr address{};
    if (inet_pton(AF_INET, text, &address) != 1) {
        return false;
    }
    *hostOrder = ntohl(address.s_addr);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Options that are not given leave the defaults of this structure in place.
    sim::GigESimCamera::Identity identity;
    bool stream = false;
    uint16_t firstBlock = 1;
    sim::GvspStreamChannel::Options streaming;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Null for the last argument, so an option that lacks its value matches no branch and ends
        // in the usage text.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        // The address is parsed inside the condition: a malformed one makes the branch fail, falls
        // through to the usage text and returns 2.
        if (option == "--address" && value != nullptr && ParseAddress(value, &identity.ip)) {
            ++i;
        } else if (option == "--mask" && value != nullptr &&
                   ParseAddress(value, &identity.subnetMask)) {
            ++i;
        } else if (option == "--serial" && value != nullptr) {
            identity.serialNumber = value;
            ++i;
        } else if (option == "--model" && value != nullptr) {
            identity.model = value;
            ++i;
        } else if (option == "--mac-low" && value != nullptr) {
            // Base 16 accepts the digits with or without a leading 0x.
            identity.macLow = static_cast<uint32_t>(std::strtoul(value, nullptr, 16));
            ++i;
        } else if (option == "--standard") {
            // The two protocol switches work by removal: this one turns off the older protocol,
            // and --legacy turns off GVCP.
            identity.legacy = false;
        } else if (option == "--legacy") {
            identity.gvcp = false;
        } else if (option == "--no-concatenation") {
            identity.concatenation = false;
        } else if (option == "--stream") {
            stream = true;
        } else if (option == "--image-size" && value != nullptr) {
            streaming.imageSize = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (option == "--width" && value != nullptr) {
            streaming.width = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (option == "--height" && value != nullptr) {
            streaming.height = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (option == "--bit-rate" && value != nullptr) {
            streaming.bitRate = std::strtoull(value, nullptr, 10);
            ++i;
        } else if (option == "--frames" && value != nullptr) {
            streaming.frames = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (option == "--first-block" && value != nullptr) {
            // Only the low 16 bits are kept, so 65537 becomes 1.
            firstBlock = static_cast<uint16_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if (option == "--seed" && value != nullptr) {
            streaming.random.seed = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
            ++i;
        } else if ((option == "--drop" || option == "--duplicate" || option == "--reorder") &&
                   value != nullptr) {
            // The three probabilities share one branch: the conditional below selects the field
            // itself, and the value is assigned to it. Giving any of them also turns random faults
            // on.
            const double chance = std::strtod(value, nullptr);
            (option == "--drop"        ? streaming.random.drop
             : option == "--duplicate" ? streaming.random.duplicate
                                       : streaming.random.reorder) = chance;
            streaming.randomFaults = true;
            ++i;
        } else {
            Usage();
            // Status 2 marks a bad command line; a refused or failed start returns 1.
            return 2;
        }
    }
    // Checked before a socket is opened, so a run in the machine's own namespace sends nothing.
    if (!InANamespaceOfItsOwn()) {
        std::fprintf(stderr,
                     "vt2-sim-gige: refused: run it inside a network namespace of its own "
                     "(unshare --net, ip netns exec), never in the machine's own\n");
        return 1;
    }
    // The signals that end the run are taken by this thread alone, never by a server thread.
    sigset_t ending;
    // Blocked before the server and the stream channel start, because threads inherit the signal
    // mask of their creator. Started earlier, such a thread could take the signal and end the
    // process without the shutdown below.
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    auto camera = std::make_shared<sim::GigESimCamera>(identity);
    sim::GigESimServer server(camera);
    if (!server.Start(htonl(identity.ip))) {
        std::fprintf(stderr, "vt2-sim-gige: cannot bind %s:3956\n",
                     inet_ntoa(in_addr{htonl(identity.ip)}));
        return 1;
    }
    // Stays null without --stream, which the shutdown code tests. It works on the same camera
    // object as the server, so stream settings made through registers reach it.
    std::unique_ptr<sim::GvspStreamChannel> channel;
    if (stream) {
        channel = std::make_unique<sim::GvspStreamChannel>(camera, streaming);
        // Set before the channel opens, so that the first frame can already carry this block
        // number.
        channel->SetNextBlockId(firstBlock);
        if (!channel->Open(htonl(identity.ip))) {
            std::fprintf(stderr, "vt2-sim-gige: cannot open the stream channel\n");
            return 1;
        }
    }
    std::printf("vt2-sim-gige: serving \"%s\" (serial %s) at %s:3956\n", identity.model.c_str(),
                identity.serialNumber.c_str(), inet_ntoa(in_addr{htonl(identity.ip)}));
    // Output to a pipe or file is buffered in full, so without the flush a script waiting for this
    // line would not see it while the camera runs.
    std::fflush(stdout);
    int signal = 0;
    // Sleeps until one of the blocked signals arrives and consumes it, so the process goes on to
    // shut down in order instead of being killed.
    sigwait(&ending, &signal);
    if (channel) {
        // Closed before the frame count is read, so the total printed is the final one. The server
        // stops before its requests are counted for the same reason.
        channel->Close();
        std::printf("vt2-sim-gige: %llu frames streamed\n",
                    static_cast<unsigned long long>(channel->FramesSent()));
    }
    server.Stop();
    std::printf("vt2-sim-gige: %zu requests served\n", camera->Log().Requests().size());
    return 0;
}
