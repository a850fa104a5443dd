#ifndef VANTREL2_DEMOSAIC_BAYERBUFFERBLOCK_H
#define VANTREL2_DEMOSAIC_BAYERBUFFERBLOCK_H

#include <atomic>
#include <cstdint>
#include <new>

// The shared control block behind one or more BayerImageView objects: it either shows memory
// of the caller or owns an allocation of its own, freed with the last view that holds it.
template <typename Element>
class BayerBufferBlock {
  public:
    // count elements at memory, or newly allocated when memory is null. A byte count that
    // does not fit in 32 bits is refused as an allocation failure.
    BayerBufferBlock(std::uint32_t count, Element* memory) : m_elementCount(count) {
        if (memory != nullptr) {
            m_data = memory;
            return;
        }
        const std::uint64_t bytes = std::uint64_t(count) * sizeof(Element);
        if (bytes > 0xFFFFFFFFull) {
            throw std::bad_alloc();
        }
        m_owned = static_cast<Element*>(::operator new(static_cast<std::size_t>(bytes)));
        m_data = m_owned;
    }

    ~BayerBufferBlock() { ::operator delete(m_owned); }

    BayerBufferBlock(const BayerBufferBlock&) = delete;
    BayerBufferBlock& operator=(const BayerBufferBlock&) = delete;

    void AddReference() { m_references.fetch_add(1, std::memory_order_relaxed); }

    // True when this was the last reference: the caller then deletes the block.
    bool ReleaseReference() { return m_references.fetch_sub(1, std::memory_order_acq_rel) == 1; }

    std::uint32_t GetElementCount() const { return m_elementCount; }
    Element* GetData() const { return m_data; }
    bool OwnsMemory() const { return m_owned != nullptr; }
    std::int32_t GetReferenceCount() const { return m_references.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::int32_t> m_references{0};
    std::uint32_t m_elementCount;
    Element* m_data = nullptr;
    Element* m_owned = nullptr;
};

#endif  // VANTREL2_DEMOSAIC_BAYERBUFFERBLOCK_H
