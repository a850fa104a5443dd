#ifndef VANTREL2_IMAGING_IMAGECONVERTER_H
#define VANTREL2_IMAGING_IMAGECONVERTER_H

#include <cstddef>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>
#include "core/Singleton.h"
#include "imaging/AlphaChannelSetter.h"
#include "platform/Mutex.h"

namespace Vantrel2 {

class Image;
class BayerProcessor;
class HVNJPEGDecoder;

// The one pixel-format conversion engine of the process, alive from the first Image to the last.
// Conversions run on the caller's thread and take no converter lock; the converter's shared
// members are safe to share: the scratch buffer has a lock of its own, the decoder keeps no
// per-call state.
//
// Lock order: the init mutex first, then the state mutex or the scratch mutex; those two are
// never held together.
//
// The members are defined per area: lifecycle and dispatch in ImageConverter.cpp, copies, grey,
// bit depth, channel order and 12-bit unpacking in ImageConverterCopy.cpp, colour processing of
// mosaics in ImageConverterColor.cpp, YUV in ImageConverterYuv.cpp and the JPEG hand-over in
// ImageConverterJpeg.cpp.
class ImageConverter : public Singleton<ImageConverter> {
  public:
    ImageConverter();
    virtual ~ImageConverter();

    Error Initialize();
    bool IsInitialized();
    Error Convert(const Image* source, PixelFormat output, Image* destination);

  private:
    friend class Singleton<ImageConverter>;

    ImageConverter(const ImageConverter&) = delete;
    ImageConverter& operator=(const ImageConverter&) = delete;

    // Per-output converters: the destination is already dimensioned by Convert.
    Error ConvertToBgr(const Image* source, Image* destination);
    Error ConvertToBgru(const Image* source, Image* destination);
    Error ConvertToRgb(const Image* source, Image* destination);
    Error ConvertToRgbu(const Image* source, Image* destination);
    Error ConvertToBgr16(const Image* source, Image* destination);
    Error ConvertToRgb16(const Image* source, Image* destination);
    Error ConvertToMono8(const Image* source, Image* destination);
    Error ConvertToMono16(const Image* source, Image* destination);
    Error ConvertToRaw8(const Image* source, Image* destination);
    Error ConvertToRaw16(const Image* source, Image* destination);

    // Colour processing of Bayer mosaics.
    Error ApplyColorProcessing(const Image* source, Image* destination, PixelFormat target);
    Error ColorProcess8BitTo24Bit(const Image* source, Image* destination);
    Error ColorProcess8BitTo32Bit(const Image* source, Image* destination);
    Error ColorProcess16BitTo24Bit(const Image* source, Image* destination);
    Error ColorProcess16BitTo32Bit(const Image* source, Image* destination);
    // The filter-array method into a four-byte destination, through a three-byte colour image.
    Error FilterArrayTo32Bit(const Image* source, Image* destination);
    Error ColorProcessTo48Bit(const Image* source, Image* destination);

    // Copies, grey, bit depth, channel order and 12-bit unpacking.
    Error CopyPixels(const Image* source, Image* destination);
    Error Reduce48BitTo24Bit(const Image* source, Image* destination);
    Error Reduce64BitTo32Bit(const Image* source, Image* destination);
    Error Convert64BitTo48Bit(const Image* source, Image* destination);
    Error Convert64BitTo24Bit(const Image* source, Image* destination);
    Error Convert32BitTo24Bit(const Image* source, Image* destination);
    Error Convert24BitTo32Bit(const Image* source, Image* destination);
    Error ConvertMono8ToBgr(const Image* source, Image* destination);
    Error ConvertMono8ToBgru(const Image* source, Image* destination);
    Error ConvertMono16ToBgr(const Image* source, Image* destination);
    Error ConvertMono16ToBgru(const Image* source, Image* destination);
    Error ConvertRgbToBgr(const Image* source, Image* destination);
    Error ConvertRgbToBgru(const Image* source, Image* destination);
    Error ConvertMonoOrRaw(const Image* source, Image* destination, PixelFormat output);

    // YUV.
    Error ConvertYuv411ToBgr(const Image* source, Image* destination);
    Error ConvertYuv411ToBgru(const Image* source, Image* destination);
    Error ConvertYuv422(const Image* source, Image* destination, PixelFormat output);
    Error ConvertYuv444(const Image* source, Image* destination, PixelFormat output);

    // JPEG-compressed sources.
    Error DecompressJpeg(const Image* source, Image* destination);

    // Creation and destruction of the members whose classes live beside their areas: called by
    // Initialize (create) and by the destructor (destroy); each replaces one already present.
    void CreateBayerProcessor();
    void DestroyBayerProcessor();
    void CreateJpegDecoder();
    void InitializeJpegDecoder();
    void DestroyJpegDecoder();

    // Frees the scratch buffer and sets its fields to null and 0.
    void ReleaseScratch();

    // 3 x 16-bit image for the 16-bit demosaic of the IPP method
    uint16_t* m_scratchBuffer GUARDED_BY(m_scratchMutex);
    // pixels (rows x cols) it was allocated for
    unsigned int m_scratchCapacity GUARDED_BY(m_scratchMutex);
    std::ptrdiff_t m_scratchStep GUARDED_BY(m_scratchMutex);
    platform::Mutex m_scratchMutex;  // held by the one path that uses the scratch buffer
    HVNJPEGDecoder* m_jpegDecoder;   // keeps no per-call state: shared by concurrent decodes
    platform::Mutex m_initMutex ACQUIRED_BEFORE(m_stateMutex, m_scratchMutex);
    platform::Mutex m_stateMutex;
    bool m_initialized GUARDED_BY(m_stateMutex);
    BayerProcessor* m_bayerProcessor;
    AlphaChannelSetter m_alphaSetter;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_IMAGECONVERTER_H
