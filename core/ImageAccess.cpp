/*
 * Fills, checks and copies the record behind an Image. PointInto sets it up for borrowed memory
 * and CloneInto for a buffer of its own, each setting ownBuffer and the deleter to match.
 * PointInto resets time stamp, metadata and callbacks, so the setters and AddReleaseCallback have
 * to run after it.
 */
#include "core/ImageAccess.h"

#include <cstring>

#include "core/InternalError.h"

namespace Vantrel2 {

void ImageAccess::PointInto(Image& image, unsigned int rows, unsigned int cols, unsigned int stride,
                            unsigned char* data, unsigned int dataSize,
                            unsigned int receivedDataSize, PixelFormat format,
                            BayerTileFormat bayerFormat) {
    // A different buffer is released while the record still describes it and holds its callbacks,
    // because the lines below replace both.
    if (image.m_impl->buffer.get() != data) {
        image.ReleaseBuffer();
    }
    ImageImpl& impl = *image.m_impl;
    impl.rows = rows;
    impl.cols = cols;
    impl.bitsPerPixel = Image::DetermineBitsPerPixel(format);
    impl.stride = stride;
    impl.pixelFormat = format;
    impl.bayerTileFormat = bayerFormat;
    impl.colorProcessing = ColorProcessingDefault;
    // Null data gives an empty pointer with no deleter at all. Other memory starts a new holder
    // count here, separate from that of another image pointed at the same address.
    impl.buffer = data == nullptr ? std::shared_ptr<unsigned char>()
                                  : std::shared_ptr<unsigned char>(data, userBufferDeleter);
    impl.dataSize = dataSize;
    impl.receivedDataSize = receivedDataSize;
    impl.ownBuffer = false;
    impl.releaseCallbacks.clear();
    impl.timeStamp = TimeStamp();
    impl.metadata = ImageMetadata();
}

void ImageAccess::SetTimeStamp(Image& image, const TimeStamp& timeStamp) {
    image.m_impl->timeStamp = timeStamp;
}

void ImageAccess::SetMetadata(Image& image, const ImageMetadata& metadata) {
    image.m_impl->metadata = metadata;
}

void ImageAccess::AddReleaseCallback(Image& image, ImageReleaseCallback callback) {
    image.m_impl->releaseCallbacks.push_back(std::move(callback));
}

size_t ImageAccess::ReleaseCallbackCount(const Image& image) {
    return image.m_impl->releaseCallbacks.size();
}

Error ImageAccess::CheckGeometry(const Image& image) {
    const ImageImpl& impl = *image.m_impl;
    const unsigned int bits = Image::DetermineBitsPerPixel(impl.pixelFormat);
    // The bits come from the pixel format, not from the stored bitsPerPixel. For 641 columns at 12
    // bits, 7692 bits round up to 962 bytes, so a stride of 961 fails and 962 passes.
    if (RowBytes(impl.cols, bits) > impl.stride) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The image's stride is less than the number of bytes required for a "
                         "row of data.");
    }
    // The product needs 64 bits: 65536 rows of stride 65536 would wrap to 0 in 32 bits and pass
    // with a buffer of any size.
    if (static_cast<uint64_t>(impl.rows) * impl.stride > impl.dataSize) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The image's buffer is smaller than its rows times its stride.");
    }
    return VT2_OK();
}

bool ImageAccess::BuffersOverlap(const Image& a, const Image& b) {
    const unsigned char* aData = a.GetData();
    const unsigned char* bData = b.GetData();
    if (aData == nullptr || bData == nullptr) {
        return false;
    }
    // Equal starts count as overlap even when a size is 0, which the range test below would not
    // report.
    if (aData == bData) {
        return true;
    }
    // Compared as integers because ordering pointers into unrelated buffers is unspecified in C++.
    // The ranges exclude their ends: 100 to 150 and 150 to 200 only touch, so they do not overlap.
    const uintptr_t aBegin = reinterpret_cast<uintptr_t>(aData);
    const uintptr_t bBegin = reinterpret_cast<uintptr_t>(bData);
    const uintptr_t aEnd = aBegin + a.GetDataSize();
    const uintptr_t bEnd = bBegin + b.GetDataSize();
    return aBegin < bEnd && bBegin < aEnd;
}

void ImageAccess::CloneInto(const Image& source, Image& target) {
    const ImageImpl& from = *source.m_impl;
    ImageImpl& to = *target.m_impl;
    to.rows = from.rows;
    to.cols = from.cols;
    to.bitsPerPixel = from.bitsPerPixel;
    to.stride = from.stride;
    to.pixelFormat = from.pixelFormat;
    to.colorProcessing = from.colorProcessing;
    to.bayerTileFormat = from.bayerTileFormat;
    to.receivedDataSize = from.receivedDataSize;
    to.timeStamp = from.timeStamp;
    to.metadata = from.metadata;
    // Emptied before the allocation, so that if it throws, the target has no buffer and size 0
    // instead of old bytes under the new geometry. A source without data leaves it in this state
    // too.
    to.buffer.reset();
    to.dataSize = 0;
    to.ownBuffer = true;
    if (from.buffer && from.dataSize > 0) {
        to.buffer =
            std::shared_ptr<unsigned char>(new unsigned char[from.dataSize], ourBufferDeleter);
        std::memcpy(to.buffer.get(), from.buffer.get(), from.dataSize);
        to.dataSize = from.dataSize;
    }
}

}  // namespace Vantrel2
