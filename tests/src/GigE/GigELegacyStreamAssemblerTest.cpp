/*
 * Feeds hand-made datagrams to the legacy stream assembler and checks which images it delivers,
 * with what status and size. LegacyFixture lends it two buffers through the stream's free list,
 * and the completion callback notes each delivery and puts the buffer back. Deliveries happen
 * inside Feed, so the results can be read right after the last packet.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ByteOrder.h"
#include "src/GigE/GigELegacyStreamAssembler.h"

namespace {

constexpr uint32_t kImageSize = 10;  // 4 + 4 + 2 data bytes

struct Delivery {
    uint32_t status;
    uint32_t receivedSize;
};

class LegacyFixture {
  public:
    LegacyFixture() {
        m_stream.imageSize = kImageSize;
        m_stream.completionCallback = &LegacyFixture::OnComplete;
        m_stream.callbackContext = this;
        for (int i = 0; i < 2; ++i) {
            m_storage[i].assign(kImageSize, 0);
            m_records[i].data = m_storage[i].data();
            m_records[i].bufferSize = kImageSize;
            // The free list is guarded by its own lock, which is taken here and in OnComplete
            // alike.
            platform::MutexLock hold(m_stream.freeListLock);
            m_stream.freeList.push_back(&m_records[i]);
        }
        m_assembler.reset(new hal::GigELegacyStreamAssembler(&m_stream));
    }
    // Sequence number `sequence` with `size` data bytes.
    void Feed(uint16_t sequence, size_t size) {
        // A datagram is a two-byte big-endian sequence number followed by the data, so a size of 0
        // gives one with no data at all.
        std::vector<uint8_t> datagram(2 + size, static_cast<uint8_t>(sequence + 1));
        platform::StoreBe16(datagram.data(), sequence);
        m_assembler->OnDatagram(datagram.data(), datagram.size(), 0);
    }
    std::vector<Delivery> delivered;

  private:
    static void OnComplete(HALBuffer* buffer, void* context, uint32_t status) {
        auto* self = static_cast<LegacyFixture*>(context);
        self->delivered.push_back({status, buffer->receivedSize});
        platform::MutexLock hold(self->m_stream.freeListLock);
        // Without this the two buffers would run out in a longer packet sequence.
        self->m_stream.freeList.push_back(buffer);
    }
    IsoPrivateGigEInfo m_stream;
    HALBuffer m_records[2];
    std::vector<uint8_t> m_storage[2];
    // Declared last so that it is destroyed first, while the stream, records and storage it points
    // to still exist.
    std::unique_ptr<hal::GigELegacyStreamAssembler> m_assembler;
};

TEST(GigELegacyStreamAssembler, Sequences) {
    struct Packet {
        uint16_t sequence;
        size_t size;
    };
    // Sequence 0 opens an image, and its data length sets the share of every later packet. Status
    // 0 means complete and 30 incomplete. In the duplicate case 4 + 4 bytes arrive, the repeated
    // packet adds nothing, and the next 0 closes the image at 8 of 10. In the longer-packet case
    // the share is 2, so three packets bring only 6 bytes.
    struct Case {
        const char* name;
        std::vector<Packet> packets;
        std::vector<uint32_t> statuses;
    } cases[] = {
        {"whole", {{0, 4}, {1, 4}, {2, 2}}, {0}},
        {"out of order", {{0, 4}, {2, 2}, {1, 4}}, {0}},
        {"a duplicate does not stand in for a lost packet", {{0, 4}, {1, 4}, {1, 4}, {0, 4}}, {30}},
        {"last packet lost, next image opens", {{0, 4}, {1, 4}, {0, 4}, {1, 4}, {2, 2}}, {30, 0}},
        {"datagrams of two bytes or fewer carry nothing",
         {{0, 0}, {0, 4}, {1, 0}, {1, 4}, {2, 2}},
         {0}},
        {"beyond the image", {{0, 4}, {7, 4}, {1, 4}, {2, 2}}, {0}},
        {"a padded last packet", {{0, 4}, {1, 4}, {2, 4}}, {0}},
        {"a longer packet carries only its share", {{0, 2}, {1, 9}, {2, 9}, {0, 2}}, {30}},
        {"nothing before the first image", {{1, 4}, {2, 2}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyFixture fixture;
        for (const Packet& packet : c.packets) {
            fixture.Feed(packet.sequence, packet.size);
        }
        ASSERT_EQ(fixture.delivered.size(), c.statuses.size());
        for (size_t i = 0; i < c.statuses.size(); ++i) {
            EXPECT_EQ(fixture.delivered[i].status, c.statuses[i]) << i;
            // Holds for incomplete images too: padded, repeated or oversized packets must not push
            // the count past the image size.
            EXPECT_LE(fixture.delivered[i].receivedSize, kImageSize) << i;
            if (c.statuses[i] == 0) {
                EXPECT_EQ(fixture.delivered[i].receivedSize, kImageSize);
            }
        }
    }
}

}  // namespace
