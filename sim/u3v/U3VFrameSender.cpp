/*
 * Runs a thread that polls the camera state and turns frames of the frame source into payloads for
 * the stream endpoint. A frame is built only while the camera transmits, the endpoint has posted
 * transfers and no queued frame, and the source has budget. The pattern is laid down first, then
 * the frame information overwrites its start. The endpoint is held by reference and must outlive
 * the sender.
 */
#include "sim/u3v/U3VFrameSender.h"

#include <chrono>
#include <vector>

#include "platform/ByteOrder.h"
#include "sim/CameraThreadName.h"
#include "sim/stream/FramePattern.h"
#include "sim/stream/IidcFrameFormat.h"

namespace sim {

namespace {

constexpr uint32_t kIsoEnableOffset = 0x614;
constexpr uint32_t kFrameInfoOffset = 0x12F8;
// The maker's stream-start register, which the host clears before each stream start.
constexpr uint32_t kStreamStartOffset = 0x4028;

}  // namespace

U3VFrameSender::U3VFrameSender(std::shared_ptr<U3VSimCamera> camera,
                               std::shared_ptr<IidcCamera> model, U3VStreamEndpoint& endpoint)
    : m_camera(std::move(camera)), m_model(std::move(model)), m_endpoint(endpoint) {
    const uint64_t streamStart = m_model->CsrAddress(kStreamStartOffset);
    // Defined only when absent, so a model that brings its own behaviour for this register keeps
    // it.
    if (!m_model->Registers().IsDefined(streamStart)) {
        m_model->Registers().Define(streamStart, RegisterBehaviour{});
    }
    // Started last, since Run uses the members set up before it.
    m_thread = std::thread([this] { Run(); });
}

U3VFrameSender::~U3VFrameSender() {
    {
        // Setting the flag under the mutex keeps the thread from missing the wake-up between its
        // check and its sleep.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// Needs both switches: the top bit of the enable register and the camera's stream interface. A
// register that cannot be read counts as off.
bool U3VFrameSender::Transmitting() const {
    uint32_t enable = 0;
    return m_model->Registers().Peek(m_model->CsrAddress(kIsoEnableOffset), &enable) &&
           (enable & 0x80000000u) != 0 && m_camera->StreamEnabled();
}

void U3VFrameSender::Run() {
    NameCameraThread();
    std::unique_lock<std::mutex> lock(m_mutex);
    bool wasTransmitting = false;
    while (!m_stop) {
        // The host's posting is not signalled here; a short wait keeps the check cheap.
        m_wake.wait_for(lock, std::chrono::microseconds(200), [this] { return m_stop; });
        if (m_stop) {
            break;
        }
        const bool transmitting = Transmitting();
        if (transmitting && !wasTransmitting) {
            // What the camera sends is fixed when it starts sending.
            FollowFrameShape(*m_model, m_source);
        }
        // Updated before the checks below, so a stop is noticed even when no frame goes out.
        wasTransmitting = transmitting;
        if (!transmitting || m_endpoint.QueuedFrames() != 0 || m_endpoint.PostedTransfers() == 0 ||
            !m_source.HasBudget()) {
            continue;
        }
        Frame frame = m_source.Next();
        const FrameSourceConfig config = m_source.Config();
        std::vector<uint8_t> payload(frame.bytes);
        if (frame.writePixels) {
            FillPattern(payload.data(), frame.number, 0, payload.size());
        }
        uint32_t mask = 0;
        if (config.embedFrameInfo) {
            m_model->Registers().Peek(m_model->CsrAddress(kFrameInfoOffset), &mask);
        }
        // Selected items are packed without gaps: with items 0 and kFrameNumberItem set, the cycle
        // word takes bytes 0 to 3 and the frame number bytes 4 to 7. Other selected items are
        // written as zero, and a payload too short for another word ends the loop.
        size_t at = 0;
        for (uint32_t item = 0; item < kFrameInfoItems && at + 4 <= payload.size(); ++item) {
            if ((mask & (1u << item)) == 0) {
                continue;
            }
            const uint32_t value =
                item == 0 ? frame.cycleWord : (item == kFrameNumberItem ? frame.number : 0);
            platform::StoreBe32(payload.data() + at, value);
            at += 4;
        }
        // Released during the send so that the destructor can set m_stop meanwhile; the next wait
        // then sees it at once.
        lock.unlock();
        m_endpoint.SendFrame(payload, frame.fileTime);
        lock.lock();
    }
}

}  // namespace sim
