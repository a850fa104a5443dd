/*
 * Tests how a camera's identity (vendor, model, chip and software numbers) is read and kept. A
 * GigE Vision camera answers from its MAC and name registers; one with the gigEVisionCamera flag
 * cleared answers from a configuration ROM whose directories are walked to the name leaves. The
 * first good answer is kept in the record's configCache and serves later calls, so tests that need
 * a fresh read reset it first. A failed read leaves the cache empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "GigETestCamera.h"
#include "sim/iidc/ConfigRomBuilder.h"
#include "src/GigE/GigEConfigInfo.h"

namespace {

using sim::GigESimFault;
using sim::GigESimFaultRule;

// The two sizes go both ways: the room in the name buffer on the way in, the length of the name or
// the room needed on the way out.
struct Info {
    uint32_t base = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0;
    char vendor[64] = {};
    char model[64] = {};
    uint32_t vendorSize = 64, modelSize = 64;
};

class GigEConfigInfo : public vt2test::GigESimFixture {
  protected:
    HALError Get(Info* info) {
        return HAL_GigEGetConfigInfo(record.get(), &info->base, &info->vendorId, &info->chipId,
                                     &info->sw, &info->subSw, info->vendor, info->model,
                                     &info->vendorSize, &info->modelSize);
    }
    // An older-protocol camera whose ROM the builder made, damaged by `damage`.
    template <typename Damage>
    void UseRom(Damage damage) {
        // Each call builds a new ROM, so damage from one case does not carry over to the next.
        // Clearing gigEVisionCamera is what sends the reader to the ROM, and the leaf header is
        // saved after the damage is done.
        sim::IidcIdentity identity;
        identity.vendorName = "Halvorn Inc";
        identity.modelName = "ROM Camera 2000";
        sim::ConfigRom rom = sim::ConfigRomBuilder(identity).Build();
        damage(rom);
        camera->LoadConfigRom(rom.quadlets);
        record->gigEVisionCamera = false;
        vendorLeafHeader = rom.quadlets[rom.vendorLeaf];
    }
    uint32_t vendorLeafHeader = 0;
};

TEST_F(GigEConfigInfo, TheGvcpFormComesFromTheMacAndNamesAndIsKeptFromTheFirstCall) {
    record->serialNumber = 9021345;
    Info first;
    first.vendorSize = 40;
    ASSERT_EQ(Get(&first), HalOk);
    EXPECT_EQ(first.base, 0xF00000u);
    EXPECT_EQ(first.sw, 0x102u);
    EXPECT_EQ(first.subSw, 32u);
    // The vendor is the first three MAC bytes, 00 C0 DE. The other three would give the chip
    // number if the record had no serial number.
    EXPECT_EQ(first.vendorId, 0xC0DEu);  // MAC 00:C0:DE:12:34:56
    EXPECT_EQ(first.chipId, 9021345u);   // the serial number in place of 0x123456
    EXPECT_STREQ(first.vendor, "Halvorn");
    EXPECT_EQ(first.vendorSize, 7u);
    EXPECT_STREQ(first.model, "Simulated GigE Vision camera");
    EXPECT_EQ(first.modelSize, 28u);

    // Later calls answer from what the first kept, whatever buffers they pass; a small one
    // gets a terminated part of the name.
    camera->SetMemory(0x0048, "Changed\0", 8);
    Info later;
    // Room for 4 gives "Hal" and a NUL, while the size still reports the full 7, so a caller can
    // tell that the name was cut.
    later.vendorSize = 4;
    ASSERT_EQ(Get(&later), HalOk);
    EXPECT_STREQ(later.vendor, "Hal");
    EXPECT_EQ(later.vendorSize, 7u);
    EXPECT_EQ(later.chipId, 9021345u);

    // Without both name buffers and no cache, the reader answers the caller directly.
    record->configCache.reset();
    uint32_t base = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0, size = 64;
    char name[64];
    EXPECT_EQ(HAL_GigEGetConfigInfo(record.get(), &base, &vendorId, &chipId, &sw, &subSw, name,
                                    nullptr, &size, &size),
              HalInvalidArgument);
    EXPECT_EQ(record->configCache, nullptr);
}

TEST_F(GigEConfigInfo, AFailedFirstReadIsNotKept) {
    GigESimFaultRule silent;
    silent.fault = GigESimFault::kSilence;
    silent.command = 0x0080;
    // One first attempt and the 3 retries set below use up the rule. The first Get therefore times
    // out, and the second reaches a camera that answers again.
    silent.times = 4;  // every attempt of the first read
    Faults().Add(silent);
    record->retries = 3;
    Info info;
    EXPECT_EQ(Get(&info), HalTimeout);
    EXPECT_EQ(record->configCache, nullptr);
    ASSERT_EQ(Get(&info), HalOk);
    EXPECT_EQ(info.vendorId, 0xC0DEu);
    EXPECT_STREQ(info.vendor, "Halvorn");
}

TEST_F(GigEConfigInfo, TheRomFormWalksTheDirectoriesToTheNameLeaves) {
    UseRom([](sim::ConfigRom&) {});
    Info info;
    ASSERT_EQ(Get(&info), HalOk);
    EXPECT_EQ(info.chipId, 1u);
    EXPECT_EQ(info.sw, 0x102u);
    EXPECT_EQ(info.subSw, 0x10u);
    // The ROM gives the base as a quadlet offset, so it is multiplied by 4. The result, 0xF00000,
    // is the same as in the GVCP form.
    EXPECT_EQ(info.base, 4u * 0x3C0000u);
    EXPECT_EQ(info.vendorId, vendorLeafHeader);
    EXPECT_STREQ(info.vendor, "Halvorn Inc");
    EXPECT_EQ(info.vendorSize, 11u);
    EXPECT_STREQ(info.model, "ROM Camera 2000");

    // Only the lengths: the room each name needs.
    record->configCache.reset();
    uint32_t base = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0, vendorSize = 0, modelSize = 0;
    EXPECT_EQ(gige_read_config_rom(record.get(), &base, &vendorId, &chipId, &sw, &subSw, nullptr,
                                   nullptr, &vendorSize, &modelSize),
              HalOk);
    // The room is counted from the leaf's quadlets and not from the text, plus one byte for a
    // terminator: 13 for the vendor, and 17 for the model's 15 characters.
    EXPECT_EQ(vendorSize, 4u * 3 + 1);  // 11 characters and a NUL in 3 quadlets
    EXPECT_EQ(modelSize, 4u * 4 + 1);
    // A buffer too small for its leaf: 3 and the length needed.
    Info small;
    // 12 bytes would hold the 11 characters and a NUL, but the leaf's 3 quadlets need 13, so the
    // call is refused.
    small.vendorSize = 12;
    EXPECT_EQ(Get(&small), HalProtocolError);
    EXPECT_EQ(small.vendorSize, 13u);
    EXPECT_EQ(record->configCache, nullptr);
}

// Each case breaks one link on the way from the root directory to the name leaves, and the answer
// must be an error instead of a partly filled result.
TEST_F(GigEConfigInfo, DamagedRomsAnswer3) {
    struct Case {
        const char* name;
        void (*damage)(sim::ConfigRom&);
    } cases[] = {
        {"no unit directory entry",
         [](sim::ConfigRom& rom) { rom.quadlets[rom.rootDirectory + 4] = 0x0C000000; }},
        {"leaf of length 2",
         [](sim::ConfigRom& rom) {
             // Only the length in the leaf's header changes; the text behind it stays. The reader
             // has to refuse the leaf on its length alone.
             rom.quadlets[rom.vendorLeaf] = sim::ConfigRomBuilder::Header(2);
         }},
        {"no model leaf",
         [](sim::ConfigRom& rom) { rom.quadlets[rom.unitDependentDirectory + 3] = 0x38000000; }},
        {"leaf outside the ROM",
         [](sim::ConfigRom& rom) { rom.quadlets[rom.unitDependentDirectory + 2] = 0x81000100; }},
        {"software version not at +8",
         [](sim::ConfigRom& rom) {
             // Both entries are still there, just in each other's place, so this fails only if the
             // reader checks the position as well as the key.
             std::swap(rom.quadlets[rom.unitDirectory + 1], rom.quadlets[rom.unitDirectory + 2]);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseRom(c.damage);
        record->configCache.reset();
        Info info;
        EXPECT_EQ(Get(&info), HalProtocolError);
    }
}

}  // namespace
