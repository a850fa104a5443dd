/*
 * Runs a camera's image stream from start to stop. The start sizes and allocates the buffers, sets
 * up the driver and launches a stream thread, which starts the driver and then hands released
 * buffers back to it. Completed buffers enter through ProcessCompletedBuffer, which queues records
 * and wakes retrievals, event waiters or the callback side; released images return as jobs for the
 * stream thread. m_retrieveMutex serialises start and stop, m_queueOpen decides whether
 * completions are recorded, and the buffer array pointer tells the jobs of one stream from those
 * of another.
 */
#include <algorithm>
#include <chrono>
#include <new>
#include <thread>

#include "camera/BufferArrayDeleter.h"
#include "camera/Iso.h"
#include "core/ImageReleaseLock.h"
#include "core/InternalError.h"
#include "core/bus/GigEInterface.h"
#include "platform/Clock.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kBasicFuncInq = 0x400;  // BASIC_FUNC_INQ
constexpr uint32_t kCameraPower = 0x610;   // CAMERA_POWER
constexpr uint32_t kIsoEn = 0x614;         // ISO_EN
constexpr uint32_t kFrameInfo = 0x12F8;    // FRAME_INFO
constexpr uint32_t kHasPowerControl = 0x8000;
constexpr uint32_t kOn = 0x80000000u;
// One check every 100 ms, so a start sleeps about 2.1 s at most while the camera powers up.
constexpr uint32_t kPowerChecks = 21;
constexpr uint32_t kIsoEnAttempts = 10;
// The lower layer's answers to a hand-back that end the Drop-mode hand-back at once.
constexpr HALError kStreamNotRunning = static_cast<HALError>(1);
constexpr HALError kDriverRefused = static_cast<HALError>(21);
constexpr HALError kNoMemory = static_cast<HALError>(6);
constexpr HALError kBandwidth = static_cast<HALError>(9);
// Block ids of GVSP with packet resend run 1 to 65535 and wrap to 1.
constexpr uint32_t kGvspIds = 65535;

}  // namespace

Error Iso::StartIsochronous(ImageEventCallback callback, const void* callbackData,
                            std::weak_ptr<Iso> self) {
    const Error check = CheckHardwareInterface();
    if (check != ErrorOk) {
        return VT2_ERROR_PASS(check);
    }
    // Held until the start returns, so starts and stops exclude each other. The failure paths near
    // the end therefore call StopLocked, which does not take this lock itself.
    platform::MutexLock startStop(m_retrieveMutex);
    if (IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted,
                         "Isochronous image transfer has already been started.");
    }
    if (!m_useLibraryBuffers && m_userBuffers == nullptr) {
        return VT2_ERROR(ErrorInvalidSettings,
                         "User Buffers are not set, but camera is trying to start capture using "
                         "user buffers.");
    }
    const bool multicast = m_multicastMode.load();
    if (!multicast) {
        const Error write = WriteRegister(kIsoEn, 0);
        if (write != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, write, "Failed to write iso bit.");
        }
    }
    if (m_isoSettings.packetSize == 0) {
        return VT2_ERROR(ErrorInvalidSettings,
                         "Packet Size is set to 0.  The camera isn't configured properly.");
    }
    uint32_t required = 0;
    Error sizing = ComputeRequiredBufferSize(&required);
    if (sizing != ErrorOk) {
        return sizing;
    }
    sizing = ApplyBufferSize(required);
    if (sizing != ErrorOk) {
        return sizing;
    }

    // The buffer set. A library buffer that cannot be allocated never reaches the driver.
    std::shared_ptr<HALBufferArray> buffers = MakeBufferArray(m_isoSettings.numBuffers);
    bool allocated = static_cast<bool>(buffers);
    for (uint32_t i = 0; allocated && i < buffers->count; ++i) {
        HALBuffer& buffer = buffers->buffers[i];
        buffer.bufferSize = m_isoSettings.bufferSize;
        buffer.imageSize = m_isoSettings.imageSize;
        if (m_useLibraryBuffers) {
            buffer.data = new (std::nothrow) uint8_t[m_isoSettings.bufferSize];
            buffer.callerOwned = 0;
            allocated = buffer.data != nullptr;
        } else {
            // The caller's memory is one block of consecutive buffers: with 1,000,000 bytes each,
            // buffer 3 starts at byte 3,000,000. The 64-bit product keeps large offsets from
            // wrapping.
            buffer.data = m_userBuffers + static_cast<uint64_t>(i) * m_isoSettings.bufferSize;
            buffer.callerOwned = 1;
        }
    }
    {
        platform::MutexLock lock(m_queueMutex);
        m_bufferArray = allocated ? buffers : nullptr;
    }
    if (!allocated) {
        return VT2_ERROR(ErrorAllocationFailed, "Failed allocating memory for buffers.");
    }

    ComputePiecesPerImage();
    sizing = ComputePieceSize();
    if (sizing != ErrorOk) {
        return sizing;
    }
    ComputeNotificationPieces();

    std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    const InterfaceType type = hardware ? hardware->GetInterfaceType() : InterfaceUnknown;
    if (auto* gige = dynamic_cast<GigEInterface*>(hardware.get());
        gige != nullptr && type == InterfaceGigE) {
        const uint32_t address = (static_cast<uint32_t>(m_multicastAddress[0]) << 24) |
                                 (static_cast<uint32_t>(m_multicastAddress[1]) << 16) |
                                 (static_cast<uint32_t>(m_multicastAddress[2]) << 8) |
                                 m_multicastAddress[3];
        if (gige->SetMulticastAddress(address) != HalOk) {
            return VT2_ERROR(ErrorInitFailed, "Could not set the multicast address.\n");
        }
        if (gige->SetReceiverMode(multicast) != HalOk) {
            return VT2_ERROR(ErrorInitFailed, "Could not set the receiver mode.\n");
        }
    }
    const Error again = CheckHardwareInterface();
    if (again != ErrorOk) {
        return VT2_ERROR_PASS(again);
    }
    // All ones means that no speed was chosen. StopLocked puts this value back, so the next start
    // asks for the fastest speed again unless one is set in between.
    if (m_isoSettings.isochSpeed == 0xFFFFFFFFu) {
        SetIsochBusSpeed(BusSpeedSFastest);
    }
    uint32_t mask = 0;
    const Error frameInfo = ReadRegister(kFrameInfo, &mask);
    if (frameInfo != ErrorOk) {
        return VT2_ERROR_PASS(frameInfo);
    }
    m_embeddedInfoMask.store(mask);

    if (!multicast) {
        uint32_t inquiry = 0;
        Error power = ReadRegister(kBasicFuncInq, &inquiry);
        uint32_t powerState = 0;
        if (power == ErrorOk && (inquiry & kHasPowerControl) != 0) {
            power = ReadRegister(kCameraPower, &powerState);
        }
        if (power != ErrorOk) {
            StopStreamThread();
            hardware->IsoStop();
            return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, power, "Failed to read power bit.");
        }
        if ((inquiry & kHasPowerControl) != 0 && powerState == 0) {
            const Error write = WriteRegister(kCameraPower, kOn);
            if (write != ErrorOk) {
                StopStreamThread();
                hardware->IsoStop();
                return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, write,
                                       "Failed to write power bit.");
            }
            bool on = false;
            for (uint32_t i = 0; i < kPowerChecks && !on; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                uint32_t value = 0;
                on = ReadRegister(kCameraPower, &value) == ErrorOk && value == kOn;
            }
            if (!on) {
                return VT2_ERROR(ErrorLowLevelFailure, "Failed to check setting of power bit.\n");
            }
        }
    }

    // The driver gets a weak pointer, so that its abort callback neither keeps this object alive
    // nor reaches a destroyed one.
    const HALError init = hardware->IsoInit(&m_isoSettings, &Iso::StreamAbortCallback, self);
    if (init == kBandwidth) {
        return VT2_ERROR(ErrorBandwidthExceeded, "Isochronous bandwidth has been exceeded.\n");
    }
    if (init != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Failed isochronous initialization. Error: 0x%x.",
                         static_cast<unsigned int>(init));
    }

    // Fixed for the completion path until the lower layer has stopped.
    m_streamHardware = hardware;
    m_streamInterfaceType = type;
    m_streamPieces = m_isoSettings.piecesPerImage;
    m_streamNotifications = m_numImageNotifications.load();
    // One flag per piece, so the completion path looks up a piece by index instead of searching
    // the list. Notifications at 0, 4, 8 and 11 of 12 pieces set four flags.
    m_notifiesAt.assign(m_streamPieces, 0);
    for (uint32_t piece : m_notificationPieces) {
        if (piece < m_streamPieces) {
            m_notifiesAt[piece] = 1;
        }
    }
    {
        platform::MutexLock lock(m_queueMutex);
        // The block id history is reset as well, or the first image would be compared with the
        // last one of the previous stream and could count false drops. m_queueOpen is not set yet,
        // so completions that arrive before the set-up is finished are handed straight back.
        m_completedQueue.clear();
        m_eventQueue.clear();
        m_lastBlockId = 0;
        m_haveBlockId = false;
    }

    {
        platform::MutexLock lock(m_jobMutex);
        // A previous stop leaves this set, and the new thread would then leave its loop at once.
        m_streamThreadStop = false;
    }
    {
        platform::MutexLock lock(m_streamThreadMutex);
        // The thread counts as idle until the driver has started, so that cleaning up after a
        // failed start does not wait for a loop that never ran.
        m_streamThreadIdle = true;
    }
    {
        platform::MutexLock lock(m_startMutex);
        m_startReported = false;
        m_startCode = HalOk;
    }
    m_streamThread = boost::thread(&Iso::StreamThread, this);
    HALError started = HalOk;
    {
        platform::MutexLock lock(m_startMutex);
        // The flag covers both a report made before this wait begins and a wake-up without a
        // report.
        while (!m_startReported) {
            m_startResult.Wait(lock);
        }
        started = m_startCode;
    }
    if (started != HalOk) {
        {
            platform::MutexLock lock(m_queueMutex);
            m_bufferArray.reset();
        }
        StopStreamThread();
        // The set-up made by IsoInit goes too, or the next set-up would find it in the driver.
        hardware->IsoCleanup(m_isoSettings);
        m_isoSettings.halStream = 0;
        m_streamHardware.reset();
        if (started == kNoMemory) {
            return VT2_ERROR(ErrorAllocationFailed,
                             "Failed allocating memory for buffers. Error: 0x%x.", 6u);
        }
        return VT2_ERROR(ErrorLowLevelFailure, "Failed isochronous start. Error: 0x%x.",
                         static_cast<unsigned int>(started));
    }

    m_droppedImageCount.store(0);
    m_corruptImageCount.store(0);
    m_driverDroppedImageCount.store(0);
    {
        platform::MutexLock lock(m_callbackState->pendingCallbacksMutex);
        m_callbackState->pendingCallbacks = 0;
    }
    if (!m_heldImage) {
        m_heldImage.reset(new Image());
    }
    // Installed before the queues open, so the first accepted image already finds its callback.
    InstallCallback(callback, callbackData);
    m_self = self;
    // A new object for each start. The stop drops both references stored below, so the weak
    // pointer that comes back with an image can show that its stream has ended.
    auto status = std::make_shared<StreamStatus>(true);
    {
        platform::MutexLock lock(m_statusMutex);
        m_streamStatus = status;
    }
    {
        platform::MutexLock lock(m_queueMutex);
        m_completedQueue.clear();
        m_eventQueue.clear();
        m_queueStatus = status;
        // From here on completions are recorded. Outside multicast mode the camera is told to
        // transmit only after this, so its first image does not meet a closed queue.
        m_queueOpen = true;
    }
    {
        platform::MutexLock lock(m_eventMutex);
        m_pendingEvents = 0;
        m_eventsOpen = true;
    }

    if (!multicast) {
        hardware->LockStream(true);
        Error write = VT2_OK();
        for (uint32_t attempt = 0; attempt < kIsoEnAttempts; ++attempt) {
            write = WriteRegister(kIsoEn, kOn);
            if (write == ErrorOk) {
                break;
            }
        }
        uint32_t readBack = 0;
        const Error read = write == ErrorOk ? ReadRegister(kIsoEn, &readBack) : VT2_OK();
        hardware->LockStream(false);
        // A transmission that did not start ends the whole stream, so that the caller finds it
        // stopped and can start again.
        if (write != ErrorOk) {
            StopLocked();
            return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, write, "Failed to write iso bit.");
        }
        if (read != ErrorOk) {
            StopLocked();
            return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, read, "Failed to read iso bit.");
        }
        // A successful write is not taken as proof of transmission: the register must read back
        // exactly 0x80000000.
        if (readBack != kOn) {
            StopLocked();
            return VT2_ERROR(ErrorIsochStartFailed, "Iso bit was not successfully set.");
        }
    }
    return VT2_OK();
}

// Code and flag are stored together under m_startMutex, so StartIsochronous cannot see one without
// the other. StreamThread calls this once, whether its start succeeds or fails.
void Iso::ReportStart(HALError code) {
    platform::MutexLock lock(m_startMutex);
    m_startCode = code;
    m_startReported = true;
    m_startResult.NotifyAll();
}

void Iso::StreamThread() {
    // This reference keeps the buffers alive while the thread runs, since the driver is given a
    // bare pointer to the array.
    std::shared_ptr<HALBufferArray> buffers;
    {
        platform::MutexLock lock(m_queueMutex);
        buffers = m_bufferArray;
    }
    HALError result = HalInvalidArgument;
    if (buffers && m_streamHardware) {
        result = m_streamHardware->IsoStart(buffers.get(), &Iso::OnBufferComplete, this);
    }
    {
        platform::MutexLock lock(m_jobMutex);
        m_streamThreadWaiting = false;
    }
    if (result != HalOk) {
        // Out of memory keeps its own code; other failures are merged into code 2, which is what
        // StartIsochronous then reports.
        ReportStart(result == kNoMemory ? kNoMemory : static_cast<HALError>(2));
        return;
    }
    {
        platform::MutexLock lock(m_jobMutex);
        m_jobs.clear();
    }
    {
        platform::MutexLock lock(m_streamThreadMutex);
        m_streamThreadIdle = false;
    }
    ReportStart(HalOk);

    {
        std::list<RequeueJob> batch;
        platform::MutexLock lock(m_jobMutex);
        for (;;) {
            // The waiting flag is true only while the thread sleeps here. PostRequeueJob reads it
            // under the same mutex and skips the wake-up when the thread is awake, because the
            // thread looks at the list again before it sleeps.
            while (m_jobs.empty() && !m_streamThreadStop) {
                m_streamThreadWaiting = true;
                m_jobArrived.Wait(lock);
                m_streamThreadWaiting = false;
            }
            if (m_streamThreadStop) {
                break;
            }
            // The batch runs with jobMutex released: images are released under the process's
            // one release lock, which a poster holds while it waits for jobMutex, so a batch
            // run under it would hold up every camera's releases for this camera's driver. The
            // stop still waits for the batch, which ends before the thread goes idle.
            batch.splice(batch.end(), m_jobs);
            lock.Unlock();
            for (RequeueJob& job : batch) {
                RequeueBuffer(job.bufferNumber, std::move(job.buffers));
            }
            batch.clear();
            lock.Lock();
        }
    }
    platform::MutexLock lock(m_streamThreadMutex);
    m_streamThreadIdle = true;
    m_streamThreadDone.NotifyAll();
}

// The order matters: the camera stops sending, the driver is cancelled, the thread is told to stop
// and waited for, and its remaining jobs are dropped last.
Error Iso::StopStreamThread() {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    if (!m_multicastMode.load() && CheckHardwareInterface() == ErrorOk) {
        hardware->LockStream(true);
        // The result is not used, so a camera that refuses the write does not end the stop early.
        WriteRegister(kIsoEn, 0);
        hardware->LockStream(false);
    }
    if (hardware) {
        hardware->IsoCancel();
    }
    {
        platform::MutexLock lock(m_jobMutex);
        // Set under m_jobMutex, so the thread cannot test the flag, miss this signal and then go
        // to sleep.
        m_streamThreadStop = true;
        m_jobArrived.NotifyAll();
    }
    {
        platform::MutexLock lock(m_streamThreadMutex);
        while (!m_streamThreadIdle) {
            m_streamThreadDone.Wait(lock);
        }
    }
    // Failure paths of the start come through here before a thread exists, hence the test.
    if (m_streamThread.joinable()) {
        m_streamThread.join();
    }
    // Declared outside the lock, so the jobs and their references to the buffers are released
    // after m_jobMutex is free.
    std::list<RequeueJob> dropped;
    {
        platform::MutexLock lock(m_jobMutex);
        dropped.swap(m_jobs);
    }
    return VT2_OK();
}

Error Iso::StopIsochronous() {
    if (OnCallbackThread()) {
        return VT2_ERROR(ErrorNotSupported,
                         "Capture cannot be stopped from within its own image callback.");
    }
    // Tested under the start and stop lock: a stop that finds another one under way (the
    // abort of a device being closed) returns only once that one has stopped the lower layer,
    // while the device can still be reached.
    platform::MutexLock startStop(m_retrieveMutex);
    if (!IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochNotStarted, "Isoch not started.");
    }
    return StopLocked();
}

// The caller holds m_retrieveMutex. Consumers are cut off first, then the stream thread and the
// driver are stopped, and the buffers are let go last, because the driver may still write into
// them until it has stopped.
Error Iso::StopLocked() {
    InstallCallback(nullptr, nullptr);
    {
        platform::MutexLock lock(m_statusMutex);
        if (m_streamStatus) {
            // Holders of the old object see running turn false; replacing it here and clearing
            // m_queueStatus below lets weak pointers to it expire.
            m_streamStatus->running = false;
        }
        m_streamStatus = std::make_shared<StreamStatus>(false);
    }
    {
        platform::MutexLock lock(m_queueMutex);
        // Completions that arrive from now on are handed back by ProcessCompletedBuffer without a
        // record. The broadcast wakes retrievals that would otherwise wait for an image that no
        // longer comes.
        m_queueOpen = false;
        m_queueStatus.reset();
        m_bufferArrived.NotifyAll();
    }
    {
        platform::MutexLock lock(m_eventMutex);
        m_eventsOpen = false;
        m_eventArrived.NotifyAll();
    }
    StopStreamThread();

    Error result = VT2_OK();
    if (CheckHardwareInterface() == ErrorOk) {
        const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
        const HALError stopped = hardware->IsoStop();
        // A failed stop is noted but the clean-up still runs; if both fail, the clean-up error is
        // the one returned.
        if (stopped != HalOk) {
            result = VT2_ERROR(ErrorLowLevelFailure,
                               "Failure to stop isochronous transmission. Error: 0x%x.",
                               static_cast<unsigned int>(stopped));
        }
        m_isoSettings.isochSpeed = 0xFFFFFFFFu;
        const HALError cleaned = hardware->IsoCleanup(m_isoSettings);
        // Cleared, so that a second clean-up can never free the set-up again.
        m_isoSettings.halStream = 0;
        if (cleaned != HalOk) {
            result = VT2_ERROR(ErrorLowLevelFailure,
                               "Failure to cleanup isochronous transmission. Error: 0x%x.",
                               static_cast<unsigned int>(cleaned));
        }
    } else {
        result = VT2_ERROR(ErrorInvalidParameter, "Hardware Interface is NULL.");
    }
    // Swapped out under the lock and released on return, so freeing large buffers does not happen
    // while m_queueMutex is held.
    std::shared_ptr<HALBufferArray> released;
    {
        platform::MutexLock lock(m_queueMutex);
        released.swap(m_bufferArray);
        m_completedQueue.clear();
        m_eventQueue.clear();
    }
    // HandBack reads this pointer without a lock, so it is cleared after the driver has been
    // stopped.
    m_streamHardware.reset();
    m_heldImage.reset();
    return result;
}

void Iso::OnBufferComplete(HALBuffer* buffer, void* context, uint32_t status) {
    if (context != nullptr) {
        static_cast<Iso*>(context)->ProcessCompletedBuffer(buffer, status);
    }
}

void Iso::HandBack(HALBuffer* buffer) {
    if (m_streamHardware) {
        m_streamHardware->RequeueBuffer(buffer);
    }
}

// Runs under m_queueMutex and returns false only for a repeated frame, which the caller hands
// back. The history changes with the last piece of an image, so an image of several pieces is
// counted once. Gaps between ids add to m_driverDroppedImageCount.
bool Iso::TakeBlockId(const HALBuffer* buffer, bool lastPiece) {
    const uint32_t id = buffer->blockId;
    switch (m_streamInterfaceType) {
        case InterfaceIeee1394:
        case InterfaceUsb2:
            // The frame's bus cycle word: the same word again is the same frame. Gaps between
            // words are time, not frames, so no drop is counted from them.
            if (m_haveBlockId && id == m_lastBlockId) {
                return false;
            }
            // Stored earlier, the word would make the next piece of the same frame look like a
            // repeat.
            if (lastPiece) {
                m_lastBlockId = id;
                m_haveBlockId = true;
            }
            return true;
        case InterfaceGigE: {
            if (!lastPiece || id == 0 || id > kGvspIds) {
                return true;
            }
            // 0 stands for no id seen yet, so the first image sets the base and counts no drop.
            if (m_lastBlockId == 0) {
                m_lastBlockId = id;
                return true;
            }
            // Distance on a ring of 65535 ids: after 65534, id 2 gives (2 + 65535 - 65534) % 65535
            // = 3, so 2 images were dropped. Half the ring or more means an image that arrives
            // late: after 10, id 9 gives 65534, which counts nothing and leaves the history alone.
            const uint32_t distance = (id + kGvspIds - m_lastBlockId) % kGvspIds;
            if (distance != 0 && distance < kGvspIds / 2) {
                m_driverDroppedImageCount.fetch_add(distance - 1);
                m_lastBlockId = id;
            }
            return true;
        }
        default: {
            if (!lastPiece || id == 0) {
                return true;
            }
            if (m_lastBlockId == 0) {
                m_lastBlockId = id;
                return true;
            }
            // Unsigned subtraction read as signed survives a wrap of the 32-bit counter. After
            // 100, id 104 gives 4 and so 3 drops; a late 99 gives -1 and is ignored.
            const int32_t distance = static_cast<int32_t>(id - m_lastBlockId);
            if (distance > 0) {
                m_driverDroppedImageCount.fetch_add(static_cast<uint32_t>(distance) - 1);
                m_lastBlockId = id;
            }
            return true;
        }
    }
}

// An image with several notifications has several records for one buffer, so all of them go. The
// returned count lets the caller lower m_pendingEvents by the same number.
uint32_t Iso::EraseEvents(const HALBuffer* buffer) {
    const size_t before = m_eventQueue.size();
    m_eventQueue.erase(std::remove_if(m_eventQueue.begin(), m_eventQueue.end(),
                                      [buffer](const CompletionRecord& record) {
                                          return record.buffer == buffer;
                                      }),
                       m_eventQueue.end());
    return static_cast<uint32_t>(before - m_eventQueue.size());
}

bool Iso::EraseCompleted(const HALBuffer* buffer) {
    for (auto it = m_completedQueue.begin(); it != m_completedQueue.end(); ++it) {
        if (it->buffer == buffer) {
            m_completedQueue.erase(it);
            return true;
        }
    }
    return false;
}

// Clamped at 0, because an unsigned count would otherwise wrap to a huge number of waiting events.
void Iso::ForgetEvents(uint32_t count) {
    if (count == 0) {
        return;
    }
    platform::MutexLock lock(m_eventMutex);
    m_pendingEvents = m_pendingEvents > count ? m_pendingEvents - count : 0;
}

// Decides under m_queueMutex what becomes of the completion and does the signalling afterwards,
// from the flags and counts gathered there. A refused buffer is handed back at once; an image that
// enters the completed queue keeps its buffer away from the driver until it is dropped or
// released.
void Iso::ProcessCompletedBuffer(HALBuffer* buffer, uint32_t status) {
    if (buffer == nullptr) {
        return;
    }
    const uint32_t piece = buffer->piece;
    if (piece >= m_streamPieces) {
        HandBack(buffer);
        return;
    }
    if (CheckHardwareInterface() != ErrorOk) {
        HandBack(buffer);
        return;
    }
    const bool lastPiece = piece + 1 == m_streamPieces;
    const bool notifies = m_notifiesAt[piece] != 0;
    const bool hasCallback = m_hasCallback.load();
    const uint32_t n = m_streamNotifications;
    CompletionRecord record;
    record.piece = piece;
    record.buffer = buffer;
    record.status = status;
    record.receivedSize = buffer->receivedSize;
    record.blockId = buffer->blockId;
    // USB3 Vision buffers carry the camera's own clock; the image's host time is the host time
    // of its arrival.
    record.timeStamp =
        m_streamInterfaceType == InterfaceUsb3 ? platform::FileTimeNow() : buffer->timeStamp;

    bool event = false;
    bool retrievable = false;
    uint32_t deliveries = 0;
    uint32_t forgotten = 0;
    {
        platform::MutexLock lock(m_queueMutex);
        if (!m_queueOpen || !TakeBlockId(buffer, lastPiece)) {
            lock.Unlock();
            HandBack(buffer);
            return;
        }
        // With a callback and a single notification no event is queued: the completed image itself
        // makes the delivery further down, and a record here would make it twice.
        if (notifies && (!hasCallback || n >= 2)) {
            m_eventQueue.push_back(record);
            if (hasCallback) {
                ++deliveries;
            } else {
                event = true;
            }
        }
        if (lastPiece) {
            bool keepNew = true;
            if (m_grabMode.load() == GrabModeDropFrames && !m_completedQueue.empty()) {
                // One older image stays while its notifications are still being waited on.
                const size_t keep = m_eventQueue.size() % n != 0 ? 1 : 0;
                // With keep = 1 the oldest image stays at index 0 and the ones behind it go. For n
                // = 3, 4 event records leave a remainder of 1, so one image is kept; 6 records
                // leave 0, and the older images all go back to the driver.
                while (m_completedQueue.size() > keep) {
                    const CompletionRecord old = m_completedQueue[keep];
                    m_completedQueue.erase(m_completedQueue.begin() + keep);
                    forgotten += EraseEvents(old.buffer);
                    m_droppedImageCount.fetch_add(1);
                    const HALError handed = m_streamHardware->RequeueBuffer(old.buffer);
                    if (handed == kStreamNotRunning || handed == kDriverRefused) {
                        keepNew = false;
                        break;
                    }
                }
            }
            if (keepNew) {
                m_completedQueue.push_back(record);
                if (m_grabMode.load() == GrabModeDropFrames && m_eventQueue.size() > n) {
                    // Keeps the unfinished group at the front and the newest n records. With n = 3
                    // and 7 records, first = 1 and last = 4, so records 1 to 3 are erased and 4
                    // remain.
                    const size_t first = m_eventQueue.size() % n;
                    const size_t last = m_eventQueue.size() - n;
                    m_eventQueue.erase(m_eventQueue.begin() + first, m_eventQueue.begin() + last);
                    forgotten += static_cast<uint32_t>(last - first);
                }
                // With a callback and n of 2 or more, the deliveries were already counted from the
                // notifications above.
                if (!hasCallback) {
                    retrievable = true;
                } else if (n == 1) {
                    ++deliveries;
                }
            }
        }
    }
    // One record, one retrieval to wake; outside the mutex, which the woken retrieval takes
    // first. The stream cannot end meanwhile: its stop waits for this completion.
    if (retrievable) {
        m_bufferArrived.NotifyOne();
    }
    if (event || forgotten != 0) {
        platform::MutexLock lock(m_eventMutex);
        // Forgotten events are taken off before the new one is added, so the clamp at 0 cannot
        // swallow it.
        m_pendingEvents = m_pendingEvents > forgotten ? m_pendingEvents - forgotten : 0;
        if (event) {
            ++m_pendingEvents;
            ++m_eventsSeen;
            // Waiters look for different pieces, so each sees every notification.
            if (m_eventWaiters != 0) {
                m_eventArrived.NotifyAll();
            }
        }
    }
    if (deliveries != 0) {
        {
            platform::MutexLock lock(m_callbackState->pendingCallbacksMutex);
            // Raised before the signal, so that a thread woken by it finds the new deliveries
            // already counted.
            m_callbackState->pendingCallbacks += deliveries;
        }
        m_callbackState->callbackCondition.NotifyOne();
    }
}

// The locked pointer keeps the object alive for the whole stop; if the object is already gone,
// there is nothing to stop.
void Iso::StreamAbortCallback(std::weak_ptr<Iso> iso) {
    if (std::shared_ptr<Iso> owner = iso.lock()) {
        owner->StopIsochronous();
    }
}

// Posts a job instead of calling the driver, so that the thread releasing the image does not wait
// for it. The job holds a reference to the buffer array, which keeps the memory valid until the
// job has run.
Error Iso::OnImageBufferReleased(uint32_t bufferNumber, std::weak_ptr<Iso> iso,
                                 std::weak_ptr<StreamStatus> status,
                                 std::shared_ptr<HALBufferArray> buffers) {
    // The stream that made the image has ended, or its camera object is gone.
    if (status.expired()) {
        return VT2_OK();
    }
    std::shared_ptr<Iso> owner = iso.lock();
    if (!owner) {
        return VT2_OK();
    }
    return owner->PostRequeueJob(bufferNumber, std::move(buffers));
}

Error Iso::PostRequeueJob(uint32_t bufferNumber, std::shared_ptr<HALBufferArray> buffers) {
    bool wake = false;
    {
        platform::MutexLock lock(m_jobMutex);
        m_jobs.push_back(RequeueJob{bufferNumber, std::move(buffers)});
        // A stream thread running its batch takes the job without a wake-up.
        wake = m_streamThreadWaiting;
    }
    // Outside the mutex, so that the woken thread does not block at once on the poster's lock;
    // and, for a released image, outside the process's image release lock too: the wake-up is
    // a system call, and every camera's releases wait for that lock.
    if (wake) {
        // The lambda holds a weak pointer, because the wake-up may run later than this call and
        // the object may have been destroyed by then.
        ImageReleaseLock::RunAfter([self = weak_from_this()] {
            if (const std::shared_ptr<Iso> iso = self.lock()) {
                iso->m_jobArrived.NotifyOne();
            }
        });
    }
    return VT2_OK();
}

// Buffer numbers repeat from stream to stream, so number 2 of an old job would also be in range
// now; comparing the array pointers is what tells the streams apart. The driver is called after
// m_queueMutex has been released.
Error Iso::RequeueBuffer(uint32_t bufferNumber, std::shared_ptr<HALBufferArray> buffers) {
    const Error check = CheckHardwareInterface();
    if (check != ErrorOk) {
        return VT2_ERROR_PASS(check);
    }
    {
        // The stream runs while its queues are open; and a job of an earlier stream must not
        // put its buffer into this one.
        platform::MutexLock lock(m_queueMutex);
        if (!m_queueOpen || !buffers || buffers != m_bufferArray ||
            bufferNumber >= buffers->count) {
            return VT2_ERROR(ErrorInvalidParameter, "Grab not started.");
        }
    }
    // The stream thread runs jobs only between the start and the stop, while this is set.
    const HALError result = m_streamHardware->RequeueBuffer(&buffers->buffers[bufferNumber]);
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Low level failure requeueing buffer. Error: 0x%x.",
                         static_cast<unsigned int>(result));
    }
    return VT2_OK();
}

}  // namespace Vantrel2
