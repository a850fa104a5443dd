#ifndef VANTREL2_SRC_GIGE_TRANSPORT_GVSPRECORDRING_H
#define VANTREL2_SRC_GIGE_TRANSPORT_GVSPRECORDRING_H

#include <cstddef>
#include <memory>

// A first-in first-out list of packet records with room fixed when the stream's buffers are
// made, so that moving a record between the pending and the completed list never allocates.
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

    // False when full (never for a ring as large as the records it carries).
    bool push_back(const T& value) {
        if (m_size == m_capacity) {
            return false;
        }
        m_slots[(m_head + m_size) % m_capacity] = value;
        ++m_size;
        return true;
    }
    bool push_front(const T& value) {
        if (m_size == m_capacity) {
            return false;
        }
        m_head = (m_head + m_capacity - 1) % m_capacity;
        m_slots[m_head] = value;
        ++m_size;
        return true;
    }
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
    std::unique_ptr<T[]> m_slots;
    size_t m_capacity = 0;
    size_t m_head = 0;
    size_t m_size = 0;
};

#endif  // VANTREL2_SRC_GIGE_TRANSPORT_GVSPRECORDRING_H
