#ifndef VANTREL2_SIM_GIGE_GVSPGENERATOR_H
#define VANTREL2_SIM_GIGE_GVSPGENERATOR_H

#include <cstdint>
#include <random>
#include <vector>

namespace sim {

// One datagram of a simulated stream.
struct GvspDatagram {
    std::vector<uint8_t> bytes;
};

// What the fault script does to the packets of a frame.
enum class GvspFault {
    kDrop,
    kDuplicate,
    kReorder,     // swaps the packet with the one after it
    kDelay,       // sends the packet `amount` packets later
    kLateOld,     // first sends a payload packet of the block `amount` blocks back
    kShort,       // first sends a datagram of 5 bytes
    kIdZero,      // first sends a payload packet with id 0
    kIdBeyond,    // first sends a payload packet with id n + amount
    kBadFormat,   // first sends a packet of format 0x7F
    kExtendedId,  // first sends a payload packet with the extended-id flag
    kBadStatus,   // first sends a payload packet with a non-zero status
};

struct GvspFaultRule {
    GvspFault fault;
    uint32_t frame;     // the frame (0 = the first sent) it applies to
    uint32_t packetId;  // 0 leader, 1..n payload, n + 1 trailer
    uint32_t amount = 1;
};

// Random faults, seeded so that a run repeats: each packet is dropped, duplicated or
// reordered with the given probability.
struct GvspRandomFaults {
    uint32_t seed = 1;
    double drop = 0;
    double duplicate = 0;
    double reorder = 0;
};

// Builds the GVSP datagrams of a camera's frames: the standard 44-byte image leader, payload
// packets 1..n of (packet size - 36) bytes (the last shorter) and the 16-byte trailer, block
// ids counting 1..65535 from a settable start. Frame f holds the frame pattern of f. The fault
// script rewrites the packet sequence of the frames it names.
class GvspGenerator {
  public:
    GvspGenerator(uint32_t packetSize, uint32_t imageSize, uint32_t width = 0, uint32_t height = 0);

    void SetNextBlockId(uint16_t blockId);  // 0 counts as 1
    uint16_t NextBlockId() const { return m_nextBlock; }
    void AddFault(const GvspFaultRule& rule) { m_rules.push_back(rule); }
    void SetRandomFaults(const GvspRandomFaults& faults);

    uint32_t PacketsPerImage() const { return m_packets; }
    uint32_t PayloadPerPacket() const { return m_payload; }

    // The datagrams of the next frame, in sending order, into `out` (replaced); the frame
    // number is the count of frames built before.
    void NextFrame(std::vector<GvspDatagram>* out, uint64_t timestamp = 0);
    uint32_t FramesBuilt() const { return m_frame; }

    // Packet `id` (0 leader, 1..n payload, n + 1 trailer) of frame `frame` sent as `block`, as
    // it was first built, with GVSP status `status`: what a camera sends again on request.
    GvspDatagram Original(uint16_t block, uint32_t frame, uint32_t id, uint16_t status) const;

  private:
    GvspDatagram Header(uint16_t block, uint8_t format, uint32_t id, size_t size) const;
    GvspDatagram Payload(uint16_t block, uint32_t frame, uint32_t id) const;

    uint32_t m_imageSize;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_payload;
    uint32_t m_packets;
    uint16_t m_nextBlock = 1;
    uint32_t m_frame = 0;
    std::vector<GvspFaultRule> m_rules;
    GvspRandomFaults m_random;
    bool m_randomOn = false;
    std::mt19937 m_rng;
};

}  // namespace sim

#endif  // VANTREL2_SIM_GIGE_GVSPGENERATOR_H
