/*
 * Runs the registry's GigE enumeration against simulated cameras on loopback addresses and checks
 * which of them are listed, under which identity, and how they appear in the topology. A test adds
 * cameras to the simulated network, enumerates, and then rebuilds the GUID of a handle from the
 * handle's own configuration data to learn which form it carries. The fixture brings the network
 * up before it acquires the registry and takes both down in the opposite order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <vantrel2/TopologyNode.h>

#include "core/bus/BusMaster.h"
#include "src/GigE/gige_entry.h"
#include "tests/src/GigE/GigESimNetwork.h"

namespace {

using Vantrel2::BusMaster;
using Vantrel2::BusMasterHandle;
using Vantrel2::BusMasterHandleList;
using Vantrel2::HVNGuid;

constexpr uint16_t kGvcpReadRegCommand = 0x0080;

// Which of the two identities a camera at `address` could have been listed under it has: the
// one that says it speaks only the older register protocol, or the other.
enum class Listed { kAsGvcp, kAsLegacy, kNeither };

// Makes the GUID once for each value of the legacy flag and compares it with the one in the
// handle. A wrong address matches neither form, so callers can probe a handle with several
// addresses. A failed configuration read also gives kNeither.
Listed HowListed(const BusMasterHandle& handle, uint32_t address) {
    uint32_t base = 0, vendorId = 0, serial = 0, sw = 0, subSw = 0;
    char vendor[512] = {};
    char model[512] = {};
    uint32_t vendorSize = sizeof vendor;
    uint32_t modelSize = sizeof model;
    if (handle.hwInterface->GetConfigInfo(&base, &vendorId, &serial, &sw, &subSw, vendor, model,
                                          &vendorSize, &modelSize) != 0) {
        return Listed::kNeither;
    }
    for (bool legacy : {false, true}) {
        HVNGuid guid;
        BusMaster::MakeGigEGuid(vendor, model, static_cast<int>(serial), static_cast<int>(address),
                                legacy, &guid);
        if (guid == handle.guid) {
            return legacy ? Listed::kAsLegacy : Listed::kAsGvcp;
        }
    }
    return Listed::kNeither;
}

class BusMasterGigETest : public vt2test::GigESimNetwork {
  protected:
    void SetUp() override {
        GigESimNetwork::SetUp();
        master = BusMaster::Acquire();
    }
    void TearDown() override {
        // Handles go first, while the registry is still held and the simulated network still runs.
        BusMaster::FreeHandles(&cameras);
        BusMaster::Release();
        GigESimNetwork::TearDown();
    }
    BusMaster* master = nullptr;
    BusMasterHandleList cameras;
};

TEST_F(BusMasterGigETest, UpdaterAndOlderProtocolCamerasAreListedWithTheirAddressAndKind) {
    sim::GigESimCamera::Identity updater = Maker(2, "77");
    updater.manufacturerInfo = "fw 00C0DE123402_Updater";
    AddCamera(updater);
    AddCamera(Legacy(4));
    AddCamera(Standard(5, "2002"));

    ASSERT_EQ(BusMaster::EnumerateGigECameras(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras.size(), 3u);
    int updaters = 0;
    int legacies = 0;
    int standards = 0;
    for (const auto& handle : cameras) {
        const Vantrel2::InterfaceType type = handle->hwInterface->GetInterfaceType();
        for (uint32_t last : {2u, 4u, 5u}) {
            // Or-ing in the last byte gives the loopback address: 2 makes 0x7F000002, which is
            // 127.0.0.2. Trying all three on each handle keeps the test free of any list order.
            const Listed listed = HowListed(*handle, 0x7F000000u | last);
            if (listed == Listed::kNeither) {
                continue;
            }
            if (last == 2) {
                updaters += listed == Listed::kAsGvcp;
            } else if (last == 4) {
                // A camera with the older protocol is found by the GigE enumeration, yet its
                // interface reports IEEE-1394.
                legacies += listed == Listed::kAsLegacy && type == Vantrel2::InterfaceIeee1394;
            } else {
                standards += listed == Listed::kAsGvcp && type == Vantrel2::InterfaceGigE;
            }
        }
    }
    EXPECT_EQ(updaters, 1);
    EXPECT_EQ(legacies, 1);
    EXPECT_EQ(standards, 1);
}

TEST_F(BusMasterGigETest, ACameraWhoseAddressCannotBeReadIsLeftOutAlone) {
    AddCamera(Standard(3, "2002"));
    sim::GigESimCamera& silent = AddCamera(Standard(4, "3003"));
    sim::GigESimFaultRule rule;
    rule.fault = sim::GigESimFault::kSilence;
    rule.command = kGvcpReadRegCommand;
    rule.address = 0x0024;
    rule.times = -1;
    silent.Faults().Add(rule);
    // The transport still lists both: only the registry's own address read fails.
    void* records[4] = {};
    // In: room for four records. Out: the number found, here 2.
    uint32_t count = 4;
    ASSERT_EQ(HAL_GigEGetCameras(records, &count), 0u);
    ASSERT_EQ(count, 2u);
    BusMaster::FreeGigECameraRecords(records, count, 0);

    ASSERT_EQ(BusMaster::EnumerateGigECameras(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(HowListed(*cameras[0], 0x7F000003u), Listed::kAsGvcp);
}

TEST_F(BusMasterGigETest, GigECamerasHangUnderOneBusNodeOlderProtocolOnesAsIeee1394) {
    AddCamera(Standard(3, "2002"));
    AddCamera(Standard(5, "3003"));
    AddCamera(Legacy(4));
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    // EnumerateLists fills the lists but does not mark the registry as initialized, so the test
    // does.
    master->SetInitialized(true);
    Vantrel2::TopologyNode root;
    ASSERT_EQ(master->GetTopology(&root), Vantrel2::ErrorOk);
    ASSERT_EQ(root.GetNumChildren(), 1u);
    const Vantrel2::TopologyNode bus = root.GetChild(0);
    EXPECT_EQ(bus.GetInterfaceType(), Vantrel2::InterfaceGigE);
    // One port up to the parent plus one for each of the three cameras. Port 0 is the parent's, so
    // child i sits on port i + 1.
    ASSERT_EQ(bus.GetNumPorts(), 4u);
    EXPECT_EQ(bus.GetPortType(0), Vantrel2::TopologyNode::PortConnectedToParent);
    int olderProtocol = 0;
    ASSERT_EQ(bus.GetNumChildren(), 3u);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(bus.GetPortType(i + 1), Vantrel2::TopologyNode::PortConnectedToChild);
        const Vantrel2::TopologyNode camera = bus.GetChild(i);
        EXPECT_EQ(camera.GetDeviceId(), static_cast<int>(i));
        EXPECT_EQ(camera.GetNodeType(), Vantrel2::TopologyNode::NodeTypeCamera);
        // Counted over all children, since the test does not fix which child is the older camera.
        olderProtocol += camera.GetInterfaceType() == Vantrel2::InterfaceIeee1394;
    }
    EXPECT_EQ(olderProtocol, 1);
}

}  // namespace
