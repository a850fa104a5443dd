#ifndef VANTREL2_CAMERA_ISO_H
#define VANTREL2_CAMERA_ISO_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include <boost/thread/thread.hpp>

#include <vantrel2/Error.h>
#include <vantrel2/Image.h>
#include <vantrel2/Vantrel2Types.h>

#include "camera/CallbackThreadState.h"
#include "camera/CompletionRecord.h"
#include "camera/RequeueJob.h"
#include "core/bus/IOBase.h"
#include "platform/Mutex.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/IsoSettings.h"

namespace Vantrel2 {

// The image stream of one camera: the capture settings an application makes (buffers, grab
// mode and time-out, notifications, bus speed, bandwidth, packet resend), the image counters,
// the image callback and the buffer layout of each bus kind. It lives as long as its camera
// object, across connections, and must be owned through a shared pointer: its callback thread
// holds a weak one.
//
// Lock order (outer first): retrieveMutex -> callbackMutex -> statusMutex -> queueMutex ->
// eventMutex -> the callback thread's pendingCallbacksMutex; jobMutex -> statusMutex;
// streamThreadMutex and startMutex are leaves. No lock of the stream object is held while the
// application's callback runs or an image is released.
//
// Settings read per image by the stream threads are atomics; the others are set between
// streams by the camera layer.
class Iso : public IOBase, public std::enable_shared_from_this<Iso> {
  public:
    // The status of one stream; images of that stream hold weak pointers to it.
    struct StreamStatus {
        explicit StreamStatus(bool isRunning) : running(isRunning) {}
        bool running;
    };

    Iso();
    ~Iso() override;

    bool IsIsochStarted();

    Error GetActualImageSize(unsigned int* size);
    Error SetActualImageSize(unsigned int size);
    Error GetBufferSize(unsigned int* size);
    Error SetBufferSize(unsigned int size);
    Error GetPacketSize(unsigned int* size);
    Error SetPacketSize(unsigned int size);
    Error GetNumBuffers(unsigned int* count);
    Error SetNumBuffers(unsigned int count);
    Error GetNumImageNotifications(unsigned int* count);
    Error SetNumImageNotifications(unsigned int count);
    Error GetMinNumImageNotifications(unsigned int* count);
    Error GetGrabMode(GrabMode* mode);
    Error SetGrabMode(GrabMode mode);
    Error GetGrabTimeout(int* milliseconds);
    Error SetGrabTimeout(int milliseconds);
    Error GetHighPerformanceRetrieveBuffer(bool* on);
    Error SetHighPerformanceRetrieveBuffer(bool on);
    Error SetMulticastMode(bool on);
    Error SetEmbeddedInfoMask(uint32_t mask);
    Error SetCurrentImageSettings(unsigned int rows, unsigned int cols, unsigned int bitsPerPixel,
                                  PixelFormat pixelFormat, BayerTileFormat bayerTileFormat);
    Error SetUserBuffers(unsigned char* buffers, unsigned int bufferSize, unsigned int count);
    Error GetIsochBusSpeed(BusSpeed* speed);
    Error SetIsochBusSpeed(BusSpeed speed);
    Error GetBandwidthAllocation(BandwidthAllocation* allocation);
    Error SetBandwidthAllocation(BandwidthAllocation allocation);
    Error GetBayerTileFormat(BayerTileFormat* format);
    Error GetPacketResendInfo(bool* enabled);
    Error SetPacketResendInfo(bool enabled);

    uint32_t GetDroppedImageCount() const { return m_droppedImageCount.load(); }
    uint32_t GetCorruptImageCount() const { return m_corruptImageCount.load(); }
    uint32_t GetDriverDroppedImageCount() const { return m_driverDroppedImageCount.load(); }
    void ResetDroppedImageCount() { m_droppedImageCount.store(0); }
    void ResetCorruptImageCount() { m_corruptImageCount.store(0); }
    void ResetDriverDroppedImageCount() { m_driverDroppedImageCount.store(0); }
    uint32_t GetNumResendPacketsRequested();
    uint32_t GetNumResendPacketsReceived();
    Error ResetNumResendPacketsRequested();
    Error ResetNumResendPacketsReceived();

    Error SetCallback(ImageEventCallback callback, const void* callbackData);
    // A non-null callback starts the callback thread when none runs; a null one stops it. From
    // inside the callback a null callback only marks the thread to stop.
    void InstallCallback(ImageEventCallback callback, const void* callbackData);

    // Buffer layout queries.
    bool IsNonU3VUsbCamera();
    bool NeedsMultipleTransfers();
    uint32_t GetNumTransfersPerImage(uint32_t bytes);
    uint32_t GetTransferChunkSize();

    // The sizing steps of a stream start, in their order; each leaves its results in the
    // settings.
    Error ComputeRequiredBufferSize(uint32_t* required);
    Error ApplyBufferSize(uint32_t required);
    void ComputePiecesPerImage();
    Error ComputePieceSize();
    void ComputeNotificationPieces();
    std::vector<uint32_t> GetNotificationPieces() const { return m_notificationPieces; }
    IsoSettings GetIsoSettings() const { return m_isoSettings; }

    // The stream engine. A null callback leaves images to RetrieveBuffer and WaitForBufferEvent.
    Error StartIsochronous(ImageEventCallback callback, const void* callbackData,
                           std::weak_ptr<Iso> self);
    // Refused from inside this object's own image callback.
    Error StopIsochronous();
    // The completion callback handed to the lower layer, with this object as context.
    static void OnBufferComplete(HALBuffer* buffer, void* context, uint32_t status);
    void ProcessCompletedBuffer(HALBuffer* buffer, uint32_t status);
    // Handed to the stream set-up: stops the stream of a device closed while it streams.
    static void StreamAbortCallback(std::weak_ptr<Iso> iso);
    // The release callback of every whole image handed out.
    static Error OnImageBufferReleased(uint32_t bufferNumber, std::weak_ptr<Iso> iso,
                                       std::weak_ptr<StreamStatus> status,
                                       std::shared_ptr<HALBufferArray> buffers);
    Error PostRequeueJob(uint32_t bufferNumber, std::shared_ptr<HALBufferArray> buffers);
    Error RequeueBuffer(uint32_t bufferNumber, std::shared_ptr<HALBufferArray> buffers);

    // Image retrieval.
    Error RetrieveBuffer(Image* image);
    // As RetrieveBuffer, waiting `timeout` milliseconds (-1 without limit) instead of the grab
    // time-out.
    Error RetrieveBufferWithin(Image* image, int32_t timeout);
    Error WaitForBufferEvent(Image* image, unsigned int eventNumber);
    Error BuildImage(Image* image, CompletionRecord record);

  private:
    static void CallbackThread(std::weak_ptr<Iso> iso, std::shared_ptr<CallbackThreadState> state,
                               uint64_t run);
    void DeliverImage();
    // True on this object's own callback thread.
    bool OnCallbackThread() const;
    // The stop after the stream was found running, with retrieveMutex held.
    Error StopLocked() REQUIRES(m_retrieveMutex);
    Error StopStreamThread();
    void StreamThread();
    void ReportStart(HALError code);
    void HandBack(HALBuffer* buffer);
    // The block-id bookkeeping of a completion; false for a repeat that goes straight back.
    bool TakeBlockId(const HALBuffer* buffer, bool lastPiece) REQUIRES(m_queueMutex);
    // Removes every record of `buffer` from the event queue; answers how many went.
    uint32_t EraseEvents(const HALBuffer* buffer) REQUIRES(m_queueMutex);
    // Removes a record of `buffer` from the completed queue, when one is there.
    bool EraseCompleted(const HALBuffer* buffer) REQUIRES(m_queueMutex);
    void ForgetEvents(uint32_t count);
    Error BuildImageOf(Image* image, const CompletionRecord& record,
                       const std::shared_ptr<HALBufferArray>& buffers,
                       const std::weak_ptr<StreamStatus>& status);

    std::atomic<bool> m_multicastMode{false};
    uint8_t m_multicastAddress[4] = {0, 0, 0, 0};
    uint32_t m_cols = 0;
    uint32_t m_rows = 0;
    uint32_t m_bitsPerPixel = 0;
    PixelFormat m_pixelFormat = Mono8;
    std::atomic<BayerTileFormat> m_bayerTileFormat{BayerNone};
    std::atomic<uint32_t> m_embeddedInfoMask{0};
    platform::Mutex m_callbackMutex;
    ImageEventCallback m_callback GUARDED_BY(m_callbackMutex) = nullptr;
    const void* m_callbackData GUARDED_BY(m_callbackMutex) = nullptr;
    std::weak_ptr<Iso> m_self;
    platform::Mutex m_statusMutex;
    std::shared_ptr<StreamStatus> m_streamStatus GUARDED_BY(m_statusMutex);
    bool m_useLibraryBuffers = true;
    uint8_t* m_userBuffers = nullptr;
    std::atomic<GrabMode> m_grabMode{GrabModeDropFrames};
    std::atomic<bool> m_highPerformanceRetrieveBuffer{false};
    std::atomic<int32_t> m_grabTimeout{-1};
    std::shared_ptr<HALBufferArray> m_bufferArray GUARDED_BY(m_queueMutex);
    IsoSettings m_isoSettings;
    platform::Mutex m_queueMutex;
    std::deque<CompletionRecord> m_completedQueue GUARDED_BY(m_queueMutex);
    std::deque<CompletionRecord> m_eventQueue GUARDED_BY(m_queueMutex);
    platform::Mutex m_retrieveMutex;
    platform::ConditionVariable m_bufferArrived;
    platform::ConditionVariable m_streamThreadDone;
    platform::Mutex m_streamThreadMutex;
    bool m_streamThreadIdle GUARDED_BY(m_streamThreadMutex) = true;
    bool m_streamThreadWaiting GUARDED_BY(m_jobMutex) = false;
    platform::Mutex m_eventMutex;
    platform::ConditionVariable m_eventArrived;
    uint32_t m_pendingEvents GUARDED_BY(m_eventMutex) = 0;
    std::atomic<uint32_t> m_numImageNotifications{1};
    std::vector<uint32_t> m_notificationPieces;
    std::atomic<uint32_t> m_droppedImageCount{0};
    std::atomic<uint32_t> m_corruptImageCount{0};
    std::atomic<uint32_t> m_driverDroppedImageCount{0};
    uint32_t m_lastBlockId GUARDED_BY(m_queueMutex) = 0;
    SystemInfo m_systemInfo;
    boost::thread m_callbackThread;  // under callbackMutex
    // The callback thread's wait: callbackCondition, callbackThreadStop (as a change of `run`),
    // pendingCallbacks and pendingCallbacksMutex, shared with the thread.
    const std::shared_ptr<CallbackThreadState> m_callbackState;
    // Whether a callback is installed, for the completion path, which never takes callbackMutex.
    std::atomic<bool> m_hasCallback{false};
    platform::Mutex m_jobMutex;
    bool m_streamThreadStop GUARDED_BY(m_jobMutex) = true;
    platform::ConditionVariable m_jobArrived;
    platform::Mutex m_startMutex;
    platform::ConditionVariable m_startResult;
    bool m_startReported GUARDED_BY(m_startMutex) = false;
    HALError m_startCode GUARDED_BY(m_startMutex) = HalOk;
    boost::thread m_streamThread;  // started and joined under retrieveMutex
    std::list<RequeueJob> m_jobs GUARDED_BY(m_jobMutex);

    // The stream as the waits and the completion path see it: open from the start's success to
    // the stop, changed under the mutex each wait holds.
    bool m_queueOpen GUARDED_BY(m_queueMutex) = false;
    std::weak_ptr<StreamStatus> m_queueStatus GUARDED_BY(m_queueMutex);
    bool m_haveBlockId GUARDED_BY(m_queueMutex) = false;
    bool m_eventsOpen GUARDED_BY(m_eventMutex) = false;
    uint64_t m_eventsSeen GUARDED_BY(m_eventMutex) = 0;
    uint32_t m_eventWaiters GUARDED_BY(m_eventMutex) = 0;
    // What the completion path reads per piece: fixed before the lower layer starts and left
    // alone until it has stopped, whatever the application changes meanwhile.
    std::shared_ptr<HardwareInterface> m_streamHardware;
    InterfaceType m_streamInterfaceType = InterfaceUnknown;
    uint32_t m_streamPieces = 1;
    uint32_t m_streamNotifications = 1;
    std::vector<uint8_t> m_notifiesAt;  // per piece: 1 where a notification is raised
    // Keeps the process's image count above 0 while a stream runs, so the shared converter is
    // not re-made at every delivered image.
    std::unique_ptr<Image> m_heldImage;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_ISO_H
