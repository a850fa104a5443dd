#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <vector>

#include "platform/WindowsPaths.h"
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
    EXPECT_EQ(store.WriteCount(trigger), 1u);

    EXPECT_FALSE(store.Read(trigger + 0x100, &value));  // undefined: no acknowledge
    sim::RegisterBehaviour readOnly;
    readOnly.writable = false;
    store.Define(trigger + 8, readOnly);
    EXPECT_FALSE(store.Write(trigger + 8, 1));
}

TEST(IidcCameraTest, PresetsCarryTheirRomAndTransportRegisters) {
    auto color = sim::MakeColorCamera(5);
    auto mono = sim::MakeMonoCamera(5);
    EXPECT_NE(color->Identity().chipIdLow, mono->Identity().chipIdLow);
    uint32_t value = 0;
    ASSERT_TRUE(color->Registers().Read(sim::IidcCamera::kConfigRomBase + 4, &value));
    EXPECT_EQ(value, 0x31333934u);
    EXPECT_FALSE(color->Registers().Write(sim::IidcCamera::kConfigRomBase + 4, 0));
    EXPECT_TRUE(color->Registers().Write(color->CsrAddress(sim::kCsrIsoEnable), 0x80000000));
    EXPECT_EQ(color->CsrAddress(0), 0xFFFFF0F00000ull);
}

TEST(DriverFilesTest, DriverFileCarriesTheChecksumItWasWrittenFor) {
    sim::IsolatedState state;
    for (uint32_t crc : {0x3A1C0001u, 0u, 0xFFFFFFFFu, 0x12345678u}) {
        ASSERT_TRUE(sim::WriteDriverFile("hvncam.sys", crc));
        FILE* file = std::fopen(platform::DriverFilePath("hvncam.sys").c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::vector<unsigned char> bytes(4096);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file));
        std::fclose(file);
        EXPECT_EQ(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())), crc);
    }
}
