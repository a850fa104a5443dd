#ifndef VANTREL2_PLATFORM_BYTEORDER_H
#define VANTREL2_PLATFORM_BYTEORDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// Loads and stores of fixed byte order at any alignment, and a bounded reader over received
// bytes. Every wire record and driver record of the library goes through these, so no file
// keeps its own copy and no load reads through a misaligned pointer.
namespace platform {

inline uint16_t LoadBe16(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t LoadBe32(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

inline uint64_t LoadBe64(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return (uint64_t{LoadBe32(p)} << 32) | LoadBe32(p + 4);
}

inline uint16_t LoadLe16(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadLe32(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

inline uint64_t LoadLe64(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    return LoadLe32(p) | (uint64_t{LoadLe32(p + 4)} << 32);
}

inline void StoreBe16(void* at, uint16_t value) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void StoreBe32(void* at, uint32_t value) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

inline void StoreBe64(void* at, uint64_t value) {
    auto* p = static_cast<uint8_t*>(at);
    StoreBe32(p, static_cast<uint32_t>(value >> 32));
    StoreBe32(p + 4, static_cast<uint32_t>(value));
}

inline void StoreLe16(void* at, uint16_t value) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

inline void StoreLe32(void* at, uint32_t value) {
    auto* p = static_cast<uint8_t*>(at);
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
    p[2] = static_cast<uint8_t>(value >> 16);
    p[3] = static_cast<uint8_t>(value >> 24);
}

inline void StoreLe64(void* at, uint64_t value) {
    auto* p = static_cast<uint8_t*>(at);
    StoreLe32(p, static_cast<uint32_t>(value));
    StoreLe32(p + 4, static_cast<uint32_t>(value >> 32));
}

// Host-order load and store at any alignment (records shared with a driver in host order).
template <class T>
inline T LoadHost(const void* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <class T>
inline void StoreHost(void* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

// Reads fields in order from bytes that arrived from outside. A read past the end yields 0 and
// marks the reader failed, so a parser checks Ok() once after taking all its fields instead of
// testing the length before each one.
class ByteReader {
  public:
    ByteReader(const void* data, size_t size)
        : m_data(static_cast<const uint8_t*>(data)), m_size(data ? size : 0) {}

    bool Ok() const { return m_ok; }
    size_t Offset() const { return m_offset; }
    size_t Remaining() const { return m_size - m_offset; }
    const uint8_t* Current() const { return m_data + m_offset; }

    uint8_t U8() { return Take(1) ? m_data[m_offset - 1] : 0; }
    uint16_t Be16() { return Take(2) ? LoadBe16(m_data + m_offset - 2) : 0; }
    uint32_t Be32() { return Take(4) ? LoadBe32(m_data + m_offset - 4) : 0; }
    uint64_t Be64() { return Take(8) ? LoadBe64(m_data + m_offset - 8) : 0; }
    uint16_t Le16() { return Take(2) ? LoadLe16(m_data + m_offset - 2) : 0; }
    uint32_t Le32() { return Take(4) ? LoadLe32(m_data + m_offset - 4) : 0; }
    uint64_t Le64() { return Take(8) ? LoadLe64(m_data + m_offset - 8) : 0; }

    // Copies `count` bytes out, or zero-fills `out` and fails when fewer remain.
    bool Bytes(void* out, size_t count) {
        if (!Take(count)) {
            std::memset(out, 0, count);
            return false;
        }
        std::memcpy(out, m_data + m_offset - count, count);
        return true;
    }

    bool Skip(size_t count) { return Take(count); }

    // Moves to an absolute offset; past the end fails and leaves the position.
    bool Seek(size_t offset) {
        if (offset > m_size) {
            m_ok = false;
            return false;
        }
        m_offset = offset;
        return true;
    }

  private:
    bool Take(size_t count) {
        if (!m_ok || count > m_size - m_offset) {
            m_ok = false;
            return false;
        }
        m_offset += count;
        return true;
    }

    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_ok = true;
};

}  // namespace platform

#endif  // VANTREL2_PLATFORM_BYTEORDER_H
