/*
 * Covers three register behaviours that go beyond storing a value: a software trigger that counts
 * and clears itself, pins whose direction can be held, and absolute value blocks placed at a
 * chosen address. Each test writes as a host would and then looks at the stored result.
 */
#include <gtest/gtest.h>

#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcPropertyBehaviour.h"

namespace {

uint32_t Stored(sim::IidcCamera& camera, uint32_t offset) {
    uint32_t value = 0xDEADBEEF;
    EXPECT_TRUE(camera.Registers().Peek(camera.CsrAddress(offset), &value)) << std::hex << offset;
    return value;
}

}  // namespace

TEST(IidcPropertyBehaviourTest, OnlyTheFireBitCountsATriggerAndItClearsItself) {
    auto camera = sim::MakePresetCamera(sim::IidcPreset::kPimlet2);
    const uint64_t address = camera->CsrAddress(sim::kSoftwareTrigger);
    EXPECT_TRUE(camera->Registers().Write(address, 0));
    EXPECT_EQ(camera->SoftwareTriggers(), 0u);
    EXPECT_TRUE(camera->Registers().Write(address, 0x80000000));
    // The last argument marks the write as a broadcast, which must count like a directed one.
    EXPECT_TRUE(camera->Registers().Write(address, 0x80000000, true));
    EXPECT_EQ(camera->SoftwareTriggers(), 2u);
    EXPECT_EQ(Stored(*camera, sim::kSoftwareTrigger), 0u);
}

TEST(IidcPropertyBehaviourTest, HeldPinsKeepTheirDirectionAndFreePinsFollowWrites) {
    auto camera = sim::MakePresetCamera(sim::IidcPreset::kPimlet2);
    // Pins count from the top bit, so 0x20000000 is pin 2. The hold takes effect at once, before
    // any write.
    sim::LockPioPins(*camera, 0x20000000, 0x10000000);  // pin 2 an input, pin 3 an output
    EXPECT_EQ(Stored(*camera, sim::kPioDirection), 0x10000000u);
    const uint64_t address = camera->CsrAddress(sim::kPioDirection);
    EXPECT_TRUE(camera->Registers().Write(address, 0xE0000000));
    // Pins 0 and 1 follow the write, pin 2 is forced back to input and pin 3 stays an output:
    // 0xC0000000 with 0x10000000 gives 0xD0000000.
    EXPECT_EQ(Stored(*camera, sim::kPioDirection), 0xD0000000u);
    EXPECT_TRUE(camera->Registers().Write(address, 0x00000000));
    EXPECT_EQ(Stored(*camera, sim::kPioDirection), 0x10000000u);

    // A new call replaces the earlier holds instead of adding to them.
    sim::LockPioPins(*camera, 0, 0);  // every pin free again
    EXPECT_TRUE(camera->Registers().Write(address, 0xF0000000));
    EXPECT_EQ(Stored(*camera, sim::kPioDirection), 0xF0000000u);
}

TEST(IidcPropertyBehaviourTest, AnAbsoluteBlockCanLieAnywhereAndKeepsItsLimitsReadOnly) {
    auto camera = sim::MakePresetCamera(sim::IidcPreset::kSorvane3);
    // The address is given in quadlets: 0x400 x 4 is 0x1000, counted from 0xFFFFF0000000 and so
    // well below the CSR base. The values 1, 2 and 3 fill the three quadlets from there.
    sim::PlaceAbsoluteBlock(*camera, 7, 0x00000400, 1, 2, 3);
    EXPECT_EQ(Stored(*camera, sim::kAbsCsrHiInq0 + 4 * 7), 0x00000400u);
    sim::RegisterStore& store = camera->Registers();
    uint32_t value = 0;
    ASSERT_TRUE(store.Read(0xFFFFF0001004ull, &value));
    EXPECT_EQ(value, 2u);
    // The first two quadlets are the limits and refuse writes; the third is the value itself and
    // takes them.
    EXPECT_FALSE(store.Write(0xFFFFF0001000ull, 9));
    EXPECT_FALSE(store.Write(0xFFFFF0001004ull, 9));
    EXPECT_TRUE(store.Write(0xFFFFF0001008ull, 9));
    ASSERT_TRUE(store.Read(0xFFFFF0001008ull, &value));
    EXPECT_EQ(value, 9u);
}
