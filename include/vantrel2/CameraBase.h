#ifndef VANTREL2_CAMERABASE_H
#define VANTREL2_CAMERABASE_H

#include "Error.h"
#include "Image.h"
#include "Vantrel2Platform.h"
#include "Vantrel2Types.h"

namespace Vantrel2 {

// What every camera object offers, whatever bus its camera is on. An application holds a
// Camera (or another camera class) through this interface to drive cameras of different kinds
// alike. Every operation but IsConnected answers an Error; a failure leaves the object as it
// was.
//
// Threads: operations may be called from several threads; the object serialises what needs
// it. A camera object must not be destroyed while another thread is inside one of its
// operations.
//
// Callbacks: the image callback and the event callbacks run on threads of the library. A
// callback must not stop capture on, disconnect, reconnect or re-register the callbacks of its
// own camera: such calls answer an Error instead of waiting for the callback that makes them.
class VT2_API CameraBase {
  public:
    CameraBase();
    virtual ~CameraBase();
    CameraBase(const CameraBase&) = delete;
    CameraBase& operator=(const CameraBase&) = delete;

    // Connects to the camera `guid` names, or with a null `guid` to the first camera listed.
    virtual Error Connect(HVNGuid* guid) = 0;
    virtual Error Disconnect() = 0;
    virtual bool IsConnected() = 0;

    // The image callback, also for a capture started without one; refused while streaming.
    virtual Error SetCallback(ImageEventCallback callback, const void* callbackData) = 0;
    // Starts streaming from the current video mode or Format 7 settings. With a callback every
    // image is delivered to it; without one the application retrieves images itself.
    virtual Error StartCapture(ImageEventCallback callback = nullptr,
                               const void* callbackData = nullptr) = 0;
    // The next image. The image points into the library's (or the application's) stream
    // buffer: no pixel is copied. It stays valid until the next retrieval or the end of the
    // capture, whichever comes first.
    virtual Error RetrieveBuffer(Image* image) = 0;
    virtual Error StopCapture() = 0;
    // Waits for the notification `eventNumber` of the image being received.
    virtual Error WaitForBufferEvent(Image* image, unsigned int eventNumber) = 0;
    // Streams into `count` buffers of `size` bytes each, laid out one after the other at
    // `buffers`. The memory stays the caller's and is written by every later capture until the
    // object is destroyed: it must outlive every capture into it. Refused while streaming.
    virtual Error SetUserBuffers(unsigned char* const buffers, int size, int count) = 0;

    virtual Error GetConfiguration(VT2Config* config) = 0;
    // Applies the fields that are not unspecified. The register time-out and retries are always
    // applied: a VT2Config as constructed sets no retries and a time-out of 0, which a GigE
    // camera keeps as 1 ms per register answer. Read the configuration first and change only
    // what is wanted.
    virtual Error SetConfiguration(const VT2Config* config) = 0;
    virtual Error GetCameraInfo(CameraInfo* info) = 0;

    virtual Error GetPropertyInfo(PropertyInfo* info) = 0;
    virtual Error GetProperty(Property* property) = 0;
    virtual Error SetProperty(const Property* property, bool broadcast = false) = 0;
    // Pin n's direction: 0 input, 1 output.
    virtual Error GetGPIOPinDirection(unsigned int pin, unsigned int* direction) = 0;
    virtual Error SetGPIOPinDirection(unsigned int pin, unsigned int direction,
                                      bool broadcast = false) = 0;
    virtual Error GetTriggerModeInfo(TriggerModeInfo* info) = 0;
    virtual Error GetTriggerMode(TriggerMode* mode) = 0;
    virtual Error SetTriggerMode(const TriggerMode* mode, bool broadcast = false) = 0;
    virtual Error FireSoftwareTrigger(bool broadcast = false) = 0;
    virtual Error GetTriggerDelayInfo(PropertyInfo* info) = 0;
    virtual Error GetTriggerDelay(Property* delay) = 0;
    virtual Error SetTriggerDelay(const Property* delay, bool broadcast = false) = 0;
    virtual Error GetStrobeInfo(StrobeInfo* info) = 0;
    virtual Error GetStrobe(StrobeControl* strobe) = 0;
    virtual Error SetStrobe(const StrobeControl* strobe, bool broadcast = false) = 0;

    virtual Error GetLUTInfo(LUTData* data) = 0;
    virtual Error GetLUTBankInfo(unsigned int bank, bool* readSupported, bool* writeSupported) = 0;
    virtual Error GetActiveLUTBank(unsigned int* bank) = 0;
    virtual Error SetActiveLUTBank(unsigned int bank) = 0;
    virtual Error EnableLUT(bool enable) = 0;
    virtual Error GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                                unsigned int* entries) = 0;
    virtual Error SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                                const unsigned int* entries) = 0;

    virtual Error GetMemoryChannel(unsigned int* channel) = 0;
    virtual Error SaveToMemoryChannel(unsigned int channel) = 0;
    virtual Error RestoreFromMemoryChannel(unsigned int channel) = 0;
    // The highest memory channel number the camera has, not a count of channels; 0 means it
    // has no channel to save into.
    virtual Error GetMemoryChannelInfo(unsigned int* numChannels) = 0;

    virtual Error GetEmbeddedImageInfo(EmbeddedImageInfo* info) = 0;
    virtual Error SetEmbeddedImageInfo(EmbeddedImageInfo* info) = 0;

    // `address` is an offset from the camera's command-register base.
    virtual Error WriteRegister(unsigned int address, unsigned int value,
                                bool broadcast = false) = 0;
    virtual Error ReadRegister(unsigned int address, unsigned int* value) = 0;
    // Full bus addresses; `length` counts quadlets.
    virtual Error WriteRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                     const unsigned int* buffer, unsigned int length) = 0;
    virtual Error ReadRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                    unsigned int* buffer, unsigned int length) = 0;

    virtual Error GetCycleTime(TimeStamp* timeStamp) = 0;
    virtual Error GetStats(CameraStats* stats) = 0;
    virtual Error ResetStats() = 0;

    // Camera events, where the camera has an event channel (USB3 Vision and GigE Vision).
    virtual Error RegisterEvent(EventOptions* options) = 0;
    virtual Error DeregisterEvent(EventOptions* options) = 0;
    virtual Error RegisterAllEvents(EventOptions* options) = 0;
    virtual Error DeregisterAllEvents() = 0;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERABASE_H
