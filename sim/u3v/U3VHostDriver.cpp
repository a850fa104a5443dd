/*
 * Dispatches the device requests of a simulated USB 3 host controller by their code. Stream and
 * event requests go straight to their endpoints, which may keep them pending, while control
 * requests are answered here. A command leaves its acknowledge steps in a queue, and each
 * acknowledge read takes one step from it. Settings, the acknowledge queue and the observation
 * logs share one mutex, which is released before a request is completed or a thread sleeps.
 */
#include "sim/u3v/U3VHostDriver.h"

#include <algorithm>
#include <thread>

#include "platform/ByteOrder.h"
#include "platform/DeviceManager.h"
#include "platform/WinError.h"
#include "src/u3v/U3VFrames.h"

namespace sim {

using platform::DeviceRequest;

namespace {

// In the Windows control-code layout the low two bits give the transfer method: 2 (direct output)
// for the stream and event reads ending in 2, 6 and A, and 0 (buffered) for the others.
enum : uint32_t {
    kAsyncRead = 0x222008,
    kAsyncWrite = 0x22200C,
    kMaxSpeed = 0x222058,
    kIsoCancel = 0x222100,
    kDeviceNumber = 0x222130,
    kBusNumbers = 0x22213C,
    kEndpointRequest = 0x222188,
    kHandshake = 0x22218C,
    kSendCommand = 0x222400,
    kReadAck = 0x222404,
    kStopStream = 0x22240C,
    kStreamData = 0x222412,
    kStreamStatus = 0x222416,
    kEventRead = 0x22241A,
};

int64_t MonotonicNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Most significant byte first: 0x12345678 is stored as 12 34 56 78.
void StoreBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

const char* const U3VHostDriver::kInterfaceClass = "{F999B6C3-3879-4165-879E-0DF4FB7C3485}";

// The endpoints are built from m_camera, not from the parameter, which is empty after the move.
// This relies on m_camera being declared before them.
U3VHostDriver::U3VHostDriver(std::shared_ptr<U3VSimCamera> camera, uint32_t busFirstWord,
                             uint16_t deviceAddress)
    : m_camera(std::move(camera)),
      m_stream(m_camera),
      m_events(m_camera),
      m_busFirst(busFirstWord),
      m_deviceAddress(deviceAddress) {}

// An acknowledge read copies the value when it starts, so one already sleeping keeps the old
// time-out.
void U3VHostDriver::SetAckTimeout(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackTimeoutMs = milliseconds;
}

void U3VHostDriver::SetAckDelay(uint32_t milliseconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ackDelayMs = milliseconds;
}

void U3VHostDriver::SetSpeedFlag(uint32_t flag) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_speedFlag = flag;
}

// The flag is set first, so new control requests already fail while the endpoints complete their
// pending ones. The lock is released before that, as completing must not happen under it.
void U3VHostDriver::Unplug() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_unplugged = true;
    }
    m_stream.Remove();
    m_events.Remove();
}

std::vector<std::pair<int64_t, int64_t>> U3VHostDriver::ControlIntervals() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_intervals;
}

size_t U3VHostDriver::MaxConcurrentControlOpens() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_maxControlOpen;
}

std::vector<std::pair<uint32_t, uint16_t>> U3VHostDriver::EndpointRequests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_endpoint;
}

uint32_t U3VHostDriver::OnOpen(const platform::DeviceFileInfo& file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!file.overlapped) {
        m_controlOpen[file.id] = MonotonicNs();
        // Taken after the insertion, so the handle being opened counts: a second open while one is
        // held raises the maximum to 2.
        m_maxControlOpen = std::max(m_maxControlOpen, m_controlOpen.size());
    }
    return 0;
}

void U3VHostDriver::OnClose(const platform::DeviceFileInfo& file) {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_controlOpen.find(file.id);
    // Overlapped handles were not recorded by OnOpen and are skipped here. Intervals are therefore
    // listed in order of closing, and a handle still open has none yet.
    if (it != m_controlOpen.end()) {
        m_intervals.emplace_back(it->second, MonotonicNs());
        m_controlOpen.erase(it);
    }
}

// Only stream and event requests are passed on, since their endpoints hold them in queues. The
// other codes are answered within Handle and leave nothing to withdraw.
void U3VHostDriver::OnCancelled(const std::shared_ptr<DeviceRequest>& request) {
    switch (request->Code()) {
        case kStreamData:
        case kStreamStatus:
            m_stream.OnCancelled(request);
            break;
        case kEventRead:
            m_events.OnCancelled(request);
            break;
        default:
            break;
    }
}

void U3VHostDriver::Handle(const std::shared_ptr<DeviceRequest>& request) {
    bool unplugged = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        unplugged = m_unplugged;
    }
    // These three codes are routed before the unplugged check because the endpoints answer for a
    // removed device themselves, with a different error from the control requests.
    switch (request->Code()) {
        case kStreamStatus:
            m_stream.OnStatusRequest(request);
            return;
        case kStreamData:
            m_stream.OnDataRequest(request);
            return;
        case kEventRead:
            m_events.OnRead(request);
            return;
        default:
            break;
    }
    // The host controller stays when its camera leaves: it still answers its bus numbers.
    if (unplugged && request->Code() != kBusNumbers) {
        Complete(request, platform::kErrorFileNotFound, 0);
        return;
    }
    const std::vector<uint8_t>& input = request->Input();
    switch (request->Code()) {
        case kSendCommand: {
            std::deque<U3VAckItem> steps = m_camera->OnCommand(input.data(), input.size());
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // Replaces the queue instead of appending, so acknowledges left unread from an
                // earlier command are dropped and cannot be taken for answers to this one.
                m_ack = std::move(steps);
            }
            // A write may have switched streaming or events on.
            m_stream.Kick();
            m_events.Kick();
            // Completed after the acknowledge steps are stored, so a host that reads the
            // acknowledge once its send returns finds them.
            Complete(request, platform::kErrorSuccess, static_cast<uint32_t>(input.size()));
            return;
        }
        case kReadAck:
            HandleAckRead(request);
            return;
        case kStopStream:
            m_stream.Stop();
            Complete(request, platform::kErrorSuccess, 0);
            return;
        case kEndpointRequest: {
            // A shorter request is left out of the log but still succeeds. The logged pair is the
            // 32-bit word at offset 4 and the 16-bit word at offset 10, both little-endian.
            if (input.size() >= 24) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_endpoint.emplace_back(platform::LoadLe32(input.data() + 4),
                                        platform::LoadLe16(input.data() + 10));
            }
            Complete(request, platform::kErrorSuccess, request->OutputLength());
            return;
        }
        case kAsyncRead:
            HandleAsyncRead(request);
            return;
        case kHandshake: {
            std::vector<uint8_t> out;
            const uint32_t status = m_handshake.Answer(input, request->OutputLength(), &out);
            // A status other than 0 is passed on as the error with no output; the answer bytes are
            // used only on success.
            if (status != 0) {
                Complete(request, status, 0);
                return;
            }
            CompleteWithOutput(request, 0, out.data(), static_cast<uint32_t>(out.size()));
            return;
        }
        case kAsyncWrite:
        case kIsoCancel:
            // Reports the full output length although nothing is written to the buffer.
            Complete(request, platform::kErrorSuccess, request->OutputLength());
            return;
        case kMaxSpeed: {
            // The flag occupies bytes 264 to 267, so the buffer must hold at least 268. With the
            // default 8192 these bytes are 00 20 00 00; the bytes before them are not written
            // here.
            if (request->OutputLength() < 268) {
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            uint8_t flag[4];
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                platform::StoreLe32(flag, m_speedFlag);
            }
            request->WriteOutput(264, flag, sizeof(flag));
            Complete(request, platform::kErrorSuccess, 268);
            return;
        }
        case kDeviceNumber: {
            // The low six bits of the word at offset 4 must be zero: 0xFFC0 is accepted and 0xFFC1
            // refused. On success the device address replaces that same word, and the count covers
            // all 8 bytes.
            if (input.size() < 8 || request->OutputLength() < 8 ||
                (platform::LoadLe16(input.data() + 4) & 63) != 0) {
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            uint8_t node[2];
            platform::StoreLe16(node, m_deviceAddress);
            request->WriteOutput(4, node, sizeof(node));
            Complete(request, platform::kErrorSuccess, 8);
            return;
        }
        case kBusNumbers: {
            // Three 32-bit words, of which only the first carries a value; the other two stay
            // zero.
            uint8_t words[12] = {};
            platform::StoreLe32(words, m_busFirst);
            CompleteWithOutput(request, platform::kErrorSuccess, words, sizeof(words));
            return;
        }
        default:
            Complete(request, platform::kErrorInvalidFunction, 0);
            return;
    }
}

void U3VHostDriver::HandleAckRead(const std::shared_ptr<DeviceRequest>& request) {
    // Starts out silent, so a read with no step queued ends in the same time-out as a step that is
    // meant to be silent.
    U3VAckItem item{true, {}};
    uint32_t timeoutMs = 0;
    uint32_t delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_ack.empty()) {
            item = std::move(m_ack.front());
            m_ack.pop_front();
        }
        // Copied under the lock so that the sleeps below do not block other requests or the
        // setters.
        timeoutMs = m_ackTimeoutMs;
        delayMs = m_ackDelayMs;
    }
    if (item.silent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
        // This is the error 23 that the host sees as the time-out. The acknowledge delay is not
        // added to it.
        Complete(request, platform::kErrorCrc, 0);
        return;
    }
    if (delayMs != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    }
    CompleteWithOutput(request, platform::kErrorSuccess, item.frame.data(),
                       static_cast<uint32_t>(item.frame.size()));
}

// Serves reads of the configuration ROM only. The request carries a 16-bit high and a 32-bit low
// address, a byte length, and room for the data from offset 36 on.
void U3VHostDriver::HandleAsyncRead(const std::shared_ptr<DeviceRequest>& request) {
    const std::vector<uint8_t>& input = request->Input();
    if (input.size() < 40) {
        Complete(request, platform::kErrorInvalidParameter, 0);
        return;
    }
    const uint16_t high = platform::LoadLe16(input.data() + 12);
    const uint32_t low = platform::LoadLe32(input.data() + 16);
    const uint32_t length = platform::LoadLe32(input.data() + 20);
    const std::vector<uint32_t> rom = m_camera->ConfigRom();
    const uint32_t romBase = 0xF0000400;
    // The order matters: low is checked against romBase before the subtraction, which would
    // otherwise wrap. The last test keeps the read within 256 words (1024 bytes) and also rejects
    // a length so large that 40 + length wraps. For low 0xF0000404 and length 8 it computes 1 + 2,
    // and the input must have at least 48 bytes.
    if (high != 0xFFFF || length % 4 != 0 || length == 0 || input.size() < 40 + length ||
        low < romBase || (low - romBase) % 4 != 0 || (low - romBase) / 4 + length / 4 > 256) {
        Complete(request, platform::kErrorGenFailure, 0);
        return;
    }
    // The answer is the request itself with only the data words replaced, so its header and size
    // come back unchanged.
    std::vector<uint8_t> answer(input);
    for (uint32_t i = 0; i < length / 4; ++i) {
        const size_t index = (low - romBase) / 4 + i;
        // In that example words 1 and 2 of the ROM go to offsets 36 and 40. Words beyond the end
        // of the ROM but within the 256 read as zero.
        StoreBe32(answer.data() + 36 + 4 * i, index < rom.size() ? rom[index] : 0);
    }
    CompleteWithOutput(request, platform::kErrorSuccess, answer.data(),
                       static_cast<uint32_t>(answer.size()));
}

// The index becomes part of the instance id, so each controller added to a world needs its own.
// The driver is shared with the caller, who can go on steering the camera through it.
std::string AddU3VHostController(World& world, const std::shared_ptr<U3VHostDriver>& driver,
                                 uint32_t index) {
    const std::string instance = "PCI\\VEN_1B21&DEV_1242\\4&0&U3V" + std::to_string(index);
    platform::DeviceNodeInfo node;
    node.instanceId = instance;
    node.setupClass = "{36FC9E60-C465-11CF-8056-444553540000}";
    node.driverDescription = "USB 3 Host Controller";
    node.driverProvider = "Halvorn";
    return world.AddInterfaceDevice(node, U3VHostDriver::kInterfaceClass, driver);
}

}  // namespace sim
