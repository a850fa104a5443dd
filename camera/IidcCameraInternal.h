#ifndef VANTREL2_CAMERA_IIDCCAMERAINTERNAL_H
#define VANTREL2_CAMERA_IIDCCAMERAINTERNAL_H

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "camera/CameraInternal.h"
#include "camera/CaptureFormat.h"

namespace Vantrel2 {

// The camera implementation for IEEE-1394, USB 2 and USB3 Vision cameras (and GigE Vision
// cameras driven through the same register interface): connecting to a device the bus registry
// lists, disconnecting, and the fixed video modes and Format 7 of IIDC cameras.
//
// Connect on a connected object first makes sure the new device answers; only then is the old
// binding taken down (stream stopped, events removed) and the new one made, so a failed Connect
// leaves the object as it was. Disconnect always finishes: whatever fails on the way, nothing
// stays bound, registered or streaming. Neither may be called from one of the camera's own
// callbacks; destroying the object there releases everything but the calling thread, which
// ends when its callback returns.
class IidcCameraInternal : public CameraInternal {
  public:
    IidcCameraInternal() = default;
    ~IidcCameraInternal() override;

    // A null `guid` connects the first camera the registry lists.
    Error Connect(HVNGuid* guid) override;
    Error Disconnect() override;
    // Sizes the stream from the current fixed video mode and rate, or from the Format 7
    // settings, and starts it; the streaming speed is the fastest unless one was configured.
    Error StartCapture(ImageEventCallback callback, const void* callbackData) override;
    // asyncBusSpeed and reserved are not read back: they keep what the caller put there.
    Error GetConfiguration(VT2Config* config) override;
    // Applies field by field, skipping the unspecified values; not refused while streaming.
    Error SetConfiguration(const VT2Config* config) override;

    Error GetVideoModeAndFrameRateInfo(VideoMode mode, FrameRate rate, bool* supported);
    Error GetVideoModeAndFrameRate(VideoMode* mode, FrameRate* rate);
    // Reaches the camera also while it streams.
    Error SetVideoModeAndFrameRate(VideoMode mode, FrameRate rate);
    Error GetFormat7Info(Format7Info* info, bool* supported);
    Error ValidateFormat7Settings(const Format7ImageSettings* settings, bool* valid,
                                  Format7PacketInfo* packetInfo);
    Error GetFormat7Configuration(Format7ImageSettings* settings, unsigned int* packetSize,
                                  float* percentage);
    // Both setters are refused while the camera streams.
    Error SetFormat7Configuration(const Format7ImageSettings* settings, unsigned int packetSize);
    Error SetFormat7ConfigurationPercent(const Format7ImageSettings* settings, float percentage);

  protected:
    // The steps both connect paths share. ReadConfiguration asks the device for its register
    // offset and serial number. Rebind takes an old binding down only once the new device has
    // answered, so its stream and event thread never run on against a rebound object, then
    // binds the feature objects to `hwInterface`; ErrorNotSupported from the camera's own
    // image callback, where nothing changed.
    static Error ReadConfiguration(HardwareInterface& hwInterface, uint32_t* registerOffset,
                                   uint32_t* serialNumber);
    Error Rebind(const std::shared_ptr<HardwareInterface>& hwInterface, uint32_t registerOffset);

    // The format steps of StartCapture: nothing of the stream is touched.
    Error ComputeCaptureFormat(CaptureFormat* format);
    // The image size of `format`'s region, in 64 bits: a size past 32 bits is refused instead
    // of wrapping to buffers the stream would overrun.
    static Error ComputeImageSize(CaptureFormat* format);
    // Sizes the stream object for `format`: buffers, image size, packet size (a camera that
    // reports none gets the smallest) and image settings.
    Error ApplyCaptureFormat(const CaptureFormat& format);

    // Stops a running stream through the engine itself, whatever the generation says.
    // ErrorNotSupported from inside the stream's own image callback, where nothing changed.
    Error StopStream();
    // Takes the rest of the connection down: events, control channel, bindings. With
    // `keepStream` the stream object stays bound for a stop that must wait for its callback.
    void Unbind(bool keepStream = false);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_IIDCCAMERAINTERNAL_H
