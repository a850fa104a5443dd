#ifndef VANTREL2_SRC_1394_ISOSTREAMTYPES_H
#define VANTREL2_SRC_1394_ISOSTREAMTYPES_H

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <deque>
#include <vector>

#include "platform/Handle.h"
#include "platform/Mutex.h"
#include "platform/Overlapped.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/RunningStream.h"

// The records of the IEEE-1394 and USB 2 stream path. The driver records are in host order.

// Offsets of the set-up request (driver request 0x22212C, in and out).
enum : uint32_t {
    kSetupSize = 168,
    kSetupMarker = 0,   // all ones
    kSetupChannel = 4,  // answer: the channel the driver assigned
    kSetupSpeedFlag = 20,
    kSetupSpeedFlagAgain = 36,
    kSetupConstant60 = 60,  // 1
    kSetupDriverWord0 = 68,
    kSetupDriverWord1 = 72,
    kSetupConstant76 = 76,  // 1
    kSetupConstant80 = 80,  // 1
    kSetupTransferLength = 100,
    kSetupPacketWord = 112,  // IEEE-1394 kinds only
    kSetupRefused = 116,     // answer: non-zero when the driver refuses the stream
    kSetupRequestCount = 128,
    kSetupNode = 132,        // u16
    kSetupAllocation = 134,  // u8: allocation bit and its complement
};

// Offsets of the attach request (0x22215C, pending for the stream's life; also the stop request
// 0x222140's record).
enum : uint32_t {
    kAttachSize = 44,
    kAttachNode = 8,  // u16: the set-up request's node field
    kAttachChannel = 10,
    kAttachChannelComplement = 11,
};

// Offsets of the grab header, the 72-byte record of every transfer request.
enum : uint32_t {
    kGrabHeaderSize = 72,
    kGrabTimeLow = 0,
    kGrabTimeHigh = 4,
    // The buffer address: a 32-bit field in the drivers' record. The high half of a 64-bit
    // address goes into the unused word before it.
    kGrabAddressHigh = 8,
    kGrabAddressLow = 12,
    kGrabCycleWord = 16,
    kGrabFlags = 20,
    kGrabLength = 24,
    kGrabNode = 28,
    kGrabChannel = 30,
    kGrabChannelComplement = 31,
    kGrabStatus = 32,
    kGrabFilled = 36,
};

// One transfer of an image buffer.
struct IsoTransferRequest {
    uint8_t reserved = 0;
    std::atomic<uint8_t> queued{0};  // 1 while the driver holds the request
    platform::Overlapped data;
    platform::Overlapped status;  // USB camera driver only
    uint8_t header[kGrabHeaderSize] = {};
    uint32_t bufferIndex = 0;
    // Where the transfer's part of the image lies and how long it is.
    uint8_t* address = nullptr;
    uint32_t length = 0;
};

// The set-up of a stream, from IsoInit until IsoCleanup. Each part is made in turn; a failed
// set-up releases the parts and leaves the descriptor empty, so a clean-up releases nothing
// twice.
struct IsoStreamDescriptor {
    uint32_t token = 0;                  // what the settings' word 10 holds
    std::vector<uint8_t> setupRequest;   // kSetupSize bytes once made
    std::vector<uint8_t> attachRequest;  // kAttachSize bytes once made
    platform::Overlapped attach;         // with its own auto-reset event once made
    bool attachIssued = false;
};

// One running stream, from IsoStart until IsoStop.
//
// Lock order: the record's device lock before `runningMutex` (a restart); `requestMutex` before
// `runningMutex` and `queueMutex` (a re-queue) and before the lock of the record's stream field
// (a stop). No other two are held at once, and none while the completion callback runs.
struct IsoStreamState final : hal::RunningStream {
    static constexpr hal::StreamKind kKind = hal::StreamKind::kIso;

    IsoStreamState() : RunningStream(kKind) {}
    HALError Cancel(CameraInfo* record) override;

    platform::Mutex requestMutex ACQUIRED_BEFORE(runningMutex, queueMutex);
    platform::Mutex runningMutex;
    bool running GUARDED_BY(runningMutex) = false;
    platform::Handle streamHandle = nullptr;
    uint32_t bufferCount = 0;
    HALBufferArray* bufferArray = nullptr;
    platform::Mutex queueMutex;
    platform::ConditionVariable queueChanged;             // signalled by a re-queue and by stop
    bool stopping GUARDED_BY(queueMutex) = false;         // the grab thread is to leave
    std::deque<HALBuffer*> queue GUARDED_BY(queueMutex);  // held by the driver, in queue order
    HALBufferCallback callback = nullptr;
    void* context = nullptr;
    boost::thread grabThread;
    uint32_t transfersPerBuffer = 1;
    uint32_t driverKind = 0;
    // A re-queue that came while some transfer of the buffer was still in flight or the grab
    // thread still held the buffer; the grab thread issues the buffer once it is done with it.
    std::vector<uint8_t> requeueWanted GUARDED_BY(requestMutex);
    // The grab thread has taken the buffer off the queue and not finished with it (its
    // completion calls may still read it).
    std::vector<uint8_t> heldByGrabThread GUARDED_BY(requestMutex);
};

#endif  // VANTREL2_SRC_1394_ISOSTREAMTYPES_H
