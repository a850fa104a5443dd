/*
 * Turns the device requests of two kinds of simulated IEEE-1394 driver into calls on a shared bus
 * and completes them with a status and output bytes. Handle picks a branch by request code, checks
 * sizes before it reads input fields, and often answers with a copy of the input in which only the
 * result fields change. Node ids mostly go through the virtual ResolveNode, where the camera
 * driver and the bus driver differ. Asynchronous accesses and cycle-time reads call AccessDone
 * after completing, so a scheduled bus reset falls between the answer and the caller's next
 * generation read.
 */
#include "sim/1394/Ieee1394Driver.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/WinError.h"

namespace sim {

namespace {
// Data quadlet i of an asynchronous request sits at 36 + 4 * i, in the input and the output alike.
constexpr size_t kAsyncHeader = 36;
constexpr uint32_t kTopologyMapAddress = 0xF0001000;
// The topology-map request: the map's address and length, and the map itself.
constexpr size_t kMapAddressAt = 16;
constexpr size_t kMapLengthAt = 20;
constexpr size_t kTopologyMapAt = 24;
// Within the map.
constexpr size_t kMapQuadletsAt = 0;
constexpr size_t kMapCrcAt = 2;
constexpr size_t kMapGenerationAt = 4;
constexpr size_t kMapNodeCountAt = 8;
constexpr size_t kMapSelfIdCountAt = 10;
constexpr size_t kSelfIdsInMap = 12;

}  // namespace

// The flag and both values change under the mutex that DriverInfo holds while copying them, so an
// answer cannot mix an old value with a new one.
void Ieee1394Driver::SetMaxTransferSize(uint32_t first, uint32_t second) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxTransferKnown = true;
    m_maxTransfer[0] = first;
    m_maxTransfer[1] = second;
}

// Until a new pair is set, a type 7 information request still completes successfully, but with 1
// in its first field.
void Ieee1394Driver::ClearMaxTransferSize() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_maxTransferKnown = false;
}

void Ieee1394Driver::CompleteBytes(const std::shared_ptr<platform::DeviceRequest>& request,
                                   uint32_t status, const std::vector<uint8_t>& output) {
    CompleteWithOutput(request, status, output.data(), static_cast<uint32_t>(output.size()));
}

// m_bus is declared before m_streams, so it is already set when the engine takes its channels. The
// lambda holds a bare this, which works because the engine is a member and is destroyed before the
// base class.
Ieee1394Driver::Ieee1394Driver(std::shared_ptr<Ieee1394Bus> bus)
    : m_bus(std::move(bus)),
      m_streams(m_bus->IsoChannels(), false,
                [this](const std::shared_ptr<platform::DeviceRequest>& request, uint32_t status,
                       uint32_t bytes) { return Complete(request, status, bytes); }) {}

// The other branches of Handle answer before they return, so only the stream engine can still hold
// a request.
void Ieee1394Driver::OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) {
    m_streams.Cancelled(request);
}

void Ieee1394Driver::HandleOther(const std::shared_ptr<platform::DeviceRequest>& request) {
    Complete(request, platform::kErrorInvalidFunction, 0);
}

// A branch that rejects its input breaks out to the invalid-parameter completion at the end. The
// others must return once they have answered the request or handed it on, or it would be completed
// twice.
void Ieee1394Driver::Handle(const std::shared_ptr<platform::DeviceRequest>& request) {
    const std::vector<uint8_t>& in = request->Input();
    const uint32_t outLength = request->OutputLength();
    std::vector<uint8_t> out;
    switch (request->Code()) {
        case kIoctl1394AsyncRead:
            AsyncAccess(request, false);
            return;
        case kIoctl1394AsyncWrite:
            AsyncAccess(request, true);
            return;
        case kIoctl1394DriverInfo:
            DriverInfo(request);
            return;
        case kIoctl1394Generation:
            if (!m_generationSupported.load()) {
                Complete(request, platform::kErrorInvalidFunction, 0);
                return;
            }
            out.resize(4);
            platform::StoreHost<uint32_t>(out.data() + 0, m_bus->Generation());
            CompleteBytes(request, platform::kErrorSuccess, out);
            return;
        case kIoctl1394NodeId:
            if (in.size() < 8 || outLength < 8) {
                break;
            }
            out = in;
            platform::StoreHost<uint32_t>(out.data() + 4, OwnNodeId());
            CompleteBytes(request, platform::kErrorSuccess, out);
            return;
        case kIoctl1394MaxSpeed: {
            if (in.size() < 268 || outLength < 268) {
                break;
            }
            uint32_t number = 0;
            std::shared_ptr<IidcCamera> device;
            // The 16-bit node id at offset 264 is replaced in the answer by the 32-bit speed flag.
            // A node that exists but has no device, such as the host, is answered like a missing
            // one.
            if (ResolveNode(platform::LoadHost<uint16_t>(in.data() + 264), false, &number)) {
                device = m_bus->Device(number);
            }
            if (!device) {
                Complete(request, kErrorNoAcknowledge, 0);
                return;
            }
            out = in;
            platform::StoreHost<uint32_t>(out.data() + 264, device->SpeedFlag());
            CompleteBytes(request, platform::kErrorSuccess, out);
            return;
        }
        case kIoctl1394AsyncSpeed:
            if (in.size() < 8) {
                break;
            }
            // The flag is only remembered for AsyncSpeedFlag; AsyncAccess does not consult it.
            m_asyncSpeedFlag.store(platform::LoadHost<uint32_t>(in.data() + 0));
            Complete(request, platform::kErrorSuccess, 0);
            return;
        case kIoctl1394BusReset:
            if (in.size() < 4 || platform::LoadHost<uint32_t>(in.data() + 0) != 2) {
                break;
            }
            m_bus->Reset();
            Complete(request, platform::kErrorSuccess, 0);
            return;
        case kIoctl1394CycleTime:
            if (outLength < 4) {
                break;
            }
            out.resize(4);
            platform::StoreHost<uint32_t>(out.data() + 0, m_bus->CycleTime());
            CompleteBytes(request, platform::kErrorSuccess, out);
            m_bus->AccessDone();
            return;
        case kIoctl1394DeviceNumber: {
            // The camera driver inherits false here, so it refuses the code as unknown instead of
            // reporting an empty device list.
            if (!ServesDeviceNumbers()) {
                Complete(request, platform::kErrorInvalidFunction, 0);
                return;
            }
            if (in.size() < 8 || outLength < 8) {
                break;
            }
            uint16_t nodeId = 0;
            if (!DeviceNumberNode(platform::LoadHost<uint16_t>(in.data() + 4), &nodeId)) {
                Complete(request, platform::kErrorNoMoreItems, 0);
                return;
            }
            out = in;
            // Only two bytes change: the upper half of the field at offset 4 keeps what the caller
            // sent.
            platform::StoreHost<uint16_t>(out.data() + 4, nodeId);
            CompleteBytes(request, platform::kErrorSuccess, out);
            return;
        }
        case kIoctl1394PhyRegister: {
            if (in.size() < 20 || outLength < 20) {
                break;
            }
            uint32_t value = 0;
            // ResolveNode is bypassed, so id 0 means node 0 for the camera driver too. The low six
            // bits are the node number: 0xFFC2 & 63 = 2.
            if (!m_bus->PhyRegister(platform::LoadHost<uint16_t>(in.data() + 16) & 63,
                                    platform::LoadHost<uint32_t>(in.data() + 4),
                                    platform::LoadHost<uint32_t>(in.data() + 8),
                                    platform::LoadHost<uint32_t>(in.data() + 0), &value)) {
                Complete(request, kErrorNoAcknowledge, 0);
                return;
            }
            out = in;
            platform::StoreHost<uint32_t>(out.data() + 12, value);
            CompleteBytes(request, platform::kErrorSuccess, out);
            return;
        }
        case kIoctl1394BusNumbers: {
            if (outLength < 12) {
                break;
            }
            const Ieee1394Bus::BusNumbers numbers = m_bus->Numbers();
            out.resize(12);
            platform::StoreHost<uint32_t>(out.data() + 0, numbers.first);
            platform::StoreHost<uint32_t>(out.data() + 4, numbers.second);
            platform::StoreHost<uint32_t>(out.data() + 8, numbers.third);
            CompleteBytes(request, platform::kErrorSuccess, out);
            return;
        }
        case kIoctl1394PciConfig: {
            if (outLength < 512) {
                break;
            }
            const std::array<uint8_t, 512> config = m_bus->PciConfig();
            out.assign(config.begin(), config.end());
            CompleteBytes(request, platform::kErrorSuccess, out);
            return;
        }
        case kIoctlHandshake: {
            const uint32_t status = m_handshake.Answer(in, outLength, &out);
            if (status != platform::kErrorSuccess) {
                Complete(request, status, 0);
                return;
            }
            CompleteBytes(request, status, out);
            return;
        }
        default:
            // A true result means the engine has taken the request over, so it must not be
            // completed here as well.
            if (!m_streams.Handle(request)) {
                HandleOther(request);
            }
            return;
    }
    Complete(request, platform::kErrorInvalidParameter, 0);
}

// Splits the block into quadlets and makes one bus access for each, stopping at the first that is
// not acknowledged. Quadlets written before that point stay written, although the request then
// fails as a whole.
void Ieee1394Driver::AsyncAccess(const std::shared_ptr<platform::DeviceRequest>& request,
                                 bool write) {
    const std::vector<uint8_t>& in = request->Input();
    // The answer is a full copy of the input, so even a write needs an output buffer as large as
    // its input.
    if (in.size() < kAsyncHeader + 4 || request->OutputLength() < in.size()) {
        Complete(request, platform::kErrorInvalidParameter, 0);
        return;
    }
    const uint32_t length = platform::LoadHost<uint32_t>(in.data() + 20);
    // Only whole quadlets that lie inside the input are accepted: a length of 8 needs 36 + 8 = 44
    // bytes.
    if (length == 0 || length % 4 != 0 || kAsyncHeader + length > in.size()) {
        Complete(request, platform::kErrorInvalidParameter, 0);
        return;
    }
    const bool nodeDirected = platform::LoadHost<uint32_t>(in.data() + 0) == 1;
    // The high 16 and low 32 address bits come from separate fields: 0xFFFF and 0xF0000400 give
    // 0xFFFFF0000400. Widening before the shift keeps the high part from being lost.
    const uint64_t address =
        (static_cast<uint64_t>(platform::LoadHost<uint16_t>(in.data() + 12)) << 32) |
        static_cast<uint64_t>(platform::LoadHost<uint32_t>(in.data() + 16));
    // Bit 3 counts only for writes; a read that carries it still goes to the single node it names.
    const bool broadcast = write && (platform::LoadHost<uint32_t>(in.data() + 28) & 8) != 0;
    uint32_t number = 0;
    if (!broadcast &&
        !ResolveNode(platform::LoadHost<uint16_t>(in.data() + 8), nodeDirected, &number)) {
        Complete(request, kErrorNoAcknowledge, 0);
        // An id that names no node still counts as an access and can use up a scheduled reset.
        m_bus->AccessDone();
        return;
    }
    std::vector<uint8_t> out = in;
    bool acknowledged = true;
    for (uint32_t i = 0; i < length / 4 && acknowledged; ++i) {
        const size_t offset = kAsyncHeader + 4 * i;
        if (broadcast) {
            // Data is most significant byte first, unlike the host-order header. A broadcast
            // leaves acknowledged true, so it succeeds even when no node has a device.
            m_bus->Broadcast(address + 4 * i, platform::LoadBe32(in.data() + offset));
        } else if (write) {
            acknowledged =
                m_bus->Write(number, address + 4 * i, platform::LoadBe32(in.data() + offset));
        } else {
            uint32_t value = 0;
            acknowledged = m_bus->Read(number, address + 4 * i, &value);
            platform::StoreBe32(out.data() + offset, value);
        }
    }
    // Counted once per request, not per quadlet.
    if (broadcast) {
        ++m_broadcastWrites;
    }
    if (acknowledged) {
        CompleteBytes(request, platform::kErrorSuccess, out);
    } else {
        Complete(request, kErrorNoAcknowledge, 0);
    }
    m_bus->AccessDone();
}

// Reports on two levels: with large enough buffers the request itself succeeds, and the first
// output field says 0 for answered or 1 for not. An unknown type gets its own bytes back with that
// 1.
void Ieee1394Driver::DriverInfo(const std::shared_ptr<platform::DeviceRequest>& request) {
    const std::vector<uint8_t>& in = request->Input();
    if (in.size() < 12 || request->OutputLength() < in.size()) {
        Complete(request, platform::kErrorInvalidParameter, 0);
        return;
    }
    std::vector<uint8_t> out = in;
    const uint32_t type = platform::LoadHost<uint32_t>(in.data() + 4);
    uint32_t status = 1;  // "cannot answer"
    if (type == 6 && in.size() >= kTopologyMapAt &&
        platform::LoadHost<uint32_t>(in.data() + kMapAddressAt) == kTopologyMapAddress) {
        const std::vector<uint32_t> packets = m_bus->SelfIdPackets();
        // Three nodes with one packet each make 12 + 4 * 3 = 24 bytes. The caller must then state
        // a length of at least 24 and send at least 24 + 24 = 48 bytes, because out is only as
        // large as the input.
        const uint32_t mapBytes = static_cast<uint32_t>(kSelfIdsInMap + 4 * packets.size());
        if (platform::LoadHost<uint32_t>(in.data() + kMapLengthAt) >= mapBytes &&
            in.size() >= kTopologyMapAt + mapBytes) {
            // The map's header is in host order; the self-IDs stay as the bus sent them, most
            // significant byte first.
            uint8_t* map = out.data() + kTopologyMapAt;
            // The count leaves out its own quadlet: a 24-byte map has 6 quadlets and stores 5.
            platform::StoreHost<uint16_t>(map + kMapQuadletsAt,
                                          static_cast<uint16_t>(mapBytes / 4 - 1));
            // No CRC is computed; the zero replaces whatever the caller's buffer held here.
            platform::StoreHost<uint16_t>(map + kMapCrcAt, 0);
            platform::StoreHost<uint32_t>(map + kMapGenerationAt, m_bus->Generation());
            platform::StoreHost<uint16_t>(map + kMapNodeCountAt,
                                          static_cast<uint16_t>(m_bus->NodeCount()));
            platform::StoreHost<uint16_t>(map + kMapSelfIdCountAt,
                                          static_cast<uint16_t>(packets.size()));
            for (size_t i = 0; i < packets.size(); ++i) {
                platform::StoreBe32(map + kSelfIdsInMap + 4 * i, packets[i]);
            }
            status = 0;
        }
    } else if (type == 7 && in.size() >= 28) {
        // The lock ends with this block, so the request is completed without it.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_maxTransferKnown) {
            platform::StoreHost<uint32_t>(out.data() + 20, m_maxTransfer[0]);
            platform::StoreHost<uint32_t>(out.data() + 24, m_maxTransfer[1]);
            status = 0;
        }
    }
    platform::StoreHost<uint32_t>(out.data() + 0, status);
    CompleteBytes(request, platform::kErrorSuccess, out);
}

// Id 0 means this camera unless the request is node-directed, when it means node 0. True says only
// that the node number is accepted, not that a device is there to answer.
bool CameraDriver1394::ResolveNode(uint16_t nodeId, bool nodeDirected, uint32_t* number) const {
    if (!nodeDirected && nodeId == 0) {
        *number = m_node;
        return true;
    }
    *number = nodeId & 63;
    return *number < Bus().NodeCount();
}

// An empty list is a script too: every device number is then past the end.
void BusDriver1394::ScriptDeviceNumbers(std::vector<uint32_t> nodeNumbers) {
    std::lock_guard<std::mutex> lock(m_scriptMutex);
    m_scripted = true;
    m_script = std::move(nodeNumbers);
}

bool BusDriver1394::ResolveNode(uint16_t nodeId, bool /*nodeDirected*/, uint32_t* number) const {
    *number = nodeId & 63;
    return *number < Bus().NodeCount();
}

// The host is the last node, so a bus of 3 nodes gives 0xFFC2. The test for zero keeps count - 1
// from wrapping round on an empty bus.
uint16_t BusDriver1394::OwnNodeId() const {
    const uint32_t count = Bus().NodeCount();
    return static_cast<uint16_t>(0xFFC0 | (count == 0 ? 0 : count - 1));
}

// The device number is a position in the list of nodes, not a node number: with devices on nodes 0
// and 2, device 1 gives 0xFFC2 and device 2 gives false.
bool BusDriver1394::DeviceNumberNode(uint32_t deviceNumber, uint16_t* nodeId) const {
    std::vector<uint32_t> nodes;
    bool scripted = false;
    {
        // Copying the script lets the lock go before the bus is queried.
        std::lock_guard<std::mutex> lock(m_scriptMutex);
        scripted = m_scripted;
        nodes = m_script;
    }
    if (!scripted) {
        const uint32_t count = Bus().NodeCount();
        for (uint32_t n = 0; n < count; ++n) {
            if (Bus().Device(n)) {
                nodes.push_back(n);
            }
        }
    }
    // Node numbers have six bits, so device numbers from 64 up are refused even if a script is
    // longer.
    if (deviceNumber >= 64 || deviceNumber >= nodes.size()) {
        return false;
    }
    *nodeId = static_cast<uint16_t>(0xFFC0 | (nodes[deviceNumber] & 63));
    return true;
}

}  // namespace sim
