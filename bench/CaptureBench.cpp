#include <benchmark/benchmark.h>

#include <vantrel2/BusManager.h>
#include <vantrel2/Camera.h>
#include <vantrel2/Error.h>
#include <vantrel2/Image.h>

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camera/Iso.h"
#include "core/bus/BusMaster.h"
#include "core/bus/HardwareInterface.h"
#include "platform/Clock.h"
#include "sim/CameraMachine.h"
#include "sim/CameraThreadName.h"
#include "sim/IsolatedState.h"
#include "sim/PrivateNetwork.h"
#include "sim/SimDriver.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcRegisters.h"
#include "src/shared/HALBuffer.h"

// The capture road through the public camera class: simulated cameras send their frames into
// eight buffers of the application's own per camera, and the application takes the images
// through RetrieveBuffer on a thread per camera or through the image callback, with
// high-performance retrieval off (the camera's registers are read for every image) and on.
// Every image is checked to point into one of those buffers, so a copied pixel shows. Beside
// it, on the same world and with the same stream layout, the lower layer runs alone with the
// re-queue in its completion; the difference of the two CPU costs per frame is what the camera
// class and its stream engine add. CPU, wake-ups and switches are those of the host's threads:
// the simulated cameras' own threads, which stand in for the cameras' hardware, are counted
// apart (camera_cpu_us_per_frame, and engine_process_us_per_frame for the difference with them).
//
// The last benchmark holds the engine to its loss target: four IEEE-1394 cameras of 2448 x 2048
// Mono8 at 60 frames per second, pixels written, at least 3,000 frames each.

namespace {

constexpr uint32_t kBuffers = 8;
constexpr uint32_t kIsoEnable = 0x614;
constexpr uint32_t kIsoOn = 0x80000000u;
constexpr uint32_t kFrameCounterItem = 6;
constexpr auto kSettleTime = std::chrono::milliseconds(150);
constexpr auto kRunTime = std::chrono::milliseconds(1500);
constexpr uint32_t kLossTargetFrames = 3000;

enum class Bus { kIeee1394, kUsb2, kU3V };
enum class Road { kRetrieveBuffer, kCallback };

struct Shape {
    Bus bus = Bus::kIeee1394;
    uint32_t cameras = 1;
    uint32_t cols = 640;
    uint32_t rows = 480;
    uint32_t periodMicroseconds = 0;  // 0: a frame as soon as a buffer waits
    bool writePixels = false;
};

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec * 1e-9;
}

struct Switches {
    long voluntary = 0;
    long involuntary = 0;
};

Switches ProcessSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
}

// What the threads that stand in for the cameras' own hardware cost: a real camera sends its
// frames without the host's processor, so the library's cost leaves them out.
struct CameraThreadsCost {
    double cpuSeconds = 0;
    Switches switches;
};

CameraThreadsCost CameraThreads() {
    CameraThreadsCost cost;
    const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) {
        return cost;
    }
    while (const dirent* entry = readdir(tasks)) {
        const std::string task = std::string("/proc/self/task/") + entry->d_name;
        std::string name;
        if (entry->d_name[0] == '.' || !std::getline(std::ifstream(task + "/comm"), name) ||
            name != sim::kCameraThreadName) {
            continue;
        }
        std::string stat;
        std::getline(std::ifstream(task + "/stat"), stat);
        // The fields after the name, which ends at the last parenthesis: the state first, user
        // and system time twelfth and thirteenth.
        const size_t end = stat.rfind(')');
        std::istringstream fields(end == std::string::npos ? std::string() : stat.substr(end + 1));
        std::string field;
        for (int i = 1; i <= 13 && fields >> field; ++i) {
            if (i >= 12) {
                cost.cpuSeconds += std::stod(field) / ticksPerSecond;
            }
        }
        std::ifstream status(task + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                cost.switches.voluntary += std::stol(line.substr(line.find(':') + 1));
            } else if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                cost.switches.involuntary += std::stol(line.substr(line.find(':') + 1));
            }
        }
    }
    closedir(tasks);
    return cost;
}

// Host time of the image's arrival to now, in microseconds.
double LatencyMicroseconds(const Vantrel2::Image& image) {
    const Vantrel2::TimeStamp stamp = image.GetTimeStamp();
    const int64_t now = (static_cast<int64_t>(platform::FileTimeNow()) - 116444736000000000ll) / 10;
    const int64_t then = stamp.seconds * 1000000 + stamp.microSeconds;
    return static_cast<double>(now - then);
}

uint32_t RoundUp(uint32_t value, uint32_t unit) {
    return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

// A window of the process's cost, and the frames delivered in it.
struct Measure {
    uint64_t frames = 0;
    double cpuSeconds = 0;
    CameraThreadsCost cameraThreads;  // the simulated cameras' share of the above
    double wallSeconds = 0;
    Switches switches;
    std::vector<double> latencies;

    double PerFrame(double value) const {
        return value / static_cast<double>(std::max<uint64_t>(frames, 1));
    }
    // The library's and the application's threads: the process without the cameras' threads.
    double HostCpuUsPerFrame() const {
        return PerFrame((cpuSeconds - cameraThreads.cpuSeconds) * 1e6);
    }
    double HostWakeupsPerFrame() const {
        return PerFrame(static_cast<double>(switches.voluntary - cameraThreads.switches.voluntary));
    }
    double HostSwitchesPerFrame() const {
        return HostWakeupsPerFrame() +
               PerFrame(
                   static_cast<double>(switches.involuntary - cameraThreads.switches.involuntary));
    }
};

class Window {
  public:
    Window()
        : m_cpu(ProcessCpuSeconds()),
          m_cameraThreads(CameraThreads()),
          m_switches(ProcessSwitches()),
          m_wall(std::chrono::steady_clock::now()) {}
    void Close(Measure* measure) const {
        measure->wallSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_wall).count();
        measure->cpuSeconds = ProcessCpuSeconds() - m_cpu;
        const CameraThreadsCost cameras = CameraThreads();
        measure->cameraThreads.cpuSeconds = cameras.cpuSeconds - m_cameraThreads.cpuSeconds;
        measure->cameraThreads.switches = {
            cameras.switches.voluntary - m_cameraThreads.switches.voluntary,
            cameras.switches.involuntary - m_cameraThreads.switches.involuntary};
        const Switches now = ProcessSwitches();
        measure->switches = {now.voluntary - m_switches.voluntary,
                             now.involuntary - m_switches.involuntary};
    }

  private:
    double m_cpu;
    CameraThreadsCost m_cameraThreads;
    Switches m_switches;
    std::chrono::steady_clock::time_point m_wall;
};

// The Pimlet2 with a sensor of the shape's size and a chip id of its own per camera, so several
// of them are told apart.
std::shared_ptr<sim::IidcCamera> MakeCamera(const Shape& shape, uint32_t index) {
    sim::IidcPresetDescription description = sim::DescribePreset(
        shape.bus == Bus::kU3V ? sim::IidcPreset::kSorvane3 : sim::IidcPreset::kPimlet2);
    description.identity.chipIdLow += index;
    description.Set(sim::kFormat7Blocks + sim::kF7MaxImageSizeInq, (shape.cols << 16) | shape.rows);
    return sim::BuildIidcCamera(description);
}

class CaptureWorld {
  public:
    explicit CaptureWorld(const Shape& shape) : m_shape(shape) {
        for (uint32_t i = 0; i < shape.cameras; ++i) {
            const std::shared_ptr<sim::IidcCamera> camera = MakeCamera(shape, i);
            switch (shape.bus) {
                case Bus::kIeee1394:
                    m_machine.AddIeee1394Camera(camera);
                    break;
                case Bus::kUsb2:
                    m_machine.AddUsb2Camera(camera);
                    break;
                case Bus::kU3V:
                    m_machine.AddU3VCamera(camera);
                    break;
            }
            sim::FrameSourceConfig config;
            config.frameBytes = shape.cols * shape.rows;
            config.periodMicroseconds = shape.periodMicroseconds;
            config.writePixels = shape.writePixels;
            config.embedFrameInfo = true;
            m_machine.Source(i)->Configure(config);
            m_machine.DriverAt(i)->SetRequestLogging(false);
        }
        m_busManager = std::make_unique<Vantrel2::BusManager>();
    }

    const Shape& GetShape() const { return m_shape; }
    uint32_t Cameras() const { return m_machine.CameraCount(); }
    uint64_t FramesSent() {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < m_machine.CameraCount(); ++i) {
            sum += m_machine.Source(i)->FramesSent();
        }
        return sum;
    }
    uint64_t FramesLost() {
        uint64_t sum = 0;
        for (uint32_t i = 0; i < m_machine.CameraCount(); ++i) {
            sum += m_machine.FramesLost(i);
        }
        return sum;
    }
    // The identifier the registry lists camera `index` under.
    Vantrel2::HVNGuid Guid(uint32_t index) {
        Vantrel2::HVNGuid guid;
        m_busManager->GetCameraFromIndex(index, &guid);
        return guid;
    }

  private:
    Shape m_shape;
    sim::IsolatedState m_state;
    sim::CameraMachine m_machine;
    // Keeps the registry's list of the machine's cameras for the whole run.
    std::unique_ptr<Vantrel2::BusManager> m_busManager;
};

// What one camera's images are checked against while they arrive.
struct Delivery {
    const unsigned char* memory = nullptr;
    uint64_t bufferBytes = 0;
    std::atomic<bool> measuring{false};
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> copied{0};  // images outside the stream buffers
    std::atomic<uint64_t> gaps{0};    // frame numbers skipped
    std::atomic<uint64_t> checked{0};
    uint32_t lastNumber = 0;
    bool haveNumber = false;
    std::mutex mutex;
    std::vector<double> latencies;

    // Called for every image, by one thread per camera.
    void Take(const Vantrel2::Image& image) {
        const unsigned char* data = image.GetData();
        const uint64_t offset = static_cast<uint64_t>(data - memory);
        if (data < memory || offset >= bufferBytes * kBuffers || offset % bufferBytes != 0) {
            copied.fetch_add(1, std::memory_order_relaxed);
        }
        const uint32_t number = image.GetMetadata().embeddedValue[kFrameCounterItem];
        if (haveNumber && number != lastNumber + 1) {
            gaps.fetch_add(1, std::memory_order_relaxed);
        }
        lastNumber = number;
        haveNumber = true;
        checked.fetch_add(1, std::memory_order_relaxed);
        if (measuring.load(std::memory_order_relaxed)) {
            frames.fetch_add(1, std::memory_order_relaxed);
            std::lock_guard<std::mutex> lock(mutex);
            latencies.push_back(LatencyMicroseconds(image));
        }
    }
    static void OnImage(Vantrel2::Image* image, const void* data) {
        static_cast<Delivery*>(const_cast<void*>(data))->Take(*image);
    }
};

// A connected camera in Format 7 at the shape's size, with its own buffers.
struct CameraRun {
    Vantrel2::Camera camera;
    std::vector<unsigned char> memory;
    Delivery delivery;
    unsigned int packetSize = 0;
};

std::string Prepare(CaptureWorld& world, uint32_t index, bool highPerformance, CameraRun* run) {
    const Shape& shape = world.GetShape();
    Vantrel2::HVNGuid guid = world.Guid(index);
    Vantrel2::Error error = run->camera.Connect(&guid);
    if (error != Vantrel2::ErrorOk) {
        return std::string("Connect: ") + error.GetDescription();
    }
    Vantrel2::Format7ImageSettings settings;
    settings.mode = Vantrel2::Mode0;
    settings.width = shape.cols;
    settings.height = shape.rows;
    settings.pixelFormat = Vantrel2::Mono8;
    // The cameras of one bus share its bandwidth.
    error = run->camera.SetFormat7Configuration(&settings, 100.0f / shape.cameras);
    float percentage = 0;
    if (error == Vantrel2::ErrorOk) {
        error = run->camera.GetFormat7Configuration(&settings, &run->packetSize, &percentage);
    }
    if (error != Vantrel2::ErrorOk) {
        return std::string("Format 7: ") + error.GetDescription();
    }
    Vantrel2::VT2Config config;
    error = run->camera.GetConfiguration(&config);
    if (error == Vantrel2::ErrorOk) {
        config.numBuffers = kBuffers;
        config.grabMode = Vantrel2::GrabModeBufferFrames;
        config.grabTimeout = 1000;
        config.highPerformanceRetrieveBuffer = highPerformance;
        error = run->camera.SetConfiguration(&config);
    }
    if (error != Vantrel2::ErrorOk) {
        return std::string("configuration: ") + error.GetDescription();
    }
    // Room for every bus's rounding of the image.
    const uint32_t bufferBytes =
        RoundUp(RoundUp(shape.cols * shape.rows, std::max(run->packetSize, 1u)), 65536);
    run->memory.assign(static_cast<size_t>(bufferBytes) * kBuffers, 0);
    run->delivery.memory = run->memory.data();
    run->delivery.bufferBytes = bufferBytes;
    error = run->camera.SetUserBuffers(run->memory.data(), static_cast<int>(bufferBytes),
                                       static_cast<int>(kBuffers));
    if (error != Vantrel2::ErrorOk) {
        return std::string("SetUserBuffers: ") + error.GetDescription();
    }
    Vantrel2::EmbeddedImageInfo embedded{};
    error = run->camera.GetEmbeddedImageInfo(&embedded);
    if (error == Vantrel2::ErrorOk) {
        embedded.item[kFrameCounterItem].onOff = true;
        error = run->camera.SetEmbeddedImageInfo(&embedded);
    }
    if (error != Vantrel2::ErrorOk) {
        return std::string("frame counter: ") + error.GetDescription();
    }
    return std::string();
}

struct CameraResult {
    std::string failure;
    Measure measure;
    uint64_t copied = 0;
    uint64_t gaps = 0;
    uint64_t checked = 0;
    uint64_t engineLosses = 0;
    uint64_t cameraLosses = 0;
    uint64_t minimumFramesPerCamera = 0;
    std::vector<unsigned int> packetSizes;
};

// Streams every camera of the world through Camera. With `framesPerCamera` the window lasts
// until each camera delivered that many, otherwise kRunTime.
CameraResult MeasureCameras(CaptureWorld& world, Road road, bool highPerformance,
                            uint64_t framesPerCamera = 0) {
    CameraResult result;
    std::vector<std::unique_ptr<CameraRun>> runs;
    for (uint32_t i = 0; i < world.Cameras() && result.failure.empty(); ++i) {
        runs.push_back(std::make_unique<CameraRun>());
        result.failure = Prepare(world, i, highPerformance, runs.back().get());
    }
    for (auto& run : runs) {
        if (!result.failure.empty()) {
            break;
        }
        const Vantrel2::Error error =
            road == Road::kCallback ? run->camera.StartCapture(&Delivery::OnImage, &run->delivery)
                                    : run->camera.StartCapture();
        if (error != Vantrel2::ErrorOk) {
            result.failure = std::string("StartCapture: ") + error.GetDescription();
        }
        result.packetSizes.push_back(run->packetSize);
    }
    std::atomic<bool> done{false};
    std::vector<std::thread> retrievers;
    if (result.failure.empty() && road == Road::kRetrieveBuffer) {
        for (auto& run : runs) {
            CameraRun* const one = run.get();
            retrievers.emplace_back([one, &done] {
                Vantrel2::Image image;
                while (!done.load(std::memory_order_relaxed)) {
                    if (one->camera.RetrieveBuffer(&image) == Vantrel2::ErrorOk) {
                        one->delivery.Take(image);
                    }
                }
            });
        }
    }
    if (result.failure.empty()) {
        std::this_thread::sleep_for(kSettleTime);
        const uint64_t lostBefore = world.FramesLost();
        for (auto& run : runs) {
            run->delivery.measuring = true;
        }
        const Window window;
        if (framesPerCamera == 0) {
            std::this_thread::sleep_for(kRunTime);
        } else {
            const auto enough = [&] {
                for (auto& run : runs) {
                    if (run->delivery.frames.load() < framesPerCamera) {
                        return false;
                    }
                }
                return true;
            };
            // Bounded: a stalled stream ends the run with too few frames.
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::seconds(5 + framesPerCamera / 20);
            while (!enough() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        window.Close(&result.measure);
        for (auto& run : runs) {
            run->delivery.measuring = false;
        }
        result.cameraLosses = world.FramesLost() - lostBefore;
    }
    done = true;
    for (auto& thread : retrievers) {
        thread.join();
    }
    result.minimumFramesPerCamera = runs.empty() ? 0 : UINT64_MAX;
    for (auto& run : runs) {
        run->camera.StopCapture();
        Vantrel2::CameraStats stats{};
        if (run->camera.GetStats(&stats) == Vantrel2::ErrorOk) {
            result.engineLosses += static_cast<uint64_t>(stats.droppedImageCount) +
                                   stats.corruptImageCount + stats.driverDroppedImageCount;
        }
        run->camera.Disconnect();
        Delivery& delivery = run->delivery;
        result.measure.frames += delivery.frames.load();
        result.minimumFramesPerCamera =
            std::min<uint64_t>(result.minimumFramesPerCamera, delivery.frames.load());
        result.copied += delivery.copied.load();
        result.gaps += delivery.gaps.load();
        result.checked += delivery.checked.load();
        result.measure.latencies.insert(result.measure.latencies.end(), delivery.latencies.begin(),
                                        delivery.latencies.end());
    }
    return result;
}

// The lower layer alone, with the layout the stream engine gives the same image: the completion
// re-queues the buffer once its last piece arrived.
struct LowerStream {
    std::shared_ptr<Vantrel2::HardwareInterface> hardware;
    IsoSettings settings;
    HALBufferArray array;
    std::unique_ptr<HALBuffer[]> buffers;
    std::vector<uint8_t> memory;
    uint32_t isoEnable = 0;
    std::atomic<uint64_t> frames{0};
    bool initialised = false;
    bool started = false;

    static void OnComplete(HALBuffer* buffer, void* context, uint32_t) {
        auto* self = static_cast<LowerStream*>(context);
        if (buffer->piece + 1 >= self->settings.piecesPerImage) {
            self->frames.fetch_add(1, std::memory_order_relaxed);
            self->hardware->RequeueBuffer(buffer);
        }
    }
};

std::string StartLower(const Shape& shape, Vantrel2::BusMaster& master,
                       const Vantrel2::HVNGuid& guid, unsigned int packetSize,
                       LowerStream* stream) {
    stream->hardware = master.FindHwInterface(guid);
    if (!stream->hardware) {
        return "no interface object";
    }
    uint32_t base = 0, vendorId = 0, chipId = 0, unitSw = 0, unitSubSw = 0;
    char vendor[512] = {}, model[512] = {};
    uint32_t vendorSize = sizeof(vendor), modelSize = sizeof(model);
    stream->hardware->GetConfigInfo(&base, &vendorId, &chipId, &unitSw, &unitSubSw, vendor, model,
                                    &vendorSize, &modelSize);
    stream->isoEnable = 0xF0000000u + base + kIsoEnable;
    // The stream engine's own sizing steps give the layout, without starting it.
    auto sizing = std::make_shared<Vantrel2::Iso>();
    sizing->SetHardwareInterface(stream->hardware, 0xF0000000u + base, 0xF0000000u);
    sizing->SetCurrentImageSettings(shape.rows, shape.cols, 8, Vantrel2::Mono8,
                                    Vantrel2::BayerNone);
    sizing->SetActualImageSize(shape.cols * shape.rows);
    sizing->SetPacketSize(packetSize);
    sizing->SetNumBuffers(kBuffers);
    uint32_t required = 0;
    if (sizing->ComputeRequiredBufferSize(&required) != Vantrel2::ErrorOk ||
        sizing->ApplyBufferSize(required) != Vantrel2::ErrorOk ||
        sizing->ComputePieceSize() != Vantrel2::ErrorOk) {
        return "no stream layout";
    }
    sizing->ComputePiecesPerImage();
    stream->settings = sizing->GetIsoSettings();
    sizing->ClearHardwareInterface();
    stream->settings.isochSpeed = 2;  // S400
    stream->buffers.reset(new HALBuffer[kBuffers]);
    stream->memory.assign(static_cast<size_t>(stream->settings.bufferSize) * kBuffers, 0);
    stream->array.count = kBuffers;
    stream->array.buffers = stream->buffers.get();
    for (uint32_t b = 0; b < kBuffers; ++b) {
        stream->buffers[b].bufferSize = stream->settings.bufferSize;
        stream->buffers[b].imageSize = stream->settings.imageSize;
        stream->buffers[b].data = stream->memory.data() + b * stream->settings.bufferSize;
    }
    if (stream->hardware->IsoInit(&stream->settings, nullptr, std::weak_ptr<Vantrel2::Iso>()) !=
        HalOk) {
        return "IsoInit failed";
    }
    stream->initialised = true;
    if (stream->hardware->IsoStart(&stream->array, &LowerStream::OnComplete, stream) != HalOk) {
        return "IsoStart failed";
    }
    stream->started = true;
    if (stream->hardware->WriteRegister(stream->isoEnable, 0xFFFF, kIsoOn, false) != HalOk) {
        return "ISO_EN could not be set";
    }
    return std::string();
}

void StopLower(LowerStream* stream) {
    if (stream->started) {
        stream->hardware->WriteRegister(stream->isoEnable, 0xFFFF, 0, false);
        stream->hardware->IsoStop();
    }
    if (stream->initialised) {
        stream->hardware->IsoCleanup(stream->settings);
    }
}

std::string MeasureLowerLayer(CaptureWorld& world, const std::vector<unsigned int>& packetSizes,
                              Measure* measure) {
    Vantrel2::BusMaster* master = Vantrel2::BusMaster::Acquire();
    std::vector<std::unique_ptr<LowerStream>> streams;
    std::string failure;
    for (uint32_t i = 0; i < world.Cameras() && failure.empty(); ++i) {
        streams.push_back(std::make_unique<LowerStream>());
        failure = StartLower(world.GetShape(), *master, world.Guid(i),
                             i < packetSizes.size() ? packetSizes[i] : 1024, streams.back().get());
    }
    if (failure.empty()) {
        std::this_thread::sleep_for(kSettleTime);
        uint64_t first = 0;
        for (auto& stream : streams) {
            first += stream->frames.load();
        }
        const Window window;
        std::this_thread::sleep_for(kRunTime);
        window.Close(measure);
        uint64_t last = 0;
        for (auto& stream : streams) {
            last += stream->frames.load();
        }
        measure->frames = last - first;
        if (measure->frames == 0) {
            failure = "no frame arrived";
        }
    }
    for (auto& stream : streams) {
        StopLower(stream.get());
    }
    Vantrel2::BusMaster::Release();
    return failure;
}

double Percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    const size_t at = std::min(values.size() - 1, static_cast<size_t>(fraction * values.size()));
    std::nth_element(values.begin(), values.begin() + at, values.end());
    return values[at];
}

void Report(benchmark::State& state, CameraResult& result) {
    Measure& camera = result.measure;
    state.counters["frames_per_s"] = camera.frames / camera.wallSeconds;
    state.counters["cpu_us_per_frame"] = camera.HostCpuUsPerFrame();
    state.counters["camera_cpu_us_per_frame"] =
        camera.PerFrame(camera.cameraThreads.cpuSeconds * 1e6);
    state.counters["wakeups_per_frame"] = camera.HostWakeupsPerFrame();
    state.counters["switches_per_frame"] = camera.HostSwitchesPerFrame();
    state.counters["latency_p50_us"] = Percentile(camera.latencies, 0.50);
    state.counters["latency_p99_us"] = Percentile(camera.latencies, 0.99);
    state.counters["images_checked"] = static_cast<double>(result.checked);
    state.counters["images_copied"] = static_cast<double>(result.copied);
}

Shape ShapeOf(int world) {
    Shape shape;
    switch (world) {
        case 0:
            break;
        case 1:
            shape.cameras = 4;
            break;
        case 2:
            shape.bus = Bus::kUsb2;
            break;
        default:
            shape.bus = Bus::kU3V;
            break;
    }
    return shape;
}

// Worlds: 0 one IEEE-1394 camera, 1 four IEEE-1394 cameras, 2 one USB 2 camera, 3 one USB3
// Vision camera; roads: 0 RetrieveBuffer, 1 callbacks; hp: high-performance retrieval.
void BM_Capture(benchmark::State& state) {
    const Shape shape = ShapeOf(static_cast<int>(state.range(0)));
    const Road road = static_cast<Road>(state.range(1));
    const bool highPerformance = state.range(2) != 0;
    CaptureWorld world(shape);
    CameraResult result;
    Measure lower;
    std::string lowerFailure;
    for (auto _ : state) {
        result = MeasureCameras(world, road, highPerformance);
        if (!result.failure.empty()) {
            state.SkipWithError(result.failure.c_str());
            return;
        }
        lowerFailure = MeasureLowerLayer(world, result.packetSizes, &lower);
    }
    Report(state, result);
    if (lowerFailure.empty()) {
        const double cameraCpu = result.measure.HostCpuUsPerFrame();
        const double lowerCpu = lower.HostCpuUsPerFrame();
        state.counters["lower_frames_per_s"] = lower.frames / lower.wallSeconds;
        state.counters["lower_cpu_us_per_frame"] = lowerCpu;
        state.counters["engine_us_per_frame"] = cameraCpu - lowerCpu;
        // The same difference with the simulated cameras' threads counted in.
        state.counters["engine_process_us_per_frame"] =
            result.measure.PerFrame(result.measure.cpuSeconds * 1e6) -
            lower.PerFrame(lower.cpuSeconds * 1e6);
        state.counters["cpu_ratio"] = cameraCpu / lowerCpu;
        state.counters["lower_wakeups_per_frame"] = lower.HostWakeupsPerFrame();
        if (highPerformance) {
            state.counters["engine_cpu_target_met"] = cameraCpu - lowerCpu <= 20.0 ? 1 : 0;
        }
    } else {
        std::fprintf(stderr, "lower layer alone: %s\n", lowerFailure.c_str());
    }
}

// No frame lost: four cameras of 5 MP at 60 frames per second, pixels written, Buffer mode with
// eight buffers each and a retrieving thread per camera.
void BM_NoLoss(benchmark::State& state) {
    Shape shape;
    shape.cameras = 4;
    shape.cols = 2448;
    shape.rows = 2048;
    shape.periodMicroseconds = 16667;
    shape.writePixels = true;
    CaptureWorld world(shape);
    CameraResult result;
    for (auto _ : state) {
        result = MeasureCameras(world, Road::kRetrieveBuffer, true, kLossTargetFrames);
        if (!result.failure.empty()) {
            state.SkipWithError(result.failure.c_str());
            return;
        }
    }
    Report(state, result);
    state.counters["frames_per_camera"] = static_cast<double>(result.minimumFramesPerCamera);
    state.counters["frame_number_gaps"] = static_cast<double>(result.gaps);
    state.counters["engine_losses"] = static_cast<double>(result.engineLosses);
    state.counters["camera_losses"] = static_cast<double>(result.cameraLosses);
    const bool met = result.minimumFramesPerCamera >= kLossTargetFrames && result.gaps == 0 &&
                     result.engineLosses == 0 && result.cameraLosses == 0 && result.copied == 0;
    state.counters["loss_target_met"] = met ? 1 : 0;
}

// The machine's price of one hand-over between two threads: a turn passed back and forth
// through a condition variable, notified after the mutex is let go. The engine adds two such
// hand-overs per frame to the lower layer's (to the retrieving or callback thread, and to the
// stream thread for the requeue), so this row says how much of engine_us_per_frame the
// machine's scheduler takes.
void BM_WakeHop(benchmark::State& state) {
    constexpr int kHops = 50000;
    std::mutex mutex;
    std::condition_variable toPeer;
    std::condition_variable toMain;
    int turn = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double before = ProcessCpuSeconds();
        std::thread peer([&] {
            for (int i = 0; i < kHops; ++i) {
                std::unique_lock<std::mutex> lock(mutex);
                toPeer.wait(lock, [&] { return turn == 1; });
                turn = 0;
                lock.unlock();
                toMain.notify_one();
            }
        });
        for (int i = 0; i < kHops; ++i) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                turn = 1;
            }
            toPeer.notify_one();
            std::unique_lock<std::mutex> lock(mutex);
            toMain.wait(lock, [&] { return turn == 0; });
        }
        peer.join();
        cpu = ProcessCpuSeconds() - before;
    }
    state.counters["hop_cpu_us"] = cpu * 1e6 / (2.0 * kHops);
}

}  // namespace

BENCHMARK(BM_WakeHop)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Capture)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})
    ->ArgNames({"world", "road", "hp"})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_NoLoss)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

int main(int argc, char** argv) {
    // Before any thread exists: the bus manager's enumeration also looks for GigE Vision
    // cameras, which must find only the loopback of a namespace of our own.
    if (!sim::EnterPrivateNetwork()) {
        std::fprintf(stderr, "no private network namespace (%s): not run\n",
                     sim::NetworkUnavailableReason().c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
