#ifndef VANTREL2_DEMOSAIC_BAYERIMAGEVIEW_H
#define VANTREL2_DEMOSAIC_BAYERIMAGEVIEW_H

#include <cstdint>

#include "demosaic/BayerBufferBlock.h"

// A rows x cols plane of the demosaic library (stride always equal to cols), held through a
// shared BayerBufferBlock. Views release themselves when they go out of scope, so a kernel
// that leaves by an exception leaves no block behind.
template <typename Element>
class BayerImageView {
  public:
    // A plane on newly allocated memory.
    BayerImageView(std::uint32_t rows, std::uint32_t cols) : BayerImageView(rows, cols, nullptr) {}

    // A plane on the caller's memory (no pixel is copied); a null pointer allocates instead.
    BayerImageView(std::uint32_t rows, std::uint32_t cols, Element* memory)
        : m_rows(rows), m_cols(cols), m_stride(cols) {
        m_block = new BayerBufferBlock<Element>(ElementCount(rows, cols), memory);
        m_block->AddReference();
        m_data = m_block->GetData();
    }

    BayerImageView(const BayerImageView& other)
        : m_rows(other.m_rows),
          m_cols(other.m_cols),
          m_stride(other.m_stride),
          m_data(other.m_data),
          m_block(other.m_block) {
        if (m_block != nullptr) {
            m_block->AddReference();
        }
    }

    BayerImageView& operator=(const BayerImageView&) = delete;

    ~BayerImageView() { Release(); }

    // Drops this view's hold on the block; the block and its own allocation go with the last.
    void Release() {
        m_data = nullptr;
        m_stride = 0;
        if (m_block != nullptr && m_block->ReleaseReference()) {
            delete m_block;
        }
        m_block = nullptr;
    }

    std::uint32_t Rows() const { return m_rows; }
    std::uint32_t Cols() const { return m_cols; }
    std::uint32_t Stride() const { return m_stride; }
    Element* Data() const { return m_data; }
    BayerBufferBlock<Element>* Block() const { return m_block; }

    Element* Row(std::uint32_t row) const { return m_data + std::size_t(row) * m_stride; }

  private:
    // rows x cols in 64 bits; a plane that cannot be counted in 32 bits cannot be allocated.
    static std::uint32_t ElementCount(std::uint32_t rows, std::uint32_t cols) {
        const std::uint64_t count = std::uint64_t(rows) * cols;
        if (count > 0xFFFFFFFFull) {
            throw std::bad_alloc();
        }
        return static_cast<std::uint32_t>(count);
    }

    std::uint32_t m_rows;
    std::uint32_t m_cols;
    std::uint32_t m_stride;
    Element* m_data = nullptr;
    BayerBufferBlock<Element>* m_block = nullptr;
};

#endif  // VANTREL2_DEMOSAIC_BAYERIMAGEVIEW_H
