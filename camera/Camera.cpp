/*
 * Forwards the public camera calls to the implementation object that each Camera owns through its
 * holder. The constructor creates both, and the destructor lets them go. An instance call that
 * needs the camera first asks Implementation for the object; if there is none, it ends with the
 * error from NotAllocated, or with false in IsConnected. Arguments are otherwise relayed
 * unchecked, so null pointers, ranges and the connection are matters for the implementation.
 * Connect, Disconnect and StartSyncCapture do some work of their own before they forward.
 */
#include <vantrel2/BusManager.h>
#include <vantrel2/Camera.h>
#include <vantrel2/Utilities.h>

#include <memory>
#include <utility>
#include <vector>

#include "camera/CameraInternalHolder.h"
#include "camera/IidcCameraInternal.h"
#include "core/InternalError.h"
#include "features/RegisterNames.h"

namespace Vantrel2 {

namespace {

// Made on demand at the point of failure. The forwarding methods below share it, so a missing
// implementation gives the same error type and text from each of them.
Error NotAllocated() {
    return VT2_ERROR(ErrorAllocationFailed, "Camera object is not allocated.");
}

// The implementation behind `holder`, or null. A Camera's implementation is always the IIDC
// one: the constructor makes nothing else.
IidcCameraInternal* Implementation(const CameraInternalHolder* holder) {
    // A holder that has let its implementation go gives null too, since the cast keeps a null
    // pointer null. The result is borrowed and adds no reference, so the Camera must stay alive
    // until the call made through it returns.
    return holder != nullptr ? static_cast<IidcCameraInternal*>(holder->Get()) : nullptr;
}

}  // namespace

// Collects a shared reference to each implementation before anything is started, so one bad entry
// ends the call with no camera touched. The callback arrays go on as given and are not checked
// against numCameras here. With numCameras 0 the loop is skipped and an empty list is passed on,
// but a null array is still refused.
Error Camera::StartSyncCapture(unsigned int numCameras, const Camera** cameras,
                               const ImageEventCallback* callbacks, const void** callbackData) {
    if (cameras == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid Camera object pointer array.");
    }
    std::vector<std::shared_ptr<CameraInternal>> implementations;
    implementations.reserve(numCameras);
    for (unsigned int i = 0; i < numCameras; ++i) {
        const Camera* camera = cameras[i];
        // A Camera can exist without a usable implementation, so the pointer, its holder and the
        // held object are tested in that order; each test makes the next one possible.
        if (camera == nullptr || camera->m_holder == nullptr || !camera->m_holder->Shared()) {
            return VT2_ERROR(ErrorAllocationFailed, "Invalid Camera object in Camera array.");
        }
        implementations.push_back(camera->m_holder->Shared());
    }
    // The list is moved, so the callee now owns the references and `implementations` must not be
    // used afterwards.
    const Error error = CameraInternal::StartSyncCapture(numCameras, std::move(implementations),
                                                         callbacks, callbackData);
    if (error != ErrorOk) {
        // Keeps the original error type, so callers can still test for it, and attaches the first
        // error as the cause. The description is an argument to "%s" and not the format itself, so
        // a percent sign in it is printed as it stands.
        return VT2_ERROR_CAUSE(error.GetType(), error, "%s", error.GetDescription());
    }
    return VT2_OK();
}

// The holder stays in a unique_ptr until the implementation is inside it: if make_shared throws,
// ~Camera does not run for the half-built object, and the unique_ptr frees the holder instead.
Camera::Camera() : m_holder(nullptr) {
    std::unique_ptr<CameraInternalHolder> holder(new CameraInternalHolder());
    holder->Reset(std::make_shared<IidcCameraInternal>());
    m_holder = holder.release();
}

Camera::~Camera() {
    // The last reference takes the implementation down, which stops capture and disconnects; a
    // synchronised start in progress elsewhere holds its own reference until it returns.
    if (m_holder != nullptr) {
        m_holder->Reset();
    }
    // Deleting null does nothing, so this needs no test of its own.
    delete m_holder;
}

// Checks the driver before the implementation is asked to connect, so a driver problem is reported
// as such and leaves the implementation untouched. The inner block ends the BusManager's life
// before the real connect begins.
Error Camera::Connect(HVNGuid* guid) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    {
        BusManager busManager;
        HVNGuid first;
        // Follows the caller's identifier, or the local `first` when none was given. `first` lives
        // only in this block, so this pointer must not be used beyond it.
        HVNGuid* chosen = guid;
        if (chosen == nullptr) {
            // Not examined: without a camera the identifier stays all zeros, which the driver
            // check reports as not found.
            busManager.GetCameraFromIndex(0, &first);
            chosen = &first;
        }
        // The query's own result is not examined. If it leaves the type untouched,
        // InterfaceUnknown is not InterfaceGigE, so the driver check still runs.
        InterfaceType interfaceType = InterfaceUnknown;
        busManager.GetInterfaceTypeFromGuid(chosen, &interfaceType);
        // GigE Vision devices have no driver of ours to check.
        if (interfaceType != InterfaceGigE) {
            const Error driver = Utilities::CheckDriver(chosen);
            if (driver != ErrorOk) {
                return driver;
            }
        }
    }
    // The caller's pointer as given: with null the implementation picks the first camera.
    return implementation->Connect(guid);
}

// Disconnecting twice, or before any Connect, succeeds without reaching the implementation. Only
// the connected flag is tested, not the bus generation, so a camera whose binding went stale can
// still be taken down.
Error Camera::Disconnect() {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    if (!implementation->IsConnected()) {
        return VT2_OK();
    }
    return implementation->Disconnect();
}

// Reads the flag alone. A true answer does not prove that the bus generation is still current, so
// a guarded operation may still fail with ErrorInvalidGeneration afterwards.
bool Camera::IsConnected() {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    return implementation != nullptr && implementation->IsConnected();
}

// Call it before StartCapture or after StopCapture, because a running stream keeps the callback it
// has. The data pointer is passed along untyped.
Error Camera::SetCallback(ImageEventCallback callback, const void* callbackData) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetCallback(callback, callbackData);
}

// Goes to the start for this camera's bus kind, which is virtual in CameraInternal. The callback
// and its data can be given here directly, without an earlier SetCallback.
Error Camera::StartCapture(ImageEventCallback callback, const void* callbackData) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->StartCapture(callback, callbackData);
}

// May block for the configured grab time-out, and without limit when that is -1.
Error Camera::RetrieveBuffer(Image* image) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->RetrieveBuffer(image);
}

// Must come from outside the stream's own image callback. A callback that wants to end the stream
// has to tell another thread to make this call.
Error Camera::StopCapture() {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->StopCapture();
}

Error Camera::WaitForBufferEvent(Image* image, unsigned int eventNumber) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WaitForBufferEvent(image, eventNumber);
}

// `size` and `count` are signed and go on as given, negative values included; this layer makes no
// range check.
Error Camera::SetUserBuffers(unsigned char* const buffers, int size, int count) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetUserBuffers(buffers, size, count);
}

// CameraInternal's own version answers ErrorNotImplemented, so actual settings can only come from
// an override.
Error Camera::GetConfiguration(VT2Config* config) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetConfiguration(config);
}

Error Camera::SetConfiguration(const VT2Config* config) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetConfiguration(config);
}

// Null is refused before the connection check, so it gives the same error whether the camera is
// connected or not.
Error Camera::GetCameraInfo(CameraInfo* info) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetCameraInfo(info);
}

// No other argument names the property, so the caller has to select it inside `info` before the
// call.
Error Camera::GetPropertyInfo(PropertyInfo* info) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetPropertyInfo(info);
}

// As with GetPropertyInfo, the structure carries the question in and the answer out.
Error Camera::GetProperty(Property* property) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetProperty(property);
}

// `broadcast` is only relayed. Nothing here checks whether the bus can broadcast, or falls back to
// a single camera.
Error Camera::SetProperty(const Property* property, bool broadcast) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetProperty(property, broadcast);
}

// Pins count down from the top of the register: pin 0 is bit 31 and pin 3 is bit 28. The pin
// number is not range-checked here.
Error Camera::GetGPIOPinDirection(unsigned int pin, unsigned int* direction) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGPIOPinDirection(pin, direction);
}

// Uses the same bit as the getter, so direction 1 for pin 2 sets bit 29 and makes that pin an
// output.
Error Camera::SetGPIOPinDirection(unsigned int pin, unsigned int direction, bool broadcast) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetGPIOPinDirection(pin, direction, broadcast);
}

Error Camera::GetTriggerModeInfo(TriggerModeInfo* info) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetTriggerModeInfo(info);
}

Error Camera::GetTriggerMode(TriggerMode* mode) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetTriggerMode(mode);
}

// The whole structure is handed over, so a caller who wants to change one field should start from
// what GetTriggerMode returned.
Error Camera::SetTriggerMode(const TriggerMode* mode, bool broadcast) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetTriggerMode(mode, broadcast);
}

// Success carries no image; the frame still has to be fetched with RetrieveBuffer or received by
// the image callback.
Error Camera::FireSoftwareTrigger(bool broadcast) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->FireSoftwareTrigger(broadcast);
}

// The delay is treated as a property, which is why the answer comes in a PropertyInfo.
Error Camera::GetTriggerDelayInfo(PropertyInfo* info) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetTriggerDelayInfo(info);
}

Error Camera::GetTriggerDelay(Property* delay) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetTriggerDelay(delay);
}

// Takes the structure that GetTriggerDelay fills, so a delay can be read, altered and handed back.
Error Camera::SetTriggerDelay(const Property* delay, bool broadcast) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetTriggerDelay(delay, broadcast);
}

// The structure is the only argument, so anything that selects a strobe must be set in it first.
Error Camera::GetStrobeInfo(StrobeInfo* info) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetStrobeInfo(info);
}

Error Camera::GetStrobe(StrobeControl* strobe) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetStrobe(strobe);
}

// Like SetTriggerMode, this passes the complete structure, including fields the caller did not
// mean to change.
Error Camera::SetStrobe(const StrobeControl* strobe, bool broadcast) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetStrobe(strobe, broadcast);
}

Error Camera::GetLUTInfo(LUTData* data) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetLUTInfo(data);
}

// Reading and writing are answered separately. Look at readSupported before GetLUTChannel and at
// writeSupported before SetLUTChannel.
Error Camera::GetLUTBankInfo(unsigned int bank, bool* readSupported, bool* writeSupported) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetLUTBankInfo(bank, readSupported, writeSupported);
}

Error Camera::GetActiveLUTBank(unsigned int* bank) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetActiveLUTBank(bank);
}

// Choosing a bank and switching the table on are separate requests; this call does not make the
// one in EnableLUT.
Error Camera::SetActiveLUTBank(unsigned int bank) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetActiveLUTBank(bank);
}

Error Camera::EnableLUT(bool enable) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->EnableLUT(enable);
}

// The bare pointer carries no length, so `entries` must have room for as many values as
// sizeEntries states.
Error Camera::GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                            unsigned int* entries) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetLUTChannel(bank, channel, sizeEntries, entries);
}

// Reads from `entries`, which must hold at least sizeEntries values; a shorter array would be read
// past its end.
Error Camera::SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                            const unsigned int* entries) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetLUTChannel(bank, channel, sizeEntries, entries);
}

Error Camera::GetMemoryChannel(unsigned int* channel) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetMemoryChannel(channel);
}

// The number is not compared with the channel count here; GetMemoryChannelInfo tells how many
// there are.
Error Camera::SaveToMemoryChannel(unsigned int channel) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SaveToMemoryChannel(channel);
}

// Settings read earlier may no longer match the camera after a restore, so read them again.
Error Camera::RestoreFromMemoryChannel(unsigned int channel) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->RestoreFromMemoryChannel(channel);
}

Error Camera::GetMemoryChannelInfo(unsigned int* numChannels) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetMemoryChannelInfo(numChannels);
}

// More than a plain read: finding out what is available briefly changes the camera's register, so
// frames taken at that moment may carry other embedded items.
Error Camera::GetEmbeddedImageInfo(EmbeddedImageInfo* info) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetEmbeddedImageInfo(info);
}

// Nothing is filtered, so ask GetEmbeddedImageInfo first which items the camera can embed.
Error Camera::SetEmbeddedImageInfo(EmbeddedImageInfo* info) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetEmbeddedImageInfo(info);
}

// The address is relative: with a command-register base of 0x1000, address 0x10 reaches 0x1010.
Error Camera::WriteRegister(unsigned int address, unsigned int value, bool broadcast) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WriteRegister(address, value, broadcast);
}

// Uses the same relative addressing as WriteRegister, so one offset serves for both.
Error Camera::ReadRegister(unsigned int address, unsigned int* value) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ReadRegister(address, value);
}

// The two parts form one 48-bit address: high 0xFFFF with low 0xF0000000 means 0xFFFFF0000000. No
// base is added, so offsets meant for WriteRegister do not work here.
Error Camera::WriteRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                 const unsigned int* buffer, unsigned int length) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WriteRegisterBlock(addressHigh, addressLow, buffer, length);
}

// The address is split as in WriteRegisterBlock, and the caller provides a buffer large enough for
// the whole length.
Error Camera::ReadRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                unsigned int* buffer, unsigned int length) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ReadRegisterBlock(addressHigh, addressLow, buffer, length);
}

// Can succeed while the bus generation is stale, so success does not show that the guarded
// operations would pass.
Error Camera::GetCycleTime(TimeStamp* timeStamp) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetCycleTime(timeStamp);
}

// Success does not mean that every field was read, because a failed optional reading is not
// reported as an error.
Error Camera::GetStats(CameraStats* stats) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetStats(stats);
}

Error Camera::ResetStats() {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ResetStats();
}

// Depends on the bus kind: only USB3 Vision and GigE Vision cameras pass the test for an event
// channel.
Error Camera::RegisterEvent(EventOptions* options) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->RegisterEvent(options);
}

Error Camera::DeregisterEvent(EventOptions* options) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->DeregisterEvent(options);
}

Error Camera::RegisterAllEvents(EventOptions* options) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->RegisterAllEvents(options);
}

// Needs no options because it covers every registration. Unbinding the feature objects removes
// them as well.
Error Camera::DeregisterAllEvents() {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->DeregisterAllEvents();
}

// Two answers come back: the Error says whether the question could be asked, and `supported` holds
// the reply, which is worth reading only after ErrorOk.
Error Camera::GetVideoModeAndFrameRateInfo(VideoMode mode, FrameRate rate, bool* supported) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetVideoModeAndFrameRateInfo(mode, rate, supported);
}

Error Camera::GetVideoModeAndFrameRate(VideoMode* mode, FrameRate* rate) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetVideoModeAndFrameRate(mode, rate);
}

// Mode and rate are set as a pair; GetVideoModeAndFrameRateInfo can tell beforehand whether the
// pair is supported.
Error Camera::SetVideoModeAndFrameRate(VideoMode mode, FrameRate rate) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetVideoModeAndFrameRate(mode, rate);
}

Error Camera::GetFormat7Info(Format7Info* info, bool* supported) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetFormat7Info(info, supported);
}

// Only asks about the settings; applying them takes a SetFormat7Configuration call. The verdict is
// in `valid`, apart from the returned Error.
Error Camera::ValidateFormat7Settings(const Format7ImageSettings* settings, bool* valid,
                                      Format7PacketInfo* packetInfo) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ValidateFormat7Settings(settings, valid, packetInfo);
}

// Reports the packet size both as a number and as a percentage, matching the two setters below.
Error Camera::GetFormat7Configuration(Format7ImageSettings* settings, unsigned int* packetSize,
                                      float* percentage) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetFormat7Configuration(settings, packetSize, percentage);
}

// The argument's type picks the overload: 50.0f means a percentage and 50u a packet size. A plain
// 50 or 50.0 converts equally well to both and does not compile.
Error Camera::SetFormat7Configuration(const Format7ImageSettings* settings, float percentage) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetFormat7ConfigurationPercent(settings, percentage);
}

// The packet-size form; the implementation uses different names for the two, so no overload choice
// is left there.
Error Camera::SetFormat7Configuration(const Format7ImageSettings* settings,
                                      unsigned int packetSize) {
    IidcCameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetFormat7Configuration(settings, packetSize);
}

// Looks the offset up without touching the holder, so it needs neither a connection nor an
// implementation.
const char* Camera::GetRegisterString(unsigned int registerOffset) {
    return LookupRegisterName(registerOffset);
}

}  // namespace Vantrel2
