/*
 * Puts a flat function interface over the adapter driver, with adapters as raw device handles and
 * streams and channels as pointers to heap objects. Opening an adapter with a record also makes a
 * completion port and a second device handle, kept in two tables under the adapter's handle.
 * Streams are built on the first handle and its port, channels on the second handle. Streams and
 * channels have to be closed before their adapter, whose close takes those handles away. Results
 * travel as 1 or 0, or as a pointer or null, with the reason in the calling thread's last error.
 */
#include "src/GigE/GigEAdapterDriver.h"

#include <algorithm>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "platform/ByteOrder.h"
#include "platform/CompletionPort.h"
#include "platform/DeviceIo.h"
#include "platform/Mutex.h"
#include "src/GigE/GigEAdapterChannel.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/GigE/GigEAdapterStream.h"

using hal::GigEAdapterChannel;
using hal::GigEAdapterStream;

namespace {

constexpr uint32_t kErrorCloseAdapter = 2;
constexpr uint32_t kErrorNoAdapter = 8;
constexpr uint32_t kErrorAllocation = 14;
constexpr uint32_t kErrorNullChannel = 15;
constexpr uint32_t kErrorNullStream = 16;
constexpr uint32_t kErrorAdapterOpen = 17;
constexpr uint32_t kErrorAdapterInfo = 20;
// Handed back in place of a version, not through the last error, which GigEProGetVersion leaves as
// it was.
constexpr uint32_t kVersionFailed = 19;

// Per thread, so an error on one thread never shows on another and no thread leaves an entry.
thread_local uint32_t t_lastError = 0;

// The adapters opened with a record: their completion port and their second handle. The locks
// exist for the process's lifetime, so creating and deleting them is bookkeeping only.
struct Adapters {
    // The two locks are taken one after the other and not nested, so they need no order between
    // them.
    platform::Mutex portLock;
    std::map<platform::Handle, platform::Handle> ports GUARDED_BY(portLock);
    platform::Mutex secondLock;
    std::map<platform::Handle, platform::Handle> seconds GUARDED_BY(secondLock);
};

// Built on first use, which C++ guards against racing threads, and not destroyed at exit, so a
// close that runs late in shutdown still finds its tables.
Adapters& Table() {
    static Adapters* adapters = new Adapters;
    return *adapters;
}

// Answers the invalid handle for an adapter that was opened without a record or is already closed.
platform::Handle PortOf(platform::Handle adapter) {
    Adapters& table = Table();
    platform::MutexLock hold(table.portLock);
    const auto found = table.ports.find(adapter);
    return found == table.ports.end() ? platform::kInvalidHandle : found->second;
}

// Same rule as PortOf. A channel built on the invalid handle fails in its Open, so a probe handle
// cannot carry channels.
platform::Handle SecondOf(platform::Handle adapter) {
    Adapters& table = Table();
    platform::MutexLock hold(table.secondLock);
    const auto found = table.seconds.find(adapter);
    return found == table.seconds.end() ? platform::kInvalidHandle : found->second;
}

// Turns an error code into the interface's answer: 0 is stored and gives 1, while 18 is stored and
// gives 0.
int Answer(uint32_t error) {
    t_lastError = error;
    return error == 0 ? 1 : 0;
}

// Runs twice for an adapter opened with a record. The overlapped flag is needed by the completion
// port and by a channel receive that stays pending.
platform::Handle OpenDevice(uint8_t index) {
    // '0' plus the index, whatever character that makes.
    const std::string path =
        std::string(hal::kAdapterDriverPathPrefix) + static_cast<char>('0' + index);
    return platform::OpenDeviceFile(path, 0x00100080,
                                    platform::kFileShareRead | platform::kFileShareWrite,
                                    platform::kFileFlagOverlapped);
}

}  // namespace

namespace hal {

// An unchecked cast: the pointer has to come from GigEProOpenStream and not be closed yet.
GigEAdapterStream* AdapterStreamOf(void* stream) {
    return static_cast<GigEAdapterStream*>(stream);
}

}  // namespace hal

int GigEProInitLocks() {
    // Builds the tables ahead of use; repeated calls change nothing.
    Table();
    return 1;
}

int GigEProDeleteLocks() {
    return 1;
}

void* GigEProOpenAdapter(uint8_t index, const uint32_t* openRecord) {
    t_lastError = 0;
    platform::Handle adapter = OpenDevice(index);
    if (adapter == platform::kInvalidHandle) {
        t_lastError = kErrorNoAdapter;
        return nullptr;
    }
    // A probe ends here with a bare handle: no open request, port or table entry. It is still
    // closed with GigEProCloseAdapter.
    if (openRecord == nullptr) {
        return adapter;
    }
    uint8_t record[8];
    platform::StoreLe32(record, openRecord[0]);
    platform::StoreLe32(record + 4, openRecord[1]);
    uint32_t bytes = 0;
    if (!platform::DeviceControl(adapter, hal::kAdapterOpen, record, sizeof record, nullptr, 0,
                                 &bytes, nullptr)) {
        platform::CloseHandle(adapter);
        t_lastError = kErrorAdapterOpen;
        return nullptr;
    }
    // The port is tied to the first handle alone. Channel receives on the second handle wait on
    // their own event, and their completions stay out of the port that streams are given.
    platform::Handle port = platform::CreateCompletionPort(adapter, 0);
    platform::Handle second =
        port == platform::kInvalidHandle ? platform::kInvalidHandle : OpenDevice(index);
    // Covers both failures: without a port the second open is not tried, so the port's own state
    // tells whether it needs closing.
    if (second == platform::kInvalidHandle) {
        if (port != platform::kInvalidHandle) {
            platform::CloseHandle(port);
        }
        platform::CloseHandle(adapter);
        t_lastError = kErrorAllocation;
        return nullptr;
    }
    // Entries are made after the last step that can fail, so a failed open leaves nothing in the
    // tables.
    Adapters& table = Table();
    {
        platform::MutexLock hold(table.portLock);
        table.ports[adapter] = port;
    }
    {
        platform::MutexLock hold(table.secondLock);
        table.seconds[adapter] = second;
    }
    return adapter;
}

int GigEProCloseAdapter(void* adapter) {
    t_lastError = 0;
    Adapters& table = Table();
    platform::Handle port = platform::kInvalidHandle;
    platform::Handle second = platform::kInvalidHandle;
    {
        // Both entries are removed before the handles are closed. The system may reuse a closed
        // handle's value at once, and a later erase could then hit the entry of an adapter just
        // opened on another thread.
        platform::MutexLock hold(table.portLock);
        const auto found = table.ports.find(adapter);
        if (found != table.ports.end()) {
            port = found->second;
            table.ports.erase(found);
        }
    }
    {
        platform::MutexLock hold(table.secondLock);
        const auto found = table.seconds.find(adapter);
        if (found != table.seconds.end()) {
            second = found->second;
            table.seconds.erase(found);
        }
    }
    if (second != platform::kInvalidHandle) {
        platform::CloseHandle(second);
    }
    // This result alone decides between success and code 2. The port is closed after the device
    // handle tied to it.
    const bool closed = platform::CloseHandle(adapter);
    if (port != platform::kInvalidHandle) {
        platform::CloseHandle(port);
    }
    return Answer(closed ? 0 : kErrorCloseAdapter);
}

void* GigEProOpenStream(void* adapter, const uint8_t record[95]) {
    t_lastError = 0;
    // The unique_ptr destroys the stream if its Open fails; on success the caller takes it over
    // and ends it with GigEProCloseStream.
    std::unique_ptr<GigEAdapterStream> stream(new (std::nothrow)
                                                  GigEAdapterStream(adapter, PortOf(adapter)));
    if (!stream) {
        t_lastError = kErrorAllocation;
        return nullptr;
    }
    const uint32_t error = stream->Open(record);
    if (error != 0) {
        t_lastError = error;
        return nullptr;
    }
    return stream.release();
}

int GigEProCloseStream(void* stream) {
    t_lastError = 0;
    if (stream == nullptr) {
        return Answer(kErrorNullStream);
    }
    GigEAdapterStream* object = hal::AdapterStreamOf(stream);
    const uint32_t error = object->Close();
    // The object goes even when the driver refused the close, so the handle is dead after either
    // answer and must not be closed again.
    delete object;
    return Answer(error);
}

void* GigEProOpenChannel(void* adapter, const uint8_t localAddress[12]) {
    t_lastError = 0;
    std::unique_ptr<GigEAdapterChannel> channel(new (std::nothrow)
                                                    GigEAdapterChannel(SecondOf(adapter)));
    if (!channel) {
        t_lastError = kErrorAllocation;
        return nullptr;
    }
    // The channel's own code, 9 or 14, becomes the last error, and a channel that did not open is
    // destroyed on return.
    const uint32_t error = channel->Open(localAddress);
    if (error != 0) {
        t_lastError = error;
        return nullptr;
    }
    return channel.release();
}

int GigEProCloseChannel(void* channel) {
    t_lastError = 0;
    if (channel == nullptr) {
        return Answer(kErrorNullChannel);
    }
    auto* object = static_cast<GigEAdapterChannel*>(channel);
    const uint32_t error = object->Close();
    // As with streams, a failed close still frees the object.
    delete object;
    return Answer(error);
}

int GigEProPutBuffer(void* stream, uint8_t* buffer, uint32_t size) {
    t_lastError = 0;
    if (stream == nullptr) {
        return Answer(kErrorNullStream);
    }
    return Answer(hal::AdapterStreamOf(stream)->PutBuffer(buffer, size));
}

int GigEProWaitBuffer(void* stream, uint32_t timeoutMs, uint32_t* bufferToken, uint32_t* status,
                      uint8_t frameInfo[72]) {
    t_lastError = 0;
    if (stream == nullptr) {
        return Answer(kErrorNullStream);
    }
    // The results are gathered in locals and copied out on success, so a time-out or error leaves
    // the caller's variables untouched. Each of the three outputs may be null.
    uint32_t token = 0;
    uint32_t code = 0;
    uint8_t info[hal::kAdapterFrameInfoSize] = {};
    const uint32_t error = hal::AdapterStreamOf(stream)->WaitBuffer(timeoutMs, &token, &code, info);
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

int GigEProReleaseBuffer(void* stream, uint32_t bufferToken) {
    t_lastError = 0;
    if (stream == nullptr) {
        return Answer(kErrorNullStream);
    }
    return Answer(hal::AdapterStreamOf(stream)->ReleaseBuffer(bufferToken));
}

int GigEProGetStatistics(void* stream, uint8_t statistics[129]) {
    t_lastError = 0;
    if (stream == nullptr) {
        return Answer(kErrorNullStream);
    }
    return Answer(hal::AdapterStreamOf(stream)->Statistics(statistics));
}

int GigEProReceive(void* channel, uint32_t timeoutMs, uint8_t* sender, uint8_t* buffer,
                   uint32_t* size) {
    t_lastError = 0;
    if (channel == nullptr) {
        return Answer(kErrorNullChannel);
    }
    // A missing buffer or size answers 14, the same code as a failed allocation. `sender` may be
    // null when the peer's address is not wanted.
    if (buffer == nullptr || size == nullptr) {
        return Answer(kErrorAllocation);
    }
    return Answer(
        static_cast<GigEAdapterChannel*>(channel)->Receive(timeoutMs, sender, buffer, size));
}

int GigEProSend(void* channel, uint32_t unused, const uint8_t peer[12], const uint8_t* data,
                uint32_t size) {
    (void)unused;
    t_lastError = 0;
    if (channel == nullptr) {
        return Answer(kErrorNullChannel);
    }
    // `peer` must point to a full address record, as it is copied whole; `data` may be null when
    // `size` is 0.
    return Answer(static_cast<GigEAdapterChannel*>(channel)->Send(peer, data, size));
}

int GigEProGetAdapterInfo(void* adapter, uint8_t address[12]) {
    t_lastError = 0;
    uint8_t answer[hal::kAddressRecordSize] = {};
    uint32_t bytes = 0;
    // `address` is both the request and the place for the answer. It is overwritten after a
    // complete answer, so a refused or short one leaves the caller's bytes as they were.
    if (address == nullptr ||
        !platform::DeviceControl(adapter, hal::kAdapterInformation, address,
                                 hal::kAddressRecordSize, answer, sizeof answer, &bytes, nullptr) ||
        bytes < sizeof answer) {
        return Answer(kErrorAdapterInfo);
    }
    std::copy(answer, answer + sizeof answer, address);
    // The last error is already 0 from the start of the call.
    return 1;
}

uint16_t GigEProGetVersion(void* handle, uint32_t value) {
    uint8_t input[4];
    platform::StoreLe32(input, value);
    uint8_t output[2] = {};
    uint32_t bytes = 0;
    if (!platform::DeviceControl(handle, hal::kAdapterVersion, input, sizeof input, output,
                                 sizeof output, &bytes, nullptr) ||
        bytes < sizeof output) {
        return kVersionFailed;
    }
    // Low byte first: the bytes 04 01 give 0x0104.
    return static_cast<uint16_t>(output[0] | (output[1] << 8));
}

uint32_t GigEProGetLastError() {
    // Reading does not clear the value. The next adapter, stream or channel call on this thread
    // does, so it has to be read straight after the call that failed, on the same thread.
    return t_lastError;
}
