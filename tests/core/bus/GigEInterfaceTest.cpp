/*
 * Drives the GigE interface object against a simulated camera and checks both ends: the codes and
 * values the object returns, and the registers, memory or request log the simulator holds
 * afterwards. The fixture supplies the object, the camera and the log. Once StartLegacyCamera has
 * run, object answers for a camera of the older protocol.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/core/bus/InterfaceTestWorld.h"

using namespace Vantrel2;

namespace {

using bustest::GigEInterfaceTest;
using Protocol = sim::GigESimLogEntry::Protocol;

constexpr uint16_t kWriteRegCommand = 0x0082;

TEST_F(GigEInterfaceTest, AGvcpCameraIsGigEAndAnOlderProtocolCameraIsIeee1394) {
    EXPECT_EQ(object->GetInterfaceType(), InterfaceGigE);
    uint32_t speed = 0;
    EXPECT_EQ(object->GetMaxBusSpeed(&speed), HalOk);
    EXPECT_EQ(speed, 4u);
    // The empty log shows that type and speed are answered without asking the camera.
    EXPECT_TRUE(Requests().empty());

    StartLegacyCamera();
    EXPECT_EQ(object->GetInterfaceType(), InterfaceIeee1394);
    speed = 0;
    EXPECT_EQ(object->GetMaxBusSpeed(&speed), HalOk);
    EXPECT_EQ(speed, 4u);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(GigEInterfaceTest, ABroadcastGvcpWriteGoesToTheOneCamera) {
    ASSERT_EQ(object->WriteGVCPRegister(0x0938, 2500, true), HalOk);
    EXPECT_EQ(camera->Register(0x0938), 2500u);
    const auto requests = Requests();
    // One logged request means the broadcast flag does not multiply the write.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].protocol, Protocol::kGvcp);
    EXPECT_EQ(requests[0].code, kWriteRegCommand);
    EXPECT_EQ(requests[0].address, 0x0938u);
}

TEST_F(GigEInterfaceTest, GvcpBlocksAndMemoryReachTheCamera) {
    const uint32_t values[3] = {0x11111111, 0x22222222, 0x33333333};
    ASSERT_EQ(object->WriteGVCPRegisterBlock(0xF0F00700, values, 3), HalOk);
    // Register addresses advance by 4 per value, so the third one lands at 0xF0F00700 + 8.
    EXPECT_EQ(camera->Register(0xF0F00708), 0x33333333u);
    uint32_t read[3] = {};
    ASSERT_EQ(object->ReadGVCPRegisterBlock(0xF0F00700, read, 3), HalOk);
    EXPECT_EQ(std::memcmp(read, values, sizeof(values)), 0);

    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in quadlets, so 2 covers the 8 bytes.
    ASSERT_EQ(object->WriteGVCPMemory(0x4000, bytes, 2), HalOk);
    EXPECT_EQ(camera->Memory(0x4000, 8), std::vector<uint8_t>(bytes, bytes + 8));
    uint8_t back[8] = {};
    ASSERT_EQ(object->ReadGVCPMemory(0x4000, back, 2), HalOk);
    EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
    uint32_t single = 0;
    ASSERT_EQ(object->ReadGVCPRegister(0xF0F00704, &single), HalOk);
    EXPECT_EQ(single, 0x22222222u);
}

TEST_F(GigEInterfaceTest, ResettingTheCountersIsRefusedAndKeepsThem) {
    object->CountRemoval();
    EXPECT_EQ(object->ResetBusEventCounters(), HalNotImplemented);
    EXPECT_EQ(object->Removals(), 1u);
    EXPECT_FALSE(object->IsUpdaterMode());
}

}  // namespace
