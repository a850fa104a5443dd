#ifndef VANTREL2_CAMERA_CAMERAINTERNAL_H
#define VANTREL2_CAMERA_CAMERAINTERNAL_H

#include <cstdint>
#include <memory>
#include <vector>

#include <vantrel2/Error.h>
#include <vantrel2/Image.h>
#include <vantrel2/Vantrel2Types.h>

#include "camera/EventList.h"
#include "camera/Iso.h"
#include "core/InternalError.h"
#include "core/bus/HardwareInterface.h"
#include "core/bus/IOBase.h"
#include "features/DcamFormat.h"
#include "features/Format7.h"
#include "features/Info.h"
#include "features/Lut.h"
#include "features/MemoryChannel.h"
#include "features/PropertyManager.h"
#include "features/Strobe.h"
#include "features/Trigger.h"
#include "platform/Mutex.h"

namespace Vantrel2 {

struct VT2Config;

// The object behind every camera: it owns the camera's feature objects, keeps the connection
// (connected flag, serial number, the bus generation seen at connect, register bases, the
// camera's description) and hands the camera operations to the feature objects once the
// connection holds. Connecting, disconnecting and starting capture depend on the bus kind and
// belong to the subclasses.
//
// The feature objects live as long as this object and keep their settings across connections;
// they are created, bound, unbound and released in the order of the members below.
//
// Locks: generationMutex guards the stored generation and nothing else, and is never held
// while the bus registry is asked. The connection members are written only by Connect and
// Disconnect, which the application must not run concurrently with other operations of the
// same camera. The guarded operations take no lock of their own.
class CameraInternal {
  public:
    CameraInternal();
    virtual ~CameraInternal();
    CameraInternal(const CameraInternal&) = delete;
    CameraInternal& operator=(const CameraInternal&) = delete;

    virtual Error Connect(HVNGuid* guid) = 0;
    virtual Error Disconnect() = 0;
    virtual Error StartCapture(ImageEventCallback callback, const void* callbackData) = 0;
    virtual Error GetConfiguration(VT2Config* config);
    virtual Error SetConfiguration(const VT2Config* config);

    bool IsConnected() const { return m_connected; }
    void SetGeneration(uint32_t generation);
    // Whether the registry still counts the generation stored at connect for the serial number.
    bool IsGenerationCurrent();
    // The precondition of the guarded operations: the generation first, then the flag.
    Error CheckConnection();
    // A lower object's failure passed on with this site's place; its success as the shared
    // success value.
    static Error PassOn(const Error& result);
    Error SetupSubObjects(std::shared_ptr<HardwareInterface> hwInterface,
                          uint32_t commandRegisterBase, uint32_t csrBase);
    Error ResetSubObjects();
    // Only USB3 Vision and GigE Vision cameras have an event channel.
    bool CheckEventSupport();

    // Camera information, read from the camera; null is refused before the connection is
    // checked.
    Error GetCameraInfo(CameraInfo* info);
    // Unchecked: the capture starts ask it once connected.
    Error GetBayerTileFormat(BayerTileFormat* format);

    Error GetPropertyInfo(PropertyInfo* info);
    Error GetProperty(Property* property);
    Error SetProperty(const Property* property, bool broadcast = false);
    // The trigger delay is the property of type PropertyTypeTriggerDelay.
    Error GetTriggerDelayInfo(PropertyInfo* info);
    Error GetTriggerDelay(Property* delay);
    Error SetTriggerDelay(const Property* delay, bool broadcast = false);

    Error GetTriggerModeInfo(TriggerModeInfo* info);
    Error GetTriggerMode(TriggerMode* mode);
    Error SetTriggerMode(const TriggerMode* mode, bool broadcast = false);
    Error FireSoftwareTrigger(bool broadcast = false);

    Error GetStrobeInfo(StrobeInfo* info);
    Error GetStrobe(StrobeControl* strobe);
    Error SetStrobe(const StrobeControl* strobe, bool broadcast = false);

    Error GetLUTInfo(LUTData* data);
    Error GetLUTBankInfo(unsigned int bank, bool* readSupported, bool* writeSupported);
    Error GetActiveLUTBank(unsigned int* bank);
    Error SetActiveLUTBank(unsigned int bank);
    Error EnableLUT(bool enable);
    Error GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                        unsigned int* entries);
    Error SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                        const unsigned int* entries);

    Error GetMemoryChannel(unsigned int* channel);
    Error SaveToMemoryChannel(unsigned int channel);
    Error RestoreFromMemoryChannel(unsigned int channel);
    Error GetMemoryChannelInfo(unsigned int* numChannels);

    // `address` is an offset from the command-register base.
    Error ReadRegister(unsigned int address, unsigned int* value);
    Error WriteRegister(unsigned int address, unsigned int value, bool broadcast = false);
    // Full addresses, passed on as they are.
    Error ReadRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                            unsigned int* buffer, unsigned int length);
    Error WriteRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                             const unsigned int* buffer, unsigned int length);

    // Streaming. The callback cannot change while the camera streams; a stream stops only
    // from outside its own image callback.
    Error SetCallback(ImageEventCallback callback, const void* callbackData);
    Error SetUserBuffers(unsigned char* buffers, int size, int count);
    Error RetrieveBuffer(Image* image);
    Error WaitForBufferEvent(Image* image, unsigned int eventNumber);
    Error StopCapture();

    // Camera events; they ask for an event channel instead of the connection.
    Error RegisterEvent(EventOptions* options);
    Error DeregisterEvent(EventOptions* options);
    Error RegisterAllEvents(EventOptions* options);
    Error DeregisterAllEvents();

    // Diagnostics. The optional readings of GetStats never fail it.
    Error GetStats(CameraStats* stats);
    // Clears the library's counters and the camera's transmit failure counter.
    Error ResetStats();
    // Probes availability by switching every item on for a moment, then puts the register back.
    Error GetEmbeddedImageInfo(EmbeddedImageInfo* info);
    // Writes the items as given, whether the camera can embed them or not.
    Error SetEmbeddedImageInfo(EmbeddedImageInfo* info);
    // Pin n is bit 31 - n of the direction register; 1 is output.
    Error GetGPIOPinDirection(unsigned int pin, unsigned int* direction);
    Error SetGPIOPinDirection(unsigned int pin, unsigned int direction, bool broadcast = false);
    // Asks for a bound interface only, not for the bus generation.
    Error GetCycleTime(TimeStamp* timeStamp);
    // A list of floats the camera announces through an inquiry register and a quadlet offset;
    // at most 8 values are stored and counted, whatever the camera announces.
    Error ReadFloatRegisterArray(uint32_t inquiryRegister, uint32_t offsetRegister, float* values,
                                 uint32_t* count);
    // An IEEE-754 single, with the infinities and NaN as +-99999.
    static double QuadletToFloat(uint32_t quadlet);

    // Starts streaming on several IEEE-1394 or USB cameras so that their frames line up on the
    // bus cycle clock, checks that on the first image of each and then installs each camera's
    // callback (callbacks and callbackData: one entry per camera, or null). The cameras keep the
    // synchronisation configuration and the embedded cycle time whatever the outcome; after a
    // failed check every camera is stopped. At most 64 cameras; none is a success after the
    // pause. The list is held by value, so the cameras outlive the call.
    static Error StartSyncCapture(unsigned int numCameras,
                                  std::vector<std::shared_ptr<CameraInternal>> cameras,
                                  const ImageEventCallback* callbacks, const void** callbackData);

  protected:
    // Whether the calling thread is running one of this camera's callbacks, from which the
    // connection must not be taken down.
    bool OnOwnCallbackThread();
    // The event list's answer for an event operation, as an Error.
    static Error EventFailure(uint32_t result, const char* refusal);

    bool m_connected = false;
    uint32_t m_serialNumber = 0;
    platform::Mutex m_generationMutex;
    uint32_t m_generation GUARDED_BY(m_generationMutex) = 0xFFFFFFFF;
    uint32_t m_commandRegisterBase = 0;
    uint32_t m_csrBase = 0;
    CameraInfo m_cameraInfo;

    std::shared_ptr<IOBase> m_ioBase;
    std::shared_ptr<PropertyManager> m_propertyManager;
    std::shared_ptr<Format7> m_format7;
    std::shared_ptr<Trigger> m_trigger;
    std::shared_ptr<Strobe> m_strobe;
    std::shared_ptr<DcamFormat> m_dcamFormat;
    std::shared_ptr<Iso> m_iso;
    std::shared_ptr<Info> m_info;
    std::shared_ptr<Lut> m_lut;
    std::shared_ptr<MemoryChannel> m_memoryChannel;
    std::shared_ptr<EventList> m_eventList;

  private:
    // The body of a synchronised start's thread for camera `index`: its first image after the
    // restart into images[index], in up to 11 attempts. Each thread touches only its own camera
    // and element.
    static Error StartSyncCaptureImageHelper(std::vector<std::shared_ptr<CameraInternal>> cameras,
                                             unsigned int index,
                                             std::shared_ptr<std::vector<Image>> images);
    // RetrieveBuffer waiting at most `timeout` milliseconds instead of the grab time-out.
    Error RetrieveBufferWithin(Image* image, int32_t timeout);
    // The grab time-out the stream uses, -1 when unlimited.
    int GrabTimeout();

    // Whether the constructor took its reference to the bus registry.
    bool m_holdsBusMaster = false;
};

}  // namespace Vantrel2

// The first step of an operation of a camera object: a camera that is not connected, or whose
// binding went stale, ends it with the connection check's own error.
#define VT2_CHECK_CONNECTION()                      \
    do {                                            \
        const Error connection = CheckConnection(); \
        if (connection != ErrorOk) {                \
            return VT2_ERROR_PASS(connection);      \
        }                                           \
    } while (false)

#endif  // VANTREL2_CAMERA_CAMERAINTERNAL_H
