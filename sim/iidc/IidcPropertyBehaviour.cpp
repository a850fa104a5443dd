/*
 * Gives a built camera behaviour beyond stored values and reshapes it into variants. The functions
 * work on the camera's register store: they read what is there, then define the register anew with
 * a hook, mask or value, so they have to run after the preset's registers are in place.
 * MakeEveryPropertyAbsolute goes through PlaceAbsoluteBlock for its blocks.
 */
#include "sim/iidc/IidcPropertyBehaviour.h"

#include <cstring>

#include "sim/iidc/IidcRegisters.h"

namespace sim {

namespace {

constexpr uint32_t kFire = 0x80000000u;
constexpr uint32_t kGpioPins = 0xF0000000u;  // pins 0-3
constexpr uint64_t kRegisterSpace = 0xFFFFF0000000ull;

// The features of the library's property table, in quadlets from BRIGHTNESS_INQ.
constexpr uint32_t kTableFeatures[] = {0, 1,  2,  3,  4,  5,  6,  7,  8,
                                       9, 10, 11, 12, 13, 15, 32, 33, 34};

// Copies the bytes, since reading a float through an integer pointer would be undefined behaviour.
uint32_t BitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

void AttachSoftwareTrigger(IidcCamera& camera) {
    const uint64_t address = camera.CsrAddress(kSoftwareTrigger);
    RegisterBehaviour behaviour;
    if (!camera.Registers().Peek(address, &behaviour.value)) {
        return;  // a camera without a software trigger
    }
    // The store owns the hook and the camera owns the store, so the camera outlives the hook.
    IidcCamera* owner = &camera;
    // Writing 0x80000001 counts one trigger and stores 1, so the fire bit never reads back as set.
    behaviour.onWrite = [owner](uint32_t written, uint32_t* stored) {
        if ((written & kFire) != 0) {
            owner->CountSoftwareTrigger();
        }
        *stored = written & ~kFire;
        return true;
    };
    camera.Registers().Define(address, std::move(behaviour));
}

void LockPioPins(IidcCamera& camera, uint32_t inputs, uint32_t outputs) {
    const uint64_t address = camera.CsrAddress(kPioDirection);
    RegisterBehaviour behaviour;
    camera.Registers().Peek(address, &behaviour.value);
    // A pin named in both masks ends up as a held output. Bits outside pins 0-3 are dropped.
    const uint32_t held = (inputs | outputs) & kGpioPins;
    behaviour.value = (behaviour.value & ~held) | (outputs & kGpioPins);
    // With input pin 0 and output pin 1, held is 0xC0000000 and 0x30000000 stays writable. The
    // mask comes from this call alone, so a second call releases pins it does not name.
    behaviour.writeMask = kGpioPins & ~held;
    camera.Registers().Define(address, std::move(behaviour));
}

void PlaceAbsoluteBlock(IidcCamera& camera, uint32_t index, uint32_t q, uint32_t min, uint32_t max,
                        uint32_t value) {
    RegisterStore& store = camera.Registers();
    // Quadlets become bytes: q 0x003C0244 gives 0xFFFFF0F00910. A block placed earlier stays
    // defined; only the pointer moves.
    const uint64_t block = kRegisterSpace + 4ull * q;
    RegisterBehaviour readOnly;
    readOnly.writable = false;
    readOnly.value = min;
    store.Define(block, readOnly);
    readOnly.value = max;
    store.Define(block + 4, readOnly);
    RegisterBehaviour current;
    current.value = value;
    store.Define(block + 8, current);
    const uint64_t offsetRegister = camera.CsrAddress(kAbsCsrHiInq0 + 4 * index);
    // When the pointer register cannot be poked, it is created read-only.
    if (!store.Poke(offsetRegister, q)) {
        RegisterBehaviour pointer;
        pointer.value = q;
        pointer.writable = false;
        store.Define(offsetRegister, pointer);
    }
}

void MakeEveryPropertyAbsolute(IidcCamera& camera) {
    RegisterStore& store = camera.Registers();
    for (const uint32_t index : kTableFeatures) {
        // Index 7 gives inquiry 0xC3007107, value 0x80000007 and a block at 0x2070 holding 7, 107
        // and 7.5. Blocks are 16 bytes apart and use 12, so they do not overlap.
        const uint32_t inquiry = 0xC3000000u | (index << 12) | (0x100 + index);
        const uint32_t value = 0x80000000u | index;
        if (!store.Poke(camera.CsrAddress(kBrightnessInq + 4 * index), inquiry)) {
            RegisterBehaviour behaviour;
            behaviour.value = inquiry;
            behaviour.writable = false;
            store.Define(camera.CsrAddress(kBrightnessInq + 4 * index), behaviour);
        }
        if (!store.Poke(camera.CsrAddress(kBrightness + 4 * index), value)) {
            RegisterBehaviour behaviour;
            behaviour.value = value;
            store.Define(camera.CsrAddress(kBrightness + 4 * index), behaviour);
        }
        const uint32_t q = QuadletOffsetOf(kEveryPropertyBlocks + 0x10 * index);
        PlaceAbsoluteBlock(camera, index, q, BitsOf(static_cast<float>(index)),
                           BitsOf(100.0f + static_cast<float>(index)),
                           BitsOf(static_cast<float>(index) + 0.5f));
    }
}

}  // namespace sim
