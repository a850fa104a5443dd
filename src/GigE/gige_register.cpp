/*
 * Gives register and memory access to a camera, choosing between GVCP and the older protocol and
 * repeating attempts that time out. The HAL_GigE calls go through gige_write_register and
 * gige_read_register, which make that choice from the address and the camera record; the HAL_Gvcp
 * calls go straight to GVCP. Large transfers are cut into pieces, and the first failing piece ends
 * the call with the earlier ones already done. The HAL entry points hold gige_mutex() across the
 * whole transfer, and the functions below them rely on that instead of locking.
 */
#include "src/GigE/gige_register.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/gige_legacy.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/gvcp/gvcp.h"

namespace {

// 512 bytes are 128 registers. This is also the size of the wire buffers for the older protocol,
// so a piece cut by the block calls fits whichever protocol is chosen.
enum : uint32_t { kPieceBytes = 512, kPieceRegisters = kPieceBytes / 4 };

// Repeats an attempt that timed out, at most `retries` times; any other result ends at once.
template <typename Attempt>
HALError WithRetries(uint32_t retries, Attempt attempt) {
    // The first attempt is not counted as a retry: with retries at 3 a silent camera is tried four
    // times, with 0 once.
    HALError result = attempt();
    for (uint32_t i = 0; result == HalTimeout && i < retries; ++i) {
        result = attempt();
    }
    return result;
}

// Only the start address of a transfer is tested, not its end.
bool UsesGvcp(void* record, uint32_t address) {
    if (!hal::gige_in_register_window(address)) {
        return false;
    }
    // Asked before the cast below, so that a record is read as GigECameraInfo only when it is not
    // an adapter camera.
    if (gige_is_adapter_camera(record)) {
        return true;
    }
    return static_cast<GigECameraInfo*>(static_cast<GigERecord*>(record))->gigEVisionCamera;
}

HALError GvcpReadOnce(void* record, uint32_t address, uint32_t* values, uint32_t count,
                      uint32_t retries, uint16_t id) {
    // The id is fixed outside the attempt, so every repeat goes out with the same request id.
    return WithRetries(retries, [&] { return gvcp_read_reg(record, address, values, count, id); });
}

HALError GvcpWrite(void* record, uint32_t address, const uint32_t* values, uint32_t count,
                   uint32_t retries, uint16_t id) {
    return WithRetries(retries, [&] { return gvcp_write_reg(record, address, values, count, id); });
}

// Whether the camera takes several operations in one READREG or WRITEREG. A camera that does
// not say so may act on the first only, so until its capability register has been read it gets
// one operation per command. The caller holds gige_mutex().
bool Concatenates(void* record, uint32_t retries) {
    GigERecord* header = static_cast<GigERecord*>(record);
    if (!header->gvcpCapabilityKnown) {
        uint32_t capability = 0;
        // A failed read leaves gvcpCapabilityKnown false: this call falls back to one register per
        // command, and the next call with several registers asks the camera again.
        if (GvcpReadOnce(record, kGvcpCapabilityRegister, &capability, 1, retries,
                         gige_next_request_id(record)) != HalOk) {
            return false;
        }
        header->gvcpCapability = capability;
        header->gvcpCapabilityKnown = true;
    }
    return (header->gvcpCapability & kGvcpCapabilityConcatenation) != 0;
}

// READREG of `count` consecutive registers: one command when the camera concatenates (the
// caller's id), else one command per register, the first with the caller's id.
HALError GvcpRead(void* record, uint32_t address, uint32_t* values, uint32_t count,
                  uint32_t retries, uint16_t id) {
    // The count is tested first, so reading a single register never sets off the extra capability
    // read.
    if (count <= 1 || Concatenates(record, retries)) {
        return GvcpReadOnce(record, address, values, count, retries, id);
    }
    HALError result = HalOk;
    // Each register gets its own retry allowance. After a failure the values read so far stay in
    // the caller's array, and the rest are not requested.
    for (uint32_t i = 0; i < count && result == HalOk; ++i) {
        result = GvcpReadOnce(record, address + 4 * i, values + i, 1, retries,
                              i == 0 ? id : gige_next_request_id(record));
    }
    return result;
}

// WRITEREG in pieces that fit the standard's command payload (one pair each for a camera that
// does not concatenate), each with its own id.
HALError GvcpWritePieces(void* record, uint32_t address, const uint32_t* values, uint32_t count,
                         uint32_t retries) {
    // As in GvcpRead, a single register skips the capability query; most is then 1.
    const uint32_t most =
        count > 1 && Concatenates(record, retries) ? uint32_t{kGvcpMaxWriteRegPairs} : 1u;
    HALError result = HalOk;
    for (uint32_t done = 0; done < count;) {
        const uint32_t piece = std::min<uint32_t>(count - done, most);
        result = GvcpWrite(record, address + 4 * done, values + done, piece, retries,
                           gige_next_request_id(record));
        // Registers written by earlier pieces keep their new values; nothing is rolled back.
        if (result != HalOk) {
            return result;
        }
        done += piece;
    }
    return result;
}

// The byte count of every piece of a `total`-byte transfer cut at `pieceBytes`.
template <typename Piece>
HALError InPieces(uint32_t total, uint32_t pieceBytes, Piece piece) {
    // The last piece takes what is left: 1200 bytes at 512 give offsets 0, 512 and 1024 with sizes
    // 512, 512 and 176. A total of 0 calls nothing and returns HalOk.
    HALError result = HalOk;
    for (uint32_t offset = 0; offset < total; offset += pieceBytes) {
        result = piece(offset, std::min(pieceBytes, total - offset));
        if (result != HalOk) {
            return result;
        }
    }
    return result;
}

}  // namespace

namespace hal {

// Serialises the transactions of all cameras in the process, not just those of one. The mutex is
// not recursive, so code that holds it must call gige_write_register or gige_read_register, not
// the HAL entry points.
std::mutex& gige_mutex() {
    // Never destroyed: a thread may still be in a transaction while the process exits.
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

}  // namespace hal

// Takes host-order values and does no locking itself; the caller holds gige_mutex(), which the
// cached capability in the record needs.
HALError gige_write_register(void* record, uint16_t addressHigh, uint32_t address,
                             const uint32_t* data, uint32_t bytes) {
    if (record == nullptr || data == nullptr || bytes == 0 || bytes % 4 != 0) {
        return HalInvalidArgument;
    }
    const uint32_t retries = gige_get_retries(record);
    if (UsesGvcp(record, address)) {
        return GvcpWritePieces(record, address, data, bytes / 4, retries);
    }
    // The older protocol carries register quadlets in wire order.
    uint8_t wire[kPieceBytes];
    // This limit applies to the older protocol only; the GVCP branch above cuts longer writes into
    // pieces itself.
    if (bytes > sizeof wire) {
        return HalInvalidArgument;
    }
    // Converted once, before the retries, so each repeat sends the same bytes. The value
    // 0x12345678 goes out as 12 34 56 78.
    for (uint32_t i = 0; i < bytes / 4; ++i) {
        platform::StoreBe32(wire + 4 * i, data[i]);
    }
    return WithRetries(retries,
                       [&] { return gige_send(record, 0, addressHigh, address, wire, bytes); });
}

// The counterpart of gige_write_register, with the same choice of protocol and the same need for
// the caller's lock. addressHigh matters only on the older protocol's path.
HALError gige_read_register(void* record, uint16_t addressHigh, uint32_t address, uint32_t* data,
                            uint32_t bytes) {
    if (record == nullptr || data == nullptr || bytes == 0 || bytes % 4 != 0) {
        return HalInvalidArgument;
    }
    const uint32_t retries = gige_get_retries(record);
    if (UsesGvcp(record, address)) {
        return GvcpRead(record, address, data, bytes / 4, retries, gige_next_request_id(record));
    }
    uint8_t wire[kPieceBytes];
    if (bytes > sizeof wire) {
        return HalInvalidArgument;
    }
    const HALError result =
        WithRetries(retries, [&] { return gige_recv(record, addressHigh, address, wire, bytes); });
    // On this path data is filled only after a complete reply, so a failed read leaves it
    // untouched.
    if (result == HalOk) {
        for (uint32_t i = 0; i < bytes / 4; ++i) {
            data[i] = platform::LoadBe32(wire + 4 * i);
        }
    }
    return result;
}

HALError HAL_GigEWriteRegister(void* camera, uint32_t address, uint16_t addressHigh,
                               uint32_t value) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    // Held through all retries, so calls for other cameras wait too while this one times out.
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return gige_write_register(camera, addressHigh, address, &value, 4);
}

HALError HAL_GigEReadRegister(void* camera, uint32_t address, uint16_t addressHigh,
                              uint32_t* value) {
    if (camera == nullptr || value == nullptr) {
        return HalInvalidArgument;
    }
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return gige_read_register(camera, addressHigh, address, value, 4);
}

HALError HAL_GigEWriteRegisterBlock(void* camera, uint32_t address, uint16_t addressHigh,
                                    const uint8_t* data, uint32_t quadlets) {
    // 0x3FFFFFFF is the largest quadlet count whose byte total still fits in 32 bits.
    if (camera == nullptr || data == nullptr || quadlets == 0 || quadlets > 0x3FFFFFFF) {
        return HalInvalidArgument;
    }
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return InPieces(quadlets * 4, kPieceBytes, [&](uint32_t offset, uint32_t bytes) {
        uint32_t values[kPieceRegisters];
        // The copy gives the register call aligned 32-bit values, since data is a byte pointer and
        // may be unaligned. The bytes are taken as host-order quadlets.
        std::memcpy(values, data + offset, bytes);
        // Each piece chooses its protocol anew from its own address. 200 quadlets become one piece
        // of 512 bytes and one of 288.
        return gige_write_register(camera, addressHigh, address + offset, values, bytes);
    });
}

HALError HAL_GigEReadRegisterBlock(void* camera, uint32_t address, uint16_t addressHigh,
                                   uint8_t* data, uint32_t quadlets) {
    if (camera == nullptr || data == nullptr || quadlets == 0 || quadlets > 0x3FFFFFFF) {
        return HalInvalidArgument;
    }
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return InPieces(quadlets * 4, kPieceBytes, [&](uint32_t offset, uint32_t bytes) {
        uint32_t values[kPieceRegisters];
        const HALError result =
            gige_read_register(camera, addressHigh, address + offset, values, bytes);
        // A failing piece leaves its part of data as it was, while the parts before it already
        // hold what was read.
        if (result == HalOk) {
            std::memcpy(data + offset, values, bytes);
        }
        return result;
    });
}

// Uses GVCP whatever the address or camera kind, without asking UsesGvcp.
HALError HAL_GvcpWriteReg(void* camera, uint32_t address, uint32_t* value) {
    if (camera == nullptr || value == nullptr) {
        return HalInvalidArgument;
    }
    const uint32_t retries = gige_get_retries(camera);
    const uint16_t id = gige_next_request_id(camera);
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return GvcpWrite(camera, address, value, 1, retries, id);
}

HALError HAL_GvcpReadReg(void* camera, uint32_t address, uint32_t* value) {
    if (camera == nullptr || value == nullptr) {
        return HalInvalidArgument;
    }
    const uint32_t retries = gige_get_retries(camera);
    const uint16_t id = gige_next_request_id(camera);
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    // With a count of 1 this comes down to one READREG under the id drawn above, plus any retries.
    return GvcpRead(camera, address, value, 1, retries, id);
}

HALError HAL_GvcpWriteRegBlock(void* camera, uint32_t address, uint32_t* values, uint32_t count) {
    if (camera == nullptr || values == nullptr || count == 0) {
        return HalInvalidArgument;
    }
    const uint32_t retries = gige_get_retries(camera);
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    // No byte total is formed here: GvcpWritePieces counts in registers and sets the piece size
    // from what the camera accepts.
    return GvcpWritePieces(camera, address, values, count, retries);
}

HALError HAL_GvcpReadRegBlock(void* camera, uint32_t address, uint32_t* values, uint32_t count) {
    if (camera == nullptr || values == nullptr || count == 0 || count > 0x3FFFFFFF) {
        return HalInvalidArgument;
    }
    const uint32_t retries = gige_get_retries(camera);
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return InPieces(count * 4, kPieceBytes, [&](uint32_t offset, uint32_t bytes) {
        // InPieces counts in bytes, so the offset is divided by 4 for the array: the second piece
        // has offset 512 and starts at values + 128. A camera that does not concatenate gets up to
        // 128 commands for one piece.
        return GvcpRead(camera, address + offset, values + offset / 4, bytes / 4, retries,
                        gige_next_request_id(camera));
    });
}

HALError HAL_GvcpWriteMem(void* camera, uint32_t address, uint8_t* data, uint32_t quadlets) {
    if (camera == nullptr || data == nullptr || quadlets == 0 || quadlets > 0x3FFFFFFF) {
        return HalInvalidArgument;
    }
    const uint32_t retries = gige_get_retries(camera);
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return InPieces(quadlets * 4, kPieceBytes, [&](uint32_t offset, uint32_t bytes) {
        // Drawn once per piece and outside the retries: repeats of a piece share an id, while the
        // next piece gets a new one.
        const uint16_t id = gige_next_request_id(camera);
        return WithRetries(retries, [&] {
            // The bytes are handed on as they are, with no conversion between host and wire order
            // at this level.
            return gvcp_write_mem(camera, address + offset, data + offset, bytes, id);
        });
    });
}

HALError HAL_GvcpReadMem(void* camera, uint32_t address, uint8_t* data, uint32_t quadlets) {
    if (camera == nullptr || data == nullptr || quadlets == 0 || quadlets > 0x3FFFFFFF) {
        return HalInvalidArgument;
    }
    const uint32_t retries = gige_get_retries(camera);
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return InPieces(quadlets * 4, kPieceBytes, [&](uint32_t offset, uint32_t bytes) {
        const uint16_t id = gige_next_request_id(camera);
        return WithRetries(retries, [&] {
            // Each piece is read straight into its place in data, with no buffer between as in
            // HAL_GigEReadRegisterBlock. Its id follows the same rule as in HAL_GvcpWriteMem.
            return gvcp_read_mem(camera, address + offset, data + offset, bytes, id);
        });
    });
}
