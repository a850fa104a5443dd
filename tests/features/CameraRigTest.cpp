#include <gtest/gtest.h>

#include "tests/support/CameraRig.h"

using testsupport::CameraRig;
using testsupport::RigBus;

// The same camera model answers on every bus: what the bus layer reads is the model's value,
// what it writes lands in the model, and a failure set on the model fails the layer's access.
TEST(CameraRigTest, EveryBusReachesTheOneCameraModel) {
    for (RigBus bus : testsupport::AllRigBuses()) {
        SCOPED_TRACE(testsupport::RigBusName(bus));
        CameraRig rig(sim::IidcPreset::kSorvane3, bus);
        ASSERT_NE(rig.Record(), nullptr);
        const uint32_t base = 0xF0000000u + rig.UnitDirectoryOffset();
        EXPECT_EQ(base, 0xF0F00000u);

        uint32_t value = 0;
        ASSERT_EQ(rig.ReadThroughLayer(base + sim::kVFormatInq, 0xFFFF, &value), HalOk);
        EXPECT_EQ(value, 0xE1000000u);
        ASSERT_EQ(rig.WriteThroughLayer(base + sim::kCurVFormat, 0xFFFF, 0x20000000), HalOk);
        EXPECT_EQ(rig.Stored(sim::kCurVFormat), 0x20000000u);
        const std::vector<sim::RegisterAccess> log = rig.Registers().AccessLog();
        ASSERT_FALSE(log.empty());
        EXPECT_TRUE(log.back().write);
        EXPECT_EQ(log.back().address, rig.Address(sim::kCurVFormat));

        rig.Registers().FailNext(rig.Address(sim::kCurVMode), sim::kReads, 1);
        EXPECT_NE(rig.ReadThroughLayer(base + sim::kCurVMode, 0xFFFF, &value), HalOk);
        EXPECT_EQ(rig.ReadThroughLayer(base + sim::kCurVMode, 0xFFFF, &value), HalOk);
    }
}
