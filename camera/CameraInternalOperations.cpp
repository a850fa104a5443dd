/*
 * Routes camera operations to the component objects that carry them out, such as the stream,
 * trigger, lookup table and register access objects. The usual path is a connection check, one
 * delegated call, and PassOn for its result. Event calls differ: they ask whether the interface
 * supports events and translate a numeric result into an Error. Stream state matters in two
 * places, since a callback can be set only before streaming starts and stopping needs a running
 * stream.
 */
#include "camera/CameraInternal.h"

#include "core/InternalError.h"

namespace Vantrel2 {

// Every guarded operation: the connection first, its failure passed on.
namespace {}  // namespace

// The null test comes before the connection check, so a null pointer gives ErrorInvalidParameter
// even without a camera. The record is filled in two steps, and if the second fails the
// description from the first is already in it.
Error CameraInternal::GetCameraInfo(CameraInfo* info) {
    if (info == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid camera info parameter.");
    }
    VT2_CHECK_CONNECTION();
    // Read from the camera at every call; the description kept at connect may be stale.
    Error error = m_info->GetCameraInfo(info);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    // The Bayer tile format comes from the stream object, not from the info object, and is set
    // last so that its value is the one that stands.
    return PassOn(m_iso->GetBayerTileFormat(&info->bayerTileFormat));
}

// Goes straight to the stream object without a connection check at this level, and hands back its
// error as it is.
Error CameraInternal::GetBayerTileFormat(BayerTileFormat* format) {
    return m_iso->GetBayerTileFormat(format);
}

Error CameraInternal::GetPropertyInfo(PropertyInfo* info) {
    VT2_CHECK_CONNECTION();
    return m_propertyManager->GetPropertyInfo(info);
}

// The type field of the record says which property is wanted, so callers set it beforehand, as
// GetStats does for the temperature.
Error CameraInternal::GetProperty(Property* property) {
    VT2_CHECK_CONNECTION();
    return m_propertyManager->GetProperty(property);
}

Error CameraInternal::SetProperty(const Property* property, bool broadcast) {
    VT2_CHECK_CONNECTION();
    return m_propertyManager->SetProperty(property, broadcast);
}

// Trigger delay is handled as an ordinary property with a fixed type. Whatever type the caller
// left in the record is overwritten; a null pointer goes on unchanged, leaving the answer to the
// property manager.
Error CameraInternal::GetTriggerDelayInfo(PropertyInfo* info) {
    VT2_CHECK_CONNECTION();
    if (info != nullptr) {
        info->type = PropertyTypeTriggerDelay;
    }
    return PassOn(GetPropertyInfo(info));
}

// Overwrites the type in the caller's own record, which therefore reads PropertyTypeTriggerDelay
// afterwards, even if the read fails.
Error CameraInternal::GetTriggerDelay(Property* delay) {
    VT2_CHECK_CONNECTION();
    if (delay != nullptr) {
        delay->type = PropertyTypeTriggerDelay;
    }
    return PassOn(GetProperty(delay));
}

// The caller's record is const, so the type is forced in a copy and the original stays as it was.
// Null cannot be copied and is passed on first, to be answered where SetProperty answers it.
Error CameraInternal::SetTriggerDelay(const Property* delay, bool broadcast) {
    VT2_CHECK_CONNECTION();
    if (delay == nullptr) {
        return PassOn(SetProperty(delay, broadcast));
    }
    Property copy = *delay;
    copy.type = PropertyTypeTriggerDelay;
    return PassOn(SetProperty(&copy, broadcast));
}

Error CameraInternal::GetTriggerModeInfo(TriggerModeInfo* info) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_trigger->GetTriggerModeInfo(info));
}

Error CameraInternal::GetTriggerMode(TriggerMode* mode) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_trigger->GetTriggerMode(mode));
}

Error CameraInternal::SetTriggerMode(const TriggerMode* mode, bool broadcast) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_trigger->SetTriggerMode(mode, broadcast));
}

Error CameraInternal::FireSoftwareTrigger(bool broadcast) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_trigger->FireSoftwareTrigger(broadcast));
}

Error CameraInternal::GetStrobeInfo(StrobeInfo* info) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_strobe->GetStrobeInfo(info));
}

Error CameraInternal::GetStrobe(StrobeControl* strobe) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_strobe->GetStrobe(strobe));
}

Error CameraInternal::SetStrobe(const StrobeControl* strobe, bool broadcast) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_strobe->SetStrobe(strobe, broadcast));
}

Error CameraInternal::GetLUTInfo(LUTData* data) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_lut->GetLUTInfo(data));
}

Error CameraInternal::GetLUTBankInfo(unsigned int bank, bool* readSupported, bool* writeSupported) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_lut->GetLUTBankInfo(bank, readSupported, writeSupported));
}

Error CameraInternal::GetActiveLUTBank(unsigned int* bank) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_lut->GetActiveLUTBank(bank));
}

Error CameraInternal::SetActiveLUTBank(unsigned int bank) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_lut->SetActiveLUTBank(bank));
}

Error CameraInternal::EnableLUT(bool enable) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_lut->EnableLUT(enable));
}

// The entry count goes on as given and nothing here can compare it with the array, so the caller
// must state the array's true size.
Error CameraInternal::GetLUTChannel(unsigned int bank, unsigned int channel,
                                    unsigned int sizeEntries, unsigned int* entries) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_lut->GetLUTChannel(bank, channel, sizeEntries, entries));
}

Error CameraInternal::SetLUTChannel(unsigned int bank, unsigned int channel,
                                    unsigned int sizeEntries, const unsigned int* entries) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_lut->SetLUTChannel(bank, channel, sizeEntries, entries));
}

Error CameraInternal::GetMemoryChannel(unsigned int* channel) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_memoryChannel->GetMemoryChannel(channel));
}

// The channel number is not range checked at this level; GetMemoryChannelInfo supplies the number
// of channels to choose from.
Error CameraInternal::SaveToMemoryChannel(unsigned int channel) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_memoryChannel->SaveToMemoryChannel(channel));
}

Error CameraInternal::RestoreFromMemoryChannel(unsigned int channel) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_memoryChannel->RestoreFromMemoryChannel(channel));
}

Error CameraInternal::GetMemoryChannelInfo(unsigned int* numChannels) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_memoryChannel->GetMemoryChannelInfo(numChannels));
}

// Single register reads made by the diagnostics methods come through here. The connection is
// therefore checked anew at each access, and a sequence of reads can fail partway even though its
// first check passed.
Error CameraInternal::ReadRegister(unsigned int address, unsigned int* value) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->ReadRegister(address, value));
}

// The counterpart for writes. The broadcast flag goes on unchanged, so a caller that means this
// camera alone must pass false, as the embedded image info methods do.
Error CameraInternal::WriteRegister(unsigned int address, unsigned int value, bool broadcast) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->WriteRegister(address, value, broadcast));
}

// Unlike ReadRegister, takes the address in two parts, high and low, and passes both on without
// adding a base here.
Error CameraInternal::ReadRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                        unsigned int* buffer, unsigned int length) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->ReadRegisterBlock(addressHigh, addressLow, buffer, length));
}

Error CameraInternal::WriteRegisterBlock(unsigned short addressHigh, unsigned int addressLow,
                                         const unsigned int* buffer, unsigned int length) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->WriteRegisterBlock(addressHigh, addressLow, buffer, length));
}

// Refused while the stream runs, so the callback and its data are not exchanged under a stream in
// progress. To change them, call StopCapture first.
Error CameraInternal::SetCallback(ImageEventCallback callback, const void* callbackData) {
    VT2_CHECK_CONNECTION();
    if (m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted, "Isoch has already been started.");
    }
    Error error = m_iso->SetCallback(callback, callbackData);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "Failed to set callback data.");
    }
    return VT2_OK();
}

// Both a bad size or count and a refusal by the stream object end in the same check below. A size
// of 0 thus comes back as ErrorFailed with ErrorInvalidParameter as its cause, so callers looking
// for the precise reason must look at the cause.
Error CameraInternal::SetUserBuffers(unsigned char* buffers, int size, int count) {
    VT2_CHECK_CONNECTION();
    // Refused before the conversion, which would turn a negative size into a huge one.
    Error error = size <= 0 || count <= 0
                      ? VT2_ERROR(ErrorInvalidParameter, "Invalid user buffer size or count.")
                      : m_iso->SetUserBuffers(buffers, static_cast<unsigned int>(size),
                                              static_cast<unsigned int>(count));
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "Failed setting user buffers.");
    }
    return VT2_OK();
}

Error CameraInternal::RetrieveBuffer(Image* image) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_iso->RetrieveBuffer(image));
}

Error CameraInternal::WaitForBufferEvent(Image* image, unsigned int eventNumber) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_iso->WaitForBufferEvent(image, eventNumber));
}

// Stopping when nothing runs is an error, ErrorIsochNotStarted, and not a quiet success. Shutdown
// code that may call this without a running stream has to expect that code.
Error CameraInternal::StopCapture() {
    VT2_CHECK_CONNECTION();
    if (!m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochNotStarted, "Isoch has not been started.");
    }
    Error error = m_iso->StopIsochronous();
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorIsochStopFailed, error, "Error stopping stream.");
    }
    return VT2_OK();
}

// Turns the event list's numeric result into an Error, success included. A self call gets
// ErrorNotSupported and its own message; any other code becomes ErrorFailed with the caller's
// refusal text. That text names a likely cause only, because the code itself is not reported.
Error CameraInternal::EventFailure(uint32_t result, const char* refusal) {
    if (result == EventList::kEventOk) {
        return VT2_OK();
    }
    if (result == EventList::kEventSelfCall) {
        // The message is passed as an argument to a fixed format, so a percent sign in it would be
        // printed and not interpreted.
        return VT2_ERROR(ErrorNotSupported, "%s", EventList::kSelfCallMessage);
    }
    return VT2_ERROR(ErrorFailed, "%s", refusal);
}

// Asks for event support in place of the connection check used elsewhere, and answers
// ErrorNotImplemented before the event list is touched. The options pointer is handed on as given.
Error CameraInternal::RegisterEvent(EventOptions* options) {
    if (!CheckEventSupport()) {
        return VT2_ERROR(ErrorNotImplemented, "Interface does not support events.");
    }
    return EventFailure(m_eventList->RegisterEvent(options),
                        "Could not register event, likely due to it already being registered. "
                        "De-register it first, and try again.");
}

Error CameraInternal::DeregisterEvent(EventOptions* options) {
    if (!CheckEventSupport()) {
        return VT2_ERROR(ErrorNotImplemented, "Interface does not support events.");
    }
    return EventFailure(m_eventList->DeregisterEvent(options),
                        "Could not de-register event, likely due to it not being registered.");
}

// One result stands for the whole set, so a failure does not tell which event was refused.
Error CameraInternal::RegisterAllEvents(EventOptions* options) {
    if (!CheckEventSupport()) {
        return VT2_ERROR(ErrorNotImplemented, "Interface does not support events.");
    }
    return EventFailure(m_eventList->RegisterAllEvents(options),
                        "Could not register all events, likely due to at least one already being "
                        "registered. De-register all events and try again.");
}

// Having nothing registered can count as a failure here, as the refusal text says, so callers
// cleaning up should not take every error as a fault of the camera.
Error CameraInternal::DeregisterAllEvents() {
    if (!CheckEventSupport()) {
        return VT2_ERROR(ErrorNotImplemented, "Interface does not support events.");
    }
    return EventFailure(m_eventList->DeregisterAllEvents(),
                        "Could not de-register all events, likely due to none being registered.");
}

#undef VT2_CHECK_CONNECTION

}  // namespace Vantrel2
