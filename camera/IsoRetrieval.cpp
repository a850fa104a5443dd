/*
 * Takes completed buffers off the stream's two queues and turns them into Image objects.
 * RetrieveBufferWithin waits for a record on the completed queue, WaitForBufferEvent looks for a
 * given piece on the event queue, and DeliverImage takes the front of one or the other for the
 * application's callback. Each picks its record under queueMutex together with the buffer array
 * and stream status, and also clears matching entries from the other queue so that a whole image
 * goes out once. The lock is then dropped before BuildImageOf fills the image, since that may read
 * camera registers.
 */
#include <algorithm>
#include <chrono>

#include "camera/Iso.h"
#include "core/ImageAccess.h"
#include "core/InternalError.h"
#include "platform/ByteOrder.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kFrameInfo = 0x12F8;  // FRAME_INFO
constexpr uint32_t kStatusIncomplete = 30;
// Ten words of four bytes, which is the 40-byte limit of the reader in BuildImageOf.
constexpr uint32_t kEmbeddedItems = 10;
// 1 January 1970 as a Windows FILETIME, which counts 100 ns steps from 1601.
constexpr uint64_t kUnixEpochFileTime = 116444736000000000ull;

using Clock = std::chrono::steady_clock;

bool ReadsBayerTile(PixelFormat format) {
    return format == Raw8 || format == Raw12 || format == Raw16 || format == Rgb8;
}

Error Timeout() {
    return VT2_ERROR(ErrorTimeout, "No buffer arrived within the specified timeout.");
}

}  // namespace

// For a caller holding only a record: size, block id and time stamp are refreshed from the buffer,
// and the current array and status are looked up. A null buffer is passed on and refused by
// BuildImageOf.
Error Iso::BuildImage(Image* image, CompletionRecord record) {
    if (record.buffer != nullptr) {
        record.receivedSize = record.buffer->receivedSize;
        record.blockId = record.buffer->blockId;
        record.timeStamp = record.buffer->timeStamp;
    }
    std::shared_ptr<HALBufferArray> buffers;
    std::weak_ptr<StreamStatus> status;
    {
        platform::MutexLock lock(m_queueMutex);
        buffers = m_bufferArray;
        status = m_queueStatus;
    }
    return BuildImageOf(image, record, buffers, status);
}

Error Iso::BuildImageOf(Image* image, const CompletionRecord& record,
                        const std::shared_ptr<HALBufferArray>& buffers,
                        const std::weak_ptr<StreamStatus>& status) {
    if (image == nullptr || record.buffer == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Image object.");
    }
    HALBuffer& buffer = *record.buffer;
    // Loaded once, so a change made meanwhile cannot split one image between the two modes.
    const bool highPerformance = m_highPerformanceRetrieveBuffer.load();
    if (ReadsBayerTile(m_pixelFormat) && !highPerformance) {
        BayerTileFormat tile = BayerNone;
        // GetBayerTileFormat sets BayerNone when the read fails, so the stored tile is replaced on
        // this path in every case.
        GetBayerTileFormat(&tile);
        m_bayerTileFormat.store(tile);
    }
    // The product is formed in 64 bits, so large dimensions do not wrap. With 480 rows at a stride
    // of 640 the size is 307200, cut to 300000 if the buffer holds only that.
    const uint64_t stride = ImageAccess::RowBytes(m_cols, m_bitsPerPixel);
    // Never more than the buffer holds, whatever the settings claim.
    const uint64_t dataSize = std::min<uint64_t>(m_rows * stride, buffer.bufferSize);
    ImageAccess::PointInto(*image, m_rows, m_cols, static_cast<unsigned int>(stride), buffer.data,
                           static_cast<unsigned int>(dataSize), record.receivedSize, m_pixelFormat,
                           m_bayerTileFormat.load());
    image->SetBlockId(record.blockId);

    // Only the last piece completes an image, for example piece 3 of 4, so earlier pieces get no
    // release callback. The pointer must also lie inside the given array, or the index below would
    // mean nothing.
    if (record.piece + 1 == m_streamPieces && buffers && buffers->buffers != nullptr &&
        record.buffer >= buffers->buffers && record.buffer < buffers->buffers + buffers->count) {
        const uint32_t number = static_cast<uint32_t>(record.buffer - buffers->buffers);
        // The image holds the stream object weakly, so it does not keep it alive, but shares
        // ownership of the array, so the buffers outlast a stop for as long as the image needs
        // them.
        std::weak_ptr<Iso> self = m_self;
        ImageAccess::AddReleaseCallback(*image, [number, self, status, buffers]() {
            return OnImageBufferReleased(number, self, status, buffers);
        });
    }

    uint32_t mask = m_embeddedInfoMask.load();
    // If the read fails, the mask becomes 0 and the image carries neither metadata nor a cycle
    // time.
    if (!highPerformance && ReadRegister(kFrameInfo, &mask) != ErrorOk) {
        mask = 0;
    }
    ImageMetadata metadata = {};
    TimeStamp timeStamp = {};
    // The camera puts its enabled items one after another at the start of the image; only
    // what the buffer holds is read.
    platform::ByteReader words(buffer.data, std::min<uint32_t>(buffer.bufferSize, 40));
    if ((mask & 0x80000000u) != 0) {
        for (uint32_t k = 0; k < kEmbeddedItems; ++k) {
            // Enabled items are packed without gaps, so a word is consumed only for a set bit.
            // With mask 0x80000005 the first word goes to item 0 and the second to item 2, and the
            // rest stay 0.
            if ((mask & (1u << k)) != 0) {
                metadata.embeddedValue[k] = words.Be32();
            }
        }
    }
    if ((mask & 1u) != 0 && buffer.bufferSize >= 4) {
        // The word splits into 7 bits of seconds, 13 bits of cycle count and 12 bits of offset:
        // 0x02001005 gives 1, 1 and 5.
        const uint32_t cycle = platform::LoadBe32(buffer.data);
        timeStamp.cycleSeconds = cycle >> 25;
        timeStamp.cycleCount = (cycle >> 12) & 0x1FFF;
        timeStamp.cycleOffset = cycle & 0xFFF;
    }
    const uint64_t fileTime = record.timeStamp;
    // A stamp of 0 leaves the seconds and microseconds at 0. Otherwise the subtraction is signed,
    // so a time before 1970 does not wrap. 116444736015000000 gives 1 second and 500000
    // microseconds; the microseconds need no subtraction, as the epoch is a whole number of
    // seconds.
    if (fileTime != 0) {
        timeStamp.seconds =
            (static_cast<int64_t>(fileTime) - static_cast<int64_t>(kUnixEpochFileTime)) / 10000000;
        timeStamp.microSeconds = static_cast<uint32_t>((fileTime / 10) % 1000000);
    }
    ImageAccess::SetTimeStamp(*image, timeStamp);
    ImageAccess::SetMetadata(*image, metadata);
    return VT2_OK();
}

Error Iso::RetrieveBuffer(Image* image) {
    return RetrieveBufferWithin(image, m_grabTimeout.load());
}

Error Iso::RetrieveBufferWithin(Image* image, int32_t timeout) {
    if (image == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Image object.");
    }
    if (!IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochNotStarted, "Isochronous image transfer is not started.");
    }
    // One deadline covers the whole call, so repeated wake-ups do not lengthen the wait. It is not
    // used for -1; any other negative value lies in the past and acts like an expired wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    CompletionRecord record;
    std::shared_ptr<HALBufferArray> buffers;
    std::weak_ptr<StreamStatus> status;
    uint32_t forgotten = 0;
    {
        platform::MutexLock lock(m_queueMutex);
        // Asking for a whole image drops all queued notifications. Their number is kept for
        // ForgetEvents, which each path below calls after releasing queueMutex.
        forgotten = static_cast<uint32_t>(m_eventQueue.size());
        m_eventQueue.clear();
        if (m_completedQueue.empty() && timeout == 0) {
            lock.Unlock();
            ForgetEvents(forgotten);
            return Timeout();
        }
        // The completion pushes under this mutex (and notifies after it), and the stop closes
        // the queue under it, so neither can slip between the test and the wait.
        while (m_completedQueue.empty() && m_queueOpen) {
            if (timeout == -1) {
                m_bufferArrived.Wait(lock);
            } else {
                const auto now = Clock::now();
                if (now >= deadline) {
                    break;
                }
                m_bufferArrived.WaitFor(lock, deadline - now);
            }
        }
        // Tested before the queue's content, so records left over after a stop are not handed out.
        if (!m_queueOpen) {
            lock.Unlock();
            ForgetEvents(forgotten);
            return VT2_ERROR(ErrorIsochNotStarted, "Isochronous image transfer is not started.");
        }
        if (m_completedQueue.empty()) {
            lock.Unlock();
            ForgetEvents(forgotten);
            return Timeout();
        }
        // With images 7, 8 and 9 queued, dropping frames takes 9 and buffering takes 7.
        if (m_grabMode.load() == GrabModeDropFrames) {
            record = m_completedQueue.back();
            m_completedQueue.pop_back();
        } else {
            record = m_completedQueue.front();
            m_completedQueue.pop_front();
        }
        // Copied under the same lock as the record, so all three belong to the same stream.
        buffers = m_bufferArray;
        status = m_queueStatus;
    }
    ForgetEvents(forgotten);
    Error result = VT2_OK();
    // An incomplete image is still built and handed over; the caller gets ErrorImageConsistency
    // along with it, unless building fails.
    if (record.status == kStatusIncomplete) {
        m_corruptImageCount.fetch_add(1);
        result = VT2_ERROR(ErrorImageConsistency,
                           "There is an image consistency issue with this image.");
    }
    if (BuildImageOf(image, record, buffers, status) != ErrorOk) {
        return VT2_ERROR(ErrorRetrieveBufferFailed, "Could not build image.");
    }
    return result;
}

Error Iso::WaitForBufferEvent(Image* image, unsigned int eventNumber) {
    if (image == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Image object.");
    }
    // SetNumImageNotifications does not store 0, so the subtraction does not wrap. With the
    // default of 1, only event 0 is valid.
    if (eventNumber > m_numImageNotifications.load() - 1) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid event number specified.");
    }
    if (!IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochNotStarted, "Isoch not started.");
    }
    const int32_t timeout = m_grabTimeout.load();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout);
    CompletionRecord record;
    std::shared_ptr<HALBufferArray> buffers;
    std::weak_ptr<StreamStatus> status;
    for (;;) {
        // The count is read before the queue is searched. If it moves between the search and the
        // wait, the wait below ends at once and the search is repeated.
        uint64_t seen = 0;
        {
            platform::MutexLock lock(m_eventMutex);
            seen = m_eventsSeen;
        }
        bool found = false;
        uint32_t removed = 0;
        {
            platform::MutexLock lock(m_queueMutex);
            // The list may be shorter than the configured count. Passing this test also proves it
            // is not empty, which back() needs.
            if (eventNumber >= m_notificationPieces.size()) {
                return VT2_ERROR(ErrorInvalidParameter, "Invalid event number specified.");
            }
            const uint32_t target = m_notificationPieces[eventNumber];
            const uint32_t lastPiece = m_notificationPieces.back();
            // Finds the oldest record of the wanted piece; records ahead of it are discarded
            // below.
            auto match = std::find_if(
                m_eventQueue.begin(), m_eventQueue.end(),
                [target](const CompletionRecord& queued) { return queued.piece == target; });
            if (match != m_eventQueue.end()) {
                if (!m_queueOpen) {
                    return VT2_ERROR(ErrorIsochNotStarted, "Isoch not started.");
                }
                record = *match;
                // Whole images passed over go back to the driver; none is handed out twice.
                for (auto it = m_eventQueue.begin(); it != match; ++it) {
                    // Only a buffer still on the completed queue is handed back; one already taken
                    // from there belongs to whoever took it.
                    if (it->piece == lastPiece && target != lastPiece &&
                        EraseCompleted(it->buffer)) {
                        HandBack(it->buffer);
                    }
                }
                // Worked out before the erase, which invalidates the iterator. A match at index 2
                // gives 2, three records are erased, and ForgetEvents gets 3.
                removed = static_cast<uint32_t>(match - m_eventQueue.begin());
                m_eventQueue.erase(m_eventQueue.begin(), match + 1);
                // A whole image is queued in both places, so its completed record goes too, or
                // RetrieveBuffer could hand it out again.
                if (target == lastPiece) {
                    EraseCompleted(record.buffer);
                }
                buffers = m_bufferArray;
                status = m_queueStatus;
                found = true;
            }
        }
        if (found) {
            ForgetEvents(removed + 1);
            break;
        }
        platform::MutexLock lock(m_eventMutex);
        ++m_eventWaiters;
        // Takes the waiter count back on every way out of this round, the time-out included.
        // Declared after the lock, it is destroyed first, so the change still happens under
        // eventMutex.
        struct Leave {
            uint32_t& waiters;
            ~Leave() { --waiters; }
        } leave{m_eventWaiters};
        // A new event may be for another piece, so leaving this loop leads back to the search. The
        // deadline stays the same across rounds.
        while (m_eventsSeen == seen && m_eventsOpen) {
            if (timeout == -1) {
                m_eventArrived.Wait(lock);
            } else {
                const auto now = Clock::now();
                if (now >= deadline) {
                    return Timeout();
                }
                m_eventArrived.WaitFor(lock, deadline - now);
            }
        }
        if (!m_eventsOpen) {
            return VT2_ERROR(ErrorIsochNotStarted, "Isoch not started.");
        }
    }
    const Error built = BuildImageOf(image, record, buffers, status);
    if (built != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorRetrieveBufferFailed, built, "Failed to build image.");
    }
    return VT2_OK();
}

// Handles at most one record per call, oldest first whatever the grab mode, and gives up quietly
// if the stream has closed or the image cannot be built.
void Iso::DeliverImage() {
    CompletionRecord record;
    std::shared_ptr<HALBufferArray> buffers;
    std::weak_ptr<StreamStatus> status;
    uint32_t forgotten = 0;
    {
        platform::MutexLock lock(m_queueMutex);
        if (!m_queueOpen) {
            return;
        }
        // With a single notification, whole images come from the completed queue; with more, each
        // notified piece is delivered from the event queue.
        std::deque<CompletionRecord>& queue =
            m_streamNotifications == 1 ? m_completedQueue : m_eventQueue;
        // A retrieval call may have taken the record since the thread was woken, so an empty queue
        // is normal.
        if (queue.empty()) {
            return;
        }
        record = queue.front();
        queue.pop_front();
        if (record.piece + 1 == m_streamPieces) {
            // A whole image is handed out once, whichever queue it came through.
            if (m_streamNotifications == 1) {
                forgotten = EraseEvents(record.buffer);
            } else {
                EraseCompleted(record.buffer);
            }
        }
        buffers = m_bufferArray;
        status = m_queueStatus;
    }
    ForgetEvents(forgotten);
    Image image;
    if (BuildImageOf(&image, record, buffers, status) != ErrorOk) {
        return;
    }
    ImageEventCallback callback = nullptr;
    const void* callbackData = nullptr;
    {
        // Read after the image is built, so a callback replaced or cleared meanwhile already
        // counts for this image. The pair is copied under one lock, so function and data match.
        platform::MutexLock lock(m_callbackMutex);
        callback = m_callback;
        callbackData = m_callbackData;
    }
    // No lock of the stream object is held: the callback may release images, read settings
    // or clear itself.
    if (callback != nullptr) {
        callback(&image, callbackData);
    }
}

}  // namespace Vantrel2
