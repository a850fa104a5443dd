/*
 * Binds the object to a camera and starts its image stream. Connect finds the camera's interface
 * through the bus manager, reads its configuration, rebinds the object to it, and then either
 * claims control or settles for listening. StartCapture needs that connection: it turns the
 * camera's current Format 7 settings into one CaptureFormat, applies it and only then starts
 * m_iso, the stream object whose multicast mode Connect has set. The capability and address tests
 * serve Connect and the transport operations.
 */
#include "camera/GigECameraInternal.h"

#include <cstdint>

#include "core/InternalError.h"
#include "core/bus/BusMaster.h"
#include "core/bus/BusMasterReference.h"
#include "core/bus/GigEInterface.h"
#include "features/Format7.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kControlChannelPrivilege = 0x0A00;
constexpr uint32_t kControlAccess = 2;
constexpr uint32_t kGvcpCapability = 0x0934;
constexpr uint32_t kCapabilityPacketResend = 1u << 2;
constexpr uint32_t kCapabilityHeartbeatDisable = 1u << 29;

const char* const kNotGigEVision = "Specified camera is not a GigE Vision camera!";
const char* const kOwnCallbackRefusal =
    "The camera cannot be disconnected from within its own callback.";

// Decides in StartCapture whether the camera is asked for its Bayer tile order.
bool IsRawFormat(PixelFormat format) {
    return format == Raw8 || format == Raw12 || format == Raw16;
}

}  // namespace

// The first octet alone decides: 224 and 239 pass, 192 and 240 do not.
bool GigECameraInternal::IsMulticastAddress(IPAddress address) {
    return address.octets[0] >= 224 && address.octets[0] <= 239;
}

// The bit is looked at only after a successful read, so the initial 0 never counts as an answer.
bool GigECameraInternal::IsPacketResendSupported() {
    unsigned int capability = 0;
    return ReadGVCPRegister(kGvcpCapability, &capability) == ErrorOk &&
           (capability & kCapabilityPacketResend) != 0;
}

bool GigECameraInternal::IsHeartbeatDisableSupported() {
    unsigned int capability = 0;
    return ReadGVCPRegister(kGvcpCapability, &capability) == ErrorOk &&
           (capability & kCapabilityHeartbeatDisable) != 0;
}

Error GigECameraInternal::Connect(HVNGuid* guid) {
    // Connecting can mean dropping the present camera first, which is why the refusal speaks of
    // disconnecting.
    if (OnOwnCallbackThread()) {
        return VT2_ERROR(ErrorNotSupported, "%s", kOwnCallbackRefusal);
    }
    BusMasterReference master;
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
    }
    // This shared pointer keeps the interface alive for the whole method; the raw pointer taken
    // from it below is only a second view of the same object.
    std::shared_ptr<HardwareInterface> hwInterface = master.Get()->FindHwInterface(identifier);
    if (!hwInterface) {
        return VT2_ERROR(ErrorBusMasterFailed,
                         "Failed to retrieve interface to the specified camera.");
    }
    // One test before anything is bound: a camera of the older register protocol answers as an
    // IEEE-1394 one and has no GVCP to claim or stream over.
    auto* gige = dynamic_cast<GigEInterface*>(hwInterface.get());
    if (gige == nullptr || hwInterface->GetInterfaceType() != InterfaceGigE) {
        return VT2_ERROR(ErrorInvalidParameter, "%s", kNotGigEVision);
    }
    // The configuration is read through the new interface, not the bound one, so a camera that
    // fails to answer ends the call before Rebind is reached.
    uint32_t registerOffset = 0, serialNumber = 0;
    error = ReadConfiguration(*hwInterface, &registerOffset, &serialNumber);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    error = Rebind(hwInterface, registerOffset);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    // This state has to be in place before the claim below, because GetGigEStreamChannelInfo
    // begins with a connection check.
    SetGeneration(master.Get()->GetGenerationCount(serialNumber));
    m_serialNumber = serialNumber;
    m_connected = true;

    // Neither the claim nor the look at the stream is reported: a camera another application
    // controls still serves reads, and its stream can be listened to. The mode is set at every
    // connect, so an object that once met a controlled camera streams normally from a free one.
    bool listenOnly = false;
    // A refused claim alone does not mean listening. Channel 0 must also be readable and send to a
    // multicast group: a first destination octet of 239 gives true, while 192 leaves listenOnly
    // false.
    if (gige->WriteGVCPRegister(kControlChannelPrivilege, kControlAccess, false) != HalOk) {
        GigEStreamChannel channel;
        listenOnly = GetGigEStreamChannelInfo(0, &channel) == ErrorOk &&
                     IsMulticastAddress(channel.destinationAddress);
    }
    m_iso->SetMulticastMode(listenOnly);

    // Not examined: a camera whose description cannot be read completely still works.
    m_info->GetCameraInfo(&m_cameraInfo);
    return VT2_OK();
}

Error GigECameraInternal::StartCapture(ImageEventCallback callback, const void* callbackData) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    // Tested before anything is read or applied, so a running stream keeps its format.
    if (m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted, "Isoch has already been started.");
    }
    VideoMode mode = VideoMode160x120Yuv444;
    FrameRate rate = FrameRate1_875;
    error = GetVideoModeAndFrameRate(&mode, &rate);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                               "Could not get the current video mode and frame rate.");
    }
    if (mode != VideoModeFormat7) {
        return VT2_ERROR(ErrorInvalidMode, "Camera does not appear to be set in the correct mode");
    }
    Format7ImageSettings settings;
    unsigned int packetSize = 0;
    float percentage = 0.0f;
    error = GetFormat7Configuration(&settings, &packetSize, &percentage);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, error,
                               "Could not get the Format7 configuration.");
    }
    // The size, pixel format and bits per pixel are gathered first, since ComputeImageSize gets
    // nothing but this record to work from.
    CaptureFormat format;
    format.columns = settings.width;
    format.rows = settings.height;
    format.pixelFormat = settings.pixelFormat;
    format.packetSize = packetSize;
    error = Format7::GetPixelFormatBitsPerPixel(settings.pixelFormat, &format.bitsPerPixel);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error,
                               "Could not get bpp value of specified pixel format.");
    }
    // Other pixel formats skip the query and keep the record's default tile format.
    if (IsRawFormat(settings.pixelFormat)) {
        error = GetBayerTileFormat(&format.bayerTileFormat);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, error, "Error getting bayer format.");
        }
    }
    // A format whose size cannot be computed is never applied; both steps share the exit below.
    error = ComputeImageSize(&format);
    if (error == ErrorOk) {
        error = ApplyCaptureFormat(format);
    }
    if (error != ErrorOk) {
        return error;  // in the texts of the shared steps already
    }
    error = m_iso->SetIsochBusSpeed(BusSpeedSFastest);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error,
                               "Failed to set bus speed to BUSSPEED_S_FASTEST.");
    }
    // Starting comes last, so a failure in any earlier step returns before a stream is begun.
    error = m_iso->StartIsochronous(callback, callbackData, m_iso);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorIsochStartFailed, error, "Error starting isochronous stream.");
    }
    return VT2_OK();
}

// The argument is not touched and no connection is needed: the answer is the same for every call.
Error GigECameraInternal::GetCycleTime(TimeStamp*) {
    return VT2_ERROR(ErrorInvalidParameter, "This function is only valid for IEEE1394 cameras.");
}

}  // namespace Vantrel2
