#ifndef VANTREL2_CORE_IMAGEIMPL_H
#define VANTREL2_CORE_IMAGEIMPL_H

#include <functional>
#include <list>
#include <memory>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

class ImageStatsCalculator;

// A callback that gives a streamed buffer back to its stream when the last image holding the
// buffer lets go of it.
typedef std::function<Error()> ImageReleaseCallback;

// The record behind every Image. The capture side reaches it through ImageAccess.
struct ImageImpl {
    ImageImpl();
    ~ImageImpl();

    unsigned int rows;
    unsigned int cols;
    unsigned int bitsPerPixel;
    unsigned int stride;
    PixelFormat pixelFormat;
    ColorProcessingAlgorithm colorProcessing;
    BayerTileFormat bayerTileFormat;
    unsigned int dataSize;
    unsigned int receivedDataSize;
    std::shared_ptr<unsigned char> buffer;
    std::list<ImageReleaseCallback> releaseCallbacks;
    bool ownBuffer;
    TimeStamp timeStamp;
    ImageMetadata metadata;
    std::shared_ptr<ImageStatsCalculator> statsCalculator;
    unsigned int blockId;
};

// Defined on the imaging side of the library, so that the value layer includes nothing above
// it: the process-wide statistics calculator every image record shares, and the hold each
// image keeps on the converter while it lives.
std::shared_ptr<ImageStatsCalculator> SharedImageStatsCalculator();
void HoldImageConverter();
void ReleaseImageConverter();

// Deleters that tell a buffer's origin.
void ourBufferDeleter(unsigned char* buffer);
void userBufferDeleter(unsigned char* buffer);

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_IMAGEIMPL_H
