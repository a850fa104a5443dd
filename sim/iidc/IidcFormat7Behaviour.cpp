/*
 * Hooks a camera's Format 7 mode blocks so that a host's setting request is judged and completed
 * as a camera would do it. Attach finds the announced blocks and AttachBlock redefines their
 * region and setting registers. Region writes pass through NoteRegionWrite; a setting request runs
 * Evaluate, which reads its inputs from the store and pokes the error flags and a recommended
 * packet size back. Later reads of the setting register count down to the clearing of the request
 * bit. The mutex guards the counters and test switches, not the registers.
 */
#include "sim/iidc/IidcFormat7Behaviour.h"

#include <memory>

#include "sim/iidc/IidcCamera.h"
#include "sim/iidc/IidcRegisters.h"

namespace sim {

namespace {

constexpr uint64_t kCsrSpace = 0xFFFFF0000000ull;
constexpr uint32_t kErrorCheckPresent = 0x80000000u;
constexpr uint32_t kSettingRequest = 0x40000000u;
constexpr uint32_t kImageSizeError = 0x00800000u;
constexpr uint32_t kPacketSizeError = 0x00400000u;

uint32_t High(uint32_t value) {
    return value >> 16;
}

uint32_t Low(uint32_t value) {
    return value & 0xFFFFu;
}

// A unit of 0 is a camera fault; taken as 1 it checks nothing instead of dividing by it.
uint32_t Unit(uint32_t unit) {
    return unit == 0 ? 1 : unit;
}

// Bits per pixel of the colour codings a camera can announce; 0 for the others.
uint32_t BitsPerPixel(uint32_t colorCodingId) {
    static constexpr uint32_t kBits[] = {8, 12, 16, 24, 24, 16, 48, 16, 48, 8, 16, 12, 12};
    return colorCodingId < sizeof(kBits) / sizeof(kBits[0]) ? kBits[colorCodingId] : 0;
}

}  // namespace

IidcFormat7Behaviour::IidcFormat7Behaviour(IidcCamera& camera) : m_camera(camera) {}

void IidcFormat7Behaviour::Attach(IidcCamera& camera) {
    auto behaviour = std::make_shared<IidcFormat7Behaviour>(camera);
    uint32_t modes = 0;
    RegisterStore& store = camera.Registers();
    // Seven quadlets past kVModeInq0 lies the mode word of Format 7, with mode 0 in its top bit.
    // Each announced mode has an inquiry register that holds its block's place in quadlets, hence
    // the factor 4 below.
    if (store.Peek(camera.CsrAddress(kVModeInq0 + 28), &modes)) {
        for (uint32_t mode = 0; mode < 32; ++mode) {
            uint32_t quadlets = 0;
            if ((modes & (0x80000000u >> mode)) != 0 &&
                store.Peek(camera.CsrAddress(kVCsrInq70 + 4 * mode), &quadlets)) {
                behaviour->AttachBlock(kCsrSpace + 4ull * quadlets);
            }
        }
    }
    camera.SetFormat7(std::move(behaviour));
}

void IidcFormat7Behaviour::AttachBlock(uint64_t block) {
    RegisterStore& store = m_camera.Registers();
    if (!store.IsDefined(block + kF7ValueSetting)) {
        return;
    }
    {
        platform::MutexLock lock(m_mutex);
        m_blocks[block] = Block{};
    }
    // Defining a register again replaces its behaviour, so each one is given its present value
    // first. The hooks hold a plain this pointer and depend on the camera keeping this object
    // through SetFormat7.
    for (uint32_t offset : {kF7ImagePosition, kF7ImageSize}) {
        if (!store.IsDefined(block + offset)) {
            continue;
        }
        RegisterBehaviour region;
        region.value = Stored(block + offset);
        region.onWrite = [this, block, offset](uint32_t written, uint32_t* stored) {
            // Runs before the new value is stored and therefore gets it as an argument; the other
            // half of the region comes from the store.
            NoteRegionWrite(block, offset, written);
            *stored = written;
            return true;
        };
        store.Define(block + offset, std::move(region));
    }
    RegisterBehaviour setting;
    setting.value = Stored(block + kF7ValueSetting);
    // The host sets the request; the flags and bit 31 are the camera's.
    setting.writeMask = kSettingRequest;
    setting.onWrite = [this, block](uint32_t written, uint32_t* stored) {
        *stored = written;
        if ((written & kSettingRequest) == 0) {
            return true;
        }
        // Evaluate reads this same register and pokes flags into it, so the written word is put in
        // place first, and the request bit is later cleared in place to keep those flags. The lock
        // is taken only afterwards, because Evaluate enters the store.
        Evaluate(block);
        platform::MutexLock lock(m_mutex);
        m_blocks[block].pendingReads = m_readsUntilClear;
        if (m_readsUntilClear == 0) {
            *stored &= ~kSettingRequest;
        }
        return true;
    };
    setting.onRead = [this, block](uint32_t stored, uint32_t* answer) {
        *answer = stored;
        if ((stored & kSettingRequest) == 0) {
            return true;
        }
        // With a count of 2, the first two reads still see the request bit and the third clears
        // it. A count of kNeverClears is not decremented, so the bit stays.
        bool clear = false;
        {
            platform::MutexLock lock(m_mutex);
            Block& state = m_blocks[block];
            if (state.pendingReads == 0) {
                clear = true;
            } else if (state.pendingReads != kNeverClears) {
                --state.pendingReads;
            }
        }
        if (clear) {
            *answer = stored & ~kSettingRequest;
            m_camera.Registers().Poke(block + kF7ValueSetting, *answer);
        }
        return true;
    };
    store.Define(block + kF7ValueSetting, std::move(setting));
}

uint32_t IidcFormat7Behaviour::Stored(uint64_t address) const {
    uint32_t value = 0;
    m_camera.Registers().Peek(address, &value);
    return value;
}

// The flag latches on every intermediate state, so the order of a host's writes matters. With a
// maximum width of 640 and a region 640 wide at left 0, writing left 320 before width 320 gives
// 960 and sets it; writing the width first does not.
void IidcFormat7Behaviour::NoteRegionWrite(uint64_t block, uint32_t offset, uint32_t value) {
    const uint32_t position = offset == kF7ImagePosition ? value : Stored(block + kF7ImagePosition);
    const uint32_t size = offset == kF7ImageSize ? value : Stored(block + kF7ImageSize);
    const uint32_t maximum = Stored(block + kF7MaxImageSizeInq);
    if (High(position) + High(size) > High(maximum) || Low(position) + Low(size) > Low(maximum)) {
        platform::MutexLock lock(m_mutex);
        m_beyondMaximum = true;
    }
}

void IidcFormat7Behaviour::Evaluate(uint64_t block) {
    RegisterStore& store = m_camera.Registers();
    const uint32_t setting = Stored(block + kF7ValueSetting);
    uint32_t flags = 0;
    // Without error checking the old flags are dropped and the recommended packet size stays as it
    // was.
    if ((setting & kErrorCheckPresent) == 0) {
        store.Poke(block + kF7ValueSetting, setting & ~(kImageSizeError | kPacketSizeError));
        return;
    }
    const uint32_t maximum = Stored(block + kF7MaxImageSizeInq);
    const uint32_t sizeUnit = Stored(block + kF7UnitSizeInq);
    const uint32_t positionUnit = Stored(block + kF7UnitPositionInq);
    const uint32_t position = Stored(block + kF7ImagePosition);
    const uint32_t size = Stored(block + kF7ImageSize);
    const uint32_t left = High(position), top = Low(position);
    const uint32_t width = High(size), height = Low(size);
    const uint32_t widthUnit = Unit(High(sizeUnit)), heightUnit = Unit(Low(sizeUnit));
    // The tests against one unit are needed because a size of 0 is a multiple of every unit. The
    // sums cannot overflow, as both terms are 16-bit halves.
    const bool regionGood =
        left % Unit(High(positionUnit)) == 0 && top % Unit(Low(positionUnit)) == 0 &&
        width % widthUnit == 0 && height % heightUnit == 0 && width >= widthUnit &&
        height >= heightUnit && left + width <= High(maximum) && top + height <= Low(maximum);
    const uint32_t colorCodingId = Stored(block + kF7ColorCodingId) >> 24;
    // The id can be up to 255, and shifting a 32-bit value by 32 or more is undefined, so the
    // range test has to come first. Id 5 tests 0x04000000.
    const bool codingGood = colorCodingId < 32 && (Stored(block + kF7ColorCodingInq) &
                                                   (0x80000000u >> colorCodingId)) != 0;
    if (!regionGood || !codingGood) {
        flags |= kImageSizeError;
    }

    const uint32_t packetInq = Stored(block + kF7PacketParaInq);
    const uint32_t unit = High(packetInq), packetMaximum = Low(packetInq);
    // The upper half is the host's current packet size, which is judged but never changed here;
    // the lower half receives the recommendation.
    uint32_t bytePerPacket = Stored(block + kF7BytePerPacket);
    const uint32_t current = High(bytePerPacket);
    if (unit == 0 || current % unit != 0 || current < unit || current > packetMaximum) {
        flags |= kPacketSizeError;
    }
    if ((flags & kImageSizeError) == 0 && unit != 0) {
        // Both divisions round up. A 644 x 484 image at 8 bits is 311696 bytes, which needs 2598
        // bytes in each of 120 packets, or 2600 with a unit of 4. The 64-bit product holds even
        // the largest 16-bit sizes at 48 bits.
        const uint64_t frameBytes = uint64_t{width} * height * BitsPerPixel(colorCodingId) / 8;
        uint64_t recommended = (frameBytes + kPacketsPerFrame - 1) / kPacketsPerFrame;
        recommended = (recommended + unit - 1) / unit * unit;
        if (recommended > packetMaximum) {
            recommended = packetMaximum / unit * unit;
        }
        // Reached with 0 when the maximum is below one unit or the announced coding has no known
        // depth. The result still fits the lower half, since unit and maximum are 16-bit values.
        if (recommended < unit) {
            recommended = unit;
        }
        bytePerPacket = (bytePerPacket & 0xFFFF0000u) | static_cast<uint32_t>(recommended);
        store.Poke(block + kF7BytePerPacket, bytePerPacket);
    }
    // The request bit is carried over unchanged; the write and read hooks decide when it clears.
    store.Poke(block + kF7ValueSetting, (setting & ~(kImageSizeError | kPacketSizeError)) | flags);
}

// Applies from the next request on; one already pending keeps its own count.
void IidcFormat7Behaviour::SetReadsUntilClear(uint32_t reads) {
    platform::MutexLock lock(m_mutex);
    m_readsUntilClear = reads;
}

void IidcFormat7Behaviour::SetErrorChecking(bool present) {
    // Works on a copy of the block list so that the store is not entered under the lock.
    std::map<uint64_t, Block> blocks;
    {
        platform::MutexLock lock(m_mutex);
        blocks = m_blocks;
    }
    for (const auto& entry : blocks) {
        const uint64_t address = entry.first + kF7ValueSetting;
        const uint32_t value = Stored(address);
        m_camera.Registers().Poke(
            address, present ? (value | kErrorCheckPresent) : (value & ~kErrorCheckPresent));
    }
}

bool IidcFormat7Behaviour::RegionEverBeyondMaximum() const {
    platform::MutexLock lock(m_mutex);
    return m_beyondMaximum;
}

void IidcFormat7Behaviour::ResetRegionFlag() {
    platform::MutexLock lock(m_mutex);
    m_beyondMaximum = false;
}

}  // namespace sim
