#ifndef VANTREL2_CAMERA_GIGECAMERAINTERNAL_H
#define VANTREL2_CAMERA_GIGECAMERAINTERNAL_H

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "camera/IidcCameraInternal.h"

namespace Vantrel2 {

// The camera implementation for GigE Vision cameras. Connecting claims the camera's control
// channel; when another application holds it and streams to a multicast group, this object only
// listens to that stream and leaves the camera's transmission and power alone. Capture runs in
// Format 7 only. The transport operations reach the standard's bootstrap registers, so they work
// with any GigE Vision camera; capture also needs the IIDC register block.
//
// Disconnect, the configuration and every other camera operation are those of the base classes.
// The object holds no state of its own: what the operations set lives in the camera, in the
// stream object (packet resend, listen-only mode) and in the register access (time-out, retries).
class GigECameraInternal : public IidcCameraInternal {
  public:
    GigECameraInternal() = default;
    ~GigECameraInternal() override = default;

    // A null `guid` connects the first camera the registry lists. A connected object is
    // disconnected once the new camera has answered, as with the other buses.
    Error Connect(HVNGuid* guid) override;
    Error StartCapture(ImageEventCallback callback, const void* callbackData) override;

    static bool IsMulticastAddress(IPAddress address);
    // False also when the capability register cannot be read.
    bool IsPacketResendSupported();
    bool IsHeartbeatDisableSupported();

    // GVCP addresses; lengths of memory in quadlets. Writes never broadcast.
    Error ReadGVCPRegister(unsigned int address, unsigned int* value);
    Error WriteGVCPRegister(unsigned int address, unsigned int value, bool broadcast = false);
    Error ReadGVCPRegisterBlock(unsigned int address, unsigned int* buffer, unsigned int count);
    Error WriteGVCPRegisterBlock(unsigned int address, const unsigned int* buffer,
                                 unsigned int count);
    Error ReadGVCPMemory(unsigned int address, unsigned char* buffer, unsigned int length);
    Error WriteGVCPMemory(unsigned int address, const unsigned char* buffer, unsigned int length);

    Error GetGigEConfig(GigEConfig* config);
    // Refused while the camera streams; settings applied before a failing step stay applied.
    Error SetGigEConfig(const GigEConfig* config);
    Error GetGigEProperty(GigEProperty* property);
    Error SetGigEProperty(const GigEProperty* property);

    Error GetNumStreamChannels(unsigned int* count);
    // Channels are numbered from 0.
    Error GetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* info);
    // Writes the channel's registers and reads its source port back into `info`.
    Error SetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* info);
    // Refused while the camera streams: the test packets go to the stream's port.
    Error DiscoverGigEPacketSize(unsigned int* packetSize);

    // GigE Vision cameras have no bus cycle time.
    Error GetCycleTime(TimeStamp* timeStamp);

    // Image settings in GigE terms: an imaging mode is a Format 7 mode, the settings are the
    // current mode's region and pixel format, binning is a register of the camera's own.
    Error QueryGigEImagingMode(Mode mode, bool* supported);
    Error GetGigEImagingMode(Mode* mode);
    // Also while the camera streams: the stream keeps the buffers sized for the old image.
    Error SetGigEImagingMode(Mode mode);
    Error GetGigEImageSettingsInfo(GigEImageSettingsInfo* info);
    Error GetGigEImageSettings(GigEImageSettings* settings);
    // In the current mode with the largest packet size; refused while the camera streams.
    Error SetGigEImageSettings(const GigEImageSettings* settings);
    Error GetGigEImageBinningSettings(unsigned int* horizontal, unsigned int* vertical);
    // Only 1 x 1, 2 x 2, 4 x 4, 1 x 2 and 2 x 1, and only in Format 7.
    Error SetGigEImageBinningSettings(unsigned int horizontal, unsigned int vertical);

  private:
    // The record and channel-number checks both stream-channel operations begin with.
    Error CheckStreamChannel(unsigned int channel, const GigEStreamChannel* info);
    // The binning and the current Format 7 region, which both image-settings operations read.
    Error ReadCurrentRegion(Format7ImageSettings* current);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_GIGECAMERAINTERNAL_H
