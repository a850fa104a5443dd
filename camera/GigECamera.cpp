/*
 * Forms the outer layer of a GigE Vision camera object: the work is done by a GigECameraInternal,
 * which the constructor creates and places in a CameraInternalHolder owned through m_holder. A
 * typical call looks the implementation up through that holder, answers ErrorAllocationFailed if
 * there is none, and otherwise passes its arguments on as they came and returns the
 * implementation's Error unchanged. Connection, capture and event state is not kept at this level,
 * so whether calls come in a workable order is for the implementation to judge. StartSyncCapture
 * and GetRegisterString stand apart, since they answer without the implementation.
 */
#include <vantrel2/GigECamera.h>

#include <memory>

#include "camera/CameraInternalHolder.h"
#include "camera/GigECameraInternal.h"
#include "core/InternalError.h"
#include "features/RegisterNames.h"

namespace Vantrel2 {

namespace {

// Gives the forwarding methods one shared answer for a missing implementation, so that callers see
// the same error code and text whichever method they used. It is returned before any argument has
// been looked at or any output written.
Error NotAllocated() {
    return VT2_ERROR(ErrorAllocationFailed, "Could not allocate camera object.");
}

// The implementation behind `holder`, or null. A GigECamera's implementation is always the GigE
// one: the constructor makes nothing else.
GigECameraInternal* Implementation(const CameraInternalHolder* holder) {
    // The holder is tested before Get() is called on it, and a null result from Get() stays null
    // through the cast, so callers need a single null check for both cases. The static_cast makes
    // no check at run time: putting another kind of implementation in the holder would make each
    // use of the result undefined behaviour. The pointer is a plain one that adds no reference, so
    // it is good only while something else keeps the implementation alive.
    return holder != nullptr ? static_cast<GigECameraInternal*>(holder->Get()) : nullptr;
}

}  // namespace

// Either finishes with a filled holder or leaves by exception. Both allocations report failure by
// throwing std::bad_alloc, so a constructor that returns normally has not left m_holder null. No
// camera is chosen here; that waits for Connect.
GigECamera::GigECamera() : m_holder(nullptr) {
    // Held in a unique_ptr for now because the next step can throw. A destructor does not run for
    // an object whose constructor threw, so a holder already stored in the raw m_holder would leak
    // at that point.
    std::unique_ptr<CameraInternalHolder> holder(new CameraInternalHolder());
    holder->Reset(std::make_shared<GigECameraInternal>());
    // Ownership passes to the raw member only after the last step that can throw. From here the
    // destructor is responsible for deleting the holder.
    m_holder = holder.release();
}

GigECamera::~GigECamera() {
    // The last reference takes the implementation down, which stops capture, gives up the
    // control channel and disconnects.
    if (m_holder != nullptr) {
        // Done as a step of its own before the delete, so the holder object still exists in full
        // while its reference is given up and any teardown of the implementation runs.
        m_holder->Reset();
    }
    // Stands outside the null test because deleting a null pointer does nothing. It matches the
    // new in the constructor, whose unique_ptr gave up ownership with release().
    delete m_holder;
}

Error GigECamera::Connect(HVNGuid* guid) {
    // Looked up afresh in each call rather than cached in the object, and kept in a local so that
    // the null check and the call below use the same pointer. The forwarding methods that follow
    // repeat this pattern, and a new one should too: calling through the pointer without the check
    // would be undefined behaviour when the holder is empty.
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    // The caller's pointer as given: with null the implementation picks the first camera, and
    // refuses it when it is not a GigE Vision camera.
    return implementation->Connect(guid);
}

// Leaves m_holder as it is. The implementation object therefore outlives the disconnect, and later
// calls, another Connect included, still get past the null check and reach the same object.
// Emptying the holder is left to the destructor.
Error GigECamera::Disconnect() {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->Disconnect();
}

bool GigECamera::IsConnected() {
    GigECameraInternal* const implementation = Implementation(m_holder);
    // A bool has no room for an Error, so a missing implementation reads as "not connected"
    // instead of ErrorAllocationFailed. The && must keep this order: its right side dereferences
    // the pointer and is skipped when the left side is false.
    return implementation != nullptr && implementation->IsConnected();
}

// Neither the callback nor callbackData is examined or stored at this level, so a null for either
// one goes through as given. The same holds for the pair that StartCapture takes.
Error GigECamera::SetCallback(ImageEventCallback callback, const void* callbackData) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetCallback(callback, callbackData);
}

Error GigECamera::StartCapture(ImageEventCallback callback, const void* callbackData) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->StartCapture(callback, callbackData);
}

// When there is no implementation, the method returns before image is touched. This goes for the
// output parameters of the other getters here as well, so a caller must look at the returned Error
// before reading what it passed in for the result.
Error GigECamera::RetrieveBuffer(Image* image) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->RetrieveBuffer(image);
}

Error GigECamera::StopCapture() {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->StopCapture();
}

Error GigECamera::WaitForBufferEvent(Image* image, unsigned int eventNumber) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WaitForBufferEvent(image, eventNumber);
}

// The const in the type of buffers applies to the pointer and not to the bytes, so the memory can
// be written through it. This method makes no copy and takes no ownership, and size and count go
// on as signed ints without a conversion or a multiplication, so no total size is worked out here.
Error GigECamera::SetUserBuffers(unsigned char* const buffers, int size, int count) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetUserBuffers(buffers, size, count);
}

Error GigECamera::GetConfiguration(VT2Config* config) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetConfiguration(config);
}

Error GigECamera::SetConfiguration(const VT2Config* config) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetConfiguration(config);
}

Error GigECamera::GetCameraInfo(CameraInfo* info) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetCameraInfo(info);
}

Error GigECamera::GetPropertyInfo(PropertyInfo* info) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetPropertyInfo(info);
}

Error GigECamera::GetProperty(Property* property) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetProperty(property);
}

// The broadcast flag is only handed on. This method does not loop over cameras or use another
// camera object, and the other setters with such a flag treat it the same way. Dropping the flag
// while editing one of them would silently turn a broadcast request into whatever the
// implementation does by default, if it has a default at all.
Error GigECamera::SetProperty(const Property* property, bool broadcast) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetProperty(property, broadcast);
}

Error GigECamera::GetGPIOPinDirection(unsigned int pin, unsigned int* direction) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGPIOPinDirection(pin, direction);
}

Error GigECamera::SetGPIOPinDirection(unsigned int pin, unsigned int direction, bool broadcast) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetGPIOPinDirection(pin, direction, broadcast);
}

Error GigECamera::GetTriggerModeInfo(TriggerModeInfo* info) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetTriggerModeInfo(info);
}

Error GigECamera::GetTriggerMode(TriggerMode* mode) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetTriggerMode(mode);
}

Error GigECamera::SetTriggerMode(const TriggerMode* mode, bool broadcast) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetTriggerMode(mode, broadcast);
}

Error GigECamera::FireSoftwareTrigger(bool broadcast) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->FireSoftwareTrigger(broadcast);
}

Error GigECamera::GetTriggerDelayInfo(PropertyInfo* info) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetTriggerDelayInfo(info);
}

Error GigECamera::GetTriggerDelay(Property* delay) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetTriggerDelay(delay);
}

Error GigECamera::SetTriggerDelay(const Property* delay, bool broadcast) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetTriggerDelay(delay, broadcast);
}

Error GigECamera::GetStrobeInfo(StrobeInfo* info) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetStrobeInfo(info);
}

Error GigECamera::GetStrobe(StrobeControl* strobe) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetStrobe(strobe);
}

Error GigECamera::SetStrobe(const StrobeControl* strobe, bool broadcast) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetStrobe(strobe, broadcast);
}

Error GigECamera::GetLUTInfo(LUTData* data) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetLUTInfo(data);
}

// Has two results besides the Error, and both pointers are of the same type. Exchanging them in
// the call below would still compile and would report read support as write support, so their
// order has to match the implementation's.
Error GigECamera::GetLUTBankInfo(unsigned int bank, bool* readSupported, bool* writeSupported) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetLUTBankInfo(bank, readSupported, writeSupported);
}

Error GigECamera::GetActiveLUTBank(unsigned int* bank) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetActiveLUTBank(bank);
}

Error GigECamera::SetActiveLUTBank(unsigned int bank) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetActiveLUTBank(bank);
}

Error GigECamera::EnableLUT(bool enable) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->EnableLUT(enable);
}

// Bank, channel and sizeEntries are neighbouring unsigned ints, so the compiler cannot notice if
// two of them change places. For example, bank 0, channel 2 and 512 entries must go on in just
// that order. The length of entries cannot be learned from the pointer; sizeEntries is the sole
// statement of it that travels along.
Error GigECamera::GetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                                unsigned int* entries) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetLUTChannel(bank, channel, sizeEntries, entries);
}

Error GigECamera::SetLUTChannel(unsigned int bank, unsigned int channel, unsigned int sizeEntries,
                                const unsigned int* entries) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetLUTChannel(bank, channel, sizeEntries, entries);
}

Error GigECamera::GetMemoryChannel(unsigned int* channel) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetMemoryChannel(channel);
}

// Has the same signature as RestoreFromMemoryChannel but moves settings the other way, so a mix-up
// between the two would compile. The channel number is not compared here with the count that
// GetMemoryChannelInfo obtains.
Error GigECamera::SaveToMemoryChannel(unsigned int channel) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SaveToMemoryChannel(channel);
}

Error GigECamera::RestoreFromMemoryChannel(unsigned int channel) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->RestoreFromMemoryChannel(channel);
}

Error GigECamera::GetMemoryChannelInfo(unsigned int* numChannels) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetMemoryChannelInfo(numChannels);
}

Error GigECamera::GetEmbeddedImageInfo(EmbeddedImageInfo* info) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetEmbeddedImageInfo(info);
}

// Takes a pointer to non-const data, unlike setters such as SetConfiguration, so the signature
// lets the implementation write to the caller's structure. A caller should not count on info being
// unchanged afterwards.
Error GigECamera::SetEmbeddedImageInfo(EmbeddedImageInfo* info) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetEmbeddedImageInfo(info);
}

Error GigECamera::WriteRegister(unsigned int address, unsigned int value, bool broadcast) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WriteRegister(address, value, broadcast);
}

Error GigECamera::ReadRegister(unsigned int address, unsigned int* value) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ReadRegister(address, value);
}

// The address arrives in two parts and goes on in two parts. Joining them here would need a type
// wider than unsigned int on the usual platforms: a high part of 0x0001 with a low part of
// 0x00000400 makes 0x100000400, which does not fit in 32 bits.
Error GigECamera::WriteRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                     const unsigned int* buffer, unsigned int length) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WriteRegisterBlock(addressHigh, addressLow, buffer, length);
}

Error GigECamera::ReadRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                    unsigned int* buffer, unsigned int length) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ReadRegisterBlock(addressHigh, addressLow, buffer, length);
}

Error GigECamera::GetCycleTime(TimeStamp* timeStamp) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetCycleTime(timeStamp);
}

// No statistics are gathered in this class. This call and ResetStats reach the same implementation
// object, so what one reads and the other resets is kept in a single place.
Error GigECamera::GetStats(CameraStats* stats) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetStats(stats);
}

Error GigECamera::ResetStats() {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ResetStats();
}

// The options are not const here or in DeregisterEvent, so both signatures allow the
// implementation to write to them. The registration is not recorded in this object, which is why
// DeregisterAllEvents can do without an options argument.
Error GigECamera::RegisterEvent(EventOptions* options) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->RegisterEvent(options);
}

Error GigECamera::DeregisterEvent(EventOptions* options) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->DeregisterEvent(options);
}

Error GigECamera::RegisterAllEvents(EventOptions* options) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->RegisterAllEvents(options);
}

Error GigECamera::DeregisterAllEvents() {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->DeregisterAllEvents();
}

// Shares its parameter list with WriteRegister, yet calls a separate implementation method.
// Sending one through the other would compile without a warning, so the names on both sides have
// to be kept in step.
Error GigECamera::WriteGVCPRegister(unsigned int address, unsigned int value, bool broadcast) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WriteGVCPRegister(address, value, broadcast);
}

Error GigECamera::ReadGVCPRegister(unsigned int address, unsigned int* value) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ReadGVCPRegister(address, value);
}

// The buffer holds unsigned ints and is paired with a count, whereas WriteGVCPMemory pairs
// unsigned chars with a length. Neither number is scaled by an element size on the way, so the
// implementation receives just what the caller wrote; a count of 4 arrives as 4, not as 16.
Error GigECamera::WriteGVCPRegisterBlock(unsigned int address, const unsigned int* buffer,
                                         unsigned int count) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WriteGVCPRegisterBlock(address, buffer, count);
}

Error GigECamera::ReadGVCPRegisterBlock(unsigned int address, unsigned int* buffer,
                                        unsigned int count) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ReadGVCPRegisterBlock(address, buffer, count);
}

Error GigECamera::WriteGVCPMemory(unsigned int address, const unsigned char* buffer,
                                  unsigned int length) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->WriteGVCPMemory(address, buffer, length);
}

Error GigECamera::ReadGVCPMemory(unsigned int address, unsigned char* buffer, unsigned int length) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->ReadGVCPMemory(address, buffer, length);
}

Error GigECamera::GetGigEProperty(GigEProperty* property) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGigEProperty(property);
}

Error GigECamera::SetGigEProperty(const GigEProperty* property) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetGigEProperty(property);
}

Error GigECamera::DiscoverGigEPacketSize(unsigned int* packetSize) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->DiscoverGigEPacketSize(packetSize);
}

// The answer comes back through supported, while the Error tells whether the question could be
// answered. With no implementation supported is not written, so a value of false found there does
// not mean that the mode is unavailable.
Error GigECamera::QueryGigEImagingMode(Mode mode, bool* supported) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->QueryGigEImagingMode(mode, supported);
}

Error GigECamera::GetGigEImagingMode(Mode* mode) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGigEImagingMode(mode);
}

Error GigECamera::SetGigEImagingMode(Mode mode) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetGigEImagingMode(mode);
}

Error GigECamera::GetGigEImageSettingsInfo(GigEImageSettingsInfo* info) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGigEImageSettingsInfo(info);
}

Error GigECamera::GetGigEImageSettings(GigEImageSettings* settings) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGigEImageSettings(settings);
}

Error GigECamera::SetGigEImageSettings(const GigEImageSettings* settings) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetGigEImageSettings(settings);
}

// Horizontal comes first and vertical second, here and in SetGigEImageBinningSettings. Keeping
// both in the same order lets values that were read be written back as they are; a setter that
// swapped them would turn 2 by 4 into 4 by 2 without any type error.
Error GigECamera::GetGigEImageBinningSettings(unsigned int* horizontal, unsigned int* vertical) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGigEImageBinningSettings(horizontal, vertical);
}

Error GigECamera::SetGigEImageBinningSettings(unsigned int horizontal, unsigned int vertical) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetGigEImageBinningSettings(horizontal, vertical);
}

Error GigECamera::GetNumStreamChannels(unsigned int* count) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetNumStreamChannels(count);
}

Error GigECamera::GetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* channelInfo) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGigEStreamChannelInfo(channel, channelInfo);
}

Error GigECamera::SetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* channelInfo) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetGigEStreamChannelInfo(channel, channelInfo);
}

Error GigECamera::GetGigEConfig(GigEConfig* config) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->GetGigEConfig(config);
}

Error GigECamera::SetGigEConfig(const GigEConfig* config) {
    GigECameraInternal* const implementation = Implementation(m_holder);
    if (implementation == nullptr) {
        return NotAllocated();
    }
    return implementation->SetGigEConfig(config);
}

// Answers ErrorNotSupported whatever it is given. The parameters are unnamed because none is used,
// so the arrays are not read and may even be null. Neither m_holder nor a camera plays a part, and
// the missing-implementation check is not needed.
Error GigECamera::StartSyncCapture(unsigned int, const GigECamera**, const ImageEventCallback*,
                                   const void**) {
    return VT2_ERROR(ErrorNotSupported,
                     "StartSyncCapture() with GigE Cameras is not supported. This function has "
                     "been deprecated and will be removed in a future version of Vantrel.");
}

// Needs no implementation and no connection, since the lookup is given just the offset. The
// resulting pointer is passed on as it is, without a copy, so what an unknown offset yields is
// decided by LookupRegisterName.
const char* GigECamera::GetRegisterString(unsigned int registerOffset) {
    return LookupRegisterName(registerOffset);
}

}  // namespace Vantrel2
