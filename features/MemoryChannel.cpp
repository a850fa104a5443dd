/*
 * Reads, saves and restores a camera's settings channels through four command registers. Save and
 * restore first ask the camera for its highest channel and refuse a larger number before writing
 * anything. A save selects the channel, starts the operation and polls until the register reads
 * zero, while a restore is a single write.
 */
#include "features/MemoryChannel.h"

#include "core/InternalError.h"
#include "platform/Clock.h"

namespace Vantrel2 {

namespace {

// Command registers, by offset from the command-register base.
constexpr uint32_t kBasicFuncInq = 0x400;  // BASIC_FUNC_INQ
constexpr uint32_t kMemorySave = 0x618;    // MEMORY_SAVE
constexpr uint32_t kMemSaveCh = 0x620;     // MEM_SAVE_CH
constexpr uint32_t kCurMemCh = 0x624;      // CUR_MEM_CH

constexpr uint32_t kHighestChannelBits = 0xF;
// The channel number sits in the top four bits, so channel 2 is written as 0x20000000.
// CheckChannel admits at most 15, so the shift loses nothing.
constexpr unsigned int kChannelShift = 28;
constexpr uint32_t kStartSave = 0x80000000u;
// About half a second in all: enough for a camera to write its flash.
constexpr unsigned int kSavePolls = 500;
constexpr uint32_t kPollIntervalMs = 1;

Error WriteFailed(const Error& cause) {
    return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, cause, "Register write failed.");
}

}  // namespace

Error MemoryChannel::GetMemoryChannel(unsigned int* pCurrentChannel) {
    if (pCurrentChannel == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The pCurrentChannel parameter was NULL.");
    }
    uint32_t value = 0;
    Error error = ReadRegister(kCurMemCh, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Read Register Failure.");
    }
    *pCurrentChannel = value >> kChannelShift;
    return VT2_OK();
}

Error MemoryChannel::GetMemoryChannelInfo(unsigned int* pNumChannels) {
    if (pNumChannels == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The pNumChannels parameter was NULL.");
    }
    uint32_t value = 0;
    Error error = ReadRegister(kBasicFuncInq, &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Register read failed.");
    }
    *pNumChannels = value & kHighestChannelBits;
    return VT2_OK();
}

// Asks the camera on every call instead of caching the limit, so a check costs one register read.
Error MemoryChannel::CheckChannel(unsigned int channel) {
    unsigned int highest = 0;
    Error error = GetMemoryChannelInfo(&highest);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    if (channel > highest) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The specified channel is not supported by this camera.");
    }
    return VT2_OK();
}

Error MemoryChannel::SaveToMemoryChannel(unsigned int channel) {
    Error error = CheckChannel(channel);
    if (error != ErrorOk) {
        return error;
    }
    // The target must be selected before the save starts, since the start word carries no channel
    // number.
    error = WriteRegister(kMemSaveCh, channel << kChannelShift, false);
    if (error != ErrorOk) {
        return WriteFailed(error);
    }
    error = WriteRegister(kMemorySave, kStartSave, false);
    if (error != ErrorOk) {
        return WriteFailed(error);
    }
    // The first poll follows the start at once, and each non-zero answer costs one more sleep.
    // Running out of polls is reported as a failure.
    for (unsigned int poll = 0; poll < kSavePolls; ++poll) {
        uint32_t value = 0;
        error = ReadRegister(kMemorySave, &value);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Register read failed.");
        }
        // Any bit still set is a save under way, not only the one the host wrote.
        if (value == 0) {
            return VT2_OK();
        }
        platform::Sleep(kPollIntervalMs);
    }
    return VT2_ERROR(ErrorFailed, "The memory save bit never self-cleared.");
}

Error MemoryChannel::RestoreFromMemoryChannel(unsigned int channel) {
    Error error = CheckChannel(channel);
    if (error != ErrorOk) {
        return error;
    }
    // Writing the register that GetMemoryChannel reads is what requests the load. Success means
    // that the write succeeded; unlike a save, no polling follows.
    error = WriteRegister(kCurMemCh, channel << kChannelShift, false);
    if (error != ErrorOk) {
        return WriteFailed(error);
    }
    return VT2_OK();
}

}  // namespace Vantrel2
