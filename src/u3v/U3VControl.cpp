/*
 * Carries memory reads and writes to a USB3 Vision camera and builds the bootstrap lookups on top
 * of them. The public accessors check pointers and size, then call Transact, which takes the
 * shared mutex, opens the device, sends one command, lets ReadAcknowledge wait for the answer,
 * checks that answer and closes the device. The request id, the cached addresses and the probe
 * mark live in the camera record. The mutex covers a single transaction, so a sequence of reads,
 * such as the one behind the configuration information, is not atomic.
 */
#include "src/u3v/U3VControl.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/DeviceIo.h"
#include "platform/LastError.h"
#include "platform/NamedObjects.h"
#include "platform/WinError.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalTrace.h"
#include "src/shared/MakerSettings.h"
#include "src/shared/ProcessAttach.h"
#include "src/u3v/U3VFrames.h"

namespace {

// The length fields of commands and acknowledges are 16 bits wide.
constexpr uint32_t kU3VMaxTransfer = 0xFFFF;
// The driver gives up on an acknowledge after about a second; a pending acknowledge's time-out
// is measured in such attempts.
constexpr uint32_t kDriverAttemptMs = 1000;

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// Low 0x10 with high 0x1 gives 0x100000010.
uint64_t Join(uint32_t low, uint32_t high) {
    return static_cast<uint64_t>(low) | (static_cast<uint64_t>(high) << 32);
}

// Waits for every acknowledge read the camera answers with a pending acknowledge, and fills
// `ack` with the first other one. The pending acknowledges of one transaction together extend
// the wait by at most kU3VMaxPendingMs.
HALError ReadAcknowledge(platform::Handle device, std::vector<uint8_t>* buffer, U3VAck* ack) {
    uint32_t pendingMs = 0;
    uint32_t budgetMs = kU3VMaxPendingMs;
    uint32_t attempts = 0;
    for (;;) {
        ++attempts;
        uint32_t bytes = 0;
        if (platform::DeviceControl(device, kIoctlU3VReadAck, nullptr, 0, buffer->data(),
                                    static_cast<uint32_t>(buffer->size()), &bytes, nullptr)) {
            if (!hal::U3VParseAck(buffer->data(), bytes, ack)) {
                HAL_TRACE("Short acknowledge");
                return HalDriverFailure;
            }
            // A pending acknowledge without its value carries no wait to honour, so it is returned
            // like a final answer and left to the checks in Transact.
            if (ack->commandId != kU3VPendingAck || !ack->hasShortValue) {
                return HalOk;
            }
            if (budgetMs == 0) {
                HAL_TRACE("Pending acknowledges beyond the limit");
                return HalTimeout;
            }
            // The newest pending acknowledge replaces the previous wait instead of adding to it,
            // cut to what is left of the budget. With 4000 ms left, a request for 6000 waits 4000.
            pendingMs = std::min<uint32_t>(ack->shortValue, budgetMs);
            // At least 1 ms is charged, so a camera that keeps answering with a wait of 0 still
            // uses up the budget and the loop ends. The budget is not 0 here and pendingMs does
            // not exceed it, so the subtraction cannot wrap.
            budgetMs -= std::max<uint32_t>(pendingMs, 1);
            attempts = 0;
            continue;
        }
        const uint32_t error = platform::LastError();
        if (error != platform::kErrorCrc) {
            HAL_TRACE(error);
            return HalDriverFailure;
        }
        // Each failed attempt counts as 1000 ms of waiting. Without a pending acknowledge the
        // first one ends the wait, since 0 <= 1000. After a pending acknowledge of 2500 ms,
        // attempts one and two go round again and the third gives up, since 2500 <= 3000.
        if (static_cast<uint64_t>(pendingMs) <=
            static_cast<uint64_t>(kDriverAttemptMs) * attempts) {
            return HalTimeout;
        }
    }
}

// One transaction: `read` non-null for a memory read into it, else a write of `write`.
HALError Transact(CameraInfo* record, uint64_t address, void* read, const void* write,
                  uint32_t size) {
    // The mutex is held from before the request id is read until after it is advanced, so two
    // callers cannot send the same id for one record or pick up each other's acknowledge. Each
    // return below this point has to release it.
    platform::Handle mutex = hal::GetU3VMutex();
    if (mutex == platform::kInvalidHandle || !AcquireMutex(mutex, platform::kInfinite)) {
        return HalMutexNotAcquired;
    }
    std::vector<uint8_t> command;
    if (read != nullptr) {
        command.resize(kU3VReadCommandSize);
        // The cast loses nothing, because both public accessors refuse sizes above 0xFFFF before
        // coming here.
        hal::U3VBuildReadCommand(command.data(), record->u3vRequestId, address,
                                 static_cast<uint16_t>(size));
    } else {
        command = hal::U3VBuildWriteCommand(record->u3vRequestId, address, write, size);
    }
    platform::Handle device = OpenDevice(record->devicePath);
    if (device == platform::kInvalidHandle) {
        HAL_TRACE_LAST_ERROR();
        platform::ReleaseNamedMutex(mutex);
        return HalInvalidHandle;
    }
    HALError status = HalOk;
    uint32_t bytes = 0;
    if (!platform::DeviceControl(device, kIoctlU3VSendCommand, command.data(),
                                 static_cast<uint32_t>(command.size()), command.data(),
                                 static_cast<uint32_t>(command.size()), &bytes, nullptr)) {
        const uint32_t error = platform::LastError();
        HAL_TRACE(error);
        // The driver's CRC error is reported as a time-out, the same reading ReadAcknowledge gives
        // it; other errors count as a driver failure.
        status = error == platform::kErrorCrc ? HalTimeout : HalDriverFailure;
    }
    if (status == HalOk) {
        // Room for a pending acknowledge even when the data read is shorter than its value.
        std::vector<uint8_t> buffer(read != nullptr
                                        ? std::max<size_t>(size + kU3VHeaderSize, kU3VShortAckSize)
                                        : kU3VShortAckSize);
        U3VAck ack;
        status = ReadAcknowledge(device, &buffer, &ack);
        if (status == HalOk) {
            status = read != nullptr ? hal::U3VCheckReadAck(ack, record->u3vRequestId, size)
                                     : hal::U3VCheckWriteAck(ack, record->u3vRequestId, size);
        }
        // The caller's memory is written only after the acknowledge passed its check, so a failed
        // read leaves it unchanged. A read of size 0 is still sent and checked but copies nothing.
        if (status == HalOk && read != nullptr && size != 0) {
            std::memcpy(read, ack.payload, size);
        }
        if (status != HalOk) {
            HAL_TRACE("Unexpected acknowledge");
        }
    }
    platform::CloseHandle(device);
    // The id advances after a failed transaction too, so the next command does not reuse the id of
    // one whose acknowledge may still arrive. It wraps from 65535 to 0. When the device could not
    // be opened nothing was sent, and the id stays.
    record->u3vRequestId = static_cast<uint16_t>(record->u3vRequestId + 1);
    platform::ReleaseNamedMutex(mutex);
    return status;
}

// Decodes the eight bytes as little-endian whatever the host order. On failure `*value` keeps what
// the caller put there.
HALError ReadU64(CameraInfo* record, uint64_t address, uint64_t* value) {
    uint8_t bytes[8] = {};
    const HALError result = U3VReadMemory64(record, address, bytes, sizeof(bytes));
    if (result == HalOk) {
        *value = platform::LoadLe64(bytes);
    }
    return result;
}

// Reads a 64-byte bootstrap text into a terminated buffer of kU3VBootstrapNameSize + 1.
HALError ReadName(CameraInfo* record, uint64_t address, char* text) {
    // Clearing one byte more than is read guarantees a terminator even when the camera fills all
    // 64 bytes.
    std::memset(text, 0, kU3VBootstrapNameSize + 1);
    return U3VReadMemory64(record, address, text, kU3VBootstrapNameSize);
}

HALError CopyName(const char* text, char* out, uint32_t* size) {
    // Besides enforcing the minimum capacity, this keeps `*size - 1` below from wrapping at 0.
    if (*size < kU3VBootstrapNameSize) {
        return HalInvalidArgument;
    }
    // One byte of the capacity is kept for the terminator. A full 64-character name is cut to 63
    // at capacity 64 and fits whole from 65 on.
    const size_t length = std::min<size_t>(strnlen(text, kU3VBootstrapNameSize), *size - 1);
    std::memcpy(out, text, length);
    out[length] = '\0';
    *size = static_cast<uint32_t>(length);
    return HalOk;
}

}  // namespace

HALError U3VReadMemory(CameraInfo* record, uint32_t addressLow, uint32_t addressHigh, void* data,
                       uint32_t size) {
    return U3VReadMemory64(record, Join(addressLow, addressHigh), data, size);
}

HALError U3VWriteMemory(CameraInfo* record, uint32_t addressLow, uint32_t addressHigh,
                        const void* data, uint32_t size) {
    return U3VWriteMemory64(record, Join(addressLow, addressHigh), data, size);
}

HALError U3VReadMemory64(CameraInfo* record, uint64_t address, void* data, uint32_t size) {
    // The data check also protects the choice of direction: Transact takes a null read pointer to
    // mean a write.
    if (record == nullptr || data == nullptr) {
        return HalInvalidArgument;
    }
    // An oversized request is refused before any traffic, with the acknowledge error instead of
    // the invalid-argument one.
    if (size > kU3VMaxTransfer) {
        return HalUnexpectedReadAck;
    }
    return Transact(record, address, data, nullptr, size);
}

HALError U3VWriteMemory64(CameraInfo* record, uint64_t address, const void* data, uint32_t size) {
    if (record == nullptr || data == nullptr) {
        return HalInvalidArgument;
    }
    if (size > kU3VMaxTransfer) {
        return HalUnexpectedWriteAck;
    }
    return Transact(record, address, nullptr, data, size);
}

namespace hal {

void U3VProbeCamera(CameraInfo* record) {
    if (record == nullptr) {
        return;
    }
    // The mark is cleared before the read, so a camera that stops answering does not keep the mark
    // of an earlier probe.
    record->isU3V = 0;
    record->u3vRequestId = 0;
    uint8_t version[8];
    // Only the status of the read decides; the eight bytes themselves are dropped.
    if (U3VReadMemory(record, 0, 0, version, sizeof(version)) == HalOk) {
        record->isU3V = 1;
    }
}

}  // namespace hal

bool AcquireMutex(platform::Handle mutex, uint32_t timeoutMs) {
    const uint32_t result = platform::WaitForObject(mutex, timeoutMs);
    // An abandoned wait still makes the caller the owner. Reporting failure here would leave the
    // mutex held with nobody releasing it, so true in either case obliges the caller to release.
    if (result == platform::kWaitAbandoned) {
        HAL_TRACE("Acquired MS_U3V_MUTEX that has been abandoned");
        return true;
    }
    if (result != platform::kWaitObject0) {
        HAL_TRACE_LAST_ERROR();
        return false;
    }
    return true;
}

HALError U3VGetSbrmAddress(CameraInfo* record, uint64_t* out) {
    if (record == nullptr || out == nullptr) {
        return HalInvalidArgument;
    }
    // Zero stands for "not read yet". A failed read returns before the assignment, so the cache
    // stays empty and the next call tries again.
    if (record->u3vSbrmAddress == 0) {
        uint64_t address = 0;
        const HALError result = ReadU64(record, kU3VAbrmSbrmAddress, &address);
        if (result != HalOk) {
            return result;
        }
        record->u3vSbrmAddress = address;
    }
    *out = record->u3vSbrmAddress;
    return HalOk;
}

HALError U3VGetEirmAddress(CameraInfo* record, uint64_t* out) {
    if (record == nullptr || out == nullptr) {
        return HalInvalidArgument;
    }
    if (record->u3vEirmAddress == 0) {
        uint64_t sbrm = 0;
        // The register's address is relative to the SBRM, so that address comes first. A first
        // call can therefore cost two transactions and a later one none. If the second read fails,
        // the SBRM address stays cached for the retry.
        HALError result = U3VGetSbrmAddress(record, &sbrm);
        uint64_t address = 0;
        if (result == HalOk) {
            result = ReadU64(record, sbrm + kU3VSbrmEirmAddress, &address);
        }
        if (result != HalOk) {
            return result;
        }
        record->u3vEirmAddress = address;
    }
    *out = record->u3vEirmAddress;
    return HalOk;
}

HALError U3VGetSirmAddress(CameraInfo* record, uint64_t* out) {
    if (record == nullptr || out == nullptr) {
        return HalInvalidArgument;
    }
    if (record->u3vSirmAddress == 0) {
        uint64_t sbrm = 0;
        // Same chain as for the EIRM address, with the two caches independent of each other beyond
        // the shared SBRM address.
        HALError result = U3VGetSbrmAddress(record, &sbrm);
        uint64_t address = 0;
        if (result == HalOk) {
            result = ReadU64(record, sbrm + kU3VSbrmSirmAddress, &address);
        }
        if (result != HalOk) {
            return result;
        }
        record->u3vSirmAddress = address;
    }
    *out = record->u3vSirmAddress;
    return HalOk;
}

bool U3VIsEventChannelSupported(CameraInfo* record) {
    uint64_t sbrm = 0;
    uint64_t capability = 0;
    // The short circuit keeps the capability read from running on an SBRM address that was never
    // obtained. A null record also ends here as false, through the getter's own check.
    if (U3VGetSbrmAddress(record, &sbrm) != HalOk ||
        ReadU64(record, sbrm + kU3VSbrmCapability, &capability) != HalOk) {
        return false;
    }
    // Bit 1 alone decides: a capability of 0x3 gives true, 0x1 gives false.
    return (capability & 0x2) != 0;
}

HALError U3VSetStreamEnable(CameraInfo* record, bool enable) {
    uint64_t sirm = 0;
    const HALError result = U3VGetSirmAddress(record, &sirm);
    if (result != HalOk) {
        return result;
    }
    // The whole 32-bit register is written without reading it first, so bits 1 to 31 are sent as 0
    // in both cases.
    uint8_t value[4];
    platform::StoreLe32(value, enable ? 1 : 0);
    return U3VWriteMemory64(record, sirm + kU3VSirmControl, value, sizeof(value));
}

HALError U3VGetConfigInfo(CameraInfo* record, uint32_t* registerBase, uint32_t* vendorId,
                          uint32_t* chipId, uint32_t* unitSwVersion, uint32_t* unitSubSwVersion,
                          char* vendorName, char* modelName, uint32_t* vendorNameSize,
                          uint32_t* modelNameSize) {
    // Outputs are filled in step by step from here on, so an error later leaves the earlier ones
    // set; callers should use them only on HalOk.
    if (record == nullptr || registerBase == nullptr || vendorId == nullptr || chipId == nullptr ||
        unitSwVersion == nullptr || unitSubSwVersion == nullptr || vendorName == nullptr ||
        modelName == nullptr || vendorNameSize == nullptr || modelNameSize == nullptr) {
        return HalInvalidArgument;
    }
    *registerBase = 0xF00000;
    *vendorId = kMakerUsbVendorId;
    *unitSwVersion = 0x102;
    *unitSubSwVersion = 0x20;

    char text[kU3VBootstrapNameSize + 1];
    HALError result = ReadName(record, kU3VAbrmSerialNumber, text);
    if (result != HalOk) {
        return result;
    }
    // Leading decimal digits; a number beyond 32 bits is held at the largest value.
    uint64_t serial = 0;
    // "12A7" gives 12, and a text that does not start with a digit gives 0. Clamping at each digit
    // keeps the 64-bit product from overflowing however long the number is: 4294967296 becomes
    // 4294967295 and stays there with more digits.
    for (size_t i = 0; i < kU3VBootstrapNameSize && text[i] >= '0' && text[i] <= '9'; ++i) {
        serial =
            std::min<uint64_t>(serial * 10 + static_cast<uint64_t>(text[i] - '0'), 0xFFFFFFFFu);
    }
    *chipId = static_cast<uint32_t>(serial);

    // CopyName checks this too, but testing here first saves a transaction whose result could not
    // be delivered.
    if (*vendorNameSize < kU3VBootstrapNameSize) {
        return HalInvalidArgument;
    }
    result = ReadName(record, kU3VAbrmManufacturerName, text);
    if (result != HalOk) {
        return result;
    }
    result = CopyName(text, vendorName, vendorNameSize);
    if (result != HalOk) {
        return result;
    }
    // By now the vendor name and its length have been stored, so a model buffer that is too small
    // fails with those already changed.
    if (*modelNameSize < kU3VBootstrapNameSize) {
        return HalInvalidArgument;
    }
    result = ReadName(record, kU3VAbrmModelName, text);
    if (result != HalOk) {
        return result;
    }
    return CopyName(text, modelName, modelNameSize);
}
