#ifndef VANTREL2_PLATFORM_WINERROR_H
#define VANTREL2_PLATFORM_WINERROR_H

#include <cstdint>

namespace platform {

// The error codes the lower layers test, with the values their callers compare against.
enum : uint32_t {
    kErrorSuccess = 0,
    kErrorInvalidFunction = 1,
    kErrorFileNotFound = 2,
    kErrorAccessDenied = 5,
    kErrorInvalidHandle = 6,
    kErrorNotEnoughMemory = 8,
    kErrorCrc = 23,
    kErrorGenFailure = 31,
    kErrorSharingViolation = 32,
    kErrorNotSupported = 50,
    kErrorDevNotExist = 55,
    kErrorInvalidParameter = 87,
    kErrorInsufficientBuffer = 122,
    kErrorAlreadyExists = 183,
    kErrorMoreData = 234,
    kErrorWaitTimeout = 258,
    kErrorNoMoreItems = 259,
    kErrorNotOwner = 288,
    kErrorOperationAborted = 995,
    kErrorIoIncomplete = 996,
    kErrorIoPending = 997,
    kErrorRegistryIoFailed = 1016,
    kErrorKeyDeleted = 1018,
    kErrorNotFound = 1168,
    kErrorClassAlreadyExists = 1410,
};

// Results of the waits.
enum : uint32_t {
    kWaitObject0 = 0,
    kWaitAbandoned = 0x80,
    kWaitTimeout = 258,
    kWaitFailed = 0xFFFFFFFF,
};

// A wait without a time limit.
constexpr uint32_t kInfinite = 0xFFFFFFFF;

}  // namespace platform

#endif  // VANTREL2_PLATFORM_WINERROR_H
