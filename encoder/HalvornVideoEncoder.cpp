/*
 * Turns BGR frames into an H.264 recording. Creation checks the settings, sizes the I420 buffer,
 * starts the codec and then opens the file; a write converts the frame, encodes it, gathers the
 * resulting bytes into one access unit and appends that as one chunk; destruction finishes the
 * file. The state kept between calls sits in the object behind the handle, and its two buffers are
 * reused from frame to frame with no lock, so calls on one handle must not overlap.
 */
#include "HalvornVideoEncoder.h"

#include <wels/codec_api.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "BgrToI420.h"
#include "H264AviFile.h"

// Callers fill this record across a C interface, so its layout must stay fixed: two words and 260
// name bytes put sourceHeight at 8 + 260 = 268, nine words later sourceStride is at 304, and its
// four bytes end the record at 308.
static_assert(sizeof(H264EncoderSettings) == 308, "the settings record is 308 bytes");
static_assert(offsetof(H264EncoderSettings, sourceHeight) == 268, "settings layout");
static_assert(offsetof(H264EncoderSettings, sourceStride) == 304, "settings layout");

// One encoder: the H.264 encoder, the I420 frame it reads and the file it writes.
struct HalvornVideoEncoder {
    ISVCEncoder* codec = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t stride = 0;
    uint32_t frameRate = 1;
    uint64_t frameNumber = 0;
    std::vector<uint8_t> planes;  // Y, then U, then V
    std::vector<uint8_t> accessUnit;
    halvorn::H264AviFile file;

    // The codec needs Uninitialize before it is destroyed. A creation that fails part way ends
    // here too, so codec must be either null or an object that WelsCreateSVCEncoder made.
    ~HalvornVideoEncoder() {
        if (codec != nullptr) {
            codec->Uninitialize();
            WelsDestroySVCEncoder(codec);
        }
    }
};

namespace {

constexpr uint32_t kMinimumSide = 16;

bool SettingsUsable(const H264EncoderSettings& s) {
    if (s.version != HalvornSettingsVersion || s.codec != HalvornCodecH264 ||
        s.sourceFormat != HalvornSourceBgr24) {
        return false;
    }
    // The name is later used as a C string, so its terminator must lie within the 260 bytes; a
    // name that fills them all is refused, as is an empty one.
    if (std::memchr(s.fileName, '\0', sizeof(s.fileName)) == nullptr || s.fileName[0] == '\0') {
        return false;
    }
    // No scaling; I420 needs even sizes; the codec encodes no picture smaller than one
    // macroblock (16 x 16) and takes sizes and rates as int.
    if (s.sourceWidth != s.outputWidth || s.sourceHeight != s.outputHeight ||
        s.sourceWidth < kMinimumSide || s.sourceHeight < kMinimumSide || s.sourceWidth % 2 != 0 ||
        s.sourceHeight % 2 != 0 || s.sourceWidth > 16384 || s.sourceHeight > 16384) {
        return false;
    }
    // Rows must follow each other without padding: 640 columns need a stride of exactly 1920.
    if (static_cast<uint64_t>(s.sourceWidth) * 3 != s.sourceStride) {
        return false;
    }
    // A frame rate of at least 1 also keeps the time stamp in HalvornWriteFrame from dividing by
    // zero. keyFrameSeconds needs no upper bound here because StartCodec caps the period made from
    // it.
    return s.frameRate >= 1 && s.frameRate <= 1000 && s.keyFrameSeconds >= 1 &&
           s.threadCount >= 1 && s.threadCount <= 16 && s.bitrate >= 1 &&
           s.bitrate <= static_cast<uint32_t>(INT_MAX);
}

// On failure nothing is undone here: a codec already created stays in encoder.codec for the
// destructor to release.
int StartCodec(HalvornVideoEncoder& encoder, const H264EncoderSettings& s) {
    if (WelsCreateSVCEncoder(&encoder.codec) != 0 || encoder.codec == nullptr) {
        encoder.codec = nullptr;
        return HalvornEncodeError;
    }
    int quiet = WELS_LOG_QUIET;
    encoder.codec->SetOption(ENCODER_OPTION_TRACE_LEVEL, &quiet);

    SEncParamExt param;
    std::memset(&param, 0, sizeof(param));
    // The defaults go in first; the assignments below must follow this call or it would overwrite
    // them.
    encoder.codec->GetDefaultParams(&param);
    param.iUsageType = CAMERA_VIDEO_REAL_TIME;
    param.iPicWidth = static_cast<int>(s.sourceWidth);
    param.iPicHeight = static_cast<int>(s.sourceHeight);
    param.iTargetBitrate = static_cast<int>(s.bitrate);
    param.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    param.iRCMode = RC_BITRATE_MODE;
    param.fMaxFrameRate = static_cast<float>(s.frameRate);
    // A dropped frame would leave a hole in the recording's timing.
    param.bEnableFrameSkip = false;
    // The codec counts the key frame distance in frames: 30 per second for 5 seconds gives 150.
    // The product is taken in 64 bits because keyFrameSeconds can be as large as 32 bits allow;
    // 1000 x 100 = 100000 is cut to 65535.
    const uint64_t intraPeriod = static_cast<uint64_t>(s.frameRate) * s.keyFrameSeconds;
    param.uiIntraPeriod = static_cast<unsigned int>(intraPeriod > 65535 ? 65535 : intraPeriod);
    param.iSpatialLayerNum = 1;
    param.iTemporalLayerNum = 1;
    param.iMultipleThreadIdc = static_cast<unsigned short>(s.threadCount);
    param.eSpsPpsIdStrategy = CONSTANT_ID;
    // The single spatial layer has size, rate and bitrate fields of its own, which repeat the
    // picture's because nothing is scaled.
    SSpatialLayerConfig& layer = param.sSpatialLayers[0];
    layer.iVideoWidth = param.iPicWidth;
    layer.iVideoHeight = param.iPicHeight;
    layer.fFrameRate = param.fMaxFrameRate;
    layer.iSpatialBitrate = param.iTargetBitrate;
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    if (encoder.codec->InitializeExt(&param) != cmResultSuccess) {
        return HalvornEncodeError;
    }
    int format = videoFormatI420;
    if (encoder.codec->SetOption(ENCODER_OPTION_DATAFORMAT, &format) != cmResultSuccess) {
        return HalvornEncodeError;
    }
    return HalvornOk;
}

}  // namespace

extern "C" int HalvornCreateVideoEncoder(HalvornVideoEncoderHandle* handle,
                                         const H264EncoderSettings* settings) {
    if (handle == nullptr || settings == nullptr || !SettingsUsable(*settings)) {
        return HalvornInvalidArgument;
    }
    // Owns the encoder until release() at the end, so a return before that destroys whatever was
    // built so far.
    std::unique_ptr<HalvornVideoEncoder> encoder(new (std::nothrow) HalvornVideoEncoder);
    if (!encoder) {
        return HalvornEncodeError;
    }
    encoder->width = settings->sourceWidth;
    encoder->height = settings->sourceHeight;
    encoder->stride = settings->sourceStride;
    encoder->frameRate = settings->frameRate;
    const size_t lumaBytes = static_cast<size_t>(encoder->width) * encoder->height;
    // Y takes one byte per pixel, U and V a quarter each: 640 x 480 needs 307200 + 153600 = 460800
    // bytes. The exception is caught because it must not leave a C function.
    try {
        encoder->planes.resize(lumaBytes + lumaBytes / 2);
    } catch (const std::bad_alloc&) {
        return HalvornEncodeError;
    }
    // The codec starts before the file is created, so settings it refuses do not truncate an
    // existing file of that name.
    int result = StartCodec(*encoder, *settings);
    if (result != HalvornOk) {
        return result;
    }
    result = encoder->file.Create(settings->fileName, encoder->width, encoder->height,
                                  encoder->frameRate, settings->bitrate);
    if (result != HalvornOk) {
        return result;
    }
    *handle = encoder.release();
    return HalvornOk;
}

extern "C" int HalvornWriteFrame(HalvornVideoEncoderHandle handle, const unsigned char* bgr) {
    if (handle == nullptr || bgr == nullptr || !handle->file.IsOpen()) {
        return HalvornInvalidArgument;
    }
    HalvornVideoEncoder& encoder = *handle;
    const size_t lumaBytes = static_cast<size_t>(encoder.width) * encoder.height;
    // The three planes share one buffer: at 640 x 480, U starts at byte 307200 and V at 384000.
    uint8_t* y = encoder.planes.data();
    uint8_t* u = y + lumaBytes;
    uint8_t* v = u + lumaBytes / 4;
    halvorn::BgrToI420(bgr, encoder.stride, encoder.width, encoder.height, y, u, v);

    SSourcePicture picture;
    std::memset(&picture, 0, sizeof(picture));
    picture.iColorFormat = videoFormatI420;
    picture.iPicWidth = static_cast<int>(encoder.width);
    picture.iPicHeight = static_cast<int>(encoder.height);
    picture.iStride[0] = static_cast<int>(encoder.width);
    picture.iStride[1] = picture.iStride[2] = static_cast<int>(encoder.width / 2);
    picture.pData[0] = y;
    picture.pData[1] = u;
    picture.pData[2] = v;
    // In milliseconds, multiplied before dividing so that rounding does not build up: at 30 frames
    // per second, frames 1, 2 and 3 get 33, 66 and 100.
    picture.uiTimeStamp = static_cast<long long>(encoder.frameNumber * 1000 / encoder.frameRate);

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof(info));
    if (encoder.codec->EncodeFrame(&picture, &info) != cmResultSuccess ||
        info.eFrameType == videoFrameTypeInvalid) {
        return HalvornEncodeError;
    }
    // Clearing keeps the capacity for the next frame. A skipped picture leaves the unit empty and
    // is still appended, with size 0, so it keeps its place in the recording.
    encoder.accessUnit.clear();
    if (info.eFrameType != videoFrameTypeSkip) {
        for (int l = 0; l < info.iLayerNum; ++l) {
            const SLayerBSInfo& layer = info.sLayerInfo[l];
            size_t bytes = 0;
            // The NAL units of a layer lie back to back from pBsBuf, so their lengths add up to
            // the bytes to copy: 20, 8 and 4000 give 4028.
            for (int n = 0; n < layer.iNalCount; ++n) {
                bytes += static_cast<size_t>(layer.pNalLengthInByte[n]);
            }
            encoder.accessUnit.insert(encoder.accessUnit.end(), layer.pBsBuf, layer.pBsBuf + bytes);
        }
    }
    const bool keyFrame = info.eFrameType == videoFrameTypeIDR;
    const int result =
        encoder.file.AppendFrame(encoder.accessUnit.data(), encoder.accessUnit.size(), keyFrame);
    if (result != HalvornOk) {
        // The encoder's reference is a frame the file lacks: start the next one afresh.
        encoder.codec->ForceIntraFrame(true);
        return result;
    }
    // Counts only frames the file accepted; after a failure the next frame takes the same number
    // and time stamp.
    ++encoder.frameNumber;
    return HalvornOk;
}

extern "C" int HalvornDestroyVideoEncoder(HalvornVideoEncoderHandle* handle) {
    if (handle == nullptr || *handle == nullptr) {
        return HalvornInvalidArgument;
    }
    // Ownership is taken back and the caller's handle cleared before finishing, so the encoder is
    // released even when Finish fails, and a second call with the same variable gets
    // HalvornInvalidArgument.
    std::unique_ptr<HalvornVideoEncoder> encoder(*handle);
    *handle = nullptr;
    return encoder->file.IsOpen() ? encoder->file.Finish() : HalvornFileError;
}
