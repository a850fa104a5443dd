/*
 * Carries a camera's image stream through set-up, start, buffer queueing and stop, with its state
 * held in the stream record inside the camera. Set-up derives the packet size and buffer counts
 * and chooses between the filter driver and a plain socket; the later calls follow that choice.
 * Start must come after a set-up. It posts receives, programs the camera, then launches a run that
 * feeds datagrams to an assembler. Stop ends the run before it frees the memory the run uses, and
 * keeps the sizes so that a new start can rebuild it. The run lock guards the run pointer, and
 * separate locks guard the lists.
 */
#include "src/GigE/GigEStream.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

#include "src/GigE/GigEFilterDriver.h"
#include "src/GigE/GigEFilterStream.h"
#include "src/GigE/GigELegacyStreamAssembler.h"
#include "src/GigE/GigEResendSender.h"
#include "src/GigE/GigEStreamRegisters.h"
#include "src/GigE/GigEStreamRun.h"
#include "src/GigE/GigEStreamSettings.h"
#include "src/GigE/GvspImageAssembler.h"
#include "src/GigE/GvspPacket.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/gvcp/gvcp.h"
#include "src/shared/HalTrace.h"

namespace hal {

namespace {

// The two-byte sequence number in front of each datagram's data in the older protocol.
constexpr uint32_t kLegacyOverhead = 2;
// Used when the camera's own setting is out of range and discovery finds no size either.
constexpr uint32_t kFallbackPacketSize = 576;

// Null stands for two cases, a null handle and an adapter camera, so callers also test the raw
// handle to tell an invalid argument from an invalid handle.
GigECameraInfo* SocketCamera(void* camera) {
    if (camera == nullptr || gige_is_adapter_camera(camera)) {
        return nullptr;
    }
    return static_cast<GigECameraInfo*>(camera);
}

HALError ReadRegister(GigECameraInfo* camera, uint32_t address, uint32_t* value) {
    return HAL_GvcpReadReg(camera, address, value);
}

HALError WriteRegister(GigECameraInfo* camera, uint32_t address, uint32_t value) {
    return HAL_GvcpWriteReg(camera, address, &value);
}

bool IsMulticast(uint32_t networkOrder) {
    return (ntohl(networkOrder) >> 28) == 0xE;
}

// Stays in network order; register writes convert it with ntohl, socket calls take it as it is.
uint32_t HostAddress(const GigECameraInfo* camera) {
    return camera->localAddress.sin_addr.s_addr;
}

// A camera of GigE Vision 2 or later may stream with 64-bit block ids, which this stream does
// not parse: switch it back where it allows, else refuse to start a stream that would deliver
// nothing. Cameras that cannot answer the version or the configuration are of the older kind.
HALError UseStandardBlockIds(GigECameraInfo* camera) {
    uint32_t version = 0;
    // The major version sits in the upper half: 0x00010002 gives 1 and ends here, 0x00020000 gives
    // 2 and goes on.
    if (ReadRegister(camera, kRegVersion, &version) != HalOk || (version >> 16) < 2) {
        return HalOk;
    }
    uint32_t configuration = 0;
    if (ReadRegister(camera, kRegGvspConfiguration, &configuration) != HalOk ||
        (configuration & kGvspConfigurationExtendedId) == 0) {
        return HalOk;
    }
    uint32_t capability = 0;
    if (ReadRegister(camera, kRegGvspCapability, &capability) != HalOk ||
        (capability & kGvspCapabilityLegacyBlockId) == 0) {
        HAL_TRACE("the camera streams only with 64-bit block ids");
        return HalNotSupported;
    }
    const HALError result = WriteRegister(camera, kRegGvspConfiguration,
                                          configuration & ~uint32_t{kGvspConfigurationExtendedId});
    if (result != HalOk) {
        HAL_TRACE("the camera keeps its 64-bit block ids");
        return HalNotSupported;
    }
    return HalOk;
}

// Points the camera at the stream socket: destination, port, then packet size. Each write is
// preceded by a read of the same register, and the first failure ends the chain and is returned.
// Registers already written are not put back here; start answers a failure with Cleanup, which
// sets the port to 0 again.
HALError ProgramChannel(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    uint32_t value = 0;
    HALError result = ReadRegister(camera, kRegStreamDestination, &value);
    if (result == HalOk) {
        result = WriteRegister(camera, kRegStreamDestination, ntohl(HostAddress(camera)));
    }
    if (result == HalOk) {
        result = ReadRegister(camera, kRegStreamPort, &value);
    }
    if (result == HalOk) {
        result = WriteRegister(camera, kRegStreamPort, ntohs(stream.streamLocalAddress.sin_port));
    }
    if (result == HalOk) {
        result = ReadRegister(camera, kRegStreamPacketSize, &value);
    }
    if (result == HalOk) {
        // Only the low half is the size, and the flags above it are kept: a register reading
        // 0x40000000 with a packet size of 1440 becomes 0x400005A0.
        result =
            WriteRegister(camera, kRegStreamPacketSize, (value & 0xFFFF0000) + stream.packetSize);
    }
    return result;
}

// Listen-only: receive the stream that another application set up, on its port and, for a
// multicast destination, in its group. Only here may several sockets share the port.
HALError OpenReceiverSocket(GigECameraInfo* camera) {
    uint32_t destination = 0;
    uint32_t port = 0;
    HALError result = ReadRegister(camera, kRegStreamDestination, &destination);
    if (result == HalOk) {
        result = ReadRegister(camera, kRegStreamPort, &port);
    }
    if (result != HalOk) {
        return result;
    }
    // The port is the low half of the register; the rest must not reach the comparison with zero
    // or the bind.
    port &= 0xFFFF;
    if (port == 0) {
        HAL_TRACE("no stream is set up on the camera to listen to");
        return HalFailed;
    }
    const uint32_t group = htonl(destination);
    const bool multicast = IsMulticast(group);
    auto socket = std::make_shared<platform::UdpSocket>();
    // Must come before Open, because address reuse has to be set before the bind to let the port
    // be shared.
    socket->SetReuseAddress(true);
    socket->SetReceiveBufferSize(kStreamReceiveBuffer);
    // The port is dictated by the camera's register, so one port is tried and no walk follows. For
    // multicast the bind address is the group itself, not the local interface, which is named in
    // the join instead.
    if (!socket->Open(multicast ? group : HostAddress(camera), static_cast<uint16_t>(port), 1)) {
        HAL_TRACE(static_cast<uint32_t>(socket->LastError()));
        return HalFailed;
    }
    if (multicast && !socket->JoinMulticast(group, HostAddress(camera))) {
        HAL_TRACE(static_cast<uint32_t>(socket->LastError()));
        return HalFailed;
    }
    // The earlier socket is given up only once the new one is open and joined, so a failure above
    // leaves the stream's socket as it was.
    if (camera->stream.streamSocket) {
        camera->stream.streamSocket->Close();
    }
    camera->stream.streamSocket = socket;
    camera->stream.streamLocalAddress = socket->LocalAddress();
    return HalOk;
}

// Start and the retry in PostReceives both come through here, so a listen-only camera gets its
// shared socket again after the pool shrinks.
HALError OpenStreamSocket(GigECameraInfo* camera) {
    if (camera->gigEVisionCamera && camera->receiverOnly) {
        return OpenReceiverSocket(camera);
    }
    return InitIsoSocket(camera);
}

// The two locks are taken one after the other and never together, which leaves no lock order for
// callers to respect.
void ClearLists(IsoPrivateGigEInfo& stream) {
    {
        platform::MutexLock hold(stream.pendingLock);
        stream.pendingList.Clear();
    }
    {
        platform::MutexLock hold(stream.completedLock);
        stream.completedList.Clear();
    }
}

// Posts one receive per packet buffer. When the system runs out of room for them, the pool
// shrinks to ten below what could be posted and starts over on a fresh socket.
HALError PostReceives(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    for (;;) {
        uint32_t posted = 0;
        int error = 0;
        while (posted < stream.packetBufferCount) {
            if (!stream.streamSocket->PostReceive()) {
                error = stream.streamSocket->LastError();
                break;
            }
            ++posted;
        }
        if (posted == stream.packetBufferCount) {
            break;
        }
        // Lack of buffer space is the one error worth a retry with fewer buffers; anything else
        // ends the start.
        if (error != ENOBUFS) {
            HAL_TRACE(static_cast<uint32_t>(error));
            return HalFailed;
        }
        // The socket goes first, so that no receive is left posted when the packet memory is
        // freed.
        stream.streamSocket->Close();
        stream.streamSocket.reset();
        ClearLists(stream);
        FreeBuffers(camera);
        // Also guards the subtraction below: with ten or fewer posted the new count would be zero
        // or wrap around. With 300 of 500 posted, the next round tries 290.
        if (posted <= 10) {
            HAL_TRACE("no receive buffer could be posted");
            return HalNoBufferSpace;
        }
        stream.packetBufferCount = posted - 10;
        if (InitBuffers(camera) != HalOk || OpenStreamSocket(camera) != HalOk) {
            return HalFailed;
        }
    }
    // The list holds pointers into stream.receives, so that vector must not be resized or
    // reassigned while the list is in use.
    platform::MutexLock hold(stream.pendingLock);
    stream.pendingList.Clear();
    for (auto& record : stream.receives) {
        stream.pendingList.push_back(&record);
    }
    return HalOk;
}

}  // namespace

HALError InitIsoSocket(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    auto socket = std::make_shared<platform::UdpSocket>();
    // No address reuse: the port walk must find a port of our own.
    if (!socket->Open(HostAddress(camera), kStreamFirstPort, kStreamPortCount)) {
        const int error = socket->LastError();
        HAL_TRACE(static_cast<uint32_t>(error));
        // A walk that ends without a free port or usable address is told apart from other socket
        // errors by its result code.
        return error == EADDRINUSE || error == EADDRNOTAVAIL ? HalFailed : HalDeviceOpenFailed;
    }
    if (!socket->SetReceiveBufferSize(kStreamReceiveBuffer)) {
        HAL_TRACE(static_cast<uint32_t>(socket->LastError()));
        return HalFailed;
    }
    // The system may grant less than was asked without reporting an error, so the size is read
    // back. A smaller buffer is traced but does not fail the set-up.
    if (socket->ReceiveBufferSize() < static_cast<int>(kStreamReceiveBuffer)) {
        socket->ForceReceiveBufferSize(kStreamReceiveBuffer);
        char detail[96];
        std::snprintf(detail, sizeof detail, "receive buffer granted: %d bytes",
                      socket->ReceiveBufferSize());
        HAL_TRACE(detail);
    }
    if (stream.streamSocket) {
        stream.streamSocket->Close();
    }
    stream.streamSocket = socket;
    stream.streamLocalAddress = socket->LocalAddress();
    return HalOk;
}

// Carves one allocation into packetBufferCount slices of packetSize bytes, so both must be set
// beforehand. With 1440-byte packets, record 2 points at offset 2880. Pointers into an earlier
// pool become invalid here. If memory runs out, everything is released again and HalBufferFailure
// returned, leaving receives empty.
HALError InitBuffers(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    const size_t count = stream.packetBufferCount;
    const size_t size = stream.packetSize;
    try {
        stream.packetStorage.reset(new uint8_t[count * size]);
        stream.receives.assign(count, IsoPrivateGigEInfo::PacketReceive{});
        stream.packetBuffers.assign(count, nullptr);
    } catch (const std::bad_alloc&) {
        FreeBuffers(camera);
        return HalBufferFailure;
    }
    for (size_t i = 0; i < count; ++i) {
        auto& record = stream.receives[i];
        record.index = static_cast<uint32_t>(i);
        record.data = stream.packetStorage.get() + i * size;
        record.length = static_cast<uint32_t>(size);
        stream.packetBuffers[i] = record.data;
    }
    {
        platform::MutexLock hold(stream.pendingLock);
        stream.pendingList.Reset(count);
    }
    {
        platform::MutexLock hold(stream.completedLock);
        stream.completedList.Reset(count);
    }
    return HalOk;
}

// The lists are emptied before the records and storage they refer to are released.
// packetBufferCount and packetSize are left alone, because a later start recognises the empty
// receives and allocates again from them. Calling it on an empty pool is harmless.
void FreeBuffers(GigECameraInfo* camera) {
    IsoPrivateGigEInfo& stream = camera->stream;
    {
        platform::MutexLock hold(stream.pendingLock);
        stream.pendingList.Reset(0);
    }
    {
        platform::MutexLock hold(stream.completedLock);
        stream.completedList.Reset(0);
    }
    stream.receives.clear();
    stream.receives.shrink_to_fit();
    stream.packetBuffers.clear();
    stream.packetBuffers.shrink_to_fit();
    stream.packetStorage.reset();
}

// Sends four zero bytes from the stream socket itself, so the datagram leaves from the port the
// camera streams to. A source port of 0 in the register means there is nowhere to send it and
// gives HalNotSupported. Start ignores the result, so a failure here does not stop the stream.
HALError gige_send_test_socket(GigECameraInfo* camera, platform::UdpSocket& socket) {
    uint32_t port = 0;
    const HALError result = ReadRegister(camera, kRegStreamSourcePort, &port);
    if (result != HalOk) {
        return result;
    }
    if ((port & 0xFFFF) == 0) {
        return HalNotSupported;
    }
    sockaddr_in destination = camera->cameraAddress;
    destination.sin_port = htons(static_cast<uint16_t>(port & 0xFFFF));
    const uint8_t zeros[4] = {};
    return socket.SendTo(destination, zeros, sizeof zeros) == 4 ? HalOk : HalFailed;
}

// Stops the stream and releases what it used; start also calls it to undo a partial start, so a
// missing run or socket is accepted. The sequence matters: run ended, camera told to stop, socket
// closed, memory freed.
HALError Cleanup(void* record) {
    GigECameraInfo* camera = SocketCamera(record);
    if (camera == nullptr) {
        return record == nullptr ? HalInvalidArgument : HalInvalidHandle;
    }
    if (camera->filterPath) {
        return FilterStreamStop(camera);
    }
    IsoPrivateGigEInfo& stream = camera->stream;
    // A shared copy keeps the run alive while its thread is checked, without holding the lock.
    std::shared_ptr<GigEStreamRun> run;
    {
        platform::SharedLock hold(stream.runLock);
        run = stream.run;
    }
    if (run && run->OnOwnThread()) {
        // A completion callback cannot wait for its own thread to end.
        return HalFailed;
    }
    {
        // Taking the run and clearing the flag under the exclusive lock makes later queue calls
        // fail. Stop is called after the lock is released: a completion callback that queues a
        // buffer takes the same lock shared, and would otherwise wait for this thread while this
        // thread waits for it.
        platform::ExclusiveLock hold(stream.runLock);
        run = std::move(stream.run);
        stream.running = false;
    }
    const bool ended = !run || run->Stop();
    if (camera->gigEVisionCamera && !camera->receiverOnly) {
        // Port 0 closes the stream channel on the camera. A listen-only user leaves the register
        // alone, as the stream belongs to another application.
        WriteRegister(camera, kRegStreamPort, 0);
    }
    if (stream.streamSocket) {
        stream.streamSocket->Close();
        stream.streamSocket.reset();
    }
    if (!ended) {
        // A thread that did not end may still touch the packet buffers: they stay.
        return HalOk;
    }
    ClearLists(stream);
    FreeBuffers(camera);
    {
        platform::MutexLock hold(stream.freeListLock);
        stream.freeList.clear();
    }
    stream.currentImageBuffer = nullptr;
    return HalOk;
}

}  // namespace hal

using namespace hal;

// Works out sizes first, then resend settings, then the receive path. The stream fields are
// written only after the counts pass their checks, so a rejected request leaves the values of an
// earlier set-up in place.
HALError HAL_GigEIsoInit(void* record, IsoSettings* settings) {
    GigECameraInfo* camera = SocketCamera(record);
    if (record == nullptr || settings == nullptr) {
        return HalInvalidArgument;
    }
    if (camera == nullptr) {
        return HalInvalidHandle;
    }
    IsoPrivateGigEInfo& stream = camera->stream;
    if (stream.running) {
        return HalStreamRunning;
    }
    uint32_t packetSize = 0;
    HALError result = GetPacketSizeFromCamera(camera, &packetSize);
    if (result != HalOk) {
        return result;
    }
    if (camera->gigEVisionCamera && !camera->receiverOnly) {
        // A size outside what any link carries is not the camera's real setting; programming
        // the 8004 stand-in would lose every packet on a standard link.
        uint32_t raw = 0;
        // If the register cannot be read, the size obtained above is kept. Only the low half is
        // compared, since the high half holds flags.
        if (ReadRegister(camera, kRegStreamPacketSize, &raw) == HalOk &&
            ((raw & 0xFFFF) < 576 || (raw & 0xFFFF) > 9000)) {
            uint32_t discovered = 0;
            packetSize =
                DiscoverPacketSize(camera, &discovered) == HalOk ? discovered : kFallbackPacketSize;
            char detail[80];
            std::snprintf(detail, sizeof detail, "packet size register out of range: using %u",
                          static_cast<unsigned>(packetSize));
            HAL_TRACE(detail);
        }
    }
    const uint32_t overhead = camera->gigEVisionCamera ? kGvspPacketOverhead : kLegacyOverhead;
    const uint32_t packetsPerImage =
        gige_packets_per_image(settings->imageSize, packetSize - overhead);
    // Multiplied in 64 bits so that the range check sees the true product: 70000 packets times
    // 70000 buffers is 4900000000 and is refused, where 32 bits would wrap to 605032704.
    const uint64_t packetBuffers = uint64_t{packetsPerImage} * settings->numBuffers;
    if (packetsPerImage == 0 || settings->numBuffers == 0 || packetBuffers > 0xFFFFFFFF) {
        return HalInvalidArgument;
    }
    stream.packetSize = packetSize;
    stream.packetsPerImage = packetsPerImage;
    stream.imageBufferRequest = settings->numBuffers;
    stream.packetBufferCount = static_cast<uint32_t>(packetBuffers);
    stream.imageSize = settings->imageSize;

    PacketResendInfo resend;
    result = gige_get_packet_resend_info(camera, &resend);
    if (result != HalOk) {
        return result;
    }
    // Only the low byte of the field is the switch, here and again in start.
    if ((resend.enabled & 0xFF) != 0 && camera->gigEVisionCamera) {
        // Resend is asked only of a camera that says it answers it; the interface's settings
        // stay as they are for the others.
        uint32_t capability = 0;
        if (ReadRegister(camera, kGvcpCapabilityRegister, &capability) != HalOk ||
            (capability & kGvcpCapabilityPacketResend) == 0) {
            resend.enabled = 0;
        } else {
            result = gige_get_resend_timing(camera, &resend);
            if (result != HalOk) {
                return result;
            }
            gige_set_packet_resend_info(camera, &resend);
        }
    } else {
        resend.enabled = 0;
    }
    // The stream keeps its own copy, and start decides by it whether to create a resend sender.
    // Turning resend off for a camera that lacks it therefore touches this copy alone.
    stream.resendSettings = resend;

    SRVXInitialize();
    // Decided once per set-up; start, queue and stop all branch on this flag, so it must not
    // change while a stream runs.
    camera->filterPath = FilterPathWanted(camera, SRVXIsDriverPresent() == 1);
    if (camera->filterPath) {
        return FilterStreamInit(camera);
    }
    FilterStreamDeinit(camera);  // a driver stream of an earlier set-up
    result = InitBuffers(camera);
    if (result != HalOk) {
        return result;
    }
    // A listen-only camera also gets this ordinary socket for now; start replaces it with the
    // receiver socket.
    return InitIsoSocket(camera);
}

// The caller's array must outlive the stream: its buffers go into the free list by pointer, and
// queue calls are checked against it. After the free list is filled, missing packet memory and
// socket are made, receives posted, the camera programmed and the run launched. Most failures on
// the socket path go through Cleanup, so a retry starts from nothing and rebuilds from the stored
// sizes.
HALError HAL_GigEIsoStart(void* record, HALBufferArray* buffers, HALBufferCallback callback,
                          void* context) {
    GigECameraInfo* camera = SocketCamera(record);
    if (record == nullptr || buffers == nullptr) {
        return HalInvalidArgument;
    }
    if (camera == nullptr) {
        return HalInvalidHandle;
    }
    IsoPrivateGigEInfo& stream = camera->stream;
    if (stream.running || stream.packetBufferCount == 0) {
        return HalFailed;  // running already, or never set up
    }
    stream.imageBuffers = buffers;
    stream.completionCallback = callback;
    stream.callbackContext = context;
    stream.running = false;
    stream.streamSenderLength = sizeof(sockaddr_in);
    if (camera->filterPath) {
        {
            platform::MutexLock hold(stream.freeListLock);
            stream.freeList.clear();
        }
        return FilterStreamStart(camera, buffers);
    }
    {
        platform::MutexLock hold(stream.freeListLock);
        stream.freeList.Reset(buffers->count);
    }
    for (uint32_t i = 0; i < buffers->count; ++i) {
        HALBuffer* buffer = &buffers->buffers[i];
        // One buffer without memory fails the whole start, even if the ones before it were already
        // listed.
        if (buffer->data == nullptr) {
            Cleanup(camera);
            return HalFailed;
        }
        platform::MutexLock hold(stream.freeListLock);
        stream.freeList.push_back(buffer);
    }
    // A stop freed the packet buffers and the socket; a new start makes them again.
    if (stream.receives.empty()) {
        HALError result = InitBuffers(camera);
        if (result != HalOk) {
            return result;
        }
    }
    // The socket from set-up is reused when present. Listen-only always opens a new one, because
    // the port and group must be read from the camera as they are now.
    if (!stream.streamSocket || (camera->gigEVisionCamera && camera->receiverOnly)) {
        const HALError result = OpenStreamSocket(camera);
        if (result != HalOk) {
            Cleanup(camera);
            return HalFailed;
        }
    }
    // Receives are posted before the camera is given the destination, so its first packets already
    // have somewhere to land.
    HALError result = PostReceives(camera);
    if (result != HalOk) {
        Cleanup(camera);
        return result;
    }

    std::unique_ptr<GigEDatagramSink> sink;
    if (camera->gigEVisionCamera) {
        if (!camera->receiverOnly) {
            // Block ids are settled before the channel is programmed, so no packet arrives in a
            // format the assembler cannot parse.
            result = UseStandardBlockIds(camera);
            if (result == HalOk) {
                result = ProgramChannel(camera);
            }
            if (result != HalOk) {
                Cleanup(camera);
                return result;
            }
        }
        // Left null when resend is off, and the assembler is then built without a way to ask for
        // packets.
        std::unique_ptr<GvspResendSender> sender;
        if ((stream.resendSettings.enabled & 0xFF) != 0) {
            sender.reset(new GigEResendSender(camera));
        }
        sink.reset(new GvspImageAssembler(&stream, buffers, std::move(sender)));
    } else {
        sink.reset(new GigELegacyStreamAssembler(&stream));
    }
    auto run = std::make_shared<GigEStreamRun>(&stream, std::move(sink),
                                               camera->cameraAddress.sin_addr.s_addr);
    {
        // Flag and run are published together, and before the thread starts, so a callback for the
        // very first image can already queue its buffer back.
        platform::ExclusiveLock hold(stream.runLock);
        stream.running = true;
        stream.run = run;
    }
    if (camera->gigEVisionCamera) {
        gige_send_test_socket(camera, *stream.streamSocket);
    }
    run->Start();
    return HalOk;
}

HALError HAL_GigEIsoQueueBuffer(void* record, HALBuffer* buffer) {
    GigECameraInfo* camera = SocketCamera(record);
    if (record == nullptr || buffer == nullptr) {
        return HalInvalidArgument;
    }
    if (camera == nullptr) {
        return HalInvalidHandle;
    }
    if (camera->filterPath) {
        return FilterStreamQueue(camera, buffer);
    }
    IsoPrivateGigEInfo& stream = camera->stream;
    // Held to the end of the function, so a stop cannot take the run away and clear the free list
    // between the check and the insertion.
    platform::SharedLock hold(stream.runLock);
    if (!stream.run || !stream.running) {
        return HalFailed;
    }
    // Only the stream's own buffers: anything else would be written by the stream.
    HALBufferArray* array = stream.imageBuffers;
    // With an array of four, elements 0 to 3 pass and the address just past the last is refused.
    if (array == nullptr || buffer < array->buffers || buffer >= array->buffers + array->count) {
        return HalInvalidArgument;
    }
    platform::MutexLock listHold(stream.freeListLock);
    // Queueing a buffer that is already free succeeds without adding it again; listed twice, it
    // could be handed to two images.
    if (!stream.freeList.Contains(buffer)) {
        stream.freeList.push_back(buffer);
    }
    return HalOk;
}

// Releases the socket, the packet memory and any driver stream, but not a running stream, which
// Cleanup has to end first.
HALError HAL_GigEIsoDeinit(void* record) {
    GigECameraInfo* camera = SocketCamera(record);
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    if (camera == nullptr) {
        return HalInvalidHandle;
    }
    // What the set-up made goes with it, unless a stream still runs on it.
    if (!camera->stream.running) {
        if (camera->stream.streamSocket) {
            camera->stream.streamSocket->Close();
            camera->stream.streamSocket.reset();
        }
        FreeBuffers(camera);
        FilterStreamDeinit(camera);
    }
    // Counterpart of the SRVXInitialize call in set-up, made whether or not a stream is running.
    SRVXUninitialize();
    return HalOk;
}
