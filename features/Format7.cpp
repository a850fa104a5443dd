/*
 * Reads, tries and applies a Format 7 region: position, size, pixel format and packet size.
 * CUR_V_FORMAT and CUR_V_MODE select the mode, V_CSR_INQ tells where that mode's register block
 * lies, and the region itself is read and written in that block. A change is written there,
 * requested through VALUE_SETTING, polled until the camera clears the request, then judged by the
 * error flags. SetFormat7Configuration does this once for the region and once for the packet size;
 * TrySettings does it for the region alone, with streaming off, and puts the saved state back. The
 * methods store nothing between calls.
 */
#include "features/Format7.h"

#include <cmath>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

// A mode number has five bits in CUR_V_MODE and one bit of its own in V_MODE_INQ_7, so 31 is the
// highest either can name. Shifting the inquiry mask by 32 or more would also be undefined.
constexpr uint32_t kModes = 32;

// Command registers, by offset from the command-register base.
constexpr uint32_t kVFormatInq = 0x100;   // V_FORMAT_INQ
constexpr uint32_t kVModeInq7 = 0x19C;    // V_MODE_INQ_7
// One register per mode: mode 3 is read at 0x2E0 + 12 = 0x2EC.
constexpr uint32_t kVCsrInq70 = 0x2E0;    // V_CSR_INQ_7_0, + 4 x mode
constexpr uint32_t kCurVFrmRate = 0x600;  // CUR_V_FRM_RATE
constexpr uint32_t kCurVMode = 0x604;     // CUR_V_MODE
constexpr uint32_t kCurVFormat = 0x608;   // CUR_V_FORMAT
constexpr uint32_t kIsoEn = 0x614;        // ISO_EN

constexpr uint32_t kFormat7Present = 0x01000000u;  // V_FORMAT_INQ bit 24
constexpr uint32_t kFormat7 = 7;
// Format and frame rate codes fill the top three bits of their registers, so a right shift by 29
// leaves 0 to 7 without a mask.
constexpr unsigned int kCodeShift = 29;

// Registers of a mode's block, by offset from the block.
constexpr uint32_t kMaxImageSizeInq = 0x000;
constexpr uint32_t kUnitSizeInq = 0x004;
constexpr uint32_t kImagePosition = 0x008;
constexpr uint32_t kImageSize = 0x00C;
constexpr uint32_t kColorCodingId = 0x010;
constexpr uint32_t kColorCodingInq = 0x014;
constexpr uint32_t kVendorColorCodingInq = 0x030;
constexpr uint32_t kPacketParaInq = 0x040;
constexpr uint32_t kBytePerPacket = 0x044;
constexpr uint32_t kUnitPositionInq = 0x04C;
constexpr uint32_t kValueSetting = 0x07C;

// Written as 1 to ask the camera to take the values in the block, then read back until it is 0.
constexpr uint32_t kSettingRequest = 0x40000000u;     // VALUE_SETTING bit 30
constexpr uint32_t kErrorCheckPresent = 0x80000000u;  // bit 31
// Meaningful only while kErrorCheckPresent is set, as is the packet size flag;
// CheckSettingErrorFlags tests that bit first.
constexpr uint32_t kImageSizeError = 0x00800000u;     // bit 23
constexpr uint32_t kPacketSizeError = 0x00400000u;    // bit 22
// The packet size may not fit the new region until it is written itself.
constexpr uint32_t kRegionFlagsMask = ~kPacketSizeError;
constexpr uint32_t kAllFlagsMask = 0xFFFFFFFFu;

// With a sleep of 1 ms between reads, 500 polls wait for about half a second at least before the
// request counts as unanswered.
constexpr unsigned int kSettingPolls = 500;
// Position and size travel as two 16-bit halves of one register, so no coordinate may exceed this.
constexpr uint32_t kFieldLimit = 0xFFFF;

// Ties the number the camera uses for a pixel format to the library's own value and its size in
// bits.
struct ColorCodingRow {
    uint32_t id;
    PixelFormat pixelFormat;
    unsigned int bitsPerPixel;
};

// Ids and pixel formats each occur once, so a format with a row survives the trip to the register
// and back. An id must fit in 8 bits, since it is written to the top byte of the coding register.
constexpr ColorCodingRow kColorCodings[] = {
    {0, Mono8, 8},        {1, Yuv411, 12},
    {2, Yuv422, 16},      {3, Yuv444, 24},
    {4, Rgb8, 24},        {5, Mono16, 16},
    {6, Rgb16, 48},       {7, SignedMono16, 16},
    {8, SignedRgb16, 48}, {9, Raw8, 8},
    {10, Raw16, 16},      {11, Mono12, 12},
    {12, Raw12, 12},      {255, JpegCompressed, 16},
};

// Modes arrive as whatever the caller cast; unsigned, a negative one is out of range.
bool ValidMode(Mode mode) {
    return static_cast<unsigned int>(mode) < kModes;
}

// The mode is split: bits 0-2 go to bits 29-31, bit 3 to bit 24 and bit 4 to bit 25. Mode 13 is 8
// + 5, which gives 0xA0000000 | 0x01000000 = 0xA1000000.
uint32_t EncodeMode(uint32_t mode) {
    return ((mode & 7u) << 29) | (((mode >> 3) & 1u) << 24) | (((mode >> 4) & 1u) << 25);
}

// Inverse of EncodeMode for modes 0 to 31: 0xA1000000 gives 5 + 8 + 0 = 13. Other bits of the
// register are ignored.
uint32_t DecodeMode(uint32_t value) {
    return (value >> 29) + 8 * ((value >> 24) & 1u) + 16 * ((value >> 25) & 1u);
}

uint32_t High(uint32_t value) {
    return value >> 16;
}

uint32_t Low(uint32_t value) {
    return value & 0xFFFFu;
}

// Pack(640, 480) gives 0x028001E0. Neither half reports a value that is too wide, so the callers'
// settings go through FitsFields first.
uint32_t Pack(uint32_t high, uint32_t low) {
    return (high << 16) | (low & 0xFFFFu);
}

// Wider fields would be cut to 16 bits and name a region nobody asked for.
bool FitsFields(const Format7ImageSettings& s) {
    return s.left <= kFieldLimit && s.top <= kFieldLimit && s.width <= kFieldLimit &&
           s.height <= kFieldLimit;
}

// 2000 of 8000 bytes gives 25. A maximum of 0 gives 0 instead of a division by zero.
float Percentage(uint32_t current, uint32_t maximum) {
    if (maximum == 0) {
        return 0.0f;
    }
    return static_cast<float>(current) / static_cast<float>(maximum) * 100.0f;
}

}  // namespace

PixelFormat Format7::ColorCodingToPixelFormat(uint32_t colorCodingId) {
    for (const ColorCodingRow& row : kColorCodings) {
        if (row.id == colorCodingId) {
            return row.pixelFormat;
        }
    }
    // An id without a row is no error here; it reads the same as id 0.
    return Mono8;
}

// A format without a row, such as Bgr, gives 0, which is also the id of Mono8, so the result alone
// does not tell the two apart.
uint32_t Format7::PixelFormatToColorCoding(PixelFormat pixelFormat) {
    for (const ColorCodingRow& row : kColorCodings) {
        if (row.pixelFormat == pixelFormat) {
            return row.id;
        }
    }
    return 0;
}

// The output is 0 whenever the format is refused. The lookup needs no camera.
Error Format7::GetPixelFormatBitsPerPixel(PixelFormat pixelFormat, unsigned int* bitsPerPixel) {
    if (bitsPerPixel == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    *bitsPerPixel = 0;
    for (const ColorCodingRow& row : kColorCodings) {
        if (row.pixelFormat == pixelFormat) {
            *bitsPerPixel = row.bitsPerPixel;
            return VT2_OK();
        }
    }
    // Bgr and Bgru have a size but no color coding id, so they are answered here and kept out of
    // the table that feeds the register.
    if (pixelFormat == Bgr) {
        *bitsPerPixel = 24;
        return VT2_OK();
    }
    if (pixelFormat == Bgru) {
        *bitsPerPixel = 32;
        return VT2_OK();
    }
    return VT2_ERROR(ErrorInvalidParameter, "Pixel format doesn't exist.");
}

// The camera gives the block's place in quadlets, while the register calls below take bytes: a
// reading of 0x3C0000 becomes 0xF00000. The output is left alone when the read fails.
Error Format7::ReadModeCsrOffset(uint32_t mode, uint32_t* blockOffset) {
    uint32_t quadlets = 0;
    Error error = ReadRegister(kVCsrInq70 + 4 * mode, &quadlets);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Error reading register.");
    }
    *blockOffset = 4 * quadlets;
    return VT2_OK();
}

// Takes a full block address, unlike ReadRegister, which is given offsets from the
// command-register base.
Error Format7::ReadBlockRegister(uint32_t address, uint32_t* value, const char* failureText) {
    const Error error = ReadCSRRegister(address, value);
    if (error != ErrorOk) {
        // The text goes in as an argument of "%s", so a percent sign in it would be printed and
        // not taken as a conversion.
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "%s", failureText);
    }
    return VT2_OK();
}

// Fills the fields as the reads succeed, so a failure can leave the first ones new and the rest
// old. The mode is not touched; callers that need it set it themselves.
Error Format7::ReadImageSettings(uint32_t block, Format7ImageSettings* settings) {
    uint32_t value = 0;
    Error error = ReadBlockRegister(block + kImagePosition, &value,
                                    "Error reading Format 7 image position register.");
    if (error != ErrorOk) {
        return error;
    }
    settings->left = High(value);
    settings->top = Low(value);
    error = ReadBlockRegister(block + kImageSize, &value,
                              "Error reading Format 7 image size register.");
    if (error != ErrorOk) {
        return error;
    }
    settings->width = High(value);
    settings->height = Low(value);
    error = ReadBlockRegister(block + kColorCodingId, &value,
                              "Error reading Format 7 color coding ID register.");
    if (error != ErrorOk) {
        return error;
    }
    // The id is in the top byte of the register.
    settings->pixelFormat = ColorCodingToPixelFormat(value >> 24);
    return VT2_OK();
}

// Collects everything in a local copy and hands it over after the last read, so a failure leaves
// the caller's structure as it was. The mode is carried across because the final assignment
// replaces the whole structure.
Error Format7::ReadImageLimits(uint32_t block, Format7Info* info) {
    Format7Info limits;
    limits.mode = info->mode;
    const struct {
        uint32_t offset;
        const char* text;
    } reads[] = {
        {kMaxImageSizeInq, "Error reading Format 7 max image size register."},
        {kUnitSizeInq, "Error reading Format 7 unit size inquiry register."},
        {kUnitPositionInq, "Error reading Format 7 unit position inquiry register."},
        {kColorCodingInq, "Error reading Format 7 color coding inquiry register."},
        {kVendorColorCodingInq,
         "Error reading Format 7 vendor unique color coding inquiry register."},
    };
    // Values keep the order of the reads table; reordering or adding a row there means changing
    // the indexes below as well.
    uint32_t values[5] = {};
    for (size_t i = 0; i < 5; ++i) {
        const Error error = ReadBlockRegister(block + reads[i].offset, &values[i], reads[i].text);
        if (error != ErrorOk) {
            return error;
        }
    }
    limits.maxWidth = High(values[0]);
    limits.maxHeight = Low(values[0]);
    limits.widthUnit = High(values[1]);
    limits.heightUnit = Low(values[1]);
    limits.leftUnit = High(values[2]);
    limits.topUnit = Low(values[2]);
    limits.pixelFormats = values[3];
    limits.vendorPixelFormats = values[4];
    *info = limits;
    return VT2_OK();
}

// Clears the output first, so after a failure the fields that were not reached hold their defaults
// and not values from an earlier call.
Error Format7::ReadPacketInfo(uint32_t block, Format7PacketParameters* parameters) {
    *parameters = Format7PacketParameters();
    uint32_t value = 0;
    Error error = ReadBlockRegister(block + kPacketParaInq, &value,
                                    "Error reading Format 7 packet inquiry register.");
    if (error != ErrorOk) {
        return error;
    }
    parameters->unitBytesPerPacket = High(value);
    parameters->maxBytesPerPacket = Low(value);
    error = ReadBlockRegister(block + kBytePerPacket, &value,
                              "Error reading Format 7 byte per packet register.");
    if (error != ErrorOk) {
        return error;
    }
    // One register holds both sizes: the current one in the upper half, the camera's
    // recommendation in the lower.
    parameters->bytesPerPacket = High(value);
    parameters->recommendedBytesPerPacket = Low(value);
    parameters->percentage = Percentage(parameters->bytesPerPacket, parameters->maxBytesPerPacket);
    return VT2_OK();
}

// The format goes first because a mode number has a meaning only within a format. Format 7 is
// written as 7 << 29 = 0xE0000000. If the mode write fails, the camera is left with the new
// format.
Error Format7::WriteFormatAndMode(uint32_t mode) {
    Error error = WriteRegister(kCurVFormat, kFormat7 << kCodeShift, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Error writing video format register.");
    }
    error = WriteRegister(kCurVMode, EncodeMode(mode), false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Error writing video mode register.");
    }
    return VT2_OK();
}

// Asks the camera to take what was written to the block. The answer comes later, so a caller
// follows with WaitForSettingBit and then CheckSettingErrorFlags.
Error Format7::WriteSettingBit(uint32_t block) {
    Error error = WriteCSRRegister(block + kValueSetting, kSettingRequest);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Error writing Format 7 setting bit register.");
    }
    return VT2_OK();
}

// Running out of polls is not an error here: the result is success with *done false, and it is up
// to the caller to treat that as a timeout. Only a failed read returns an error.
Error Format7::WaitForSettingBit(uint32_t block, bool* done) {
    *done = false;
    for (unsigned int poll = 0; poll < kSettingPolls; ++poll) {
        uint32_t value = 0;
        Error error = ReadCSRRegister(block + kValueSetting, &value);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                                   "Error reading Format 7 setting bit register.");
        }
        if ((value & kSettingRequest) == 0) {
            *done = true;
            return VT2_OK();
        }
        // No sleep after the last poll, since nothing would be read after it.
        if (poll + 1 < kSettingPolls) {
            boost::this_thread::sleep(boost::posix_time::milliseconds(1));
        }
    }
    return VT2_OK();
}

// Reads VALUE_SETTING and reports the first problem among the flags that the mask lets through.
// The mask has to keep bit 31, or the check would report error checking as absent every time. Call
// it after the request has been cleared.
Error Format7::CheckSettingErrorFlags(uint32_t block, uint32_t mask) {
    uint32_t value = 0;
    Error error = ReadBlockRegister(block + kValueSetting, &value,
                                    "Error reading Format 7 setting bit register.");
    if (error != ErrorOk) {
        return error;
    }
    value &= mask;
    // Without this bit the other two flags say nothing, so a camera that lacks error checking
    // gives an error and not a silent success.
    if ((value & kErrorCheckPresent) == 0) {
        return VT2_ERROR(ErrorPropertyNotPresent, "Format7 error checking not present.");
    }
    if ((value & kImageSizeError) != 0) {
        return VT2_ERROR(ErrorPropertyNotPresent, "Invalid image size setting.");
    }
    if ((value & kPacketSizeError) != 0) {
        return VT2_ERROR(ErrorInvalidPacketSize, "Invalid packet size setting.");
    }
    return VT2_OK();
}

// Moves the camera from its current region c to the requested region n. Position and size are
// separate writes, so the order is chosen to keep the region between them within the maximum size.
// A requested region that itself exceeds the maximum is not refused up front; that is left to the
// flags checked at the end. A failure leaves the earlier writes in place.
Error Format7::WriteImageSettings(uint32_t block, const Format7ImageSettings& n) {
    Format7ImageSettings c;
    Error error = ReadImageSettings(block, &c);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    Format7Info limits;
    limits.mode = n.mode;
    error = ReadImageLimits(block, &limits);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    auto writePosition = [&]() -> Error {
        Error e = WriteCSRRegister(block + kImagePosition, Pack(n.left, n.top));
        if (e != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, e,
                                   "Error writing Format7 image position register.");
        }
        return VT2_OK();
    };
    // Takes the value as an argument because the smallest region is written through it as well as
    // the requested one.
    auto writeSize = [&](uint32_t value) -> Error {
        Error e = WriteCSRRegister(block + kImageSize, value);
        if (e != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, e,
                                   "Error writing Format7 image size register.");
        }
        return VT2_OK();
    };
    const uint32_t size = Pack(n.width, n.height);
    // In 64 bits: the sums of a camera's values and a caller's must not wrap into a fit.
    const uint64_t maxWidth = limits.maxWidth;
    const uint64_t maxHeight = limits.maxHeight;
    // Position first needs the old size to fit at the new position; size first needs the new size
    // to fit at the old one. With a maximum of 1280 x 960, going from the full image to 640 x 480
    // at (320, 240) fails the first test, as 1280 + 320 = 1600, and passes the second, as 640 + 0
    // = 640. Going from 640 x 960 at (640, 0) to 1280 x 480 at (0, 480) fails both: 960 + 480 =
    // 1440 high, then 1280 + 640 = 1920 wide.
    if (uint64_t{c.width} + n.left <= maxWidth && uint64_t{c.height} + n.top <= maxHeight) {
        if ((error = writePosition()) != ErrorOk || (error = writeSize(size)) != ErrorOk) {
            return error;
        }
    } else if (uint64_t{n.width} + c.left <= maxWidth && uint64_t{n.height} + c.top <= maxHeight) {
        if ((error = writeSize(size)) != ErrorOk || (error = writePosition()) != ErrorOk) {
            return error;
        }
    } else {
        // Neither order fits: pass through the smallest region, which fits at the new position.
        if ((error = writeSize(Pack(limits.widthUnit, limits.heightUnit))) != ErrorOk ||
            (error = writePosition()) != ErrorOk) {
            return error;
        }
        // Requests the smallest region by itself, ahead of the full size that follows.
        error = WriteSettingBit(block);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                                   "Error settting the Format7 settings bit.");
        }
        bool done = false;
        error = WaitForSettingBit(block, &done);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                                   "Error waiting for Format7 settings bit.");
        }
        if ((error = writeSize(size)) != ErrorOk || (error = writePosition()) != ErrorOk) {
            return error;
        }
    }
    // Mono16 has id 5 and is written as 0x05000000.
    error = WriteCSRRegister(block + kColorCodingId, PixelFormatToColorCoding(n.pixelFormat) << 24);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Error writing Format7 pixel format register.");
    }
    // One request covers position, size and color coding together.
    error = WriteSettingBit(block);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                               "Error settting the Format7 settings bit.");
    }
    bool done = false;
    error = WaitForSettingBit(block, &done);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                               "Error waiting for Format7 settings bit.");
    }
    if (!done) {
        return VT2_ERROR(ErrorTimeout, "Format 7 settings bit timeout.");
    }
    // The packet size flag is masked out at this stage; SetFormat7Configuration looks at it after
    // it has written the packet size.
    error = CheckSettingErrorFlags(block, kRegionFlagsMask);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error,
                               "Invalid Format7 image size (L:%u T:%u W:%u H:%u M:%u PF:%u)",
                               n.left, n.top, n.width, n.height, static_cast<unsigned int>(n.mode),
                               static_cast<unsigned int>(n.pixelFormat));
    }
    return VT2_OK();
}

// The mode in *info is an input and selects what is asked. A camera without Format 7 or without
// that mode gives success with *supported false and leaves *info unchanged; *supported turns true
// only after every read has succeeded.
Error Format7::GetFormat7Info(Format7Info* info, bool* supported) {
    if (info == nullptr || supported == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter.");
    }
    if (!ValidMode(info->mode)) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Mode.");
    }
    *supported = false;
    uint32_t formats = 0;
    Error error = ReadRegister(kVFormatInq, &formats);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Format inquiry failed.");
    }
    if ((formats & kFormat7Present) == 0) {
        return VT2_OK();
    }
    uint32_t modes = 0;
    error = ReadRegister(kVModeInq7, &modes);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Mode inquiryfailed.");
    }
    const uint32_t mode = static_cast<uint32_t>(info->mode);
    // Mode 0 is the top bit and higher modes follow downwards: mode 5 is tested with 0x80000000 >>
    // 5 = 0x04000000.
    if ((modes & (0x80000000u >> mode)) == 0) {
        return VT2_OK();
    }
    uint32_t block = 0;
    error = ReadModeCsrOffset(mode, &block);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting mode offset in bytes.");
    }
    // Has to come before the packet fields are filled in, because it replaces all of *info.
    error = ReadImageLimits(block, info);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error reading format7 info.");
    }
    Format7PacketParameters packet;
    error = ReadPacketInfo(block, &packet);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting packet info.");
    }
    info->bytesPerPacket = packet.bytesPerPacket;
    info->unitBytesPerPacket = packet.unitBytesPerPacket;
    info->maxBytesPerPacket = packet.maxBytesPerPacket;
    info->percentage = packet.percentage;
    *supported = true;
    return VT2_OK();
}

// The packet size and percentage are written only on success, but the settings are filled along
// the way and may be partly new after a failure.
Error Format7::GetFormat7Configuration(Format7ImageSettings* settings, unsigned int* packetSize,
                                       float* percentage) {
    if (settings == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid image settings.");
    }
    if (packetSize == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid packet size.");
    }
    if (percentage == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid percentage.");
    }
    uint32_t value = 0;
    Error error = ReadRegister(kCurVFormat, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Error reading Format 7 register.");
    }
    // The mode register is used to find a Format 7 block next, which makes sense only while Format
    // 7 is the current format.
    if ((value >> kCodeShift) != kFormat7) {
        return VT2_ERROR(ErrorNotInFormat7, "Not in Format7.");
    }
    error = ReadRegister(kCurVMode, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Error reading Format 7 register");
    }
    const uint32_t mode = DecodeMode(value);
    settings->mode = static_cast<Mode>(mode);
    uint32_t block = 0;
    error = ReadModeCsrOffset(mode, &block);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting mode offset in bytes.");
    }
    error = ReadImageSettings(block, settings);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting image information.");
    }
    Format7PacketParameters packet;
    error = ReadPacketInfo(block, &packet);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting packet information.");
    }
    *packetSize = packet.bytesPerPacket;
    *percentage = packet.percentage;
    return VT2_OK();
}

// Applies the region, then the packet size, each with its own request, wait and flag check. The
// order matters because the packet size is checked against the region in force. A packetSize of 0
// means the camera's recommendation. The previous state is not saved, so a failure leaves whatever
// was written before it.
Error Format7::SetFormat7Configuration(const Format7ImageSettings* settings,
                                       unsigned int packetSize) {
    if (settings == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid image settings.");
    }
    // Left and top may be 0, width and height may not. The checks precede the first write, so
    // refused settings leave the camera as it was.
    if (settings->width == 0 || settings->height == 0 || !FitsFields(*settings)) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid image size.");
    }
    if (!ValidMode(settings->mode)) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Mode.");
    }
    const uint32_t mode = static_cast<uint32_t>(settings->mode);
    Error error = WriteFormatAndMode(mode);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting Format 7 and mode.");
    }
    uint32_t block = 0;
    error = ReadModeCsrOffset(mode, &block);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting mode offset in bytes.");
    }
    error = WriteImageSettings(block, *settings);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting Format 7 information.");
    }
    // The current packet size belongs in the upper half: 2048 becomes 0x08000000.
    uint32_t packetWord = packetSize << 16;
    if (packetSize == 0) {
        // The recommendation sits in the low half; shifted, it becomes the current size.
        uint32_t value = 0;
        // Read only now, with the new region already applied, so that the recommendation is for
        // this region. A reading of 0x0C000800 is written back as 0x08000000, which is 2048 bytes.
        error = ReadCSRRegister(block + kBytePerPacket, &value);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                                   "Error reading Format 7 byte per packet register.");
        }
        packetWord = value << 16;
    }
    error = WriteCSRRegister(block + kBytePerPacket, packetWord);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Error writing Format 7 byte per packet register.");
    }
    error = WriteSettingBit(block);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                               "Error setting the Format7 settings bit.");
    }
    bool done = false;
    error = WaitForSettingBit(block, &done);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                               "Error waiting for the Format7 settings bit.");
    }
    if (!done) {
        return VT2_ERROR(ErrorTimeout, "Error waiting for the Format7 settings bit.");
    }
    // Region and packet size are both written by now, so both error flags count.
    error = CheckSettingErrorFlags(block, kAllFlagsMask);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "Error in Format7 settings bit.");
    }
    return VT2_OK();
}

// Turns a percentage of the largest packet into a size in bytes. The largest packet and the unit
// are read from the camera with these settings in place, which is why a trial run comes first.
// TrySettings also checks the settings pointer and the region.
Error Format7::SetFormat7ConfigurationPercent(const Format7ImageSettings* settings,
                                              float percentage) {
    // Converting a negative or NaN value to a packet size would be undefined.
    if (std::isnan(percentage) || percentage < 0.0f) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid percentage.");
    }
    // Needed for the call but not read afterwards: TrySettings sets it to true before every
    // successful return, so the error code already carries the answer.
    bool valid = false;
    Format7PacketInfo packetInfo{};
    Error restoreError = VT2_OK();
    // A trial that succeeded is good enough even when the camera could not be put back: these
    // settings replace that state next.
    Error error = TrySettings(settings, &valid, &packetInfo, &restoreError);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error validating Format 7 settings.");
    }
    const uint32_t maximum = packetInfo.maxBytesPerPacket;
    const uint32_t unit = packetInfo.unitBytesPerPacket;
    uint32_t size = maximum;
    // From 100 upwards, infinity included, the maximum is used as it stands and the unit is not
    // needed. Below that the unit is a divisor and must not be 0.
    if (percentage < 100.0f) {
        if (unit == 0) {
            return VT2_ERROR(ErrorInvalidSettings, "The camera reports a packet size unit of 0.");
        }
        size = static_cast<uint32_t>(percentage / 100.0 * maximum);
        const uint32_t remainder = size % unit;
        // Rounds to the nearer multiple of the unit, with an exact half going down. With a maximum
        // of 8000 and a unit of 300, 25 percent is 2000, remainder 200, and becomes 2100; 50
        // percent is 4000, remainder 100, and becomes 3900.
        if (remainder > unit / 2) {
            size = size + unit - remainder;
            if (size > maximum) {
                size = maximum - unit;
            }
        } else if (remainder > 0) {
            size -= remainder;
        }
        // A tiny percentage can round down to 0, which SetFormat7Configuration would take as a
        // wish for the recommended size. One unit is the smallest real packet.
        if (size == 0) {
            size = unit;
        }
    }
    return SetFormat7Configuration(settings, size);
}

// Tries the settings and reports a camera that could not be put back as an error, where
// SetFormat7ConfigurationPercent goes on. In that case *valid and *packetInfo have already been
// filled. Settings that the camera rejects come back as an error too, with *valid false.
Error Format7::ValidateFormat7Settings(const Format7ImageSettings* settings, bool* valid,
                                       Format7PacketInfo* packetInfo) {
    Error restoreError = VT2_OK();
    Error error = TrySettings(settings, valid, packetInfo, &restoreError);
    if (error != ErrorOk) {
        return error;
    }
    if (restoreError != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, restoreError,
                               "Error restoring the Format 7 state.");
    }
    return VT2_OK();
}

// Saves the image state, stops streaming, applies the region, reads the packet limits, then
// restores the state and streaming. A failed trial is the return value; a failed restore after a
// good trial goes to *restoreError with a successful return, so that each caller can decide what
// it means. *restoreError is not written when the trial fails, so callers set it to success
// beforehand.
Error Format7::TrySettings(const Format7ImageSettings* settings, bool* valid,
                           Format7PacketInfo* packetInfo, Error* restoreError) {
    if (settings == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid image settings parameter.");
    }
    if (valid == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid settings flag parameter.");
    }
    if (packetInfo == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid packet info parameter.");
    }
    if (settings->width == 0 || settings->height == 0) {
        return VT2_ERROR(ErrorInvalidParameter, "Zero height and/or width.");
    }
    if (!ValidMode(settings->mode)) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid mode.");
    }
    if (!FitsFields(*settings)) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid image size.");
    }
    *valid = false;

    Format7ImageState state;
    // Must precede every write, since this is the only record of what the camera was set to.
    Error error = GetCurrentImageState(&state);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting current image state.");
    }
    uint32_t isoEnable = 0;
    error = ReadRegister(kIsoEn, &isoEnable);
    if (error != ErrorOk) {
        RestoreImageState(state);
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Unable to read the ISO_EN register.");
    }
    // Streaming is stopped before the format and region change. The value read above is kept to be
    // written back later.
    error = WriteRegister(kIsoEn, 0, false);
    if (error != ErrorOk) {
        RestoreImageState(state);
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error,
                               "Unable to write the ISO_EN register.");
    }
    // From here on a failed step puts the state and streaming back, whatever that gives.
    auto undo = [&](Error failure) -> Error {
        RestoreImageState(state);
        WriteRegister(kIsoEn, isoEnable, false);
        // The results of both restoring calls are dropped, so the caller learns why the trial
        // failed.
        return failure;
    };
    const uint32_t mode = static_cast<uint32_t>(settings->mode);
    error = WriteFormatAndMode(mode);
    if (error != ErrorOk) {
        return undo(VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting Format 7 and mode."));
    }
    uint32_t block = 0;
    error = ReadModeCsrOffset(mode, &block);
    if (error != ErrorOk) {
        return undo(
            VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting mode offset in bytes."));
    }
    error = WriteImageSettings(block, *settings);
    if (error != ErrorOk) {
        return undo(
            VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting Format 7 information."));
    }
    // Read while the trial region is in force; after the restore the same registers would describe
    // the old settings.
    Format7PacketParameters packet;
    error = ReadPacketInfo(block, &packet);
    if (error != ErrorOk) {
        return undo(
            VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting packet information."));
    }
    packetInfo->recommendedBytesPerPacket = packet.recommendedBytesPerPacket;
    packetInfo->maxBytesPerPacket = packet.maxBytesPerPacket;
    packetInfo->unitBytesPerPacket = packet.unitBytesPerPacket;
    *valid = true;

    *restoreError = RestoreImageState(state);
    if (*restoreError != ErrorOk) {
        // Streaming stays off rather than resume on settings nobody chose.
        return VT2_OK();
    }
    // Comes after the restore, so that streaming resumes on the old settings. If this write fails
    // the call returns an error, although *valid is already true.
    error = WriteRegister(kIsoEn, isoEnable, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Unable to restore ISO_EN state.");
    }
    return VT2_OK();
}

// Records what RestoreImageState needs. A fixed format is described by format, mode and frame
// rate; Format 7 by its region, pixel format and packet size in place of a rate. Fields that do
// not apply keep their defaults.
Error Format7::GetCurrentImageState(Format7ImageState* state) {
    *state = Format7ImageState();
    uint32_t value = 0;
    Error error = ReadRegister(kCurVFormat, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Error reading register.");
    }
    state->format = value >> kCodeShift;
    error = ReadRegister(kCurVMode, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Error reading register.");
    }
    state->mode = DecodeMode(value);
    if (state->format != kFormat7) {
        error = ReadRegister(kCurVFrmRate, &value);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Error reading register.");
        }
        state->frameRate = value >> kCodeShift;
        return VT2_OK();
    }
    uint32_t block = 0;
    error = ReadModeCsrOffset(state->mode, &block);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting mode offset in bytes.");
    }
    Format7ImageSettings settings;
    error = ReadImageSettings(block, &settings);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting image information.");
    }
    state->left = settings.left;
    state->top = settings.top;
    state->width = settings.width;
    state->height = settings.height;
    // Kept as the library's PixelFormat value, not as the camera's id; RestoreImageState casts it
    // back and the id is looked up again on writing.
    state->pixelFormat = static_cast<uint32_t>(settings.pixelFormat);
    Format7PacketParameters packet;
    error = ReadPacketInfo(block, &packet);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting packet information.");
    }
    state->bytesPerPacket = packet.bytesPerPacket;
    return VT2_OK();
}

// Writes back what GetCurrentImageState recorded, stopping at the first failure with the earlier
// writes in place. Format and mode go first for every format; after that a fixed format needs its
// frame rate and Format 7 its whole configuration.
Error Format7::RestoreImageState(const Format7ImageState& state) {
    Error error = WriteRegister(kCurVFormat, state.format << kCodeShift, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Error writting register.");
    }
    const uint32_t modeWord = EncodeMode(state.mode);
    error = WriteRegister(kCurVMode, modeWord, false);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Error writting register.");
    }
    if (state.format != kFormat7) {
        const uint32_t rateWord = (state.frameRate << kCodeShift) | (modeWord & 0x1FFFFFFFu);
        error = WriteRegister(kCurVFrmRate, rateWord, false);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Error writting register.");
        }
        return VT2_OK();
    }
    uint32_t block = 0;
    error = ReadModeCsrOffset(state.mode, &block);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting mode offset in bytes.");
    }
    Format7ImageSettings settings;
    settings.mode = static_cast<Mode>(state.mode);
    settings.left = state.left;
    settings.top = state.top;
    settings.width = state.width;
    settings.height = state.height;
    settings.pixelFormat = static_cast<PixelFormat>(state.pixelFormat);
    // Goes through the full sequence because the camera may still hold the trial region, and the
    // order of position and size has to be worked out from there. SetFormat7Configuration does not
    // call TrySettings, so a restore cannot start another trial.
    error = SetFormat7Configuration(&settings, state.bytesPerPacket);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error setting Format 7 configuration.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
