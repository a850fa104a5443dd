/*
 * Implements Image as a handle to an ImageImpl whose pixel buffer is shared by reference count,
 * either allocated here or lent by the caller. Copying and assigning share the buffer, while
 * DeepCopy duplicates the bytes. SetDimensions and DeepCopy may replace a buffer that is too
 * small, but only when ownBuffer is set. ReleaseBuffer drops this image's hold and, for the last
 * holder, runs the release callbacks; the destructor and an assignment that changes buffers go
 * through it. Sizes are computed in 64 bits and checked before being stored in 32.
 */
#include <vantrel2/Image.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

#include "core/ImageAccess.h"
#include "core/ImageImpl.h"
#include "core/ImageReleaseLock.h"
#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

// Process-wide defaults, atomic because any thread may read or set them; the enums are stored as
// plain integers and cast back by the getters.
std::atomic<int> g_defaultColorProcessing{ColorProcessingBlockReplicate};
std::atomic<unsigned int> g_defaultOutputFormat{Bgr};

// The largest size that fits the unsigned int in which dataSize is kept.
constexpr uint64_t kMaxBufferBytes = std::numeric_limits<unsigned int>::max();

// A zero-filled library buffer: bytes that a conversion leaves alone never carry stale memory.
std::shared_ptr<unsigned char> NewLibraryBuffer(unsigned int size) {
    // No bytes means no buffer at all, so a null buffer is the one sign of an empty image that the
    // accessors test for.
    if (size == 0) {
        return std::shared_ptr<unsigned char>();
    }
    return std::shared_ptr<unsigned char>(new unsigned char[size](), ourBufferDeleter);
}

// Wraps memory that the library does not own: the deleter does nothing, yet the reference count
// still tells ReleaseBuffer when the last image lets go. The const is cast away because all images
// hold writable pointers.
std::shared_ptr<unsigned char> CallerBuffer(const unsigned char* data) {
    if (data == nullptr) {
        return std::shared_ptr<unsigned char>();
    }
    return std::shared_ptr<unsigned char>(const_cast<unsigned char*>(data), userBufferDeleter);
}

}  // namespace

void ourBufferDeleter(unsigned char* buffer) {
    // Matches the new[] in NewLibraryBuffer.
    delete[] buffer;
}

void userBufferDeleter(unsigned char*) {}

// An image without a buffer starts with ownBuffer set, so that DeepCopy and SetDimensions may
// allocate one for it.
ImageImpl::ImageImpl()
    : rows(0),
      cols(0),
      bitsPerPixel(0),
      stride(0),
      pixelFormat(static_cast<PixelFormat>(0)),
      colorProcessing(ColorProcessingDefault),
      bayerTileFormat(BayerNone),
      dataSize(0),
      receivedDataSize(0),
      ownBuffer(true),
      timeStamp(),
      metadata(),
      statsCalculator(SharedImageStatsCalculator()),
      blockId(0) {}

ImageImpl::~ImageImpl() = default;

Image::Image() : m_impl(new ImageImpl()) {
    // Each constructor takes one hold on the converter and the destructor gives one back; a new
    // constructor must keep that balance.
    HoldImageConverter();
}

Image::Image(unsigned int rows, unsigned int cols, unsigned int stride, unsigned char* data,
             unsigned int dataSize, unsigned int receivedDataSize, PixelFormat format,
             BayerTileFormat bayerFormat)
    : m_impl(new ImageImpl()) {
    m_impl->rows = rows;
    m_impl->cols = cols;
    m_impl->stride = stride;
    m_impl->buffer = CallerBuffer(data);
    m_impl->dataSize = dataSize;
    m_impl->receivedDataSize = receivedDataSize;
    m_impl->pixelFormat = format;
    m_impl->bayerTileFormat = bayerFormat;
    m_impl->bitsPerPixel = DetermineBitsPerPixel(format);
    // Lent memory cannot be exchanged for a larger block, so DeepCopy and SetDimensions report
    // ErrorBufferTooSmall instead of growing it.
    m_impl->ownBuffer = false;
    HoldImageConverter();
}

// Counts the whole buffer as received. The constructor it delegates to already takes the converter
// hold, so a second one here would never be given back.
Image::Image(unsigned int rows, unsigned int cols, unsigned int stride, unsigned char* data,
             unsigned int dataSize, PixelFormat format, BayerTileFormat bayerFormat)
    : Image(rows, cols, stride, data, dataSize, dataSize, format, bayerFormat) {}

Image::Image(unsigned int rows, unsigned int cols, PixelFormat format, BayerTileFormat bayerFormat)
    : m_impl(new ImageImpl()) {
    const unsigned int bits = DetermineBitsPerPixel(format);
    const uint64_t rowBytes = ImageAccess::RowBytes(cols, bits);
    // 65536 rows of 65536 bytes make 2^32, which 32 bits would store as 0. The row size is checked
    // as well as this product, because only a row size that fits 32 bits guarantees that the
    // product has not wrapped 64 bits.
    const uint64_t needed = rowBytes * rows;
    m_impl->rows = rows;
    m_impl->cols = cols;
    m_impl->bitsPerPixel = bits;
    m_impl->pixelFormat = format;
    m_impl->bayerTileFormat = bayerFormat;
    // Dimensions whose buffer a 32-bit size cannot describe get no buffer at all, so nothing
    // ever reads or writes past one that was cut short.
    if (rowBytes <= kMaxBufferBytes && needed <= kMaxBufferBytes) {
        m_impl->stride = static_cast<unsigned int>(rowBytes);
        m_impl->dataSize = static_cast<unsigned int>(needed);
        m_impl->buffer = NewLibraryBuffer(m_impl->dataSize);
    }
    HoldImageConverter();
}

// Gives the image bytes but no geometry: rows and cols stay 0, so access by row and column yields
// null while access by byte index works.
Image::Image(unsigned char* data, unsigned int dataSize) : m_impl(new ImageImpl()) {
    m_impl->buffer = CallerBuffer(data);
    m_impl->dataSize = dataSize;
    m_impl->ownBuffer = false;
    m_impl->receivedDataSize = dataSize;
    HoldImageConverter();
}

// A shallow copy: both images point at the same bytes, and a write through one shows in the other.
// The callbacks are copied too, since either image may turn out to be the last holder and have to
// run them.
Image::Image(const Image& other) : m_impl(new ImageImpl()) {
    const ImageImpl& source = *other.m_impl;
    m_impl->rows = source.rows;
    m_impl->cols = source.cols;
    m_impl->bitsPerPixel = source.bitsPerPixel;
    m_impl->stride = source.stride;
    m_impl->pixelFormat = source.pixelFormat;
    m_impl->bayerTileFormat = source.bayerTileFormat;
    m_impl->colorProcessing = source.colorProcessing;
    m_impl->buffer = source.buffer;
    m_impl->dataSize = source.dataSize;
    m_impl->receivedDataSize = source.receivedDataSize;
    m_impl->ownBuffer = source.ownBuffer;
    m_impl->releaseCallbacks = source.releaseCallbacks;
    m_impl->timeStamp = source.timeStamp;
    m_impl->metadata = source.metadata;
    HoldImageConverter();
}

Image::~Image() {
    // Has to come before m_impl is deleted, because the release reads the buffer and the callbacks
    // from it. An error from a callback is dropped here.
    Image::ReleaseBuffer();
    ReleaseImageConverter();
    delete m_impl;
}

Image& Image::operator=(const Image& other) {
    if (this == &other) {
        return *this;
    }
    const ImageImpl& source = *other.m_impl;
    m_impl->rows = source.rows;
    m_impl->cols = source.cols;
    m_impl->bitsPerPixel = source.bitsPerPixel;
    m_impl->stride = source.stride;
    m_impl->pixelFormat = source.pixelFormat;
    m_impl->bayerTileFormat = source.bayerTileFormat;
    m_impl->colorProcessing = source.colorProcessing;
    // Letting go of a different buffer through ReleaseBuffer runs its callbacks if this was the
    // last holder. That call also clears dataSize, ownBuffer and the callbacks, so it must precede
    // the assignments of those fields below.
    if (m_impl->buffer.get() != source.buffer.get()) {
        ReleaseBuffer();
    }
    m_impl->buffer = source.buffer;
    m_impl->dataSize = source.dataSize;
    m_impl->receivedDataSize = source.receivedDataSize;
    m_impl->ownBuffer = source.ownBuffer;
    m_impl->releaseCallbacks = source.releaseCallbacks;
    m_impl->timeStamp = source.timeStamp;
    m_impl->metadata = source.metadata;
    return *this;
}

// The index counts bytes, not pixels, over the whole data size including any row padding.
unsigned char* Image::operator[](unsigned int index) {
    if (!m_impl->buffer || index >= m_impl->dataSize) {
        return nullptr;
    }
    return m_impl->buffer.get() + index;
}

unsigned char* Image::operator()(unsigned int row, unsigned int col) {
    if (!m_impl->buffer || row >= m_impl->rows || col >= m_impl->cols) {
        return nullptr;
    }
    // For 12-bit pixels and a stride of 960, row 2, column 3 gives 1920 + 36 / 8 = 1924: the
    // division rounds down to the byte in which the pixel starts. The pixel size below rounds up,
    // so 12 bits need 2 bytes.
    const uint64_t offset = static_cast<uint64_t>(row) * m_impl->stride +
                            static_cast<uint64_t>(col) * m_impl->bitsPerPixel / 8;
    // The whole pixel must lie inside the buffer, which a caller's data size may not allow.
    const uint64_t pixelBytes = std::max<uint64_t>(1, (m_impl->bitsPerPixel + 7) / 8);
    if (offset + pixelBytes > m_impl->dataSize) {
        return nullptr;
    }
    return m_impl->buffer.get() + offset;
}

// Every check comes before the first change, so a refused copy leaves this image as it was. This
// image's own release callbacks and ownBuffer flag are not taken from the source.
Error Image::DeepCopy(const Image* source) {
    // A source whose buffer was released is as unusable as no source.
    if (source == nullptr || source->m_impl == nullptr || !source->m_impl->buffer) {
        return VT2_ERROR(ErrorInvalidParameter, "The image object passed in was NULL or invalid.");
    }
    if (source == this) {
        return VT2_OK();
    }
    const ImageImpl& from = *source->m_impl;
    // Geometry that the source's buffer does not back would size the copy from numbers alone
    // (a few kilobytes declaring gigabytes), so it is refused before anything is allocated. A
    // compressed stream is as long as its data, whatever rows and stride it declares.
    uint64_t needed64 = from.dataSize;
    if (from.pixelFormat != JpegCompressed) {
        const Error geometry = ImageAccess::CheckGeometry(*source);
        if (geometry != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorInvalidParameter, geometry,
                                   "The image object passed in was NULL or invalid.");
        }
        // Bytes of the source beyond its last row are not copied.
        needed64 = static_cast<uint64_t>(from.rows) * from.stride;
    }
    if (needed64 > kMaxBufferBytes) {
        return VT2_ERROR(ErrorInvalidParameter, "The image object passed in was NULL or invalid.");
    }
    const unsigned int needed = static_cast<unsigned int>(needed64);

    // A buffer that is large enough is kept along with its size: copying 307200 bytes into one of
    // 400000 leaves dataSize at 400000.
    if (m_impl->dataSize < needed) {
        if (!m_impl->ownBuffer) {
            return VT2_ERROR(ErrorBufferTooSmall,
                             "The current buffer was too small to hold the desired image data.");
        }
        // The new buffer is filled before the old one goes, which may be the source's.
        std::shared_ptr<unsigned char> fresh = NewLibraryBuffer(needed);
        if (needed > 0) {
            std::memcpy(fresh.get(), from.buffer.get(), needed);
        }
        m_impl->buffer = fresh;
        m_impl->dataSize = needed;
    } else if (m_impl->buffer.get() != from.buffer.get()) {
        if (needed > 0) {
            // Two different pointers may still lie in one block lent by the caller, so the ranges
            // can overlap and memcpy would not do.
            std::memmove(m_impl->buffer.get(), from.buffer.get(), needed);
        }
    }

    m_impl->rows = from.rows;
    m_impl->cols = from.cols;
    m_impl->bitsPerPixel = from.bitsPerPixel;
    m_impl->stride = from.stride;
    m_impl->pixelFormat = from.pixelFormat;
    m_impl->colorProcessing = from.colorProcessing;
    m_impl->bayerTileFormat = from.bayerTileFormat;
    m_impl->receivedDataSize = from.receivedDataSize;
    m_impl->timeStamp = from.timeStamp;
    m_impl->metadata = from.metadata;
    m_impl->statsCalculator = from.statsCalculator;
    return VT2_OK();
}

// A buffer that already holds rows * stride bytes is kept with its contents, so shrinking never
// allocates. Growing replaces it with a zero-filled one, and the old pixels are not carried over.
Error Image::SetDimensions(unsigned int rows, unsigned int cols, unsigned int stride,
                           PixelFormat format, BayerTileFormat bayerFormat) {
    const unsigned int bits = DetermineBitsPerPixel(format);
    if (ImageAccess::RowBytes(cols, bits) > stride) {
        return VT2_ERROR(
            ErrorInvalidParameter,
            "The specified stride is less than the number of bytes required for a row of data.");
    }
    const uint64_t needed = static_cast<uint64_t>(rows) * stride;
    if (m_impl->dataSize < needed) {
        if (!m_impl->ownBuffer) {
            return VT2_ERROR(ErrorBufferTooSmall,
                             "The buffer associated with this image is too small for the "
                             "requested dimensions.");
        }
        // Tested before the release, so that an impossible size does not cost the image its
        // current buffer.
        if (needed > kMaxBufferBytes) {
            return VT2_ERROR(ErrorInvalidParameter,
                             "The requested dimensions need a buffer larger than an image can "
                             "hold.");
        }
        // A callback error surfaces here only after the old buffer has already been let go.
        const Error released = ReleaseBuffer();
        if (released != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorFailed, released,
                                   "Unable to release the old buffer which is too small for the "
                                   "requested dimensions.");
        }
        m_impl->buffer = NewLibraryBuffer(static_cast<unsigned int>(needed));
        m_impl->dataSize = static_cast<unsigned int>(needed);
    }
    m_impl->rows = rows;
    m_impl->cols = cols;
    m_impl->stride = stride;
    m_impl->bitsPerPixel = bits;
    m_impl->pixelFormat = format;
    m_impl->bayerTileFormat = bayerFormat;
    return VT2_OK();
}

// Nothing is copied: the memory must stay valid for as long as this image or a copy sharing it may
// use it. The geometry and the received size keep their earlier values.
Error Image::SetData(const unsigned char* data, unsigned int dataSize) {
    m_impl->buffer = CallerBuffer(data);
    m_impl->dataSize = dataSize;
    m_impl->ownBuffer = false;
    return VT2_OK();
}

Error Image::SetBlockId(unsigned int blockId) {
    m_impl->blockId = blockId;
    return VT2_OK();
}

unsigned int Image::GetBlockId() const {
    return m_impl->blockId;
}

PixelFormat Image::GetPixelFormat() const {
    return m_impl->pixelFormat;
}

ColorProcessingAlgorithm Image::GetColorProcessing() const {
    return m_impl->colorProcessing;
}

Error Image::SetColorProcessing(ColorProcessingAlgorithm algorithm) {
    m_impl->colorProcessing = algorithm;
    return VT2_OK();
}

unsigned int Image::GetCols() const {
    return m_impl->cols;
}

unsigned int Image::GetRows() const {
    return m_impl->rows;
}

unsigned int Image::GetStride() const {
    return m_impl->stride;
}

unsigned int Image::GetBitsPerPixel() const {
    return m_impl->bitsPerPixel;
}

BayerTileFormat Image::GetBayerTileFormat() const {
    return m_impl->bayerTileFormat;
}

// Becomes 0 once the buffer is released, whereas rows, columns, stride and received size keep
// their last values.
unsigned int Image::GetDataSize() const {
    return m_impl->dataSize;
}

unsigned int Image::GetReceivedDataSize() const {
    return m_impl->receivedDataSize;
}

// Pass null for each value that is not wanted.
void Image::GetDimensions(unsigned int* rows, unsigned int* cols, unsigned int* stride,
                          PixelFormat* format, BayerTileFormat* bayerFormat) const {
    if (rows != nullptr) {
        *rows = m_impl->rows;
    }
    if (cols != nullptr) {
        *cols = m_impl->cols;
    }
    if (stride != nullptr) {
        *stride = m_impl->stride;
    }
    if (format != nullptr) {
        *format = m_impl->pixelFormat;
    }
    if (bayerFormat != nullptr) {
        *bayerFormat = m_impl->bayerTileFormat;
    }
}

// Null when there is no buffer. The pointer does not hold the buffer, so it must not be used after
// the last image sharing it lets go.
const unsigned char* Image::GetData() const {
    return m_impl->buffer.get();
}

unsigned char* Image::GetData() {
    return m_impl->buffer.get();
}

ImageMetadata Image::GetMetadata() const {
    return m_impl->metadata;
}

TimeStamp Image::GetTimeStamp() const {
    return m_impl->timeStamp;
}

Error Image::ReleaseBuffer() {
    // Held until the return, callbacks included. Reading the count and dropping the reference have
    // to be one step: two images releasing at once could otherwise both read 2, and neither would
    // run the callbacks.
    const ImageReleaseLock lock;
    if (m_impl == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The Image implementation is deleted.");
    }
    const long holders = m_impl->buffer ? m_impl->buffer.use_count() : 0;
    m_impl->buffer.reset();
    m_impl->dataSize = 0;
    // With no buffer left, lent or not, the image is free to allocate its own in a later
    // SetDimensions or DeepCopy.
    m_impl->ownBuffer = true;

    Error result = VT2_OK();
    // With image A and its copy B, releasing A reads 2 and only clears A's callbacks; releasing B
    // then reads 1 and runs its copies. An image without a buffer reads 0, so a repeated release
    // runs nothing.
    if (holders == 1) {
        while (!m_impl->releaseCallbacks.empty()) {
            // Taken off the list before it is called, so that no callback is run a second time.
            ImageReleaseCallback callback = std::move(m_impl->releaseCallbacks.front());
            m_impl->releaseCallbacks.pop_front();
            if (callback) {
                result = callback();
            }
        }
    } else {
        // The images that still hold the buffer carry their own copies of the callbacks.
        m_impl->releaseCallbacks.clear();
    }
    // Holds the outcome of the last callback that ran, or success if none did.
    return result;
}

unsigned int Image::DetermineBitsPerPixel(PixelFormat format) {
    // Formats are distinct values, not bit masks (Bgr contains the bit of Mono8).
    switch (static_cast<unsigned int>(format)) {
        case Mono8:
        case Raw8:
            return 8;
        case Mono12:
        case Raw12:
        case Yuv411:
            return 12;
        case Mono16:
        case Raw16:
        case SignedMono16:
        case Yuv422:
        // A nominal figure: the length of a compressed stream follows from its data size, not from
        // this value.
        case JpegCompressed:
            return 16;
        case Rgb8:
        case Yuv444:
        case Bgr:
            return 24;
        case Rgbu:
        case Bgru:
            return 32;
        case Rgb16:
        case SignedRgb16:
        case Bgr16:
            return 48;
        case Bgru16:
            return 64;
        default:
            // An unknown format is not reported as an error; callers see 0 bits.
            return 0;
    }
}

ColorProcessingAlgorithm Image::GetDefaultColorProcessing() {
    return static_cast<ColorProcessingAlgorithm>(g_defaultColorProcessing.load());
}

Error Image::SetDefaultColorProcessing(ColorProcessingAlgorithm algorithm) {
    // The default must name a concrete method, so GetDefaultColorProcessing never returns
    // ColorProcessingDefault.
    if (algorithm == ColorProcessingDefault) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "Unable to set the default processing method to default. Please select "
                         "a specific method.");
    }
    g_defaultColorProcessing.store(algorithm);
    return VT2_OK();
}

PixelFormat Image::GetDefaultOutputFormat() {
    return static_cast<PixelFormat>(g_defaultOutputFormat.load());
}

Error Image::SetDefaultOutputFormat(PixelFormat format) {
    // Only the enum's count marker is refused; other values are stored as given.
    if (format == NumPixelFormats) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "Unable to set the default output format to the number of pixel formats. "
                         "Please select a specific format.");
    }
    g_defaultOutputFormat.store(format);
    return VT2_OK();
}

}  // namespace Vantrel2
