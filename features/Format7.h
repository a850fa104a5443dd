#ifndef VANTREL2_FEATURES_FORMAT7_H
#define VANTREL2_FEATURES_FORMAT7_H

#include <cstdint>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/bus/IOBase.h"
#include "features/Format7ImageState.h"
#include "features/Format7PacketParameters.h"

namespace Vantrel2 {

// Format 7 of the IIDC register model: up to 32 camera-defined modes, each with a free image
// region, a colour coding from the camera's list and a packet size within the camera's limits.
// The camera's registers are the state; a mode's registers lie in a block that the camera
// announces and that is reached through the CSR base.
//
// The multi-register sequences (an apply, a validation with its save and restore) are not
// atomic against other callers of the same camera. The setting handshake sleeps on the calling
// thread in interruptible 1 ms steps, so a thread interruption can leave through it.
class Format7 : public IOBase {
  public:
    Format7() = default;
    ~Format7() override = default;

    // The capabilities of info->mode. Without Format 7 or without the mode, supported is false,
    // the result success, and the record untouched.
    Error GetFormat7Info(Format7Info* info, bool* supported);
    // The current mode, region and pixel format, and the packet size with its percentage.
    Error GetFormat7Configuration(Format7ImageSettings* settings, unsigned int* packetSize,
                                  float* percentage);
    // Tries the settings on the camera with streaming off and reports the packet sizes they
    // give, then puts the camera back as it was. When only the putting back fails, valid and
    // the packet information are still filled and the failure is returned.
    Error ValidateFormat7Settings(const Format7ImageSettings* settings, bool* valid,
                                  Format7PacketInfo* packetInfo);
    // Applies the settings; a packet size of 0 takes the camera's recommendation, others are
    // cut to 16 bits.
    Error SetFormat7Configuration(const Format7ImageSettings* settings, unsigned int packetSize);
    // Applies the settings with a packet size given as a percentage of the largest the trial
    // reports, rounded to the camera's unit.
    Error SetFormat7ConfigurationPercent(const Format7ImageSettings* settings, float percentage);

    // Sets the output to 0 before it looks at the pixel format.
    static Error GetPixelFormatBitsPerPixel(PixelFormat pixelFormat, unsigned int* bitsPerPixel);
    // An id outside the table reads as Mono8.
    static PixelFormat ColorCodingToPixelFormat(uint32_t colorCodingId);
    // A pixel format outside the table is written as id 0.
    static uint32_t PixelFormatToColorCoding(PixelFormat pixelFormat);

  private:
    // The validation proper; a failed putting back is reported apart through restoreError so
    // that the percentage form can still use a trial that succeeded.
    Error TrySettings(const Format7ImageSettings* settings, bool* valid,
                      Format7PacketInfo* packetInfo, Error* restoreError);

    // Byte offset of the mode's block from the CSR base.
    Error ReadModeCsrOffset(uint32_t mode, uint32_t* blockOffset);
    // One register of a mode block; a failure carries `failureText` with the read as cause.
    Error ReadBlockRegister(uint32_t address, uint32_t* value, const char* failureText);
    Error ReadImageSettings(uint32_t block, Format7ImageSettings* settings);
    Error ReadImageLimits(uint32_t block, Format7Info* info);
    Error ReadPacketInfo(uint32_t block, Format7PacketParameters* parameters);
    Error WriteFormatAndMode(uint32_t mode);
    // Keeps every intermediate region inside the maximum image size.
    Error WriteImageSettings(uint32_t block, const Format7ImageSettings& settings);
    Error WriteSettingBit(uint32_t block);
    // done false with success: the camera still had the request pending after the last poll.
    Error WaitForSettingBit(uint32_t block, bool* done);
    Error CheckSettingErrorFlags(uint32_t block, uint32_t mask);
    Error GetCurrentImageState(Format7ImageState* state);
    Error RestoreImageState(const Format7ImageState& state);
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_FORMAT7_H
