/*
 * Checks the IEEE 1394 interface object on a simulated bus whose PHY registers, cycle time and
 * driver failures are scripted before the call. GetBusStatistics draws on three sources: PHY
 * registers for the vendor name and the ports, the cycle-time register for the stamp, and the
 * object's own counters, which the Count calls raise. A failure in one source is not allowed to
 * spoil the others. The last test calls the HAL entry points on the same record and compares their
 * answers with those of the object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "src/1394/Ieee1394BusServices.h"
#include "src/shared/MakerSettings.h"
#include "tests/core/bus/InterfaceTestWorld.h"

using namespace Vantrel2;

namespace {

using bustest::Ieee1394InterfaceTest;

// The PHY the camera-driver record reaches is that of node 0 of its bus.
constexpr uint32_t kPhyNode = 0;

TEST_F(Ieee1394InterfaceTest, StatisticsFillEveryFieldTheBusCanTell) {
    auto& phy = Bus().Phy();
    phy.SetVendorId(kPhyNode, 0x080028);
    // The third argument is the port and the fourth the register, so register 12 of ports 0 to 2
    // gets 5, 6 and 7, which come back as portValues.
    phy.Set(kPhyNode, 0, 0, 12, 5);
    phy.Set(kPhyNode, 0, 1, 12, 6);
    phy.Set(kPhyNode, 0, 2, 12, 7);
    // With all 32 bits set each part shows its full width: 7 bits of seconds give 127, 13 bits of
    // cycle count give 8191 and 12 bits of offset give 4095. The count is cut out by position and
    // not limited to the 8000 cycles of a bus second.
    Bus().ScriptCycleTime(0xFFFFFFFF);
    object->CountBusReset();
    object->CountBusReset();
    object->CountArrival();
    object->CountRemoval();
    object->CountBusError();

    BusStatistics statistics;
    // The pattern makes sure that the zeros expected below, in reserved and in the unused port
    // entries, were written by the call.
    std::memset(&statistics, 0xA5, sizeof(statistics));
    ASSERT_EQ(object->GetBusStatistics(&statistics), HalOk);
    EXPECT_STREQ(statistics.vendorName, "Texas Instruments");
    EXPECT_EQ(statistics.numPorts, 3u);  // the simulated PHY's three ports
    EXPECT_EQ(statistics.portValues[0], 5u);
    EXPECT_EQ(statistics.portValues[1], 6u);
    EXPECT_EQ(statistics.portValues[2], 7u);
    for (uint32_t i = 3; i < 32; ++i) {
        EXPECT_EQ(statistics.portValues[i], 0u) << i;
    }
    EXPECT_EQ(statistics.reserved, 0u);
    EXPECT_EQ(statistics.gapCount, 0x3Fu);
    EXPECT_EQ(statistics.busResets, 2u);
    EXPECT_EQ(statistics.arrivals, 1u);
    EXPECT_EQ(statistics.removals, 1u);
    EXPECT_EQ(statistics.errors, 1u);
    EXPECT_EQ(statistics.cycleTime.seconds, 0);
    EXPECT_EQ(statistics.cycleTime.microSeconds, 0u);
    EXPECT_EQ(statistics.cycleTime.cycleSeconds, 127u);
    EXPECT_EQ(statistics.cycleTime.cycleCount, 8191u);
    EXPECT_EQ(statistics.cycleTime.cycleOffset, 4095u);

    TimeStamp stamp;
    std::memset(&stamp, 0xA5, sizeof(stamp));
    ASSERT_EQ(object->GetCycleTime(&stamp), HalOk);
    EXPECT_EQ(stamp.cycleSeconds, 127u);
    EXPECT_EQ(stamp.cycleCount, 8191u);
    EXPECT_EQ(stamp.cycleOffset, 4095u);

    ASSERT_EQ(object->ResetBusEventCounters(), HalOk);
    ASSERT_EQ(object->GetBusStatistics(&statistics), HalOk);
    EXPECT_EQ(statistics.busResets + statistics.arrivals + statistics.removals + statistics.errors,
              0u);
}

TEST_F(Ieee1394InterfaceTest, AFailedPortCountLeavesThePortsOutAndTheRestFilled) {
    // The port count comes from register 2. With that read failing there is no count to loop over,
    // so the 9 planted for port 0 must not show up.
    Bus().Phy().Fail(kPhyNode, 0, 0, 2);
    Bus().Phy().Set(kPhyNode, 0, 0, 12, 9);
    // 0x02001003 is 1 << 25, 1 << 12 and 3, hence one second, cycle 1 and offset 3.
    Bus().ScriptCycleTime(0x02001003);
    object->CountArrival();
    BusStatistics statistics;
    ASSERT_EQ(object->GetBusStatistics(&statistics), HalOk);
    EXPECT_EQ(statistics.numPorts, 0u);
    EXPECT_EQ(statistics.portValues[0], 0u);
    EXPECT_EQ(statistics.gapCount, 0x3Fu);
    EXPECT_STREQ(statistics.vendorName, "Unknown");
    EXPECT_EQ(statistics.arrivals, 1u);
    EXPECT_EQ(statistics.cycleTime.cycleSeconds, 1u);
    EXPECT_EQ(statistics.cycleTime.cycleCount, 1u);
    EXPECT_EQ(statistics.cycleTime.cycleOffset, 3u);
}

TEST_F(Ieee1394InterfaceTest, HostVendorNames) {
    struct Case {
        uint32_t id;
        bool firstRegisterFails;
        const char* name;
    };
    const Case cases[] = {
        {kMakerCompanyId, false, "Halvorn"}, {0x080028, false, "Texas Instruments"},
        {0x00053D, false, "Agere Systems"},  {0x00601D, false, "Lucent Technologies"},
        {0x123456, false, "Unknown"},        {0x080028, true, "Unknown"},
    };
    for (const Case& c : cases) {
        // Clearing drops the vendor ID and any scripted failure of the previous case.
        Bus().Phy().Clear();
        Bus().Phy().SetVendorId(kPhyNode, c.id);
        if (c.firstRegisterFails) {
            // This ID gives a name in an earlier case, so "Unknown" can only come from the failed
            // read.
            Bus().Phy().Fail(kPhyNode, 1, 0, 10);
        }
        BusStatistics statistics;
        ASSERT_EQ(object->GetBusStatistics(&statistics), HalOk);
        EXPECT_STREQ(statistics.vendorName, c.name) << std::hex << c.id;
    }
}

TEST_F(Ieee1394InterfaceTest, AFailedCycleTimeReadLeavesTheStampUntouched) {
    driverCamera.driver->FailNext(sim::kIoctl1394CycleTime, 1, 31);
    TimeStamp stamp;
    std::memset(&stamp, 0x5A, sizeof(stamp));
    const TimeStamp before = stamp;
    EXPECT_NE(object->GetCycleTime(&stamp), HalOk);
    // The comparison covers the whole stamp, so not even a partly filled result is allowed.
    EXPECT_EQ(std::memcmp(&stamp, &before, sizeof(stamp)), 0);
}

TEST_F(Ieee1394InterfaceTest, PacketCaptureDropsTheListItWasGiven) {
    auto packets = std::make_shared<std::list<OriginalPacket>>();
    EXPECT_EQ(object->SetPacketCapture(packets, nullptr), HalNotSupported);
    // A count of 1 means the object kept no reference and the caller is the sole owner again.
    EXPECT_EQ(packets.use_count(), 1);
}

// The slots whose arguments differ from the entry point's: the node number widened to 32 bits
// and the maximum transfer joined from its two words, low word first.
TEST_F(Ieee1394InterfaceTest, WidenedAndJoinedAnswersMatchTheEntryPoints) {
    uint32_t node = 0, bus = 0, count = 0;
    ASSERT_EQ(object->ReadTopologyMap(&node, &bus, &count, nullptr), HalOk);
    uint16_t halNode = 0;
    uint32_t halBus = 0, halCount = 0;
    ASSERT_EQ(HAL_1394ReadTopologyMap(record, &halNode, &halBus, &halCount, nullptr), HalOk);
    EXPECT_EQ(node, halNode);
    EXPECT_EQ(bus, halBus);
    EXPECT_EQ(count, halCount);
    // Without this, two counts of zero would pass the comparison above.
    EXPECT_GT(count, 0u);

    uint32_t busIndex = 0, busValue = 0, nodeNumber = 0;
    ASSERT_EQ(object->GetBusNodeInfo(&busIndex, &busValue, &nodeNumber), HalOk);
    uint32_t halIndex = 0, halValue = 0;
    ASSERT_EQ(HAL_1394GetBusNodeInfo(record, &halIndex, &halValue, &halNode), HalOk);
    EXPECT_EQ(busIndex, halIndex);
    EXPECT_EQ(busValue, halValue);
    EXPECT_EQ(nodeNumber, halNode);

    // The low word comes first: 0x00200000 and 0x1 join to 0x0000000100200000, while swapped words
    // would give 0x0020000000000001.
    driverCamera.driver->SetMaxTransferSize(0x00200000, 0x1);
    uint64_t size = 0;
    ASSERT_EQ(object->GetMaxTransferSize(&size), HalOk);
    EXPECT_EQ(size, 0x0000000100200000ull);
}

}  // namespace
