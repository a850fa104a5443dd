/*
 * Holds the settings, bus speed, bandwidth and packet resend side of the stream object, along with
 * its construction and teardown. Plain setters only record a value in the shared settings or an
 * atomic, which the stream and retrieval code reads later; the bus speed, bandwidth, Bayer tile
 * and resend methods talk to the camera's registers or to the hardware interface of the current
 * binding. Image geometry and user buffers are refused while IsIsochStarted reports a running
 * stream, so they have to be set before the start. Results come back as Error values, except for
 * the two resend counters, which answer 0 on failure.
 */
#include "camera/Iso.h"

#include <vantrel2/Utilities.h>

#include "core/InternalError.h"
#include "core/bus/GigEInterface.h"
#include "src/GigE/transport/PacketResendInfo.h"

namespace Vantrel2 {

namespace {

constexpr uint32_t kIsoChannelIsoSpeed = 0x60C;  // ISO_CHANNEL_ISO_SPEED
constexpr uint32_t kBayerTileMapping = 0x1040;   // BAYER_TILE_MAPPING

constexpr const char* kNullText = "Invalid NULL parameter.";

// The text travels as an argument of "%s", so a percent sign in it is not taken as a format.
Error NullParameter(const char* text = kNullText) {
    return VT2_ERROR(ErrorInvalidParameter, "%s", text);
}

// The HAL speed code of each BusSpeed value below 8.
constexpr uint32_t kSpeedCodes[] = {0, 1, 2, 6, 3, 4, 5, 7};

// Packs four characters with the first in the top byte, so "RGGB" becomes 0x52474742 and compares
// directly with a register value. The inner cast to uint8_t keeps a negative char from spreading
// its sign over the higher bytes. The text must hold at least four characters.
uint32_t FourCharacters(const char* text) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

}  // namespace

// The callback state is a separate shared object because a detached callback thread may still use
// it after this object is gone.
Iso::Iso() : m_callbackState(std::make_shared<CallbackThreadState>()) {
    // Value-initialised before the query, whose result is not looked at, so the fields are defined
    // in any case.
    m_systemInfo = SystemInfo();
    Utilities::GetSystemInfo(&m_systemInfo);
}

Iso::~Iso() {
    // The camera layer stops the stream first; one left running would have the lower layer's
    // thread call into freed memory.
    if (IsIsochStarted() && !OnCallbackThread()) {
        // Skipped on the object's own callback thread, where StopIsochronous refuses to run. That
        // case arises when the callback thread drops the last reference after a delivery.
        StopIsochronous();
    }
    {
        platform::MutexLock lock(m_queueMutex);
        m_completedQueue.clear();
        m_eventQueue.clear();
        // Gives up only this object's share of the array. Images still held by the application own
        // it too, through their release callbacks.
        m_bufferArray.reset();
    }
    {
        platform::MutexLock lock(m_statusMutex);
        m_streamStatus.reset();
    }
    // Joins the callback thread, or detaches it when this destructor runs on that very thread.
    // Both queue locks are released by now, as callbackMutex comes before them in the lock order.
    InstallCallback(nullptr, nullptr);
    m_userBuffers = nullptr;
    {
        platform::MutexLock lock(m_eventMutex);
        m_pendingEvents = 0;
    }
}

// Answers false when the interface check fails, even if the status still says running. It takes
// statusMutex, so by the lock order a caller must not hold queueMutex or eventMutex.
bool Iso::IsIsochStarted() {
    if (CheckHardwareInterface() != ErrorOk) {
        return false;
    }
    platform::MutexLock lock(m_statusMutex);
    return m_streamStatus && m_streamStatus->running;
}

Error Iso::GetActualImageSize(unsigned int* size) {
    if (size == nullptr) {
        return NullParameter();
    }
    *size = m_isoSettings.imageSize;
    return VT2_OK();
}

Error Iso::SetActualImageSize(unsigned int size) {
    m_isoSettings.imageSize = size;
    return VT2_OK();
}

Error Iso::GetBufferSize(unsigned int* size) {
    if (size == nullptr) {
        return NullParameter();
    }
    *size = m_isoSettings.bufferSize;
    return VT2_OK();
}

Error Iso::SetBufferSize(unsigned int size) {
    // With user buffers the size belongs to the application's memory, so the request is ignored
    // and still reported as a success.
    if (m_useLibraryBuffers) {
        m_isoSettings.bufferSize = size;
    }
    return VT2_OK();
}

Error Iso::GetPacketSize(unsigned int* size) {
    if (size == nullptr) {
        return NullParameter();
    }
    *size = m_isoSettings.packetSize;
    return VT2_OK();
}

Error Iso::SetPacketSize(unsigned int size) {
    m_isoSettings.packetSize = size;
    return VT2_OK();
}

Error Iso::GetNumBuffers(unsigned int* count) {
    if (count == nullptr) {
        return NullParameter();
    }
    *count = m_isoSettings.numBuffers;
    return VT2_OK();
}

Error Iso::SetNumBuffers(unsigned int count) {
    // As with the buffer size, a count given by SetUserBuffers is kept and the call still
    // succeeds.
    if (m_useLibraryBuffers) {
        m_isoSettings.numBuffers = count;
    }
    return VT2_OK();
}

Error Iso::GetNumImageNotifications(unsigned int* count) {
    if (count == nullptr) {
        return NullParameter();
    }
    *count = m_numImageNotifications.load();
    return VT2_OK();
}

// Only an IEEE1394 interface stores the count. On another interface, or with none bound, 0 and 1
// are accepted without being stored and 2 or more is refused.
Error Iso::SetNumImageNotifications(unsigned int count) {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    const bool ieee1394 = hardware && hardware->GetInterfaceType() == InterfaceIeee1394;
    if (ieee1394) {
        // Every default configuration passes 0, which must not refuse the whole record.
        if (count >= 1) {
            m_numImageNotifications.store(count);
        }
        return VT2_OK();
    }
    if (count > 1) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "Image notifications > 1 only available for IEEE1394 cameras.");
    }
    return VT2_OK();
}

Error Iso::GetMinNumImageNotifications(unsigned int* count) {
    if (count == nullptr) {
        return NullParameter();
    }
    *count = 1;
    return VT2_OK();
}

Error Iso::GetGrabMode(GrabMode* mode) {
    if (mode == nullptr) {
        return NullParameter("Invalid grabmode parameter.");
    }
    *mode = m_grabMode.load();
    return VT2_OK();
}

Error Iso::SetGrabMode(GrabMode mode) {
    // Retrieval treats every mode other than GrabModeDropFrames as oldest first, so an unknown
    // value has to be stopped here.
    if (mode != GrabModeDropFrames && mode != GrabModeBufferFrames) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid grabmode parameter.");
    }
    m_grabMode.store(mode);
    return VT2_OK();
}

Error Iso::GetGrabTimeout(int* milliseconds) {
    if (milliseconds == nullptr) {
        return NullParameter();
    }
    *milliseconds = m_grabTimeout.load();
    return VT2_OK();
}

Error Iso::SetGrabTimeout(int milliseconds) {
    // -1 waits without limit and 0 returns at once when no image is queued. A retrieval reads the
    // value when it begins, so a change does not affect a wait already under way.
    m_grabTimeout.store(milliseconds);
    return VT2_OK();
}

Error Iso::GetHighPerformanceRetrieveBuffer(bool* on) {
    if (on == nullptr) {
        return NullParameter();
    }
    *on = m_highPerformanceRetrieveBuffer.load();
    return VT2_OK();
}

Error Iso::SetHighPerformanceRetrieveBuffer(bool on) {
    // When on, building an image skips the register reads for the Bayer tile and the embedded
    // information, and uses the stored values instead.
    m_highPerformanceRetrieveBuffer.store(on);
    return VT2_OK();
}

Error Iso::SetMulticastMode(bool on) {
    m_multicastMode.store(on);
    return VT2_OK();
}

Error Iso::SetEmbeddedInfoMask(uint32_t mask) {
    // Used for images only in high-performance mode; otherwise BuildImageOf reads the mask from
    // the camera for each image.
    m_embeddedInfoMask.store(mask);
    return VT2_OK();
}

Error Iso::SetCurrentImageSettings(unsigned int rows, unsigned int cols, unsigned int bitsPerPixel,
                                   PixelFormat pixelFormat, BayerTileFormat bayerTileFormat) {
    // BuildImageOf reads the rows, columns, depth and format without a lock, so they must not
    // change under a running stream.
    if (IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted,
                         "Cannot change image parameters when streaming.");
    }
    m_rows = rows;
    m_cols = cols;
    m_bitsPerPixel = bitsPerPixel;
    m_pixelFormat = pixelFormat;
    // Atomic, unlike its neighbours, because BuildImageOf may store a newly read tile while
    // streaming.
    m_bayerTileFormat.store(bayerTileFormat);
    return VT2_OK();
}

Error Iso::SetUserBuffers(unsigned char* buffers, unsigned int bufferSize, unsigned int count) {
    if (IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted, "Isochronous image transfer has been started.");
    }
    if (buffers == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "ppMemBuffers parameter is not set.");
    }
    // Written straight into the settings; only the pointer is kept, and neither the size nor the
    // count is checked here. Clearing m_useLibraryBuffers makes SetBufferSize and SetNumBuffers
    // leave these values alone from now on.
    m_isoSettings.numBuffers = count;
    m_userBuffers = buffers;
    m_isoSettings.bufferSize = bufferSize;
    m_useLibraryBuffers = false;
    return VT2_OK();
}

Error Iso::GetIsochBusSpeed(BusSpeed* speed) {
    if (speed == nullptr) {
        return NullParameter();
    }
    // The interface pointer is used below without a null test of its own, so this check has to
    // come first.
    const Error check = CheckHardwareInterface();
    if (check != ErrorOk) {
        return VT2_ERROR_PASS(check);
    }
    switch (GetBinding().hardwareInterface->GetInterfaceType()) {
        case InterfaceIeee1394: {
            static constexpr BusSpeed kByCode[] = {BusSpeedS100, BusSpeedS200,  BusSpeedS400,
                                                   BusSpeedS800, BusSpeedS1600, BusSpeedS3200};
            // This is the code last stored in the settings, not one read from the camera. Codes 0
            // to 5 index the table, so 3 gives BusSpeedS800; anything higher is reported as
            // unknown.
            const uint32_t code = m_isoSettings.isochSpeed;
            *speed = code < 6 ? kByCode[code] : BusSpeedUnknown;
            break;
        }
        case InterfaceUsb2:
            *speed = BusSpeedS480;
            break;
        case InterfaceUsb3:
            *speed = BusSpeedS5000;
            break;
        default:
            *speed = BusSpeedUnknown;
    }
    return VT2_OK();
}

Error Iso::SetIsochBusSpeed(BusSpeed speed) {
    const Error check = CheckHardwareInterface();
    if (check != ErrorOk) {
        return VT2_ERROR_PASS(check);
    }
    // The shared pointer is held for the whole call, so the interface stays alive between the two
    // speed queries and the register access.
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    uint32_t code = 0;
    const int value = static_cast<int>(speed);
    // The range test guards the table index. For example, value 4 becomes code 3, while value 3
    // becomes code 6.
    if (value >= 0 && value < 8) {
        code = kSpeedCodes[value];
    } else if (speed == BusSpeedSFastest) {
        if (!hardware) {
            return VT2_ERROR(ErrorLowLevelFailure, "No Hardware Interface present.");
        }
        // The interface already answers in HAL codes, so the result is used as it is and not sent
        // through kSpeedCodes.
        uint32_t fastest = 0;
        if (hardware->GetMaxBusSpeed(&fastest) != HalOk) {
            return VT2_ERROR(ErrorLowLevelFailure, "Failed to read fastest bus speed.");
        }
        if (fastest > 7) {
            return VT2_ERROR(ErrorInvalidParameter, "Invalid speed parameter.");
        }
        code = fastest;
    } else {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid speed parameter.");
    }
    m_isoSettings.isochSpeed = code;
    // In multicast mode the code is only recorded and the camera's register is left untouched.
    if (m_multicastMode.load()) {
        return VT2_OK();
    }

    // Read first and changed in place, so that the bits outside the speed fields keep their
    // values.
    uint32_t reg = 0;
    const Error read = ReadRegister(kIsoChannelIsoSpeed, &reg);
    if (read != ErrorOk) {
        return VT2_ERROR_PASS(read);
    }
    uint32_t maximum = 0;
    // If the maximum cannot be read, the legacy form below is chosen. It also serves a maximum of
    // 0 to 2, and of 6.
    const bool known = hardware && hardware->GetMaxBusSpeed(&maximum) == HalOk;
    if (!known || maximum < 3 || maximum == 6) {
        // The legacy form: the speed in bits 25-24, the 1394b operation bit clear.
        reg &= 0xFCFF7FFFu;
        // Code 1 sets bit 24, codes 2 and 6 set bit 25, and any other code leaves the field at 0.
        if (code == 1) {
            reg |= 0x01000000u;
        } else if (code == 2 || code == 6) {
            reg |= 0x02000000u;
        }
    } else {
        // Clears the three low speed bits and sets bit 15, the operation bit. From a register of
        // 0, code 3 gives 0x8003; codes 0, 6 and 7 leave the speed bits at 0.
        reg = (reg & 0xFFFFFFF8u) | 0x8000u;
        if (code >= 1 && code <= 5) {
            reg |= code;
        }
    }
    const Error write = WriteRegister(kIsoChannelIsoSpeed, reg);
    if (write != ErrorOk) {
        return VT2_ERROR_PASS(write);
    }
    return VT2_OK();
}

Error Iso::GetBandwidthAllocation(BandwidthAllocation* allocation) {
    if (allocation == nullptr) {
        return NullParameter();
    }
    const Error check = CheckHardwareInterface();
    if (check != ErrorOk) {
        return VT2_ERROR_PASS(check);
    }
    bool on = false;
    const HALError result = GetBinding().hardwareInterface->GetBandwidthAllocation(&on);
    if (result == HalOk) {
        *allocation = on ? BandwidthAllocationOn : BandwidthAllocationOff;
        return VT2_OK();
    }
    // Lack of support is a valid answer here, passed on as a value with a successful result.
    if (result == HalNotSupported) {
        *allocation = BandwidthAllocationUnsupported;
        return VT2_OK();
    }
    return VT2_ERROR(ErrorInvalidParameter, "Could set the bandwidth allocation.");
}

Error Iso::SetBandwidthAllocation(BandwidthAllocation allocation) {
    // BandwidthAllocationUnsupported can be reported by the getter but not requested, so only on
    // and off pass.
    if (allocation != BandwidthAllocationOn && allocation != BandwidthAllocationOff) {
        return VT2_ERROR(ErrorInvalidParameter, "Could not set the bandwidth allocation.");
    }
    const Error check = CheckHardwareInterface();
    if (check != ErrorOk) {
        return VT2_ERROR_PASS(check);
    }
    if (GetBinding().hardwareInterface->SetBandwidthAllocation(allocation ==
                                                               BandwidthAllocationOn) != HalOk) {
        return VT2_ERROR(ErrorInvalidParameter, "Could not set the bandwidth allocation.");
    }
    return VT2_OK();
}

// Always returns success: a failed read or an unknown pattern yields BayerNone. A null format is
// accepted, in which case the answer is dropped.
Error Iso::GetBayerTileFormat(BayerTileFormat* format) {
    uint32_t value = 0;
    BayerTileFormat tile = BayerNone;
    if (ReadRegister(kBayerTileMapping, &value) == ErrorOk) {
        if (value == FourCharacters("RGGB")) {
            tile = BayerRggb;
        } else if (value == FourCharacters("GRBG")) {
            tile = BayerGrbg;
        } else if (value == FourCharacters("GBRG")) {
            tile = BayerGbrg;
        } else if (value == FourCharacters("BGGR")) {
            tile = BayerBggr;
        }
    }
    if (format != nullptr) {
        *format = tile;
    }
    return VT2_OK();
}

Error Iso::GetPacketResendInfo(bool* enabled) {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    // The cast gives null both for another kind of interface and for no interface, so one test
    // covers the two cases.
    auto* gige = dynamic_cast<GigEInterface*>(hardware.get());
    if (gige == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "This camera is not using a GigE Interface.");
    }
    // Every field has a value before the query, so none is read uninitialised.
    PacketResendInfo info;
    info.enabled = 0;
    info.maxPackets = 10;
    info.timeoutMs = 100;
    info.maxBlockAge = 2;
    const HALError result = gige->GetPacketResendInfo(&info);
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Failure to read pkt resnd info. Error: 0x%x.",
                         static_cast<unsigned int>(result));
    }
    // Only the low byte of the flag counts: 1 reads as on, 0x100 as off.
    if (enabled != nullptr) {
        *enabled = (info.enabled & 0xFF) != 0;
    }
    return VT2_OK();
}

Error Iso::SetPacketResendInfo(bool enabled) {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    auto* gige = dynamic_cast<GigEInterface*>(hardware.get());
    if (gige == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "This camera is not using a GigE Interface.");
    }
    // The whole record is written, so switching resend on or off also sets the other three fields
    // to these values.
    PacketResendInfo info;
    info.enabled = enabled ? 1 : 0;
    info.maxPackets = 10;
    info.timeoutMs = 100;
    info.maxBlockAge = 2;
    const HALError result = gige->SetPacketResendInfo(&info);
    if (result != HalOk) {
        return VT2_ERROR(ErrorLowLevelFailure, "Failure to write pkt resnd info. Error: 0x%x.",
                         static_cast<unsigned int>(result));
    }
    return VT2_OK();
}

// Answers 0 when the interface is not GigE or the query fails, so a caller cannot tell that from a
// true count of 0.
uint32_t Iso::GetNumResendPacketsRequested() {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    auto* gige = dynamic_cast<GigEInterface*>(hardware.get());
    uint32_t count = 0;
    if (gige == nullptr || gige->GetNumResendPacketsRequested(&count) != HalOk) {
        return 0;
    }
    return count;
}

uint32_t Iso::GetNumResendPacketsReceived() {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    auto* gige = dynamic_cast<GigEInterface*>(hardware.get());
    uint32_t count = 0;
    if (gige == nullptr || gige->GetNumResendPacketsReceived(&count) != HalOk) {
        return 0;
    }
    return count;
}

Error Iso::ResetNumResendPacketsRequested() {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    auto* gige = dynamic_cast<GigEInterface*>(hardware.get());
    // A camera without a GigE interface has no counter to reset, which counts as success; only a
    // failed reset is an error.
    if (gige != nullptr && gige->ResetNumResendPacketsRequested() != HalOk) {
        return VT2_ERROR(ErrorFailed, "Error resetting packet resend request counter.");
    }
    return VT2_OK();
}

Error Iso::ResetNumResendPacketsReceived() {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    auto* gige = dynamic_cast<GigEInterface*>(hardware.get());
    if (gige != nullptr && gige->ResetNumResendPacketsReceived() != HalOk) {
        return VT2_ERROR(ErrorFailed, "Error resetting packet resend received counter.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
