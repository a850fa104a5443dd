// GVSP reception: a simulated camera streams 2 MiB frames to the library's socket stream over
// loopback or a veth pair into a namespace of the camera's own, paced at 1 Gbit/s or unpaced,
// with 1500- or 9000-byte packets. Beside each run, the same traffic drained by a plain recvmmsg
// loop gives the cost of just receiving it; the ratio is what the assembly adds.
//
// Counters: fps, payload Gbit/s, % complete, kernel drops (RcvbufErrors of this namespace), the
// granted receive buffer, allocations per packet on the two stream threads, CPU per packet of
// those threads and of the plain drain, and their ratio. The resend rows turn packet resend on
// and lose a seeded share of the camera's first transmissions: they add the PACKETRESEND
// commands sent and the resent packets taken.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "sim/NetworkLinks.h"
#include "sim/NetworkNamespace.h"
#include "sim/PrivateNetwork.h"
#include "sim/UdpCounters.h"
#include "sim/gige/GigESimServer.h"
#include "sim/gige/GvspStreamChannel.h"
#include "src/GigE/GigEStream.h"
#include "src/GigE/GigEStreamRun.h"
#include "src/GigE/GigEStreamSettings.h"
#include "src/GigE/gige_entry.h"

namespace {

// Allocations made on the threads under watch.
constexpr int kMaxWatched = 16;
// RunStream takes two slots per camera, one for the receiver thread and one for the processor
// thread, so its eight-camera row fills all 16. A row with more cameras needs a larger
// kMaxWatched.
std::atomic<pthread_t> g_watched[kMaxWatched];
// Zero switches the counting off. It is raised only after the slots below it are filled, because
// Watched reads every slot up to this count.
std::atomic<int> g_watchedCount{0};
std::atomic<uint64_t> g_allocations{0};

bool Watched() {
    const int count = g_watchedCount.load(std::memory_order_relaxed);
    const pthread_t self = pthread_self();
    for (int i = 0; i < count; ++i) {
        if (pthread_equal(g_watched[i].load(std::memory_order_relaxed), self)) {
            return true;
        }
    }
    return false;
}

// Runs for each plain new in the program, so the count is tested first and unwatched periods cost
// one atomic load. The block comes from malloc, since using new here would recurse. A zero size
// asks for one byte: malloc(0) may answer null, which would look like a failure.
void* Allocate(size_t size) {
    if (g_watchedCount.load(std::memory_order_relaxed) != 0 && Watched()) {
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

}  // namespace

// Replacements for the global operators have to stand outside the unnamed namespace. Since blocks
// now come from malloc, each delete form below must give them back with free. The over-aligned
// forms are not replaced, so such allocations go uncounted.
void* operator new(size_t size) {
    return Allocate(size);
}
void* operator new[](size_t size) {
    return Allocate(size);
}
void operator delete(void* block) noexcept {
    std::free(block);
}
void operator delete[](void* block) noexcept {
    std::free(block);
}
void operator delete(void* block, size_t) noexcept {
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept {
    std::free(block);
}

namespace {

bool g_networkReady = false;
// Equal to the 2048 x 1024 set in RunStream at one byte per pixel: 2,097,152. Change the three
// together.
constexpr uint32_t kImageSize = 2 * 1024 * 1024;
constexpr uint32_t kImageBuffers = 16;
constexpr uint32_t kRegScp = 0x0D00;
constexpr uint32_t kRegScps = 0x0D04;
constexpr uint32_t kRegScda = 0x0D18;

// The clock belongs to the calling thread, so start and end must both be read on the thread being
// measured. Time spent blocked does not count.
uint64_t ThreadCpuNs() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return static_cast<uint64_t>(used.tv_sec) * 1000000000u + used.tv_nsec;
}

int g_wiring = 0;  // links of every set-up get names of their own

// One simulated camera, on loopback (127.0.0.2 + index) or behind a veth pair in its own
// namespace (10.60.index.2, the host side 10.60.index.1), and the library's record of it.
struct BenchCamera {
    // Stays null on loopback, and that is how Set and the destructor tell which namespace to work
    // in.
    std::unique_ptr<sim::NetworkNamespace> side;
    std::shared_ptr<sim::GigESimCamera> camera;
    std::unique_ptr<sim::GigESimServer> server;
    std::unique_ptr<sim::GvspStreamChannel> channel;
    std::unique_ptr<GigECameraInfo> record;
    uint32_t hostIp = 0;  // host order

    // Builds the simulated side first and the library's record last. On failure it answers false
    // and leaves the later members null, which the destructor allows for.
    bool Set(int index, bool veth, uint32_t mtu, const sim::GvspStreamChannel::Options& options) {
        uint32_t cameraIp = 0x7F000002u + index;
        hostIp = 0x7F000001u;
        bool ok = true;
        sim::GigESimCamera::Identity identity;
        if (veth) {
            side = std::make_unique<sim::NetworkNamespace>();
            if (!side->Ok()) {
                return false;
            }
            hostIp = 0x0A3C0001u | (uint32_t(index) << 8);
            cameraIp = hostIp + 1;
            identity.subnetMask = 0xFFFFFF00;
            // Both ends share one number, and it moves on with the second name: vt2b0 with vt2q0,
            // then vt2b1 with vt2q1.
            const std::string host = "vt2b" + std::to_string(g_wiring);
            const std::string peer = "vt2q" + std::to_string(g_wiring++);
            ok = sim::NetworkLinks::CreateVeth(host, peer, side->Fd()) &&
                 sim::NetworkLinks::SetMtu(host, mtu) &&
                 sim::NetworkLinks::AddAddress(host, hostIp, 24) && sim::NetworkLinks::SetUp(host);
            // The peer end lives in the camera's namespace, so it can only be configured from
            // inside it. The shared ok skips these steps if the host end already failed.
            side->Run([&] {
                ok = ok && sim::NetworkLinks::SetMtu(peer, mtu) &&
                     sim::NetworkLinks::AddAddress(peer, cameraIp, 24) &&
                     sim::NetworkLinks::SetUp(peer);
            });
        }
        identity.ip = cameraIp;
        camera = std::make_shared<sim::GigESimCamera>(identity);
        server = std::make_unique<sim::GigESimServer>(camera);
        // A socket belongs to the namespace of the thread that creates it. Server and channel are
        // therefore opened through side->Run when there is a veth pair; opened here directly, they
        // could not bind the camera's address.
        auto start = [&] {
            ok = ok && server->Start(htonl(cameraIp));
            channel = std::make_unique<sim::GvspStreamChannel>(camera, options);
            ok = ok && channel->Open(htonl(cameraIp));
        };
        if (side) {
            side->Run(start);
        } else {
            start();
        }
        if (!ok) {
            return false;
        }
        record = std::make_unique<GigECameraInfo>(kGigEKindSocket);
        record->socket = std::make_shared<platform::UdpSocket>();
        // Opened in the program's own namespace, on the host end, so with a veth pair the commands
        // to the camera cross the link.
        if (!record->socket->Open(htonl(hostIp), 4210, 100)) {
            return false;
        }
        record->socketUsers = 1;
        record->localAddress = record->socket->LocalAddress();
        record->cameraAddress = server->Address();
        record->gigEVisionCamera = true;
        record->timeoutMs = 500;
        return true;
    }

    // The library's side is released first, while the simulated camera still runs. Then channel
    // and server are stopped in the namespace they were opened in. Each pointer is tested because
    // Set may have given up at any step.
    ~BenchCamera() {
        if (record) {
            hal::Cleanup(record.get());
            HAL_GigEStreamDeinit(record.get());
        }
        auto stop = [&] {
            channel.reset();
            if (server) {
                server->Stop();
            }
        };
        if (side) {
            side->Run(stop);
        } else {
            stop();
        }
    }
};

// Owns the image memory that the stream writes to. The records point into storage, so neither it
// nor its inner vectors may be resized after the constructor.
struct Buffers {
    explicit Buffers(void* camera) : m_camera(camera), storage(kImageBuffers) {
        records.reset(new HALBuffer[kImageBuffers]);
        array.count = kImageBuffers;
        array.buffers = records.get();
        for (uint32_t i = 0; i < kImageBuffers; ++i) {
            storage[i].assign(kImageSize, 0);
            records[i].data = storage[i].data();
            records[i].bufferSize = kImageSize;
        }
    }
    // Counts every delivery, and those with status 0 as complete, then hands the buffer straight
    // back. Without that the 16 buffers would run out long before a 200-frame run ends. The
    // counters are atomic because the benchmark thread polls them meanwhile.
    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        auto* self = static_cast<Buffers*>(context);
        ++self->delivered;
        if (status == 0) {
            ++self->complete;
        }
        HAL_GigEStreamQueueBuffer(self->m_camera, buffer);
    }
    void* m_camera;
    std::vector<std::vector<uint8_t>> storage;
    std::unique_ptr<HALBuffer[]> records;
    HALBufferArray array;
    std::atomic<uint64_t> delivered{0};
    std::atomic<uint64_t> complete{0};
};

// Waits until every camera sent its frames and nothing more arrives.
template <class Progress>
void WaitQuiet(const std::vector<std::unique_ptr<BenchCamera>>& cameras, uint32_t frames,
               Progress progress) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Sending is checked before quiet is: before the first packet arrives progress stands still
    // too, and the wait would end at once.
    auto sent = [&] {
        for (const auto& camera : cameras) {
            if (camera->channel->FramesSent() < frames) {
                return false;
            }
        }
        return true;
    };
    while (!sent() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    uint64_t last = progress();
    // Ends when two samples 100 ms apart agree. Both phases share the one deadline of 60 seconds,
    // so a camera that never finishes cannot hang the run.
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const uint64_t now = progress();
        if (now == last || std::chrono::steady_clock::now() > deadline) {
            return;
        }
        last = now;
    }
}

// The same traffic into a plain recvmmsg loop: the cost of receiving alone, per packet.
double DrainCpuPerPacketUs(std::vector<std::unique_ptr<BenchCamera>>& cameras, uint32_t frames) {
    std::vector<std::unique_ptr<platform::UdpSocket>> sockets;
    for (auto& camera : cameras) {
        auto socket = std::make_unique<platform::UdpSocket>();
        // Port 0 lets the kernel choose a free port. It is read back, turned to host order and
        // written to the camera's registers, which redirects the stream from the library's socket
        // to this one.
        socket->Open(htonl(camera->hostIp), 0, 1);
        socket->SetReceiveBufferSize(0x100000);
        camera->camera->SetRegister(kRegScda, camera->hostIp);
        camera->camera->SetRegister(kRegScp, ntohs(socket->LocalAddress().sin_port));
        sockets.push_back(std::move(socket));
    }
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> packets{0};
    std::atomic<uint64_t> cpu{0};
    std::vector<std::thread> drains;
    for (auto& socket : sockets) {
        drains.emplace_back([&, s = socket.get()] {
            // The packet memory is allocated before the first clock reading, so its cost stays out
            // of the figure.
            std::vector<std::vector<uint8_t>> storage(64, std::vector<uint8_t>(9000));
            platform::UdpSocket::BatchSlot slots[64];
            for (int i = 0; i < 64; ++i) {
                slots[i].buffer = storage[i].data();
                slots[i].capacity = 9000;
            }
            const uint64_t start = ThreadCpuNs();
            // Takes batches for as long as packets are there and waits only when there are none,
            // so an idle drain does not spin and still comes back to look at stop.
            while (!stop) {
                const int got = s->ReceiveBatch(slots, 64);
                if (got > 0) {
                    packets += static_cast<uint64_t>(got);
                } else {
                    s->WaitReadable(50);
                }
            }
            cpu += ThreadCpuNs() - start;
        });
    }
    // The sockets are open and registered by now, so packets that arrive before a drain thread
    // gets going can queue in the receive buffer.
    for (auto& camera : cameras) {
        camera->channel->Start();
    }
    WaitQuiet(cameras, frames, [&] { return packets.load(); });
    // Each thread adds its CPU time only as it ends, so the joins must come before cpu is read.
    stop = true;
    for (auto& thread : drains) {
        thread.join();
    }
    for (auto& camera : cameras) {
        camera->channel->Stop();
    }
    // Nanoseconds to microseconds per packet received: 3,000,000 ns over 1,500 packets gives 2 us.
    // With no packets it answers 0, and RunStream then reports a ratio of 0.
    return packets == 0 ? 0 : cpu / 1000.0 / static_cast<double>(packets);
}

// Each iteration sets up cameras and library streams, takes baselines, enables the cameras, waits
// for quiet, reads all figures, stops the library and only then runs the drain on the same
// cameras. A bitRate of 0 means unpaced.
void RunStream(benchmark::State& state, bool veth, uint32_t packetSize, uint64_t bitRate,
               int cameraCount, uint32_t frames, bool resend = false, double loss = 0) {
    if (!g_networkReady) {
        state.SkipWithError("no private network namespace");
        return;
    }
    sim::GvspStreamChannel::Options options;
    options.imageSize = kImageSize;
    options.width = 2048;
    options.height = 1024;
    options.bitRate = bitRate;
    options.frames = frames;
    // The fixed seed gives every run the same random sequence, so resend rows stay comparable. A
    // loss of 0.01 drops about one packet in a hundred.
    if (loss > 0) {
        options.randomFaults = true;
        options.random.seed = 11;
        options.random.drop = loss;
    }
    for (auto _ : state) {
        std::vector<std::unique_ptr<BenchCamera>> cameras;
        for (int i = 0; i < cameraCount; ++i) {
            cameras.push_back(std::make_unique<BenchCamera>());
            // The link's MTU is 100 bytes above the packet size, 1600 for 1500, so stream packets
            // are not fragmented. Loopback runs ignore it.
            if (!cameras.back()->Set(i, veth, packetSize + 100, options)) {
                state.SkipWithError("could not set the cameras up");
                return;
            }
            cameras.back()->camera->SetRegister(kRegScps, packetSize);
        }
        std::vector<std::unique_ptr<Buffers>> buffers;
        IsoSettings settings;
        settings.imageSize = kImageSize;
        settings.numBuffers = kImageBuffers;
        int granted = 0;
        PacketResendInfo saved;
        for (auto& camera : cameras) {
            if (resend) {
                gige_get_packet_resend_info(camera->record.get(), &saved);
                // Changes a copy of the current settings, so only the enabled flag differs and the
                // saved ones can be put back after the run.
                PacketResendInfo on = saved;
                on.enabled = 1;
                gige_set_packet_resend_info(camera->record.get(), &on);
            }
            if (HAL_GigEStreamInit(camera->record.get(), &settings) != HalOk) {
                state.SkipWithError("stream set-up failed");
                return;
            }
            // Held by pointer because the stream keeps the address as its callback context; it
            // must not move when the vector grows.
            buffers.push_back(std::make_unique<Buffers>(camera->record.get()));
            if (HAL_GigEStreamStart(camera->record.get(), &buffers.back()->array,
                                    &Buffers::OnComplete, buffers.back().get()) != HalOk) {
                state.SkipWithError("stream start failed");
                return;
            }
            granted = camera->record->stream.streamSocket->ReceiveBufferSize();
        }
        std::vector<std::shared_ptr<hal::GigEStreamRun>> runs;
        int watched = 0;
        for (auto& camera : cameras) {
            // The lock guards only the copying of the pointer. The copy then keeps the run alive,
            // so its thread times can be read later without the lock.
            platform::SharedLock hold(camera->record->stream.runLock);
            runs.push_back(camera->record->stream.run);
            g_watched[watched++] = runs.back()->ReceiverHandle();
            g_watched[watched++] = runs.back()->ProcessorHandle();
        }
        g_watchedCount = watched;
        uint64_t cpuBefore = 0;
        // Subtracted later, so the CPU time of starting the threads is not charged to packets.
        for (auto& run : runs) {
            cpuBefore += run->ThreadCpuNanoseconds();
        }
        // The kernel's counter is cumulative, so only its growth during the library's run is
        // reported.
        const uint64_t dropsBefore = sim::ReadUdpCounters().receiveBufferErrors;
        const auto started = std::chrono::steady_clock::now();
        for (auto& camera : cameras) {
            uint32_t on = 0x80000000;
            // This register write goes through the library and sets the frames going, while the
            // drain starts the channels directly.
            HAL_GvcpWriteReg(camera->record.get(), sim::GvspStreamChannel::kRegIsoEnable, &on);
        }
        // Allocations count from the first frame on: the threads' start-up is not per packet.
        const auto firstDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Watches the first camera only. After 10 seconds without a delivery the run goes on, so a
        // dead stream still ends in counters.
        while (buffers[0]->delivered == 0 && std::chrono::steady_clock::now() < firstDeadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        g_allocations = 0;
        uint64_t packetsAtFirst = 0;
        // Packets sent before the reset are left out of the divisor too: with 1,000 of 90,000
        // already sent, allocations are divided by 89,000.
        for (auto& camera : cameras) {
            packetsAtFirst += camera->channel->PacketsSent();
        }
        // Progress is deliveries of any status, so a run that yields only incomplete frames still
        // counts as active.
        WaitQuiet(cameras, frames, [&] {
            uint64_t total = 0;
            for (auto& b : buffers) {
                total += b->delivered;
            }
            return total;
        });
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        uint64_t cpuAfter = 0;
        for (auto& run : runs) {
            cpuAfter += run->ThreadCpuNanoseconds();
        }
        // Counting ends before the streams stop: once a thread is gone, its pthread_t may be given
        // to a new one. The drops are read here as well, so the drain's own losses stay out.
        g_watchedCount = 0;
        const uint64_t drops = sim::ReadUdpCounters().receiveBufferErrors - dropsBefore;
        uint64_t packets = 0;
        uint64_t complete = 0;
        uint64_t requests = 0;
        uint64_t resent = 0;
        for (size_t i = 0; i < cameras.size(); ++i) {
            packets += cameras[i]->channel->PacketsSent();
            complete += buffers[i]->complete;
            requests += cameras[i]->channel->ResendLog().size();
            uint32_t received = 0;
            HAL_GigEGetResendReceivedCount(cameras[i]->record.get(), &received);
            resent += received;
            if (resend) {
                gige_set_packet_resend_info(cameras[i]->record.get(), &saved);
            }
            uint32_t off = 0;
            // The camera is silenced before the library's stream stops, and both before the drain
            // takes over the destination registers.
            HAL_GvcpWriteReg(cameras[i]->record.get(), sim::GvspStreamChannel::kRegIsoEnable, &off);
            HAL_GigEStreamStop(cameras[i]->record.get());
        }
        runs.clear();
        // Divides by packets sent, lost ones included, whereas the drain divides by packets it
        // received.
        const double libraryUs = packets == 0 ? 0 : (cpuAfter - cpuBefore) / 1000.0 / packets;
        const double drainUs = DrainCpuPerPacketUs(cameras, frames);
        const double expected = double(frames) * cameras.size();
        // Only complete frames count, summed over all cameras. 60 frames in 1.2 s give 50 fps and
        // 50 x 2,097,152 x 8 / 1e9, about 0.84 Gbit/s.
        state.counters["fps"] = complete / seconds;
        state.counters["Gbit/s"] = complete * double(kImageSize) * 8 / seconds / 1e9;
        state.counters["complete_%"] = 100.0 * complete / expected;
        state.counters["kernel_drops"] = double(drops);
        state.counters["rcvbuf"] = granted;
        // The counts are unsigned, so the test prevents a wrapped difference as well as a division
        // by zero.
        state.counters["allocs/pkt"] =
            packets <= packetsAtFirst ? 0 : double(g_allocations) / (packets - packetsAtFirst);
        state.counters["cpu_us/pkt"] = libraryUs;
        state.counters["drain_us/pkt"] = drainUs;
        state.counters["ratio"] = drainUs > 0 ? libraryUs / drainUs : 0;
        if (resend) {
            state.counters["requests"] = double(requests);
            state.counters["resent"] = double(resent);
        }
    }
}

// The rate holds for each camera, as every channel gets the same options: the eight-camera row
// offers up to eight times this.
constexpr uint64_t kGigabit = 1000000000;

void BM_Loopback1500Paced(benchmark::State& s) {
    RunStream(s, false, 1500, kGigabit, 1, 60);
}
void BM_Loopback1500Unpaced(benchmark::State& s) {
    RunStream(s, false, 1500, 0, 1, 100);
}
void BM_Loopback9000Unpaced(benchmark::State& s) {
    RunStream(s, false, 9000, 0, 1, 200);
}
void BM_Veth1500Paced(benchmark::State& s) {
    RunStream(s, true, 1500, kGigabit, 1, 60);
}
void BM_Veth1500Unpaced(benchmark::State& s) {
    RunStream(s, true, 1500, 0, 1, 100);
}
void BM_Veth9000Paced(benchmark::State& s) {
    RunStream(s, true, 9000, kGigabit, 1, 60);
}
void BM_Veth9000Unpaced(benchmark::State& s) {
    RunStream(s, true, 9000, 0, 1, 200);
}
void BM_Veth1500PacedEightCameras(benchmark::State& s) {
    RunStream(s, true, 1500, kGigabit, 8, 60);
}

// Set beside BM_Veth1500Paced, this shows what having resend on costs when nothing is lost.
void BM_Veth1500PacedResendNoLoss(benchmark::State& s) {
    RunStream(s, true, 1500, kGigabit, 1, 60, true, 0);
}
void BM_Veth1500PacedResendOnePercentLoss(benchmark::State& s) {
    RunStream(s, true, 1500, kGigabit, 1, 60, true, 0.01);
}

// One iteration is a whole stream with set-up and drain, so the reported time covers all of it and
// the counters carry the results. They are assigned, not summed: further iterations would leave
// only the last one's figures. Real time is used because the work happens on other threads.
#define GVSP_RUN(name) BENCHMARK(name)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)
GVSP_RUN(BM_Loopback1500Paced);
GVSP_RUN(BM_Loopback1500Unpaced);
GVSP_RUN(BM_Loopback9000Unpaced);
GVSP_RUN(BM_Veth1500Paced);
GVSP_RUN(BM_Veth1500Unpaced);
GVSP_RUN(BM_Veth9000Paced);
GVSP_RUN(BM_Veth9000Unpaced);
GVSP_RUN(BM_Veth1500PacedEightCameras);
GVSP_RUN(BM_Veth1500PacedResendNoLoss);
GVSP_RUN(BM_Veth1500PacedResendOnePercentLoss);

}  // namespace

int main(int argc, char** argv) {
    // Must stay ahead of anything that starts a thread, since only threads created afterwards
    // inherit the namespace. If it fails, each row reports an error and the program still exits
    // with 0.
    g_networkReady = sim::EnterPrivateNetwork();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
