/*
 * Turns flat calls on an opaque stream handle into method calls on a GigEFilterDriverObject, and
 * the error codes those return into 1 or 0 plus a per-thread last error. A stream call first
 * passes its handle through Stream, which clears the last error, then hands the method's result to
 * Answer. A handle begins in SRVXOpenStream, serves the buffer, statistics and control calls, and
 * ends in SRVXCloseStream. The presence checks use a short-lived object that opens the device
 * without a stream.
 */
#include "src/GigE/GigEFilterDriver.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <new>

#include "platform/Mutex.h"
#include "src/GigE/GigEFilterDriverObject.h"

using hal::GigEFilterDriverObject;

namespace {

// The use count is consulted by nothing; kept as callers pair their calls.
platform::Mutex g_interfaceLock;
int g_useCount GUARDED_BY(g_interfaceLock) = 0;

// Per thread, so a failure on the grab thread never shows on another thread and no thread
// leaves an entry behind.
thread_local uint32_t t_lastError = 0;

int Fail(uint32_t error) {
    t_lastError = error;
    return 0;
}

// For example, 8 from a timed-out wait is stored as the last error and answered as 0, while 0 is
// stored and answered as 1.
int Answer(uint32_t error) {
    t_lastError = error;
    return error == 0 ? 1 : 0;
}

// The cast checks nothing, so the handle must be one that SRVXOpenStream gave and SRVXCloseStream
// has not yet deleted. Callers test for null themselves.
GigEFilterDriverObject* Stream(void* stream) {
    t_lastError = 0;
    return static_cast<GigEFilterDriverObject*>(stream);
}

}  // namespace

int SRVXInitialize() {
    platform::MutexLock hold(g_interfaceLock);
    ++g_useCount;
    return 1;
}

int SRVXUninitialize() {
    platform::MutexLock hold(g_interfaceLock);
    --g_useCount;
    return 1;
}

int SRVXIsDriverPresent() {
    t_lastError = 0;
    GigEFilterDriverObject probe;
    return Answer(probe.Open(nullptr));
}

// An answer of 0 has two meanings: with a last error of 0 the older driver is there, otherwise no
// driver opened.
int SRVXIsLwfDriver() {
    t_lastError = 0;
    GigEFilterDriverObject probe;
    const uint32_t error = probe.Open(nullptr);
    if (error != 0) {
        return Fail(error);
    }
    return probe.Lwf() ? 1 : 0;
}

int SRVXOpenStream(const uint8_t record[154], void** stream) {
    t_lastError = 0;
    if (record == nullptr || stream == nullptr) {
        return Fail(GigEFilterDriverObject::kErrorOpenStream);
    }
    std::unique_ptr<GigEFilterDriverObject> object(new (std::nothrow) GigEFilterDriverObject);
    if (!object) {
        return Fail(GigEFilterDriverObject::kErrorAllocation);
    }
    // On failure the unique_ptr deletes the object and `*stream` keeps its old value; ownership
    // passes to the caller only at the release below.
    const uint32_t error = object->Open(record);
    if (error != 0) {
        return Fail(error);
    }
    *stream = object.release();
    return 1;
}

int SRVXCloseStream(void* stream) {
    GigEFilterDriverObject* object = Stream(stream);
    if (object == nullptr) {
        return Fail(GigEFilterDriverObject::kErrorNoDevice);
    }
    delete object;
    return 1;
}

int SRVXPutBuffer(void* stream, uint8_t* buffer, uint32_t size) {
    GigEFilterDriverObject* object = Stream(stream);
    if (object == nullptr) {
        return Fail(GigEFilterDriverObject::kErrorNoDevice);
    }
    return Answer(object->PutBuffer(buffer, size));
}

int SRVXWaitBuffer(void* stream, uint32_t timeoutMs, uint32_t* bufferToken, uint32_t* status,
                   uint8_t frameInfo[124]) {
    GigEFilterDriverObject* object = Stream(stream);
    if (object == nullptr) {
        return Fail(GigEFilterDriverObject::kErrorNoDevice);
    }
    // WaitBuffer writes through all its pointers, so locals take the results. The caller may then
    // pass null for results it does not want, and a failed wait leaves its variables alone.
    uint32_t token = 0;
    uint32_t code = 0;
    uint8_t info[hal::kFrameInfoSize] = {};
    const uint32_t error = object->WaitBuffer(timeoutMs, &token, &code, info);
    if (error == 0) {
        if (bufferToken != nullptr) {
            *bufferToken = token;
        }
        if (status != nullptr) {
            *status = code;
        }
        if (frameInfo != nullptr) {
            std::copy(info, info + sizeof info, frameInfo);
        }
    }
    return Answer(error);
}

int SRVXReleaseBuffer(void* stream, uint32_t bufferToken) {
    GigEFilterDriverObject* object = Stream(stream);
    if (object == nullptr) {
        return Fail(GigEFilterDriverObject::kErrorNoDevice);
    }
    return Answer(object->ReleaseBuffer(bufferToken));
}

int SRVXGetStatistics(void* stream, uint8_t statistics[257]) {
    GigEFilterDriverObject* object = Stream(stream);
    if (object == nullptr) {
        return Fail(GigEFilterDriverObject::kErrorNoDevice);
    }
    return Answer(object->Statistics(hal::kFilterStatistics, statistics));
}

int SRVXGetLwfStatistics(void* stream, uint8_t statistics[257]) {
    GigEFilterDriverObject* object = Stream(stream);
    if (object == nullptr) {
        return Fail(GigEFilterDriverObject::kErrorNoDevice);
    }
    return Answer(object->Statistics(hal::kFilterLwfStatistics, statistics));
}

int SRVXSendControlCode(void* stream, uint32_t code) {
    GigEFilterDriverObject* object = Stream(stream);
    if (object == nullptr) {
        return Fail(GigEFilterDriverObject::kErrorNoDevice);
    }
    return Answer(object->SendControlCode(code));
}

uint32_t SRVXGetLastError() {
    return t_lastError;
}

// The last error is left alone here, and a driver that really answers 0 looks the same as a
// failure. The lock covers the query as well as the first open.
uint16_t SRVXQueryDriver(uint32_t value) {
    // Opened on first use and kept for the process; a failed open is tried again next time.
    static platform::Mutex probeLock;
    static GigEFilterDriverObject* probe = nullptr;
    platform::MutexLock hold(probeLock);
    if (probe == nullptr) {
        auto* opened = new (std::nothrow) GigEFilterDriverObject;
        if (opened == nullptr) {
            return 0;
        }
        if (opened->Open(nullptr) != 0) {
            delete opened;
            return 0;
        }
        probe = opened;
    }
    uint16_t answer = 0;
    return probe->Query(value, &answer) ? answer : 0;
}

// Bit 1 must be set together with bit 0 or bit 2: in host order 0x0003 and 0x0006 give true,
// 0x0002 and 0x0005 give false.
bool gige_is_control_privilege(uint16_t statusWord) {
    const uint16_t word = ntohs(statusWord);
    return (word & 0x6) == 0x6 || (word & 0x3) == 0x3;
}
