#ifndef VANTREL2_TESTS_SRC_GIGE_GIGESTREAMTESTKIT_H
#define VANTREL2_TESTS_SRC_GIGE_GIGESTREAMTESTKIT_H

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "GigETestCamera.h"
#include "platform/ByteOrder.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/stream/FramePattern.h"
#include "src/GigE/GigEStream.h"
#include "src/GigE/gige_entry.h"

namespace vt2test {

// The image buffers of a stream and what their completions brought: each completion is
// checked against the frame pattern of the frame it should hold and, unless told otherwise,
// the buffer is queued again from the callback.
class StreamBuffers {
  public:
    struct Completion {
        uint32_t status;
        uint32_t receivedSize;
        int frame;  // the frame the bytes belong to, -1 when they are not one whole frame
        uint8_t flags;
    };

    StreamBuffers(void* camera, uint32_t count, uint32_t imageSize)
        : m_camera(camera), m_imageSize(imageSize), m_storage(count) {
        m_records.reset(new HALBuffer[count]);
        m_array.count = count;
        m_array.buffers = m_records.get();
        for (uint32_t i = 0; i < count; ++i) {
            m_storage[i].assign(imageSize, 0);
            m_records[i].data = m_storage[i].data();
            m_records[i].bufferSize = imageSize;
            m_records[i].imageSize = imageSize;
        }
    }

    // The stream must not outlive the buffers it fills.
    ~StreamBuffers() { hal::Cleanup(m_camera); }
    StreamBuffers(const StreamBuffers&) = delete;
    StreamBuffers& operator=(const StreamBuffers&) = delete;

    HALBufferArray* Array() { return &m_array; }
    HALBuffer* Buffer(uint32_t i) { return &m_records[i]; }
    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        static_cast<StreamBuffers*>(context)->Completed(buffer, status);
    }
    std::vector<Completion> Completions() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_completions;
    }
    size_t Count() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_completions.size();
    }
    void SetRequeue(bool requeue) { m_requeue = requeue; }
    // Called from the completion callback when set (a stop from the callback, say).
    std::function<void(HALBuffer*)> onCompletion;

  private:
    void Completed(HALBuffer* buffer, uint32_t status) {
        int frame = -1;
        if (buffer->receivedSize == m_imageSize && m_imageSize >= 4) {
            const uint32_t first = platform::LoadLe32(buffer->data);
            const uint32_t candidate = first >> 24;
            if (first == sim::PatternWord(candidate, 0) &&
                sim::FirstPatternMismatch(buffer->data, candidate, 0, m_imageSize) == m_imageSize) {
                frame = static_cast<int>(candidate);
            }
        }
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_completions.push_back({status, buffer->receivedSize, frame, buffer->flags});
        }
        if (onCompletion) {
            onCompletion(buffer);
        }
        if (m_requeue) {
            std::memset(buffer->data, 0, 4);
            HAL_GigEStreamQueueBuffer(m_camera, buffer);
        }
    }

    void* m_camera;
    uint32_t m_imageSize;
    std::vector<std::vector<uint8_t>> m_storage;
    std::unique_ptr<HALBuffer[]> m_records;
    HALBufferArray m_array;
    std::mutex m_lock;
    std::vector<Completion> m_completions;
    std::atomic<bool> m_requeue{true};
};

// A simulated camera with its stream channel, and a record of the socket path that reaches it.
class GigEStreamFixture : public GigESimFixture {
  protected:
    void SetUp() override {
        GigESimFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        OpenChannel(Paced());
    }
    // A link's pace: faster would only measure how many datagrams the kernel drops.
    static sim::GvspStreamChannel::Options Paced() {
        sim::GvspStreamChannel::Options options;
        options.bitRate = 1000000000;
        return options;
    }
    void TearDown() override {
        if (record) {
            hal::Cleanup(record.get());
            HAL_GigEStreamDeinit(record.get());
        }
        channel.reset();
        GigESimFixture::TearDown();
    }
    void OpenChannel(sim::GvspStreamChannel::Options options) {
        channel.reset();
        channel = std::make_unique<sim::GvspStreamChannel>(camera, std::move(options));
        ASSERT_TRUE(channel->Open(Loopback(2)));
    }
    HALError InitStream(uint32_t imageSize, uint32_t buffers) {
        IsoSettings settings;
        settings.imageSize = imageSize;
        settings.bufferSize = imageSize;
        settings.numBuffers = buffers;
        return HAL_GigEStreamInit(record.get(), &settings);
    }
    // Sets ISO_EN through the control channel, as the upper layers do.
    void EnableIso(bool on) {
        uint32_t value = on ? 0x80000000 : 0;
        ASSERT_EQ(HAL_GvcpWriteReg(record.get(), sim::GvspStreamChannel::kRegIsoEnable, &value),
                  HalOk);
    }

    std::unique_ptr<sim::GvspStreamChannel> channel;
};

}  // namespace vt2test

#endif  // VANTREL2_TESTS_SRC_GIGE_GIGESTREAMTESTKIT_H
