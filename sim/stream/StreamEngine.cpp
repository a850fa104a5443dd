/*
 * Answers the stream requests of one simulated device. A set-up reserves a channel on the bus and
 * creates a SimStream; an attach request then stays pending on it while grabs, or status and data
 * pairs, are routed to it by channel. Stop, cancelling the attach, or removing the device ends the
 * stream and frees its channel. m_mutex guards m_streams, m_setups and m_removed; methods that act
 * on several streams copy the list first, so that streams are flushed and requests completed
 * without that mutex.
 */
#include "sim/stream/StreamEngine.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "platform/WinError.h"

namespace sim {

StreamEngine::StreamEngine(std::shared_ptr<IsoChannelBus> bus, bool pairedTransfers,
                           SimStream::Completer completer)
    : m_bus(std::move(bus)), m_paired(pairedTransfers), m_complete(std::move(completer)) {}

// False means the code is not handled here and the request is untouched. True means the request
// was completed or queued in a stream, errors included.
bool StreamEngine::Handle(const std::shared_ptr<platform::DeviceRequest>& request) {
    const uint32_t code = request->Code();
    switch (code) {
        case kIoctlStreamCancel:
        case kIoctlStreamGrab:
        case kIoctlStreamSetup:
        case kIoctlStreamStop:
        case kIoctlStreamAttach:
            break;
        case kIoctlStreamUsbData:
        case kIoctlStreamUsbStatus:
            if (!m_paired) {
                return false;
            }
            break;
        default:
            return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // After removal, stream requests are answered with an error before their input is looked
        // at.
        if (m_removed) {
            m_complete(request, platform::kErrorDevNotExist, 0);
            return true;
        }
    }
    const auto& input = request->Input();
    switch (code) {
        case kIoctlStreamSetup:
            Setup(request);
            break;
        case kIoctlStreamAttach:
            AttachRequest(request);
            break;
        case kIoctlStreamStop:
            Stop(request);
            break;
        case kIoctlStreamCancel: {
            std::vector<std::shared_ptr<SimStream>> streams;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                streams = m_streams;
            }
            for (const auto& stream : streams) {
                // Streams stay open and attached; only their queued transfers are aborted.
                stream->Flush(platform::kErrorOperationAborted, false);
            }
            m_complete(request, platform::kErrorSuccess, 0);
            break;
        }
        case kIoctlStreamGrab:
        case kIoctlStreamUsbData: {
            const bool grab = code == kIoctlStreamGrab;
            // The size is checked first because ChannelOf reads two bytes of the header. A
            // non-null stream therefore also means that the length field can be read.
            std::shared_ptr<SimStream> stream =
                input.size() >= kGrabHeaderSize ? ChannelOf(input, kGrabChannel) : nullptr;
            const uint32_t length =
                stream ? platform::LoadHost<uint32_t>(input.data() + kGrabLength) : 0;
            // A grab returns only its header, the pixels going to the address inside it, while a
            // data request returns the pixels and needs room for all of them.
            const bool fits = grab ? request->OutputLength() >= kGrabHeaderSize
                                   : request->OutputLength() >= length;
            if (!stream || length == 0 || !fits) {
                m_complete(request, platform::kErrorInvalidParameter, 0);
            } else if (grab) {
                stream->AddGrab(request);
            } else {
                stream->AddData(request);
            }
            break;
        }
        case kIoctlStreamUsbStatus: {
            // A status request is not matched by channel; it joins the stream set up last among
            // those still open.
            std::shared_ptr<SimStream> stream = LatestStream();
            if (!stream || request->OutputLength() < kGrabHeaderSize) {
                m_complete(request, platform::kErrorInvalidParameter, 0);
            } else {
                stream->AddStatus(request);
            }
            break;
        }
    }
    return true;
}

void StreamEngine::Setup(const std::shared_ptr<platform::DeviceRequest>& request) {
    std::vector<uint8_t> setup = request->Input();
    // The upper half of the allocation byte must be the complement of the lower: 0xE1 asks for
    // bandwidth, 0xF0 does not, and 0x11 is rejected. Rejected set-ups are not recorded.
    if (setup.size() < kSetupSize || request->OutputLength() < kSetupSize ||
        platform::LoadHost<uint32_t>(setup.data() + kSetupMarker) != 0xFFFFFFFF ||
        (setup[kSetupAllocation] >> 4) != (~setup[kSetupAllocation] & 0x0F)) {
        m_complete(request, platform::kErrorInvalidParameter, 0);
        return;
    }
    SetupRecord record;
    // Copied before the answer is written into `setup`, so the record keeps the request as it was
    // sent.
    record.request = setup;
    const bool allocate = (setup[kSetupAllocation] & 0x0F) != 0;
    auto stream = std::make_shared<SimStream>(m_complete, m_paired);
    stream->SetGeometry(platform::LoadHost<uint32_t>(setup.data() + kSetupTransferLength),
                        platform::LoadHost<uint32_t>(setup.data() + kSetupRequestCount),
                        platform::LoadHost<uint16_t>(setup.data() + kSetupNode));
    // Without allocation a channel is still taken, with bandwidth 0, so an exhausted budget does
    // not refuse it.
    const uint32_t channel = m_bus->Reserve(
        stream, allocate ? platform::LoadHost<uint32_t>(setup.data() + kSetupPacketWord) : 0);
    if (channel == IsoChannelBus::kNoChannel) {
        // A refusal is reported inside the answer; the request itself still succeeds. The new
        // stream is in no list and goes away on return.
        record.refused = true;
        platform::StoreHost<uint32_t>(setup.data() + kSetupChannel, IsoChannelBus::kNoChannel);
        platform::StoreHost<uint32_t>(setup.data() + kSetupRefused, 1);
    } else {
        // The channel is set before the stream enters m_streams, because End reads it to know what
        // to release.
        stream->SetChannel(channel);
        record.channel = channel;
        platform::StoreHost<uint32_t>(setup.data() + kSetupChannel, channel);
        platform::StoreHost<uint32_t>(setup.data() + kSetupRefused, 0);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streams.push_back(stream);
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_setups.push_back(record);
    }
    request->WriteOutput(0, setup.data(), kSetupSize);
    m_complete(request, platform::kErrorSuccess, kSetupSize);
}

void StreamEngine::AttachRequest(const std::shared_ptr<platform::DeviceRequest>& request) {
    const auto& input = request->Input();
    std::shared_ptr<SimStream> stream =
        input.size() >= kAttachSize ? ChannelOf(input, kAttachChannel) : nullptr;
    // A successful attach is deliberately not completed here; SimStream completes it when the
    // stream ends.
    if (!stream || !stream->Attach(request)) {
        m_complete(request, platform::kErrorInvalidParameter, 0);
    }
}

void StreamEngine::Stop(const std::shared_ptr<platform::DeviceRequest>& request) {
    const auto& input = request->Input();
    std::shared_ptr<SimStream> stream =
        input.size() >= kAttachSize ? ChannelOf(input, kAttachChannel) : nullptr;
    // Stopping an unknown channel succeeds as well and just echoes the input.
    if (stream) {
        End(stream, platform::kErrorOperationAborted);
    }
    const uint32_t bytes = std::min<uint32_t>(request->OutputLength(), kAttachSize);
    // The copy is also limited by the input, which may be shorter than kAttachSize.
    request->WriteOutput(0, input.data(), std::min<size_t>(bytes, input.size()));
    m_complete(request, platform::kErrorSuccess, bytes);
}

// Takes m_mutex itself, so callers must not hold it. The stream is closed before its channel is
// released, so a new set-up cannot get the channel while old transfers are still pending.
void StreamEngine::End(const std::shared_ptr<SimStream>& stream, uint32_t error) {
    stream->Flush(error, true);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
    }
    m_bus->Release(stream->Channel());
}

void StreamEngine::Cancelled(const std::shared_ptr<platform::DeviceRequest>& request) {
    std::vector<std::shared_ptr<SimStream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        streams = m_streams;
    }
    // The request is offered to each stream, since nothing here records which one holds it. Only a
    // cancelled attach ends its stream.
    for (const auto& stream : streams) {
        if (stream->Forget(request.get())) {
            End(stream, platform::kErrorOperationAborted);
        }
    }
}

void StreamEngine::RemoveDevice() {
    std::vector<std::shared_ptr<SimStream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set before the streams are ended, so requests that check it from here on are turned
        // away.
        m_removed = true;
        streams = m_streams;
    }
    for (const auto& stream : streams) {
        End(stream, platform::kErrorDevNotExist);
    }
}

// The bus can be shared, so a stream found there may belong to another engine; only one in
// m_streams is returned. A free channel gives null, which is not in the list either.
std::shared_ptr<SimStream> StreamEngine::OwnStream(uint32_t channel) const {
    std::shared_ptr<SimStream> stream = m_bus->StreamOn(channel);
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::find(m_streams.begin(), m_streams.end(), stream) != m_streams.end() ? stream
                                                                                    : nullptr;
}

std::shared_ptr<SimStream> StreamEngine::ChannelOf(const std::vector<uint8_t>& header,
                                                   size_t channelOffset) const {
    const uint8_t channel = header[channelOffset];
    // The byte after the channel must be its complement: channel 5 has to be followed by 0xFA.
    if (static_cast<uint8_t>(~channel) != header[channelOffset + 1]) {
        return nullptr;
    }
    return OwnStream(channel);
}

std::vector<StreamEngine::SetupRecord> StreamEngine::Setups() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_setups;
}

size_t StreamEngine::Streams() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streams.size();
}

// The streams are counted one after another, so the sum is not a snapshot of a single moment while
// frames are arriving.
size_t StreamEngine::PendingTransfers() const {
    std::vector<std::shared_ptr<SimStream>> streams;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        streams = m_streams;
    }
    size_t pending = 0;
    for (const auto& stream : streams) {
        pending += stream->PendingTransfers();
    }
    return pending;
}

std::shared_ptr<SimStream> StreamEngine::LatestStream() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_streams.empty() ? nullptr : m_streams.back();
}

}  // namespace sim
