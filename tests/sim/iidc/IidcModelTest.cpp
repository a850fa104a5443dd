/*
 * Tests the register store that stands behind a simulated camera, then the bus, the generic
 * cameras and the driver file writer built around it. The store passes each write through a
 * register's behaviour, which may mask it, hook it or refuse it, and it logs the access with its
 * outcome. Scripted failures apply to chosen kinds of access, and the log keeps only the latest
 * entries once it is full. The bus test shows how one broadcast reaches the log of each camera on
 * it.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <vector>

#include "platform/WindowsPaths.h"
#include "sim/1394/Ieee1394Bus.h"
#include "sim/DriverFiles.h"
#include "sim/IsolatedState.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/RegisterStore.h"

TEST(RegisterStoreTest, BehaviourHooksShapeWhatTheBusSees) {
    sim::RegisterStore store;
    const uint64_t trigger = sim::RegisterStore::Address(0xFFFF, 0xF0F0062C);
    const uint64_t counter = trigger + 4;
    store.DefineRange(counter, 1, 0);
    sim::RegisterBehaviour selfClearing;
    // The hook decides what is stored and whether the write is acknowledged. It calls back into
    // the store while Write is still running, so Peek and Poke have to work from inside a hook.
    // Here 0x80000001 raises the counter by one and is stored as 1, with the top bit removed.
    selfClearing.onWrite = [&](uint32_t written, uint32_t* stored) {
        if (written & 0x80000000u) {
            uint32_t count = 0;
            store.Peek(counter, &count);
            store.Poke(counter, count + 1);  // another register of the same store
        }
        *stored = written & ~0x80000000u;
        return true;
    };
    store.Define(trigger, selfClearing);
    ASSERT_TRUE(store.Write(trigger, 0x80000001));
    uint32_t value = 0;
    ASSERT_TRUE(store.Read(trigger, &value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(store.Read(counter, &value));
    EXPECT_EQ(value, 1u);
    // The hook's own change to the counter does not count as a write to the trigger.
    EXPECT_EQ(store.WriteCount(trigger), 1u);

    EXPECT_FALSE(store.Read(trigger + 0x100, &value));  // undefined: no acknowledge
    sim::RegisterBehaviour readOnly;
    readOnly.writable = false;
    store.Define(trigger + 8, readOnly);
    EXPECT_FALSE(store.Write(trigger + 8, 1));
}

TEST(RegisterStoreTest, MaskFailuresAndLogShowWhatTheBusDid) {
    sim::RegisterStore store;
    const uint64_t mode = sim::RegisterStore::Address(0xFFFF, 0xF0F00604);
    sim::RegisterBehaviour masked;
    masked.value = 0x00FF0000;
    // The new value is the written bits inside the mask joined with the old bits outside it:
    // 0xE3000000 and 0x00FF0000 give 0xE3FF0000.
    masked.writeMask = 0xE3000000;
    store.Define(mode, masked);
    ASSERT_TRUE(store.Write(mode, 0xFFFFFFFF));
    uint32_t value = 0;
    ASSERT_TRUE(store.Peek(mode, &value));
    EXPECT_EQ(value, 0xE3FF0000u);  // bits outside the mask keep what the register held
    ASSERT_TRUE(store.Write(mode, 0x00000000));
    ASSERT_TRUE(store.Peek(mode, &value));
    EXPECT_EQ(value, 0x00FF0000u);

    // One good read, then two failed reads; writes are not counted against the rule.
    store.ClearAccessLog();
    // The last two arguments are the number of accesses to fail and the number to let through
    // first.
    store.FailNext(mode, sim::kReads, 2, 1);
    EXPECT_TRUE(store.Read(mode, &value));
    EXPECT_TRUE(store.Write(mode, 0x20000000));
    value = 0x12345678;
    EXPECT_FALSE(store.Read(mode, &value));
    EXPECT_EQ(value, 0x12345678u);  // nothing answered
    EXPECT_FALSE(store.Read(mode, &value));
    EXPECT_TRUE(store.Read(mode, &value));
    EXPECT_EQ(value, 0x20FF0000u);
    // With both kinds named, the next access of either kind uses up the failure, here the write.
    store.FailNext(mode, sim::kReads | sim::kWrites, 1);
    EXPECT_FALSE(store.Write(mode, 0xE0000000));
    // Only acknowledged writes count: two before the log was cleared and one after it. The failed
    // write is left out, and clearing the log does not reset the count.
    EXPECT_EQ(store.WriteCount(mode), 3u);
    EXPECT_FALSE(store.Read(mode - 4, &value));  // undefined

    // The fields are write, address, value, broadcast and acknowledged. A write is logged with the
    // value sent, not the masked result, so 0x20000000 appears although the register then held
    // 0x20FF0000. A failed read is logged with value 0, and a failed write keeps the value that
    // was sent.
    const std::vector<sim::RegisterAccess> expected = {
        {false, mode, 0x00FF0000, false, true}, {true, mode, 0x20000000, false, true},
        {false, mode, 0, false, false},         {false, mode, 0, false, false},
        {false, mode, 0x20FF0000, false, true}, {true, mode, 0xE0000000, false, false},
        {false, mode - 4, 0, false, false},
    };
    EXPECT_EQ(store.AccessLog(), expected);
    const std::map<uint64_t, uint32_t> snapshot = store.Snapshot();
    // The read of the undefined address has not created a register.
    ASSERT_EQ(snapshot.size(), 1u);
    EXPECT_EQ(snapshot.at(mode), 0x20FF0000u);
}

TEST(RegisterStoreTest, AFullLogKeepsTheLatestAccessesInOrder) {
    sim::RegisterStore store;
    const uint64_t address = sim::RegisterStore::Address(0xFFFF, 0xF0F00800);
    store.DefineRange(address, 1, 0);
    // Three writes more than the log holds: values 0, 1 and 2 are pushed out, so the oldest entry
    // left is 3.
    const uint32_t total = static_cast<uint32_t>(sim::RegisterStore::kLogCapacity) + 3;
    for (uint32_t i = 0; i < total; ++i) {
        ASSERT_TRUE(store.Write(address, i));
    }
    const std::vector<sim::RegisterAccess> log = store.AccessLog();
    ASSERT_EQ(log.size(), sim::RegisterStore::kLogCapacity);
    EXPECT_EQ(log.front().value, 3u);
    EXPECT_EQ(log.back().value, total - 1);
    EXPECT_EQ(store.DroppedAccesses(), 3u);
    store.ClearAccessLog();
    EXPECT_TRUE(store.AccessLog().empty());
    EXPECT_EQ(store.DroppedAccesses(), 0u);
}

TEST(RegisterStoreTest, BusBroadcastMarksItsWritesOnEveryCamera) {
    sim::Ieee1394Bus bus;
    auto first = sim::MakeMonoCamera(1);
    auto second = sim::MakeColorCamera(2);
    bus.SetNode(0, first);
    bus.SetNode(1, second);
    const uint64_t trigger = first->CsrAddress(0x62C);
    ASSERT_TRUE(bus.Write(0, trigger, 0x80000000));
    // The broadcast reaches both nodes, so the first camera has two entries and the second has
    // one. Building a camera leaves nothing in its log, or these counts would be higher.
    bus.Broadcast(trigger, 0x80000000);
    const std::vector<sim::RegisterAccess> directed = first->Registers().AccessLog();
    ASSERT_EQ(directed.size(), 2u);
    EXPECT_FALSE(directed[0].broadcast);
    EXPECT_TRUE(directed[1].broadcast);
    const std::vector<sim::RegisterAccess> other = second->Registers().AccessLog();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_TRUE(other[0].broadcast);
    EXPECT_TRUE(other[0].acknowledged);
}

TEST(IidcCameraTest, PresetsCarryTheirRomAndTransportRegisters) {
    auto color = sim::MakeColorCamera(5);
    auto mono = sim::MakeMonoCamera(5);
    // The number passed in is the same, so the difference comes from the kind of camera.
    EXPECT_NE(color->Identity().chipIdLow, mono->Identity().chipIdLow);
    uint32_t value = 0;
    ASSERT_TRUE(color->Registers().Read(sim::IidcCamera::kConfigRomBase + 4, &value));
    // These are the ASCII characters 1394, the bus name that the standard puts in the second
    // quadlet of the configuration ROM.
    EXPECT_EQ(value, 0x31333934u);
    EXPECT_FALSE(color->Registers().Write(sim::IidcCamera::kConfigRomBase + 4, 0));
    EXPECT_TRUE(color->Registers().Write(color->CsrAddress(sim::kIsoEn), 0x80000000));
    EXPECT_EQ(color->CsrAddress(0), 0xFFFFF0F00000ull);
}

TEST(DriverFilesTest, DriverFileCarriesTheChecksumItWasWrittenFor) {
    sim::IsolatedState state;
    // The requested checksums include both extremes, 0 and all ones, which a shortcut for special
    // values could get wrong.
    for (uint32_t crc : {0x3A1C0001u, 0u, 0xFFFFFFFFu, 0x12345678u}) {
        ASSERT_TRUE(sim::WriteDriverFile("hvncam.sys", crc));
        FILE* file = std::fopen(platform::DriverFilePath("hvncam.sys").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<unsigned char> bytes(4096);
        // Cut to the bytes really read, because the unused zeros of the buffer would change the
        // checksum.
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        EXPECT_EQ(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())), crc);
    }
}
