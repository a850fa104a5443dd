/*
 * Builds the datagrams of a simulated image stream and damages them on demand. Image data is
 * computed from the frame number and the byte offset instead of being stored, so Original can
 * rebuild a packet later without the frame being kept. NextFrame works in stages: it builds the
 * clean sequence of leader, payload and trailer, passes it through the seeded random faults when
 * these are on, then through the scripted rules. Frame and block numbers advance before the
 * faults, so lost packets leave the numbering unchanged. Nothing here locks, so one generator must
 * not be used by two threads at once.
 */
#include "sim/gige/GvspGenerator.h"

#include <algorithm>

#include "platform/ByteOrder.h"
#include "sim/stream/FramePattern.h"

namespace sim {

namespace {

// A packet size counts the IP header (20 bytes), the UDP header (8) and the stream header (8), so
// 1500 leaves 1464 bytes for image data.
constexpr uint32_t kOverhead = 36;
constexpr size_t kLeaderSize = 44;
constexpr size_t kTrailerSize = 16;
constexpr uint16_t kPayloadTypeImage = 0x0001;
constexpr uint32_t kMono8 = 0x01080001;

// Block ids skip 0, so the modulus works on block - 1: one step after 65535 gives (65534 + 1) %
// 65535 + 1 = 1.
uint16_t Following(uint16_t block, uint32_t steps) {
    return static_cast<uint16_t>((block - 1 + steps) % 65535 + 1);
}
// Adding 65535 first keeps the difference from going below zero: one step before block 1 gives (0
// + 65535 - 1) % 65535 + 1 = 65535.
uint16_t Preceding(uint16_t block, uint32_t steps) {
    return static_cast<uint16_t>((block - 1 + 65535 - steps % 65535) % 65535 + 1);
}

}  // namespace

// A packet size of 36 or less gives one byte per packet, so the division never has a zero divisor.
// The packet count rounds up: 307200 bytes at 1464 each make 210 packets. It is computed from
// m_payload, which must therefore stay declared before m_packets in the class.
GvspGenerator::GvspGenerator(uint32_t packetSize, uint32_t imageSize, uint32_t width,
                             uint32_t height)
    : m_imageSize(imageSize),
      m_width(width != 0 ? width : imageSize),
      m_height(height != 0 ? height : 1),
      m_payload(packetSize > kOverhead ? packetSize - kOverhead : 1),
      m_packets((imageSize + m_payload - 1) / m_payload) {}

void GvspGenerator::SetNextBlockId(uint16_t blockId) {
    m_nextBlock = blockId == 0 ? 1 : blockId;
}

void GvspGenerator::SetRandomFaults(const GvspRandomFaults& faults) {
    m_random = faults;
    m_randomOn = true;
    m_rng.seed(faults.seed);
}

// `size` includes the 8 header bytes. The rest is zeroed, so a field that a caller does not fill
// goes out as zero. Format and id share one word, the format in the top byte and the id in the
// lower 24 bits.
GvspDatagram GvspGenerator::Header(uint16_t block, uint8_t format, uint32_t id, size_t size) const {
    GvspDatagram datagram;
    datagram.bytes.assign(size, 0);
    uint8_t* out = datagram.bytes.data();
    platform::StoreBe16(out, 0);
    platform::StoreBe16(out + 2, block);
    platform::StoreBe32(out + 4, (uint32_t{format} << 24) | (id & 0xFFFFFF));
    return datagram;
}

// `id` must be 1..m_packets, or the subtractions wrap. For 307200 bytes at 1464 per packet, packet
// 210 starts at offset 305976 and carries the remaining 1224 bytes.
GvspDatagram GvspGenerator::Payload(uint16_t block, uint32_t frame, uint32_t id) const {
    const uint64_t offset = uint64_t{id - 1} * m_payload;
    const size_t size = static_cast<size_t>(std::min<uint64_t>(m_payload, m_imageSize - offset));
    GvspDatagram datagram = Header(block, 3, id, 8 + size);
    FillPattern(datagram.bytes.data() + 8, frame, offset, size);
    return datagram;
}

// Any id above m_packets yields the trailer, numbered m_packets + 1. The leader's time stamp stays
// zero, which matches a leader that NextFrame built with its default timestamp.
GvspDatagram GvspGenerator::Original(uint16_t block, uint32_t frame, uint32_t id,
                                     uint16_t status) const {
    GvspDatagram datagram;
    if (id == 0) {
        datagram = Header(block, 1, 0, kLeaderSize);
        uint8_t* l = datagram.bytes.data() + 8;
        platform::StoreBe16(l + 2, kPayloadTypeImage);
        platform::StoreBe32(l + 12, kMono8);
        platform::StoreBe32(l + 16, m_width);
        platform::StoreBe32(l + 20, m_height);
    } else if (id <= m_packets) {
        datagram = Payload(block, frame, id);
    } else {
        datagram = Header(block, 2, m_packets + 1, kTrailerSize);
        platform::StoreBe16(datagram.bytes.data() + 10, kPayloadTypeImage);
        platform::StoreBe32(datagram.bytes.data() + 12, m_height);
    }
    platform::StoreBe16(datagram.bytes.data(), status);
    return datagram;
}

void GvspGenerator::NextFrame(std::vector<GvspDatagram>* out, uint64_t timestamp) {
    const uint32_t frame = m_frame++;
    const uint16_t block = m_nextBlock;
    m_nextBlock = Following(block, 1);
    out->clear();
    out->reserve(m_packets + 2);

    GvspDatagram leader = Header(block, 1, 0, kLeaderSize);
    uint8_t* l = leader.bytes.data() + 8;
    platform::StoreBe16(l + 2, kPayloadTypeImage);
    platform::StoreBe32(l + 4, static_cast<uint32_t>(timestamp >> 32));
    platform::StoreBe32(l + 8, static_cast<uint32_t>(timestamp));
    platform::StoreBe32(l + 12, kMono8);
    platform::StoreBe32(l + 16, m_width);
    platform::StoreBe32(l + 20, m_height);
    out->push_back(std::move(leader));
    for (uint32_t id = 1; id <= m_packets; ++id) {
        out->push_back(Payload(block, frame, id));
    }
    GvspDatagram trailer = Header(block, 2, m_packets + 1, kTrailerSize);
    platform::StoreBe16(trailer.bytes.data() + 10, kPayloadTypeImage);
    platform::StoreBe32(trailer.bytes.data() + 12, m_height);
    out->push_back(std::move(trailer));

    if (m_randomOn) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        std::vector<GvspDatagram> mixed;
        mixed.reserve(out->size() + 8);
        for (auto& datagram : *out) {
            // One roll decides between the faults, so a packet suffers at most one. With drop,
            // duplicate and reorder at 0.1 each, a roll of 0.05 drops, 0.15 duplicates and 0.25
            // swaps the packet with the one queued before it. A packet with nothing before it
            // stays in place.
            const double roll = chance(m_rng);
            if (roll < m_random.drop) {
                continue;
            }
            mixed.push_back(datagram);
            if (roll < m_random.drop + m_random.duplicate) {
                mixed.push_back(datagram);
            } else if (roll < m_random.drop + m_random.duplicate + m_random.reorder &&
                       mixed.size() >= 2) {
                std::swap(mixed[mixed.size() - 1], mixed[mixed.size() - 2]);
            }
        }
        out->swap(mixed);
    }

    // Scripted faults of this frame, by packet id, on the unfaulted order.
    std::vector<GvspDatagram> result;
    std::vector<std::pair<size_t, GvspDatagram>> delayed;  // {send after this many, packet}
    const auto idOf = [](const GvspDatagram& d) {
        return d.bytes.size() >= 8 ? platform::LoadBe32(d.bytes.data() + 4) & 0xFFFFFF : 0;
    };
    bool any = false;
    for (const auto& rule : m_rules) {
        any = any || rule.frame == frame;
    }
    // Without a rule for this frame `out` is already final, and the copying below is saved.
    if (!any) {
        return;
    }
    // The rules see the sequence as the random stage left it. All rules that match a packet apply
    // in the order they were added, and injected packets go out ahead of the packet itself.
    for (size_t i = 0; i < out->size(); ++i) {
        GvspDatagram datagram = (*out)[i];
        const uint32_t id = idOf(datagram);
        bool keep = true;
        bool duplicate = false;
        bool skipNext = false;
        for (const auto& rule : m_rules) {
            if (rule.frame != frame || rule.packetId != id) {
                continue;
            }
            switch (rule.fault) {
                case GvspFault::kDrop:
                    keep = false;
                    break;
                case GvspFault::kDuplicate:
                    duplicate = true;
                    break;
                case GvspFault::kReorder:
                    // The next packet goes first; this one follows it.
                    if (i + 1 < out->size() && !skipNext) {
                        // The next packet is sent from here and then stepped over, so rules naming
                        // it are not looked at. The last packet has no successor and keeps its
                        // place.
                        result.push_back((*out)[i + 1]);
                        skipNext = true;
                    }
                    break;
                case GvspFault::kDelay:
                    delayed.emplace_back(rule.amount, datagram);
                    keep = false;
                    break;
                case GvspFault::kLateOld:
                    // The stale packet carries this frame's data under the older block id, for
                    // example 65535 when block 1 goes back by 1.
                    result.push_back(Payload(Preceding(block, rule.amount), frame, 1));
                    break;
                case GvspFault::kShort: {
                    GvspDatagram bad = Header(block, 3, 1, 8);
                    // Five bytes end inside the 8-byte header, so the id cannot be read whole.
                    bad.bytes.resize(5);
                    result.push_back(bad);
                    break;
                }
                case GvspFault::kIdZero: {
                    GvspDatagram bad = Payload(block, frame, 1);
                    platform::StoreBe32(bad.bytes.data() + 4, 3u << 24);
                    result.push_back(bad);
                    break;
                }
                case GvspFault::kIdBeyond: {
                    GvspDatagram bad = Payload(block, frame, 1);
                    // With 210 packets and an amount of 1 this is id 211, the trailer's id on a
                    // payload packet.
                    platform::StoreBe32(bad.bytes.data() + 4,
                                        (3u << 24) | (m_packets + rule.amount));
                    result.push_back(bad);
                    break;
                }
                case GvspFault::kBadFormat: {
                    GvspDatagram bad = Payload(block, frame, 1);
                    bad.bytes[4] = 0x7F;
                    result.push_back(bad);
                    break;
                }
                case GvspFault::kExtendedId: {
                    GvspDatagram bad = Payload(block, frame, 1);
                    // 0x83 is the payload format 3 with the top bit of the byte set.
                    bad.bytes[4] = 0x83;
                    result.push_back(bad);
                    break;
                }
                case GvspFault::kBadStatus: {
                    GvspDatagram bad = Payload(block, frame, 1);
                    platform::StoreBe16(bad.bytes.data(), 0x8001);
                    result.push_back(bad);
                    break;
                }
            }
        }
        if (keep) {
            result.push_back(datagram);
            if (duplicate) {
                result.push_back(datagram);
            }
        }
        if (skipNext) {
            ++i;
        }
        // This also runs in the round that queued the packet. An amount of 1 drops to 0 there, and
        // the packet goes out after the next round's packet. An amount of 0 sends it at once.
        for (auto it = delayed.begin(); it != delayed.end();) {
            if (it->first == 0) {
                result.push_back(it->second);
                it = delayed.erase(it);
            } else {
                --it->first;
                ++it;
            }
        }
    }
    // Packets whose delay reaches past the end of the frame go out last, so a delay never loses
    // one.
    for (auto& rest : delayed) {
        result.push_back(rest.second);
    }
    out->swap(result);
}

}  // namespace sim
