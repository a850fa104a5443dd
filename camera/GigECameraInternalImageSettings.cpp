// The image settings of GigECameraInternal: imaging modes, the region and pixel format of the
// current mode, its limits, and binning. The camera exposes the IIDC Format 7 registers, so the
// Format 7 object does the work; these operations put it in GigE terms.

#include <cstdint>

#include "camera/GigECameraInternal.h"
#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kCurrentVideoMode = 0x604;
// Both factors share this register, each stored less one: horizontal in the upper 16 bits,
// vertical in the lower 16.
constexpr uint32_t kBinning = 0x420C;

// Applying settings picks the largest packet size the camera offers for them.
constexpr float kFullPacketSize = 100.0f;

// The two factors are kept as a pair because support depends on the combination, not on each
// factor alone.
struct BinningPair {
    unsigned int horizontal;
    unsigned int vertical;
};
constexpr BinningPair kBinningModes[] = {{1, 1}, {2, 2}, {4, 4}, {1, 2}, {2, 1}};

// Both factors must match the same entry: 4 x 2 is refused although 4 and 2 each occur in the
// table. A factor of 0 matches nothing, which keeps the subtraction of one in
// SetGigEImageBinningSettings from wrapping around.
bool IsBinningSupported(unsigned int horizontal, unsigned int vertical) {
    for (const BinningPair& pair : kBinningModes) {
        if (pair.horizontal == horizontal && pair.vertical == vertical) {
            return true;
        }
    }
    return false;
}

// Modes 0 to 7 keep the fixed formats' encoding in bits 31-29; bits 24 and 25 carry the rest.
uint32_t EncodeMode(Mode mode) {
    // A mode value of 10 gives 2 in the top three bits and sets bit 24, so 0x41000000; a value of
    // 17 gives 1 there and sets bit 25, so 0x22000000. Only the low five bits of the value are
    // encoded.
    const uint32_t value = static_cast<uint32_t>(mode);
    return ((value & 7u) << 29) | (((value >> 3) & 1u) << 24) | (((value >> 4) & 1u) << 25);
}

}  // namespace

// The mode is the only input in the record, and the limits that come back with it are dropped. A
// mode the camera lacks is told through `supported`; an error means the question itself failed.
Error GigECameraInternal::QueryGigEImagingMode(Mode mode, bool* supported) {
    VT2_CHECK_CONNECTION();
    Format7Info info;
    info.mode = mode;
    if (m_format7->GetFormat7Info(&info, supported) != ErrorOk) {
        return VT2_ERROR(ErrorFailed, "Failed to query mode validity.");
    }
    return VT2_OK();
}

Error GigECameraInternal::GetGigEImagingMode(Mode* mode) {
    VT2_CHECK_CONNECTION();
    if (mode == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Mode parameter is NULL");
    }
    // The mode is only available as part of the whole Format 7 configuration; the packet size and
    // percentage are read along with it and discarded. The caller's variable is written only after
    // success.
    Format7ImageSettings settings;
    unsigned int packetSize = 0;
    float percentage = 0.0f;
    if (m_format7->GetFormat7Configuration(&settings, &packetSize, &percentage) != ErrorOk) {
        return VT2_ERROR(ErrorFailed, "Failed to get GigE imaging mode.");
    }
    *mode = settings.mode;
    return VT2_OK();
}

Error GigECameraInternal::SetGigEImagingMode(Mode mode) {
    Format7Info info;
    info.mode = mode;
    bool supported = false;
    // The query comes before the write, so a failed query or an unsupported mode leaves the
    // register as it was.
    const Error query = GetFormat7Info(&info, &supported);
    if (query != ErrorOk) {
        return VT2_ERROR_PASS(query);
    }
    if (!supported) {
        return VT2_ERROR(ErrorInvalidParameter, "This imaging mode is not supported.");
    }
    // The camera is already in Format 7 whenever it streams here, so the format stays as it is.
    if (WriteRegister(kCurrentVideoMode, EncodeMode(mode), false) != ErrorOk) {
        return VT2_ERROR(ErrorWriteRegisterFailed, "Failed to set GigE imaging mode.");
    }
    return VT2_OK();
}

// Works in two steps: the configuration tells which mode is current, then that mode is asked for
// its limits. The result therefore holds for the current mode only and has to be fetched again
// after SetGigEImagingMode.
Error GigECameraInternal::GetGigEImageSettingsInfo(GigEImageSettingsInfo* info) {
    VT2_CHECK_CONNECTION();
    if (info == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "GigEImageSettingsInfo parameter is NULL");
    }
    Format7ImageSettings settings;
    unsigned int packetSize = 0;
    float percentage = 0.0f;
    Error error = m_format7->GetFormat7Configuration(&settings, &packetSize, &percentage);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    // The mode must be filled in before the query, which uses it to choose whose limits to return.
    Format7Info format7;
    format7.mode = settings.mode;
    bool supported = false;
    error = m_format7->GetFormat7Info(&format7, &supported);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (!supported) {
        return VT2_ERROR(ErrorFailed, "Format is not supported by camera");
    }
    // The caller's record is filled only here, after both queries have succeeded, so an error
    // leaves it unchanged.
    info->maxWidth = format7.maxWidth;
    info->maxHeight = format7.maxHeight;
    info->leftUnit = format7.leftUnit;
    info->topUnit = format7.topUnit;
    info->widthUnit = format7.widthUnit;
    info->heightUnit = format7.heightUnit;
    info->pixelFormats = format7.pixelFormats;
    info->vendorPixelFormats = format7.vendorPixelFormats;
    return VT2_OK();
}

Error GigECameraInternal::ReadCurrentRegion(Format7ImageSettings* current) {
    // The binning is read for its failure only: a camera that cannot tell it is not asked
    // further.
    unsigned int horizontal = 0;
    unsigned int vertical = 0;
    // This call also brings the connection check, which this helper does not make itself.
    Error error = GetGigEImageBinningSettings(&horizontal, &vertical);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    unsigned int packetSize = 0;
    float percentage = 0.0f;
    error = m_format7->GetFormat7Configuration(current, &packetSize, &percentage);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    return VT2_OK();
}

Error GigECameraInternal::GetGigEImageSettings(GigEImageSettings* settings) {
    VT2_CHECK_CONNECTION();
    if (settings == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "GigEImageSettings parameter is NULL");
    }
    Format7ImageSettings current;
    Error error = ReadCurrentRegion(&current);
    if (error != ErrorOk) {
        return error;  // passed on once already
    }
    // The mode is left out of the caller's record; GetGigEImagingMode reports it.
    settings->left = current.left;
    settings->top = current.top;
    settings->width = current.width;
    settings->height = current.height;
    settings->pixelFormat = current.pixelFormat;
    return VT2_OK();
}

Error GigECameraInternal::SetGigEImageSettings(const GigEImageSettings* settings) {
    VT2_CHECK_CONNECTION();
    if (settings == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "GigEImageSettings parameter is NULL");
    }
    if (m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted, "Isoch has already been started.");
    }
    // The current settings are read for their mode alone. It is carried over below, so this call
    // cannot switch modes, while the region and pixel format all come from the caller.
    Format7ImageSettings current;
    Error error = ReadCurrentRegion(&current);
    if (error != ErrorOk) {
        return error;  // passed on once already
    }
    Format7ImageSettings applied;
    applied.mode = current.mode;
    applied.left = settings->left;
    applied.top = settings->top;
    applied.width = settings->width;
    applied.height = settings->height;
    applied.pixelFormat = settings->pixelFormat;
    return PassOn(m_format7->SetFormat7ConfigurationPercent(&applied, kFullPacketSize));
}

Error GigECameraInternal::GetGigEImageBinningSettings(unsigned int* horizontal,
                                                      unsigned int* vertical) {
    VT2_CHECK_CONNECTION();
    if (horizontal == nullptr || vertical == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Binning parameter is NULL");
    }
    // One is added back to each half: 0x00010001 reads as 2 x 2, and 0 reads as 1 x 1, no binning.
    unsigned int value = 0;
    const Error error = ReadRegister(kBinning, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    *horizontal = (value >> 16) + 1;
    *vertical = (value & 0xFFFFu) + 1;
    return VT2_OK();
}

Error GigECameraInternal::SetGigEImageBinningSettings(unsigned int horizontal,
                                                      unsigned int vertical) {
    // Only for its checks: connected, and in Format 7.
    Mode mode = ModeNone;
    const Error current = GetGigEImagingMode(&mode);
    if (current != ErrorOk) {
        return VT2_ERROR_PASS(current);
    }
    // The pair is checked before the register value is built, so only listed combinations reach
    // the camera.
    if (!IsBinningSupported(horizontal, vertical)) {
        return VT2_ERROR(ErrorInvalidParameter, "This binning mode is not supported.");
    }
    // 4 x 4 is written as 0x00030003 and 1 x 2 as 0x00000001, the form GetGigEImageBinningSettings
    // decodes.
    return PassOn(WriteRegister(kBinning, ((horizontal - 1) << 16) + (vertical - 1), false));
}

}  // namespace Vantrel2
