#ifndef VANTREL2_GIGECAMERA_H
#define VANTREL2_GIGECAMERA_H

#include "CameraBase.h"
#include "Error.h"
#include "Vantrel2Platform.h"
#include "Vantrel2Types.h"

namespace Vantrel2 {

class CameraInternalHolder;

// A GigE Vision camera. Beside the operations every camera has, it reaches the camera's GVCP
// registers and memory, its transport settings and stream channels, and its image settings in
// GigE terms: an imaging mode (a Format 7 mode), the region and pixel format of that mode, and
// binning. The object keeps no camera state of its own: every operation goes to its
// implementation and answers that implementation's Error unchanged. Connect checks no driver:
// GigE Vision cameras are reached over the network.
//
// A GigECamera is not copied. Destroying a connected camera stops its capture, gives up its
// control channel and disconnects it.
class VT2_API GigECamera : public CameraBase {
  public:
    GigECamera();
    ~GigECamera() override;
    GigECamera(const GigECamera&) = delete;
    GigECamera& operator=(const GigECamera&) = delete;

    Error Connect(HVNGuid* guid) override;
    // ErrorNotConnected on a camera that is not connected.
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
    // Always refused: GigE Vision cameras have no bus cycle time.
    Error GetCycleTime(TimeStamp* timeStamp) override;
    Error GetStats(CameraStats* stats) override;
    Error ResetStats() override;
    Error RegisterEvent(EventOptions* options) override;
    Error DeregisterEvent(EventOptions* options) override;
    Error RegisterAllEvents(EventOptions* options) override;
    Error DeregisterAllEvents() override;

    // GVCP addresses of the camera's bootstrap and device registers. Memory lengths count
    // quadlets.
    virtual Error WriteGVCPRegister(unsigned int address, unsigned int value,
                                    bool broadcast = false);
    virtual Error ReadGVCPRegister(unsigned int address, unsigned int* value);
    virtual Error WriteGVCPRegisterBlock(unsigned int address, const unsigned int* buffer,
                                         unsigned int count);
    virtual Error ReadGVCPRegisterBlock(unsigned int address, unsigned int* buffer,
                                        unsigned int count);
    virtual Error WriteGVCPMemory(unsigned int address, const unsigned char* buffer,
                                  unsigned int length);
    virtual Error ReadGVCPMemory(unsigned int address, unsigned char* buffer, unsigned int length);
    virtual Error GetGigEProperty(GigEProperty* property);
    virtual Error SetGigEProperty(const GigEProperty* property);
    // The largest stream packet that reaches this host unfragmented; refused while streaming.
    virtual Error DiscoverGigEPacketSize(unsigned int* packetSize);

    virtual Error QueryGigEImagingMode(Mode mode, bool* supported);
    virtual Error GetGigEImagingMode(Mode* mode);
    // Also while the camera streams, whose buffers keep the size of the old image: images that
    // no longer fit arrive cut short and are counted as corrupt.
    virtual Error SetGigEImagingMode(Mode mode);
    virtual Error GetGigEImageSettingsInfo(GigEImageSettingsInfo* info);
    virtual Error GetGigEImageSettings(GigEImageSettings* settings);
    // Applies the region and pixel format in the current imaging mode with the largest packet
    // size; refused while the camera streams.
    virtual Error SetGigEImageSettings(const GigEImageSettings* settings);
    virtual Error GetGigEImageBinningSettings(unsigned int* horizontal, unsigned int* vertical);
    // 1 x 1, 2 x 2, 4 x 4, 1 x 2 or 2 x 1 (horizontal x vertical). Also while the camera
    // streams, as SetGigEImagingMode.
    virtual Error SetGigEImageBinningSettings(unsigned int horizontal, unsigned int vertical);

    // Channels are numbered from 0.
    virtual Error GetNumStreamChannels(unsigned int* count);
    virtual Error GetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* channelInfo);
    // Writes the channel's settings and reads the camera's source port back into `channelInfo`.
    virtual Error SetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* channelInfo);
    virtual Error GetGigEConfig(GigEConfig* config);
    // Refused while the camera streams.
    virtual Error SetGigEConfig(const GigEConfig* config);

    // Not supported for GigE Vision cameras: always ErrorNotSupported, and no camera is
    // touched.
    static Error StartSyncCapture(unsigned int numCameras, const GigECamera** cameras,
                                  const ImageEventCallback* callbacks, const void** callbackData);

    // The name of the IIDC register at `registerOffset` from the command-register base:
    // "Invalid" for an offset that is not a multiple of 4, "Unknown" for one without a name. The
    // text is static; callers neither free nor change it. Needs no camera object.
    static const char* GetRegisterString(unsigned int registerOffset);

  private:
    CameraInternalHolder* m_holder;
};

}  // namespace Vantrel2

#endif  // VANTREL2_GIGECAMERA_H
