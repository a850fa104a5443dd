/*
 * Defines the shared result codes as an unscoped enumeration over a plain 32-bit typedef, with 0
 * for success, so codes pass as ordinary numbers without casts.
 */
#ifndef VANTREL2_SRC_SHARED_HALERROR_H
#define VANTREL2_SRC_SHARED_HALERROR_H

#include <cstdint>

// Result of every entry point of the hardware access layer and the GigE Vision transport.
typedef uint32_t HALError;

// Values are explicit and have gaps, such as 10 and 41 to 54. Some equal Windows codes of another
// meaning: 2 is an invalid argument here but file-not-found there, so the two sets must not be
// mixed.
enum : HALError {
    HalOk = 0,
    HalFailed = 1,
    HalInvalidArgument = 2,
    HalProtocolError = 3,
    HalDeviceOpenFailed = 4,
    HalNotImplemented = 5,
    HalBufferFailure = 6,
    HalNoBufferSpace = 7,
    HalStreamNotStarted = 8,
    HalInvalidPacketSize = 9,
    HalTimeout = 11,
    HalReceiveError = 12,
    HalNotFound = 13,
    HalUnexpectedReadAck = 14,
    HalUnexpectedWriteAck = 15,
    HalRegisterReadFailed = 16,
    HalNotSupported = 20,
    HalDriverFailure = 21,
    HalIoPending = 22,
    HalArrayTooSmall = 23,
    HalBufferTooSmall = 24,
    HalInvalidHandle = 25,
    HalStreamRunning = 27,
    HalIncompleteImage = 30,
    HalBusResetDuringAccess = 31,
    HalNoMoreDevices = 32,
    HalDeviceUnusable = 34,
    HalNoEvent = 35,
    HalIncompatibleDriver = 36,
    HalMutexCreateFailed = 39,
    HalMutexNotAcquired = 40,
    HalDeviceGone = 55
};

#endif  // VANTREL2_SRC_SHARED_HALERROR_H
