/*
 * Binds a camera object to a device on the bus, releases it again, and forwards the fixed-mode and
 * Format 7 calls to the feature objects. Connecting runs in a fixed order: find the interface,
 * read the device's configuration, swap the binding, then set up the control channel or the bus
 * speeds. Teardown, whether for a disconnect, a reconnect or destruction, stops the stream before
 * it unbinds. The connected flag, serial number and camera info describe the current binding: they
 * are set once it is made and cleared in Unbind.
 */
#include "camera/IidcCameraInternal.h"

#include <thread>
#include <vector>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "core/bus/BusMasterReference.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/IEEE1394Interface.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kRegisterSpace = 0xF0000000u;
constexpr uint16_t kAddressHigh = 0xFFFF;
constexpr uint32_t kNameCapacity = 512;
// GVCP control channel privilege: 2 takes control access, 0 gives it back.
constexpr uint32_t kControlChannelPrivilege = 0x0A00;
constexpr uint32_t kControlAccess = 2;
constexpr uint32_t kNoAccess = 0;
// ISO_CHANNEL_ISO_SPEED at the standard command base, whatever base the camera reports.
constexpr uint32_t kIsoSpeedRegister = 0xF0F0060Cu;
// Clears bits 24-25 and bits 0-2, the two speed fields, and keeps all other bits of the register
// as the camera had them.
constexpr uint32_t kIsoSpeedFieldsCleared = 0xFCFFFFF8u;

const char* const kOwnCallbackRefusal =
    "The camera cannot be disconnected from within its own callback.";

// Both speed fields of ISO_CHANNEL_ISO_SPEED for the camera's fastest speed; 0 for others.
uint32_t IsoSpeedFields(BusSpeed speed) {
    // The same code goes into both fields, at bit 24 and at bit 0: S400 is 2 in each, which gives
    // 0x02000002.
    switch (speed) {
        case BusSpeedS200:
            return 0x01000001u;
        case BusSpeedS400:
            return 0x02000002u;
        case BusSpeedS800:
            return 0x03000003u;
        // With 0 here, the masked register is written back with both speed fields at zero.
        default:
            return 0;
    }
}

}  // namespace

IidcCameraInternal::~IidcCameraInternal() {
    // The destructor cannot report. On a callback thread of this camera that thread is left to
    // end when its callback returns, holding what it uses (here and in ~CameraInternal).
    if (!m_connected) {
        return;
    }
    // Any other failed stop falls through to the full Unbind below, as in Disconnect.
    if (StopStream() == ErrorNotSupported) {
        // Inside the stream's own image callback: another thread stops the stream once the
        // callback has returned, and the stream object lives until then.
        Unbind(true);
        // The lambda copies the shared pointer and not `this`, because this object is gone by the
        // time the thread gets to work. The interface is cleared only after the stop, which still
        // needs it.
        std::thread([iso = m_iso]() {
            iso->StopIsochronous();
            iso->ClearHardwareInterface();
        }).detach();
        return;
    }
    Unbind();
}

// Everything up to Rebind works on locals, so a failed lookup or configuration read leaves a
// current connection running. The members that describe the connection are written only after the
// binding has succeeded.
Error IidcCameraInternal::Connect(HVNGuid* guid) {
    if (OnOwnCallbackThread()) {
        return VT2_ERROR(ErrorNotSupported, "%s", kOwnCallbackRefusal);
    }
    BusMasterReference master;
    std::shared_ptr<HardwareInterface> hwInterface;
    Error error = FindCameraInterface(master, guid, true, &hwInterface);
    if (error != ErrorOk) {
        return error;  // in the connect's own texts already
    }
    uint32_t registerOffset = 0, serialNumber = 0;
    error = ReadConfiguration(*hwInterface, &registerOffset, &serialNumber);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    // If the binding step itself fails, m_connected is already false, either cleared by Unbind or
    // not yet set, so the object ends up disconnected and does not return to its old camera.
    error = Rebind(hwInterface, registerOffset);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }

    auto* gige = dynamic_cast<GigEInterface*>(hwInterface.get());
    // The class and the reported type must both match. The cast gives null for any other
    // interface, which then skips the write.
    if (gige != nullptr && hwInterface->GetInterfaceType() == InterfaceGigE) {
        // Not reported: a camera another host controls still serves reads.
        gige->WriteGVCPRegister(kControlChannelPrivilege, kControlAccess, false);
    }

    // The generation is stored before the object counts as connected, so that guarded calls
    // compare against the count of this camera and not of an earlier one.
    SetGeneration(master.Get()->GetGenerationCount(serialNumber));
    m_serialNumber = serialNumber;
    m_connected = true;

    // Not examined: a camera whose description cannot be read completely still works.
    m_info->GetCameraInfo(&m_cameraInfo);

    auto* ieee1394 = dynamic_cast<IEEE1394Interface*>(hwInterface.get());
    if (ieee1394 != nullptr && hwInterface->GetInterfaceType() == InterfaceIeee1394) {
        // Neither step is reported: the camera streams at its default speeds without them.
        uint32_t value = 0;
        // Without a successful read the bits outside the speed fields would be unknown, so nothing
        // is written then.
        if (hwInterface->ReadRegister(kIsoSpeedRegister, kAddressHigh, &value) == HalOk) {
            // Example for an S400 camera: 0x53000001 is masked to 0x50000000 and becomes
            // 0x52000002. This step needs m_cameraInfo, so it must come after GetCameraInfo.
            value = (value & kIsoSpeedFieldsCleared) | IsoSpeedFields(m_cameraInfo.maximumBusSpeed);
            hwInterface->WriteRegister(kIsoSpeedRegister, kAddressHigh, value, false);
        }
        // The speed for register access comes from the interface, not from the camera info used
        // above.
        uint32_t fastest = 0;
        if (hwInterface->GetMaxBusSpeed(&fastest) == HalOk) {
            hwInterface->SetAsyncBusSpeed(fastest);
        }
    }
    return VT2_OK();
}

Error IidcCameraInternal::Disconnect() {
    if (OnOwnCallbackThread()) {
        return VT2_ERROR(ErrorNotSupported, "%s", kOwnCallbackRefusal);
    }
    if (!m_connected) {
        return VT2_ERROR(ErrorNotConnected, "Camera object is not connected to a camera.");
    }
    const Error stop = StopStream();
    // This result means that nothing was stopped, so returning before Unbind keeps the connection
    // whole.
    if (stop == ErrorNotSupported) {
        return VT2_ERROR(ErrorNotSupported, "%s", kOwnCallbackRefusal);
    }
    // A failed stop is reported, but the rest is taken down all the same.
    Unbind();
    if (stop != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorIsochStopFailed, stop, "Error stopping stream.");
    }
    return VT2_OK();
}

// On success `*hwInterface` is never null. A failed lookup overwrites it with null, while the
// earlier failures leave it untouched.
Error IidcCameraInternal::FindCameraInterface(BusMasterReference& master, const HVNGuid* guid,
                                              bool lookupAsCause,
                                              std::shared_ptr<HardwareInterface>* hwInterface) {
    if (master.Get() == nullptr) {
        return VT2_ERROR(ErrorBusManagerConnectFailed,
                         "Failed to connect to the Bus Manager object.");
    }
    Error error = master.Get()->Start();
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorInitFailed, error, "Failed to initialize Bus Manager object.");
    }
    HVNGuid identifier;
    if (guid == nullptr) {
        error = master.Get()->GetCameraFromIndex(0, &identifier);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorBusMasterFailed, error,
                                   "Failed to retrieve HVNGuid of the first camera.");
        }
    } else {
        identifier = *guid;
        error = VT2_OK();
    }
    *hwInterface = master.Get()->FindHwInterface(identifier);
    if (!*hwInterface) {
        // `error` is an OK result on both paths by now; `lookupAsCause` only decides whether it is
        // attached to the failure.
        const char* const text = "Failed to retrieve interface to the specified camera.";
        return lookupAsCause ? VT2_ERROR_CAUSE(ErrorBusMasterFailed, error, "%s", text)
                             : VT2_ERROR(ErrorBusMasterFailed, "%s", text);
    }
    return VT2_OK();
}

// Touches no member, so Connect can call it for a new device while the old binding is still in
// use. The names, vendor and unit values are required by the call but dropped here.
Error IidcCameraInternal::ReadConfiguration(HardwareInterface& hwInterface,
                                            uint32_t* registerOffset, uint32_t* serialNumber) {
    uint32_t vendorId = 0, unitSw = 0, unitSubSw = 0;
    std::vector<char> vendorName(kNameCapacity, '\0');
    std::vector<char> modelName(kNameCapacity, '\0');
    uint32_t vendorSize = kNameCapacity, modelSize = kNameCapacity;
    const HALError code =
        hwInterface.GetConfigInfo(registerOffset, &vendorId, serialNumber, &unitSw, &unitSubSw,
                                  vendorName.data(), modelName.data(), &vendorSize, &modelSize);
    if (code != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure,
                         "Could not retrieve configuration information from the camera. Error: "
                         "0x%x.",
                         static_cast<unsigned int>(code));
    }
    return VT2_OK();
}

Error IidcCameraInternal::Rebind(const std::shared_ptr<HardwareInterface>& hwInterface,
                                 uint32_t registerOffset) {
    // Only the refusal from the image callback ends the rebind. Other stop failures are passed
    // over so that the new camera can still be bound.
    if (m_connected) {
        if (StopStream() == ErrorNotSupported) {
            return VT2_ERROR(ErrorNotSupported, "%s", kOwnCallbackRefusal);
        }
        Unbind();
    }
    // An offset of 0x00F00000 gives 0xF0F00000. The sum is 32 bits wide, so an offset of
    // 0x10000000 or more would wrap.
    m_commandRegisterBase = kRegisterSpace + registerOffset;
    m_csrBase = kRegisterSpace;
    const Error error = SetupSubObjects(hwInterface, m_commandRegisterBase, m_csrBase);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    return VT2_OK();
}

// Returns the engine's error unwrapped, because the callers compare it with ErrorNotSupported.
// When nothing is streaming it succeeds without touching the engine.
Error IidcCameraInternal::StopStream() {
    // Not the guarded StopCapture: its generation check fails once the camera has left and
    // come back, which would leave the stream running.
    if (!m_iso->IsIsochStarted()) {
        return VT2_OK();
    }
    return m_iso->StopIsochronous();
}

void IidcCameraInternal::Unbind(bool keepStream) {
    // Registrations go while the list is still bound, so the camera is told to stop its events.
    m_eventList->DeregisterAllEvents();
    // Refused by every interface but a GigE Vision one, before any access.
    m_ioBase->WriteGVCPRegister(kControlChannelPrivilege, kNoAccess, false);
    // Only m_iso is missing from this list, since the detached thread still has to stop it.
    // m_ioBase is cleared only after the control channel write above has used it.
    if (keepStream) {
        m_ioBase->ClearHardwareInterface();
        m_propertyManager->ClearHardwareInterface();
        m_format7->ClearHardwareInterface();
        m_trigger->ClearHardwareInterface();
        m_strobe->ClearHardwareInterface();
        m_dcamFormat->ClearHardwareInterface();
        m_info->ClearHardwareInterface();
        m_lut->ClearHardwareInterface();
        m_memoryChannel->ClearHardwareInterface();
        m_eventList->ClearHardwareInterface();
    } else {
        ResetSubObjects();
    }
    // With the flag cleared, a destructor that runs after Disconnect returns at once and does not
    // unbind twice.
    m_connected = false;
    m_serialNumber = 0;
    m_cameraInfo = CameraInfo();
}

Error IidcCameraInternal::GetVideoModeAndFrameRateInfo(VideoMode mode, FrameRate rate,
                                                       bool* supported) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_dcamFormat->GetVideoModeAndFrameRateInfo(mode, rate, supported));
}

Error IidcCameraInternal::GetVideoModeAndFrameRate(VideoMode* mode, FrameRate* rate) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_dcamFormat->GetVideoModeAndFrameRate(mode, rate));
}

Error IidcCameraInternal::SetVideoModeAndFrameRate(VideoMode mode, FrameRate rate) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_dcamFormat->SetVideoModeAndFrameRate(mode, rate));
}

Error IidcCameraInternal::GetFormat7Info(Format7Info* info, bool* supported) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_format7->GetFormat7Info(info, supported));
}

Error IidcCameraInternal::ValidateFormat7Settings(const Format7ImageSettings* settings, bool* valid,
                                                  Format7PacketInfo* packetInfo) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_format7->ValidateFormat7Settings(settings, valid, packetInfo));
}

Error IidcCameraInternal::GetFormat7Configuration(Format7ImageSettings* settings,
                                                  unsigned int* packetSize, float* percentage) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_format7->GetFormat7Configuration(settings, packetSize, percentage));
}

Error IidcCameraInternal::SetFormat7Configuration(const Format7ImageSettings* settings,
                                                  unsigned int packetSize) {
    VT2_CHECK_CONNECTION();
    // StartCapture sized the buffers and packets of a running stream from these settings, so
    // changing them now would leave the stream with sizes that no longer match.
    if (m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted, "Isoch has already been started.");
    }
    return PassOn(m_format7->SetFormat7Configuration(settings, packetSize));
}

Error IidcCameraInternal::SetFormat7ConfigurationPercent(const Format7ImageSettings* settings,
                                                         float percentage) {
    VT2_CHECK_CONNECTION();
    // Refused for the same reason as in SetFormat7Configuration.
    if (m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted, "Isoch has already been started.");
    }
    return PassOn(m_format7->SetFormat7ConfigurationPercent(settings, percentage));
}

}  // namespace Vantrel2
