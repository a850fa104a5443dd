#ifndef VANTREL2_CAMERA_H
#define VANTREL2_CAMERA_H

#include "CameraBase.h"
#include "Error.h"
#include "Vantrel2Platform.h"
#include "Vantrel2Types.h"

namespace Vantrel2 {

class CameraInternalHolder;

// A camera on IEEE-1394, USB 2 or USB3 Vision, or a GigE Vision camera driven through the same
// operations. The object keeps no camera state of its own: every operation goes to its
// implementation and answers that implementation's Error unchanged. Before connecting to a
// camera that is not GigE Vision, Connect checks the camera's driver and answers the check's
// Error when the driver is refused.
//
// A Camera is not copied. Destroying a connected camera stops its capture and disconnects it.
class VT2_API Camera : public CameraBase {
  public:
    Camera();
    ~Camera() override;
    Camera(const Camera&) = delete;
    Camera& operator=(const Camera&) = delete;

    Error Connect(HVNGuid* guid) override;
    // Succeeds on a camera that is not connected.
    Error Disconnect() override;
    bool IsConnected() override;
    Error SetCallback(ImageEventCallback callback, const void* callbackData) override;
    Error StartCapture(ImageEventCallback callback = nullptr,
                       const void* callbackData = nullptr) override;
    Error RetrieveBuffer(Image* image) override;
    Error StopCapture() override;
    Error WaitForBufferEvent(Image* image, unsigned int eventNumber) override;
    Error SetUserBuffers(unsigned char* const buffers, int size, int count) override;
    Error GetConfiguration(VT2Config* config) override;
    Error SetConfiguration(const VT2Config* config) override;
    Error GetCameraInfo(CameraInfo* info) override;
    Error GetPropertyInfo(PropertyInfo* info) override;
    Error GetProperty(Property* property) override;
    Error SetProperty(const Property* property, bool broadcast = false) override;
    Error GetGPIOPinDirection(unsigned int pin, unsigned int* direction) override;
    Error SetGPIOPinDirection(unsigned int pin, unsigned int direction,
                              bool broadcast = false) override;
    Error GetTriggerModeInfo(TriggerModeInfo* info) override;
    Error GetTriggerMode(TriggerMode* mode) override;
    Error SetTriggerMode(const TriggerMode* mode, bool broadcast = false) override;
    Error FireSoftwareTrigger(bool broadcast = false) override;
    Error GetTriggerDelayInfo(PropertyInfo* info) override;
    Error GetTriggerDelay(Property* delay) override;
    Error SetTriggerDelay(const Property* delay, bool broadcast = false) override;
    Error GetStrobeInfo(StrobeInfo* info) override;
    Error GetStrobe(StrobeControl* strobe) override;
    Error SetStrobe(const StrobeControl* strobe, bool broadcast = false) override;
    Error GetLUTInfo(LUTData* data) override;
    Error GetLUTBankInfo(unsigned int bank, bool* readSupported, bool* writeSupported) override;
    Error GetActiveLUTBank(unsigned int* bank) override;
    Error SetActiveLUTBank(unsigned int bank) override;
    Error EnableLUT(bool enable) override;
    Error GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                        unsigned int* entries) override;
    Error SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                        const unsigned int* entries) override;
    Error GetMemoryChannel(unsigned int* channel) override;
    Error SaveToMemoryChannel(unsigned int channel) override;
    Error RestoreFromMemoryChannel(unsigned int channel) override;
    Error GetMemoryChannelInfo(unsigned int* numChannels) override;
    Error GetEmbeddedImageInfo(EmbeddedImageInfo* info) override;
    Error SetEmbeddedImageInfo(EmbeddedImageInfo* info) override;
    Error WriteRegister(unsigned int address, unsigned int value, bool broadcast = false) override;
    Error ReadRegister(unsigned int address, unsigned int* value) override;
    Error WriteRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                             const unsigned int* buffer, unsigned int length) override;
    Error ReadRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                            unsigned int* buffer, unsigned int length) override;
    // IEEE-1394 cameras only.
    Error GetCycleTime(TimeStamp* timeStamp) override;
    Error GetStats(CameraStats* stats) override;
    Error ResetStats() override;
    Error RegisterEvent(EventOptions* options) override;
    Error DeregisterEvent(EventOptions* options) override;
    Error RegisterAllEvents(EventOptions* options) override;
    Error DeregisterAllEvents() override;

    // IIDC fixed video modes and Format 7.
    virtual Error GetVideoModeAndFrameRateInfo(VideoMode mode, FrameRate rate, bool* supported);
    virtual Error GetVideoModeAndFrameRate(VideoMode* mode, FrameRate* rate);
    virtual Error SetVideoModeAndFrameRate(VideoMode mode, FrameRate rate);
    virtual Error GetFormat7Info(Format7Info* info, bool* supported);
    virtual Error ValidateFormat7Settings(const Format7ImageSettings* settings, bool* valid,
                                          Format7PacketInfo* packetInfo);
    virtual Error GetFormat7Configuration(Format7ImageSettings* settings, unsigned int* packetSize,
                                          float* percentage);
    // The packet size as a percentage of the largest the camera allows. Both setters are
    // refused while the camera streams.
    virtual Error SetFormat7Configuration(const Format7ImageSettings* settings, float percentage);
    virtual Error SetFormat7Configuration(const Format7ImageSettings* settings,
                                          unsigned int packetSize);

    // The name of the IIDC register at `registerOffset` from the command-register base:
    // "Invalid" for an offset that is not a multiple of 4, "Unknown" for one without a name. The
    // text is static; callers neither free nor change it. Needs no camera object.
    static const char* GetRegisterString(unsigned int registerOffset);

    // Starts capture on `numCameras` IEEE-1394 or USB cameras so that their frames are taken on
    // the same bus cycles (within 5 cycles, checked on the first image of each), then installs
    // callbacks[i] with callbackData[i] on camera i (either array may be null). Every camera
    // is left with 10 buffers, buffer-frames grab mode and the cycle time embedded in its
    // images, also when the call fails; a camera found out of step stops them all. GigE Vision
    // cameras are refused; at most 64 cameras. The call takes about 0.6 s.
    static Error StartSyncCapture(unsigned int numCameras, const Camera** cameras,
                                  const ImageEventCallback* callbacks, const void** callbackData);

  private:
    CameraInternalHolder* m_holder;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_H
