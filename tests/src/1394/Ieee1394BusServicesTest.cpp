/*
 * Runs the IEEE-1394 service calls against a simulated world and compares their results with what
 * its buses, drivers and cameras hold. The CameraInfo record selects the driver to ask:
 * DriverCameraRecord leads to the camera driver, BusRecord(n) to node n through the bus driver.
 * Tests inject failures, resets or changed settings into that world, and outputs prefilled with
 * values such as 77 or 0xEEEEEEEE show whether a failed call left them alone.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/ByteOrder.h"
#include "platform/Handle.h"
#include "platform/WinError.h"
#include "sim/1394/Ieee1394Driver.h"
#include "sim/iidc/IidcPresets.h"
#include "src/1394/Ieee1394BusServices.h"
#include "src/shared/DriverRequests.h"
#include "src/shared/HalDevice.h"
#include "src/shared/RegisterAccess.h"
#include "tests/src/1394/Ieee1394TestWorld.h"

TEST_F(Ieee1394WorldTest, TopologyMapGivesTheSelfIdPackets) {
    CameraInfo record = BusRecord(3);
    uint16_t node = 0;
    uint32_t bus = 0;
    uint32_t count = 0;
    ASSERT_EQ(HAL_1394ReadTopologyMap(&record, &node, &bus, &count, nullptr), HalOk);
    EXPECT_EQ(count, 5u);
    EXPECT_EQ(node, 3);
    EXPECT_EQ(bus, 100u);

    std::vector<uint32_t> packets(5, 0);
    count = 4;
    EXPECT_EQ(HAL_1394ReadTopologyMap(&record, &node, &bus, &count, packets.data()),
              HalArrayTooSmall);
    EXPECT_EQ(count, 5u);
    // count needs no reset here: the refused call with room for 4 has already set it to 5, the
    // size of the vector.
    ASSERT_EQ(HAL_1394ReadTopologyMap(&record, &node, &bus, &count, packets.data()), HalOk);
    // The map holds the packets as the bus sent them, most significant byte first; the bus is
    // a chain: port 0 to the parent (10), port 1 to the child (11), the ends unconnected (01).
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t packet = platform::LoadBe32(&packets[i]);
        EXPECT_EQ(packet >> 30, 2u) << i;        // self-ID packet
        EXPECT_EQ((packet >> 24) & 63, i) << i;  // physical id
        EXPECT_EQ((packet >> 22) & 1, 1u) << i;  // link active
        // Node 4 is the root, so its port 0 has no parent (01); node 0 ends the chain, so its port
        // 1 has no child (01).
        EXPECT_EQ((packet >> 6) & 3, i < 4 ? 2u : 1u) << i;
        EXPECT_EQ((packet >> 4) & 3, i > 0 ? 3u : 1u) << i;
        EXPECT_EQ(packet & 1, 0u) << i;  // no more packets
    }

    // One failure is injected and the failed call spends it, so count keeps its 77 and the node
    // count query afterwards succeeds.
    busDriver.driver->FailNext(kIoctlDriverInfo, 1, platform::kErrorInvalidFunction);
    count = 77;
    EXPECT_EQ(HAL_1394ReadTopologyMap(&record, &node, &bus, &count, nullptr), HalFailed);
    EXPECT_EQ(count, 77u);
    uint32_t nodes = 0;
    EXPECT_TRUE(Get1394NodeCount(record.devicePath, &nodes));
    EXPECT_EQ(nodes, 5u);
}

TEST_F(Ieee1394WorldTest, NodeGuidsArePerNodeAndAFailedNodeDoesNotEndTheWalk) {
    CameraInfo record = BusRecord(0);
    std::vector<uint32_t> values(5, 0xEEEEEEEE);
    // The vector's size sets how many nodes are asked, starting at 0. A node that fails keeps its
    // fill value, and node 3 is still read after node 2. With two entries only nodes 0 and 1 are
    // asked, and the result is HalOk.
    EXPECT_EQ(HAL_1394ReadNodeGuids(&record, &values), HalFailed);  // nodes 2 and 4 have no ROM
    EXPECT_EQ(values[0], busCameras[0]->Identity().chipIdLow);
    EXPECT_EQ(values[1], busCameras[1]->Identity().chipIdLow);
    EXPECT_EQ(values[2], 0xEEEEEEEEu);
    EXPECT_EQ(values[3], busCameras[2]->Identity().chipIdLow);

    values.assign(2, 0);
    EXPECT_EQ(HAL_1394ReadNodeGuids(&record, &values), HalOk);
    // Node-directed reads: addressing mode 1, node id from the bus value's bus bits.
    const auto log = busDriver.driver->RequestLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().input[0], 1);
    // Bytes 8 and 9 hold the node id, low byte first: 100 * 64 + 1 = 6401 = 0x1901 for node 1, the
    // last one walked.
    EXPECT_EQ(log.back().input[8] | (log.back().input[9] << 8), (100 & 0x3FF) * 64 + 1);
}

TEST_F(Ieee1394WorldTest, CycleTimeAndBusResetFollowTheBusGeneration) {
    CameraInfo record = DriverCameraRecord();
    uint32_t cycle = 0;
    ASSERT_EQ(HAL_1394GetCycleTime(&record, &cycle), HalOk);
    // The cycle timer counts 8000 cycles a second in bits 12 to 24 and 3072 offset ticks a cycle
    // in the low 12 bits, so both fields stay below those limits.
    EXPECT_LT((cycle >> 12) & 0x1FFF, 8000u);
    EXPECT_LT(cycle & 0xFFF, 3072u);

    world1394.BusOf(0)->ResetAfterNextAccesses(1);
    EXPECT_EQ(HAL_1394GetCycleTime(&record, &cycle), HalBusResetDuringAccess);

    // Taken after the injected reset, so the difference of 1 belongs to HAL_1394FireBusReset
    // alone.
    const uint32_t generation = world1394.BusOf(0)->Generation();
    EXPECT_EQ(HAL_1394FireBusReset(&record), HalOk);
    EXPECT_EQ(world1394.BusOf(0)->Generation(), generation + 1);
    EXPECT_EQ(HAL_1394FireBusReset(nullptr), HalInvalidHandle);
}

TEST_F(Ieee1394WorldTest, PhyRegistersAnswerForTheNodesOfTheBus) {
    CameraInfo record = BusRecord(0);
    uint32_t value = 0;
    record.nodeId = 4;
    ASSERT_EQ(HAL_1394ReadPhyRegister(&record, 0, 0, 0, &value), HalOk);
    // PHY register 0 carries the physical id in its upper six bits. With five nodes, id 4 is the
    // last that answers, and 5 fails.
    EXPECT_EQ(value >> 2, 4u);
    record.nodeId = 5;
    EXPECT_EQ(HAL_1394ReadPhyRegister(&record, 0, 0, 0, &value), HalFailed);
    EXPECT_EQ(HAL_1394WritePhyRegister(&record, 0, 0, 0, 1), HalNotImplemented);
}

TEST_F(Ieee1394WorldTest, VendorScanFindsForeignNodesAndLeavesTheRecordAlone) {
    CameraInfo record = DriverCameraRecord();
    uint32_t found = 9;
    ASSERT_EQ(HAL_1394ScanNodeVendorIds(&record, &found), HalOk);
    EXPECT_EQ(found, 0u);

    sim::IidcIdentity foreign;
    foreign.moduleVendorId = 0x0050F2;
    world1394.BusOf(0)->SetNode(1, sim::MakeIidcCamera(foreign));
    ASSERT_EQ(HAL_1394ScanNodeVendorIds(&record, &found), HalOk);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(record.nodeId, 0);  // still its own camera
    // Reading the chip id through the same record shows that it still reaches its own camera after
    // the scan. The address is given as low word 0xF0000410 and high half 0xFFFF.
    uint32_t chip = 0;
    ASSERT_EQ(HAL_1394ReadRegister(&record, 0xF0000410, 0xFFFF, &chip), HalOk);
    EXPECT_EQ(chip, driverCamera.camera->Identity().chipIdLow);
}

TEST_F(Ieee1394WorldTest, PciExpressSpeedAndMaximumTransferSize) {
    CameraInfo camera = DriverCameraRecord();
    uint32_t speed = 99;
    // An unchanged open count shows that a camera-driver record is turned down before its device
    // is opened.
    const size_t opens = driverCamera.driver->OpenLog().size();
    EXPECT_EQ(HAL_1394GetPCIeBusSpeed(&camera, &speed), HalNotSupported);
    EXPECT_EQ(driverCamera.driver->OpenLog().size(), opens);

    CameraInfo bus = BusRecord(0);
    ASSERT_EQ(HAL_1394GetPCIeBusSpeed(&bus, &speed), HalOk);
    EXPECT_EQ(speed, 0u);
    // The result is one less than the link speed set: 2 gives 1.
    world1394.BusOf(1)->SetPcieLinkSpeed(2);
    ASSERT_EQ(HAL_1394GetPCIeBusSpeed(&bus, &speed), HalOk);
    EXPECT_EQ(speed, 1u);

    uint32_t transfer[2] = {};
    ASSERT_EQ(HAL_1394GetMaxTransferSize(&camera, transfer), HalOk);
    EXPECT_EQ(transfer[0], 0x100000u);
    EXPECT_EQ(transfer[1], 1u);
    // Without a limit from the driver the call still succeeds, with 0xFC000 as the size and a
    // second word of 0 instead of 1.
    driverCamera.driver->ClearMaxTransferSize();
    ASSERT_EQ(HAL_1394GetMaxTransferSize(&camera, transfer), HalOk);
    EXPECT_EQ(transfer[0], 0xFC000u);
    EXPECT_EQ(transfer[1], 0u);
}

TEST_F(Ieee1394WorldTest, DriverFactsOfARecord) {
    const struct {
        uint32_t kind;
        HALError result;
        uint32_t type;
    } kinds[] = {{HalKind1394Camera, HalOk, 0},
                 {HalKind1394Bus, HalOk, 1},
                 {HalKindUsbCamera, HalOk, 7},
                 {HalKindUsbHost, HalOk, 8},
                 {HalKindVirtual1394, HalOk, 5},
                 {HalKindIncompatible, HalFailed, 77},
                 {0, HalFailed, 77}};
    for (const auto& k : kinds) {
        CameraInfo record;
        record.driverKind = k.kind;
        // A kind without a type leaves the output at its prefilled 77, as the last two rows
        // expect.
        uint32_t type = 77;
        EXPECT_EQ(HAL_1394GetDriverType(&record, &type), k.result) << k.kind;
        EXPECT_EQ(type, k.type) << k.kind;
    }

    CameraInfo record = DriverCameraRecord();
    std::snprintf(record.driverName, sizeof(record.driverName), "%s", "Driver X");
    std::string name;
    EXPECT_EQ(HAL_UsbGetDriverDeviceName(&record, name), HalOk);
    EXPECT_EQ(name, "Driver X");
    EXPECT_EQ(HAL_UsbGetDriverDeviceName(&record, name), HalOk);  // the record stays usable
    EXPECT_EQ(HAL_1394GetDriverDeviceName(nullptr, name), HalInvalidHandle);
    std::string message = "unchanged";
    EXPECT_EQ(HAL_1394CheckDriverCompatibility(&record, 0, message), HalOk);
    EXPECT_EQ(message, "unchanged");

    uint32_t busIndex = 0;
    uint32_t busValue = 0;
    uint16_t node = 0;
    // The low six bits are the node number: 0xFFC2 & 0x3F = 2. A camera-driver record has no bus
    // index, hence 0xFFFFFFFF.
    record.nodeId = 0xFFC2;
    ASSERT_EQ(HAL_1394GetBusNodeInfo(&record, &busIndex, &busValue, &node), HalOk);
    EXPECT_EQ(node, 2);
    EXPECT_EQ(busIndex, 0xFFFFFFFFu);

    std::vector<HVNBusEntry> buses;
    ASSERT_EQ(GetHVNBuses(&buses, sim::kInterfaceClass1394Bus), HalOk);
    ASSERT_EQ(buses.size(), 1u);
    EXPECT_EQ(buses[0].devicePath, busDriver.path);
    EXPECT_EQ(buses[0].first, 1u);
    EXPECT_EQ(buses[0].second, 0u);
}

TEST_F(Ieee1394WorldTest, SharedDriverRequestsReportWindowsCodes) {
    // A handle the caller gives stays open; a path is opened and closed again.
    platform::Handle handle = OpenDevice(busDriver.path.c_str());
    ASSERT_NE(handle, platform::kInvalidHandle);
    uint32_t first = 9;
    uint32_t second = 9;
    uint32_t third = 9;
    ASSERT_EQ(GetBusNumbers(nullptr, handle, &first, &second, &third), 0u);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(busDriver.driver->OpenHandles(), 1u);
    EXPECT_TRUE(platform::CloseHandle(handle));
    ASSERT_EQ(GetBusNumbers(busDriver.path.c_str(), nullptr, &first, &second, &third), 0u);
    EXPECT_EQ(busDriver.driver->OpenHandles(), 0u);
    EXPECT_EQ(GetBusNumbers(nullptr, nullptr, &first, &second, &third),
              platform::kErrorInvalidParameter);

    // A driver that marks its answer as failed: 122.
    driverCamera.driver->ClearMaxTransferSize();
    DriverInfoRequest request(DriverInfoRequest::kTypeMaxTransfer, 16);
    EXPECT_EQ(Query1394DriverInfo(driverCamera.path.c_str(), &request),
              platform::kErrorInsufficientBuffer);
    // The same missing path gives a HAL code from the 1394 query but a Windows code from the USB
    // one.
    EXPECT_EQ(Query1394DriverInfo(nullptr, &request), HalInvalidArgument);
    EXPECT_EQ(QueryUsbDriverInfo(nullptr, &request), platform::kErrorInvalidParameter);
    EXPECT_EQ(Query1394DriverInfo("\\\\?\\1394#gone", &request), platform::kErrorFileNotFound);

    // Device numbers of the bus driver, and the camera driver's node id.
    uint16_t node = 0;
    // Device numbers count cameras, not nodes: 0, 1 and 2 stand for nodes 0, 1 and 3, so number 3
    // finds nothing.
    ASSERT_EQ(GetBusDeviceNode(2, busDriver.path.c_str(), &node, false), 0u);
    EXPECT_EQ(node, 0xFFC3);
    EXPECT_NE(GetBusDeviceNode(3, busDriver.path.c_str(), &node, false), 0u);
    EXPECT_NE(GetBusDeviceNode(0, driverCamera.path.c_str(), &node, false), 0u);
    CameraInfo record = DriverCameraRecord();
    // The camera driver reports a bare node number, without the 0xFFC0 bus bits seen above.
    ASSERT_EQ(Get1394NodeId(&record, false), HalOk);
    EXPECT_EQ(record.nodeId, 2);
}
