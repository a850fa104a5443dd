#ifndef VANTREL2_SRC_GIGE_TRANSPORT_GVSPRECORDRING_H
#define VANTREL2_SRC_GIGE_TRANSPORT_GVSPRECORDRING_H

#include <cstddef>
#include <memory>

// A first-in first-out list with room made before the stream runs (the packet records, the
// free image buffers), so that moving an entry in and out never allocates.
template <class T>
class GvspRecordRing {
  public:
    void Reset(size_t capacity) {
        m_slots.reset(capacity != 0 ? new T[capacity] : nullptr);
        m_capacity = capacity;
        m_head = 0;
        m_size = 0;
    }
    void Clear() {
        m_head = 0;
        m_size = 0;
    }
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }

    // Grows when full: never for a ring made as large as what it carries.
    void push_back(const T& value) {
        if (m_size == m_capacity) {
            Grow();
        }
        m_slots[(m_head + m_size) % m_capacity] = value;
        ++m_size;
    }
    void push_front(const T& value) {
        if (m_size == m_capacity) {
            Grow();
        }
        m_head = (m_head + m_capacity - 1) % m_capacity;
        m_slots[m_head] = value;
        ++m_size;
    }
    const T& front() const { return m_slots[m_head]; }
    void pop_front() {
        m_head = (m_head + 1) % m_capacity;
        --m_size;
    }
    bool Contains(const T& value) const {
        for (size_t i = 0; i < m_size; ++i) {
            if (m_slots[(m_head + i) % m_capacity] == value) {
                return true;
            }
        }
        return false;
    }
    void clear() { Clear(); }
    // Moves up to `count` records from the front into `out`; the number moved.
    size_t PopFront(T* out, size_t count) {
        size_t moved = 0;
        while (moved < count && m_size != 0) {
            out[moved++] = m_slots[m_head];
            m_head = (m_head + 1) % m_capacity;
            --m_size;
        }
        return moved;
    }

  private:
    void Grow() {
        const size_t capacity = m_capacity < 4 ? 8 : 2 * m_capacity;
        std::unique_ptr<T[]> slots(new T[capacity]);
        for (size_t i = 0; i < m_size; ++i) {
            slots[i] = m_slots[(m_head + i) % m_capacity];
        }
        m_slots = std::move(slots);
        m_capacity = capacity;
        m_head = 0;
    }

    std::unique_ptr<T[]> m_slots;
    size_t m_capacity = 0;
    size_t m_head = 0;
    size_t m_size = 0;
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_GVSPRECORDRING_H
