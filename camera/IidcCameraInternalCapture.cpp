/*
 * Starts the image stream from whatever mode the camera is currently in. The mode is first worked
 * out into a local CaptureFormat, which is then applied to the stream object, and only after that
 * is the bus speed settled and the stream started. Because the format steps leave the stream
 * object alone, a mode that cannot be streamed is refused before any buffer is resized. Each start
 * reads the mode again, so a change made between two captures takes effect.
 */
#include <cstdint>
#include <limits>
#include <memory>

#include "camera/IidcCameraInternal.h"
#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

// GetQuadletsPerPacket can succeed and still return this value, for a mode and rate that do not go
// together.
constexpr unsigned int kRateUnavailable = 0xFFFFFFFFu;
// The smallest packet a stream is set up with when the camera reports none.
constexpr uint32_t kSmallestPacket = 8;

// The formats whose pixels a colour camera arranges in a Bayer tile.
bool ReadsBayerTile(PixelFormat format) {
    return format == Raw8 || format == Raw12 || format == Raw16 || format == Rgb8;
}

}  // namespace

// Both branches must fill columns, rows, bits per pixel, packet size and pixel format, because the
// Bayer and image size steps at the end depend on them.
Error IidcCameraInternal::ComputeCaptureFormat(CaptureFormat* format) {
    *format = CaptureFormat();
    Error error = GetVideoModeAndFrameRate(&format->videoMode, &format->frameRate);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                               "Could not get the current video mode and frame rate.");
    }

    // In Format 7 the size, packet size and pixel format are the camera's own settings. The
    // percentage is only there because the call asks for it.
    if (format->videoMode == VideoModeFormat7) {
        Format7ImageSettings settings;
        unsigned int packetSize = 0;
        float percentage = 0.0f;
        error = GetFormat7Configuration(&settings, &packetSize, &percentage);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                                   "Could not get the Format7 configuration.");
        }
        format->columns = settings.width;
        format->rows = settings.height;
        // May be 0 here; ApplyCaptureFormat puts the smallest packet in its place.
        format->packetSize = packetSize;
        error = Format7::GetPixelFormatBitsPerPixel(settings.pixelFormat, &format->bitsPerPixel);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorFailed, error,
                                   "Could not get bpp value of specified pixel format.");
        }
        format->pixelFormat = settings.pixelFormat;
    } else {
        error = DcamFormat::GetVideoModeImageSize(format->videoMode, &format->columns,
                                                  &format->rows, &format->bitsPerPixel);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                                   "Could not get image size for the specified DCAM format.");
        }
        const char* const packetText =
            "Could not calculate packet size for the specified DCAM format (%d, %d).";
        unsigned int quadlets = 0;
        error = DcamFormat::GetQuadletsPerPacket(format->videoMode, format->frameRate, &quadlets);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorInvalidPacketSize, error, packetText,
                                   static_cast<int>(format->videoMode),
                                   static_cast<int>(format->frameRate));
        }
        // Must be caught before the multiplication below, which would wrap 0xFFFFFFFF to
        // 0xFFFFFFFC and pass it on as a packet size.
        if (quadlets == kRateUnavailable) {
            return VT2_ERROR(ErrorInvalidPacketSize, packetText,
                             static_cast<int>(format->videoMode),
                             static_cast<int>(format->frameRate));
        }
        // A quadlet is 4 bytes, so 320 quadlets make a packet of 1280 bytes.
        format->packetSize = quadlets * 4;

        // A camera with white balance is a colour camera: its mono modes carry raw Bayer data.
        // A failed read counts as a mono camera.
        PropertyInfo whiteBalance;
        // The type tells GetPropertyInfo which property to look up, so it has to be set before the
        // call.
        whiteBalance.type = PropertyTypeWhiteBalance;
        const bool raw = GetPropertyInfo(&whiteBalance) == ErrorOk && whiteBalance.present;
        error = DcamFormat::GetVideoModePixelFormat(format->videoMode, raw, &format->pixelFormat);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                                   "Error calculating pixel format from video mode.");
        }
    }

    // Other pixel formats skip this read and keep the tile value that a fresh CaptureFormat starts
    // with.
    if (ReadsBayerTile(format->pixelFormat)) {
        error = GetBayerTileFormat(&format->bayerTileFormat);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting bayer format.");
        }
    }

    return ComputeImageSize(format);
}

Error IidcCameraInternal::ComputeImageSize(CaptureFormat* format) {
    // The cast on the first factor makes the whole product 64 bits wide. At 16 bits per pixel,
    // 20000 x 20000 is 6,400,000,000 bits, too many for 32 bits, although the 800,000,000 bytes
    // fit. Dividing last keeps 12-bit formats exact: 640 x 480 gives 460,800 bytes, while 12 / 8
    // taken first would count one byte per pixel.
    const uint64_t imageSize =
        static_cast<uint64_t>(format->bitsPerPixel) * format->columns * format->rows / 8;
    if (imageSize > std::numeric_limits<uint32_t>::max()) {
        return VT2_ERROR(ErrorInvalidSettings, "The image size of the current mode is too large.");
    }
    format->imageSize = static_cast<uint32_t>(imageSize);
    return VT2_OK();
}

// Ends at the first setter that fails, and what was set before it stays set. The next StartCapture
// goes through all four again.
Error IidcCameraInternal::ApplyCaptureFormat(const CaptureFormat& format) {
    Error error = m_iso->SetBufferSize(format.imageSize);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting buffer size of %u.",
                               format.imageSize);
    }
    error = m_iso->SetActualImageSize(format.imageSize);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting actual image size of %u.",
                               format.imageSize);
    }
    // The error text prints the size from the format, so a rejected replacement packet is reported
    // as 0.
    error = m_iso->SetPacketSize(format.packetSize == 0 ? kSmallestPacket : format.packetSize);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting packet size of %u.",
                               format.packetSize);
    }
    error = m_iso->SetCurrentImageSettings(format.rows, format.columns, format.bitsPerPixel,
                                           format.pixelFormat, format.bayerTileFormat);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting current image settings.");
    }
    return VT2_OK();
}

Error IidcCameraInternal::StartCapture(ImageEventCallback callback, const void* callbackData) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    // Checked before the format is applied, so that a second start cannot resize the buffers under
    // a running stream.
    if (m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted, "Isoch has already been started.");
    }
    CaptureFormat format;
    // The format steps' failures are this operation's own.
    error = ComputeCaptureFormat(&format);
    if (error != ErrorOk) {
        return error;
    }

    error = ApplyCaptureFormat(format);
    if (error != ErrorOk) {
        return error;  // in the stream's own texts already
    }

    // The stop forgets the streaming speed, so without a configured one every start runs at
    // the fastest speed the interface has.
    VT2Config config;
    // Only isochBusSpeed is used from this reading.
    GetConfiguration(&config);
    // A speed set through SetConfiguration is already in the stream object and is left as it is.
    if (config.isochBusSpeed == BusSpeedUnspecified || config.isochBusSpeed == BusSpeedUnknown) {
        error = m_iso->SetIsochBusSpeed(BusSpeedSFastest);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorFailed, error,
                                   "Failed to set isochronous bus speed to BUSSPEED_S_FASTEST.");
        }
    }

    // Handing over a weak reference lets the stream reach its own shared object without owning it;
    // a strong one kept inside the stream would prevent it from ever being freed.
    error = m_iso->StartIsochronous(callback, callbackData, std::weak_ptr<Iso>(m_iso));
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorIsochStartFailed, error, "Error starting isochronous stream.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
