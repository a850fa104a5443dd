/*
 * Reads and applies the stream and register access settings as one VT2Config. Buffers,
 * notifications, grabbing, bandwidth and streaming speed belong to the stream object m_iso, while
 * the register timeout, retries and asynchronous speed belong to m_ioBase. Both directions go
 * field by field and end at the first failure, so the order of the steps decides what has been
 * done by then.
 */
#include "camera/IidcCameraInternal.h"
#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

// The text goes through "%s", so a percent sign in it would not be read as a format directive.
Error Failed(const Error& cause, const char* text) {
    return VT2_ERROR_CAUSE(ErrorFailed, cause, "%s", text);
}

// Either value makes SetConfiguration leave the speed alone. For the streaming speed, the same two
// values make StartCapture choose the fastest.
bool IsSpeedGiven(BusSpeed speed) {
    return speed != BusSpeedUnspecified && speed != BusSpeedUnknown;
}

bool IsAllocationGiven(BandwidthAllocation allocation) {
    return allocation != BandwidthAllocationUnspecified &&
           allocation != BandwidthAllocationUnsupported;
}

}  // namespace

// The fields are written directly into the caller's struct, so after a failure those read before
// it hold new values and the rest keep their old ones.
Error IidcCameraInternal::GetConfiguration(VT2Config* config) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (config == nullptr) {
        return VT2_ERROR(ErrorFailed, "Invalid argument == NULL.");
    }
    // The inner parentheses matter: != binds tighter than =, and without them `error` would be
    // assigned the result of the comparison.
    if ((error = m_iso->GetNumBuffers(&config->numBuffers)) != ErrorOk) {
        return Failed(error, "Failed getting the number of buffers.");
    }
    // This field is only read; SetConfiguration has no step that writes it.
    if ((error = m_iso->GetMinNumImageNotifications(&config->minNumImageNotifications)) !=
        ErrorOk) {
        return Failed(error, "Failed getting the number of image notifications.");
    }
    if ((error = m_iso->GetNumImageNotifications(&config->numImageNotifications)) != ErrorOk) {
        return Failed(error, "Failed getting the number of image notifications.");
    }
    if ((error = m_iso->GetGrabTimeout(&config->grabTimeout)) != ErrorOk) {
        return Failed(error, "Failed getting the grab timeout.");
    }
    if ((error = m_iso->GetGrabMode(&config->grabMode)) != ErrorOk) {
        return Failed(error, "Failed to get the current grab mode.");
    }
    if ((error = m_iso->GetHighPerformanceRetrieveBuffer(&config->highPerformanceRetrieveBuffer)) !=
        ErrorOk) {
        return Failed(error, "Failed to get the performance setting.");
    }
    if ((error = m_iso->GetBandwidthAllocation(&config->bandwidthAllocation)) != ErrorOk) {
        return Failed(error, "Failed to get bandwidth allocation information.");
    }
    if ((error = m_iso->GetIsochBusSpeed(&config->isochBusSpeed)) != ErrorOk) {
        return Failed(error, "Failed to get isochronous bus speed.");
    }
    if ((error = m_ioBase->GetAsyncTimeout(&config->registerTimeout)) != ErrorOk) {
        return Failed(error, "Failed to get asynchronous read/write timeout.");
    }
    if ((error = m_ioBase->GetAsyncRetries(&config->registerTimeoutRetries)) != ErrorOk) {
        return Failed(error, "Failed to get asynchronous read/write retries.");
    }
    return VT2_OK();
}

// Nothing is rolled back. If the grab mode is rejected, for example, the new buffer count and grab
// timeout stay in force and the later fields are not applied.
Error IidcCameraInternal::SetConfiguration(const VT2Config* config) {
    Error error = CheckConnection();
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (config == nullptr) {
        return VT2_ERROR(ErrorFailed, "Invalid argument == NULL.");
    }
    // Only proves that the settings can be read; through the slot, so a subclass's own reading
    // counts.
    VT2Config current;
    // A failure here comes before the first setter, so no setting has changed.
    if ((error = GetConfiguration(&current)) != ErrorOk) {
        return Failed(error, "Could not read current configuration.");
    }

    // A count of 0 means unspecified: && then skips the setter.
    if (config->numBuffers != 0 && (error = m_iso->SetNumBuffers(config->numBuffers)) != ErrorOk) {
        return Failed(error, "Failed setting number of buffers.");
    }
    // This field has no unspecified value and is written on every call, as are the high
    // performance flag, the register timeout and the retries. To keep them, a caller first fills
    // the struct with GetConfiguration.
    if ((error = m_iso->SetNumImageNotifications(config->numImageNotifications)) != ErrorOk) {
        return Failed(error, "Failed setting number of image notifications.");
    }
    // Only -2 means unspecified; other negative timeouts are passed on to the stream.
    if (config->grabTimeout != -2 &&
        (error = m_iso->SetGrabTimeout(config->grabTimeout)) != ErrorOk) {
        return Failed(error, "Failed setting the grab timeout.");
    }
    if (config->grabMode != GrabModeUnspecified &&
        (error = m_iso->SetGrabMode(config->grabMode)) != ErrorOk) {
        return Failed(error, "Failed setting the grab mode.");
    }
    if ((error = m_iso->SetHighPerformanceRetrieveBuffer(config->highPerformanceRetrieveBuffer)) !=
        ErrorOk) {
        return Failed(error, "Failed setting high performance retrieve buffer.");
    }
    if (IsAllocationGiven(config->bandwidthAllocation) &&
        (error = m_iso->SetBandwidthAllocation(config->bandwidthAllocation)) != ErrorOk) {
        return Failed(error, "Failed to allocate bandwidth.");
    }
    if (IsSpeedGiven(config->isochBusSpeed) &&
        (error = m_iso->SetIsochBusSpeed(config->isochBusSpeed)) != ErrorOk) {
        return Failed(error, "Failed to set isochronous bus speed.");
    }
    // GetConfiguration does not fill this field, so in a struct that was read and handed back it
    // still holds the caller's own value.
    if (IsSpeedGiven(config->asyncBusSpeed) &&
        (error = m_ioBase->SetBusSpeed(config->asyncBusSpeed)) != ErrorOk) {
        return Failed(error, "Failed to set asynchronous bus speed.");
    }
    if ((error = m_ioBase->SetAsyncTimeout(config->registerTimeout)) != ErrorOk) {
        return Failed(error, "Failed to set asynchronous read/write timeout.");
    }
    if ((error = m_ioBase->SetAsyncRetries(config->registerTimeoutRetries)) != ErrorOk) {
        return Failed(error, "Failed to set asynchronous read/write retries.");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
