/*
 * Translates between the library's VideoMode and FrameRate values and the format, mode and rate
 * codes in the camera's registers, with kModeTable as the one source for both directions. The
 * queries on a mode's size, depth, packet payload and pixel format answer from the table alone.
 * The methods that read, check or set the current mode go through ReadRegister and WriteRegister,
 * so the object must be bound to a device first. VideoModeFormat7 has no row in the table and is
 * dealt with before any indexing.
 */
#include "features/DcamFormat.h"

#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

// Seven modes of format 0 and eight each of formats 1 and 2. It must equal the number of table
// rows and the counts in GetVideoModeFromFormatAndMode.
constexpr unsigned int kFixedModes = 23;  // VideoModeFormat7 and above are not fixed modes
constexpr unsigned int kModes = 24;       // VideoModeFormat7 is the last mode there is
constexpr unsigned int kRates = 8;        // FrameRateFormat7 is not a rate of a fixed mode
// Marks a rate that a mode does not offer. It is distinct from 0, which accompanies an error.
constexpr unsigned int kNoPayload = 0xFFFFFFFFu;

// Command registers, by offset from the command-register base.
constexpr uint32_t kCurVFrmRate = 0x600;  // CUR_V_FRM_RATE
constexpr uint32_t kCurVMode = 0x604;     // CUR_V_MODE
constexpr uint32_t kCurVFormat = 0x608;   // CUR_V_FORMAT
constexpr uint32_t kVModeInq0 = 0x180;    // V_MODE_INQ_0, + 4 x format
constexpr uint32_t kVRateInq00 = 0x200;   // V_RATE_INQ_0_0, + 0x20 x format + 4 x mode
// Format, mode and rate codes sit in bits 31..29; the bits below them are written as 0.
constexpr unsigned int kCodeShift = 29;

// One fixed mode: its register codes, its image layout and the payload of its packets. The raw
// format differs from the plain one only for Mono8 and Mono16, which become Raw8 and Raw16.
struct ModeRow {
    unsigned int format;
    // The mode code within the format. Rows do not follow it in order: in formats 1 and 2, code 6
    // stands before code 3, so a VideoMode cannot be computed from the codes and has to be looked
    // up.
    unsigned int iidcMode;
    unsigned int columns;
    unsigned int rows;
    unsigned int bitsPerPixel;
    PixelFormat pixelFormat;
    PixelFormat rawPixelFormat;
    // The payload doubles from one rate code to the next between these two codes.
    unsigned int lowestRate;
    // In units of four bytes per packet, at lowestRate. For 640x480 Mono8 it is 20 at code 0, so
    // at code 3 it is 160 quadlets, or 640 bytes: one image line.
    unsigned int quadletsAtLowest;
    unsigned int highestRate;
};

// Indexed by VideoMode.
constexpr ModeRow kModeTable[kFixedModes] = {
    {0, 0, 160, 120, 24, Yuv444, Yuv444, 2, 15, 7},
    {0, 1, 320, 240, 16, Yuv422, Yuv422, 0, 10, 7},
    {0, 2, 640, 480, 12, Yuv411, Yuv411, 0, 30, 7},
    {0, 3, 640, 480, 16, Yuv422, Yuv422, 0, 40, 7},
    {0, 4, 640, 480, 24, Rgb8, Rgb8, 0, 60, 7},
    {0, 5, 640, 480, 8, Mono8, Raw8, 0, 20, 7},
    {0, 6, 640, 480, 16, Mono16, Raw16, 0, 40, 7},
    {1, 0, 800, 600, 16, Yuv422, Yuv422, 1, 125, 7},
    {1, 1, 800, 600, 24, Rgb8, Rgb8, 2, 375, 6},
    {1, 2, 800, 600, 8, Mono8, Raw8, 2, 125, 7},
    {1, 6, 800, 600, 16, Mono16, Raw16, 1, 125, 7},
    {1, 3, 1024, 768, 16, Yuv422, Yuv422, 0, 96, 6},
    {1, 4, 1024, 768, 24, Rgb8, Rgb8, 0, 144, 5},
    {1, 5, 1024, 768, 8, Mono8, Raw8, 0, 48, 7},
    {1, 7, 1024, 768, 16, Mono16, Raw16, 0, 96, 6},
    {2, 0, 1280, 960, 16, Yuv422, Yuv422, 0, 160, 5},
    {2, 1, 1280, 960, 24, Rgb8, Rgb8, 0, 240, 5},
    {2, 2, 1280, 960, 8, Mono8, Raw8, 0, 80, 6},
    {2, 6, 1280, 960, 16, Mono16, Raw16, 0, 160, 5},
    {2, 3, 1600, 1200, 16, Yuv422, Yuv422, 0, 250, 5},
    {2, 4, 1600, 1200, 24, Rgb8, Rgb8, 0, 375, 4},
    {2, 5, 1600, 1200, 8, Mono8, Raw8, 0, 125, 6},
    {2, 7, 1600, 1200, 16, Mono16, Raw16, 0, 250, 5},
};

// Enumerations arrive as whatever the caller cast; unsigned, a negative value is out of range.
unsigned int Index(VideoMode mode) {
    return static_cast<unsigned int>(mode);
}

// Drops the lower 29 bits and leaves a value from 0 to 7: 0xC0000000 gives 6.
unsigned int Code(uint32_t registerValue) {
    return registerValue >> kCodeShift;
}

}  // namespace

// The output is cleared before the mode is checked, so a rejected mode leaves 0 behind and not an
// old value.
Error DcamFormat::GetVideoModeBitsPerPixel(VideoMode mode, unsigned int* bitsPerPixel) {
    if (bitsPerPixel == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    *bitsPerPixel = 0;
    if (mode == VideoModeFormat7) {
        return VT2_ERROR(ErrorInvalidMode, "The video mode is ambiguous.");
    }
    // With Format 7 already turned away, passing this test leaves an index from 0 to 22, which the
    // table covers.
    if (Index(mode) >= kModes) {
        return VT2_ERROR(ErrorInvalidMode, "The video mode Does not exist.");
    }
    *bitsPerPixel = kModeTable[Index(mode)].bitsPerPixel;
    return VT2_OK();
}

Error DcamFormat::GetVideoModeImageSize(VideoMode mode, unsigned int* columns, unsigned int* rows,
                                        unsigned int* bitsPerPixel) {
    if (columns == nullptr || rows == nullptr || bitsPerPixel == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    // Also validates the mode, so the table can be indexed below without another check.
    Error error = GetVideoModeBitsPerPixel(mode, bitsPerPixel);
    if (error != ErrorOk) {
        *columns = 0;
        *rows = 0;
        *bitsPerPixel = 0;
        return VT2_ERROR_PASS(error);
    }
    *columns = kModeTable[Index(mode)].columns;
    *rows = kModeTable[Index(mode)].rows;
    return VT2_OK();
}

// A rate that exists but that the mode does not offer is not an error: the call succeeds and
// yields kNoPayload. Callers have to test for that value before using the result as a size.
Error DcamFormat::GetQuadletsPerPacket(VideoMode mode, FrameRate rate, unsigned int* quadlets) {
    if (quadlets == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    *quadlets = 0;
    if (mode == VideoModeFormat7) {
        return VT2_ERROR(ErrorInvalidMode, "The video mode is ambiguous.");
    }
    if (Index(mode) >= kModes) {
        return VT2_ERROR(ErrorInvalidMode, "The video mode does not exist.");
    }
    const unsigned int code = static_cast<unsigned int>(rate);
    if (code >= kRates) {
        return VT2_ERROR(ErrorInvalidMode, "The frame rate does not exist.");
    }
    const ModeRow& row = kModeTable[Index(mode)];
    // Checked before the shift, as the unsigned difference would wrap for a code below the lowest.
    // For 640x480 Mono16, code 3 gives 40 << 3 = 320 quadlets, or 1280 bytes. For 1600x1200 Rgb8,
    // code 4 gives 375 << 4 = 6000, and code 5 lies beyond the highest rate.
    if (code < row.lowestRate || code > row.highestRate) {
        *quadlets = kNoPayload;
    } else {
        *quadlets = row.quadletsAtLowest << (code - row.lowestRate);
    }
    return VT2_OK();
}

// Unlike the size queries, it leaves the output untouched on an error.
Error DcamFormat::GetVideoModePixelFormat(VideoMode mode, bool raw, PixelFormat* pixelFormat) {
    if (pixelFormat == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    if (mode == VideoModeFormat7) {
        return VT2_ERROR(ErrorInvalidMode, "The video mode is ambiguous.");
    }
    if (Index(mode) >= kModes) {
        return VT2_ERROR(ErrorInvalidMode, "The video mode does not exist.");
    }
    const ModeRow& row = kModeTable[Index(mode)];
    *pixelFormat = raw ? row.rawPixelFormat : row.pixelFormat;
    return VT2_OK();
}

Error DcamFormat::GetFormatAndModeFromVideoMode(VideoMode mode, unsigned int* format,
                                                unsigned int* iidcMode) {
    if (format == nullptr || iidcMode == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    if (Index(mode) >= kModes) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Video Mode (%u).", Index(mode));
    }
    // Format 7 has no table row, so its codes are given here. The mode code is always 0, whichever
    // Format 7 mode the camera is in.
    if (mode == VideoModeFormat7) {
        *format = 7;
        *iidcMode = 0;
        return VT2_OK();
    }
    *format = kModeTable[Index(mode)].format;
    *iidcMode = kModeTable[Index(mode)].iidcMode;
    return VT2_OK();
}

Error DcamFormat::GetVideoModeFromFormatAndMode(unsigned int format, unsigned int iidcMode,
                                                VideoMode* mode) {
    if (mode == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    unsigned int modesOfFormat = 0;
    // Gives the number of mode codes in each format. Formats 3 to 6 are refused, and format 7 maps
    // to the single VideoModeFormat7 whatever the mode code is.
    switch (format) {
        case 0:
            modesOfFormat = 7;
            break;
        case 1:
        case 2:
            modesOfFormat = 8;
            break;
        case 7:
            *mode = VideoModeFormat7;
            return VT2_OK();
        default:
            return VT2_ERROR(ErrorInvalidParameter, "Invalid Format (%u).", format);
    }
    if (iidcMode >= modesOfFormat) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Mode (%u).", iidcMode);
    }
    // The row number is the VideoMode: format 1 with mode 3 is found in row 11, after mode 6 in
    // row 10.
    for (unsigned int i = 0; i < kFixedModes; ++i) {
        if (kModeTable[i].format == format && kModeTable[i].iidcMode == iidcMode) {
            *mode = static_cast<VideoMode>(i);
            return VT2_OK();
        }
    }
    // Each pair that passes the range check has a row, so this is reached only if the table and
    // the counts above stop agreeing.
    return VT2_ERROR(ErrorInvalidParameter, "Invalid Mode (%u).", iidcMode);
}

// The outputs are written only after all three registers have been read, so a failure leaves both
// as they were.
Error DcamFormat::GetVideoModeAndFrameRate(VideoMode* mode, FrameRate* rate) {
    if (mode == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid videoMode.");
    }
    if (rate == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid framerate.");
    }
    uint32_t formatRegister = 0;
    Error error = ReadRegister(kCurVFormat, &formatRegister);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to read current format.");
    }
    uint32_t modeRegister = 0;
    error = ReadRegister(kCurVMode, &modeRegister);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to read current mode.");
    }
    VideoMode current = VideoModeFormat7;
    // Rejects codes that match no known mode. Registers 0x20000000 and 0xC0000000 decode to format
    // 1 and mode 6, which is row 10, 800x600 Mono16.
    error = GetVideoModeFromFormatAndMode(Code(formatRegister), Code(modeRegister), &current);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "Failed to get video mode.");
    }
    // Read in Format 7 too, though the answer is then fixed.
    uint32_t rateRegister = 0;
    error = ReadRegister(kCurVFrmRate, &rateRegister);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to get current frame rate.");
    }
    *mode = current;
    *rate =
        current == VideoModeFormat7 ? FrameRateFormat7 : static_cast<FrameRate>(Code(rateRegister));
    return VT2_OK();
}

// An unsupported pair is a successful answer of false; errors are kept for bad arguments and
// failed reads. The camera is asked in two steps, first for the mode and then for the rate within
// it.
Error DcamFormat::GetVideoModeAndFrameRateInfo(VideoMode mode, FrameRate rate, bool* supported) {
    if (supported == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid supported flag.");
    }
    if (mode == VideoModeFormat7 || rate == FrameRateFormat7) {
        return VT2_ERROR(ErrorInvalidParameter, "Format7 not a valid query.");
    }
    // Tests against the fixed modes alone, since only they have a row to take codes from.
    if (Index(mode) >= kFixedModes) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid video mode.");
    }
    const unsigned int code = static_cast<unsigned int>(rate);
    if (code >= kRates) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid frame rate.");
    }
    *supported = false;
    const ModeRow& row = kModeTable[Index(mode)];
    uint32_t modes = 0;
    Error error = ReadRegister(kVModeInq0 + 4 * row.format, &modes);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read supported mode register.");
    }
    // The flags count down from the top bit: mode 0 is 0x80000000 and mode 6 is 0x02000000.
    if ((modes & (0x80000000u >> row.iidcMode)) == 0) {
        // A missing mode settles the answer, so its rate register is not read.
        return VT2_OK();
    }
    uint32_t rates = 0;
    // One block of 0x20 bytes per format and one quadlet per mode: format 1 with mode 6 is at
    // 0x200 + 0x20 + 0x18 = 0x238.
    error = ReadRegister(kVRateInq00 + 0x20 * row.format + 4 * row.iidcMode, &rates);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to read supported mode register.");
    }
    *supported = (rates & (0x80000000u >> code)) != 0;
    return VT2_OK();
}

// Arguments are validated by the support query, which also refuses Format 7. Nothing is written
// unless the camera reports the pair as supported.
Error DcamFormat::SetVideoModeAndFrameRate(VideoMode mode, FrameRate rate) {
    bool supported = false;
    Error error = GetVideoModeAndFrameRateInfo(mode, rate, &supported);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                               "Unable to determine if this mode and framerate is supported.");
    }
    if (!supported) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The given video mode and frame rate is not supported by this camera.");
    }
    // The support query has already confirmed a fixed mode, so the index is in range.
    const ModeRow& row = kModeTable[Index(mode)];
    // Each write stands on its own: a later failure leaves the earlier ones in place.
    error = WriteRegister(kCurVFormat, row.format << kCodeShift, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Failed writing register for current format.");
    }
    // A mode code has meaning only within its format: 6 is 640x480 Mono16 in format 0 but 800x600
    // Mono16 in format 1. The format is therefore written first, then the mode, then the rate.
    error = WriteRegister(kCurVMode, row.iidcMode << kCodeShift, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Failed writing register for current mode.");
    }
    // The FrameRate value is itself the register code, so it is only shifted into place: code 3 is
    // written as 0x60000000.
    error = WriteRegister(kCurVFrmRate, static_cast<uint32_t>(rate) << kCodeShift, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Failed writing register for current frame rate.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
