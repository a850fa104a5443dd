#ifndef VANTREL2_TESTS_CAMERA_ISOSTREAMFIXTURE_H
#define VANTREL2_TESTS_CAMERA_ISOSTREAMFIXTURE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "camera/Iso.h"
#include "core/bus/IEEE1394Interface.h"
#include "sim/iidc/IidcRegisters.h"
#include "sim/stream/FrameSource.h"
#include "sim/stream/IsoTransmitter.h"
#include "tests/support/CameraRig.h"

namespace isotest {

// FRAME_INFO with the cycle word and the frame number switched on.
constexpr uint32_t kItemsCycleAndNumber = 0x80000000u | 1u | (1u << sim::kFrameNumberItem);
// The frame number's position among the items above: after the cycle word.
constexpr uint32_t kNumberWord = 1;

// An IEEE-1394 interface object whose stream start and buffer hand-back can be made to answer a
// code the simulated driver never gives, and whose completions can be rewritten on the way up.
class ScriptedIeee1394Interface : public Vantrel2::IEEE1394Interface {
  public:
    using IEEE1394Interface::IEEE1394Interface;

    HALError IsoInit(IsoSettings* settings, StreamAbortCallback abortCallback,
                     std::weak_ptr<Vantrel2::Iso> owner) override {
        if (initAnswer != HalOk) {
            return initAnswer;
        }
        return IEEE1394Interface::IsoInit(settings, abortCallback, std::move(owner));
    }
    HALError IsoStart(HALBufferArray* buffers, HALBufferCallback callback, void* context) override {
        if (startAnswer != HalOk) {
            return startAnswer;
        }
        m_callback = callback;
        m_context = context;
        return IEEE1394Interface::IsoStart(buffers, &ScriptedIeee1394Interface::Complete, this);
    }
    HALError RequeueBuffer(HALBuffer* buffer) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            requeued.insert(buffer->data);
        }
        if (requeueAnswer != HalOk) {
            return requeueAnswer;
        }
        return IEEE1394Interface::RequeueBuffer(buffer);
    }
    HALError IsoStop() override {
        stops.fetch_add(1);
        return IEEE1394Interface::IsoStop();
    }
    HALError IsoCleanup(IsoSettings settings) override {
        cleanups.fetch_add(1);
        return IEEE1394Interface::IsoCleanup(settings);
    }

    HALError initAnswer = HalOk;
    HALError startAnswer = HalOk;
    HALError requeueAnswer = HalOk;
    // Rewrites every completion's block id before the stream object sees it (set before the
    // stream starts).
    std::function<void(HALBuffer*)> rewrite;
    std::atomic<int> stops{0};
    std::atomic<int> cleanups{0};
    std::mutex mutex;
    std::set<const uint8_t*> requeued;  // under mutex

  private:
    static void Complete(HALBuffer* buffer, void* context, uint32_t status) {
        auto* self = static_cast<ScriptedIeee1394Interface*>(context);
        if (self->rewrite) {
            self->rewrite(buffer);
        }
        self->m_callback(buffer, self->m_context, status);
    }

    HALBufferCallback m_callback = nullptr;
    void* m_context = nullptr;
};

// One simulated camera streaming into an Iso bound directly to its interface object.
struct StreamRig {
    StreamRig(testsupport::RigBus bus, uint32_t rows, uint32_t cols, bool scripted = false)
        : rig(sim::IidcPreset::kPimlet2, bus), iso(std::make_shared<Vantrel2::Iso>()) {
        if (scripted) {
            interface = std::make_shared<ScriptedIeee1394Interface>(rig.Record());
            rig.UseInterface(interface);
            iso->SetHardwareInterface(interface, 0xF0000000u + rig.UnitDirectoryOffset(),
                                      0xF0000000u);
        } else {
            rig.Bind(*iso);
        }
        rig.Registers().Poke(rig.Address(sim::kFrameInfo), kItemsCycleAndNumber);
        iso->SetCurrentImageSettings(rows, cols, 8, Vantrel2::Mono8, Vantrel2::BayerNone);
        iso->SetActualImageSize(rows * cols);
        iso->SetPacketSize(1024);
        Configure(rows * cols, 0);
    }
    ~StreamRig() {
        if (iso->IsIsochStarted()) {
            iso->StopIsochronous();
        }
    }

    void Configure(uint32_t frameBytes, uint32_t budget, bool writePixels = true,
                   uint32_t periodMicroseconds = 0) {
        sim::FrameSourceConfig config;
        config.frameBytes = frameBytes;
        config.frameBudget = budget;
        config.writePixels = writePixels;
        config.periodMicroseconds = periodMicroseconds;
        config.embedFrameInfo = true;
        rig.Source()->Configure(config);
    }
    Vantrel2::Error Start(Vantrel2::ImageEventCallback callback = nullptr,
                          const void* data = nullptr) {
        return iso->StartIsochronous(callback, data, iso);
    }
    uint32_t FramesSent() { return rig.Source()->FramesSent(); }

    testsupport::CameraRig rig;
    std::shared_ptr<ScriptedIeee1394Interface> interface;
    std::shared_ptr<Vantrel2::Iso> iso;
};

}  // namespace isotest

#endif  // VANTREL2_TESTS_CAMERA_ISOSTREAMFIXTURE_H
