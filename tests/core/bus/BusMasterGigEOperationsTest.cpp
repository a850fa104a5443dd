/*
 * Runs BusMaster's GigE operations against simulated cameras on loopback addresses: finding a
 * camera by IP address, deciding whether this host may control it, and discovering cameras without
 * the registry's lists. The fixture holds one BusMaster reference during each test. Tests that
 * need the lists add their cameras first and then call List, which enumerates them. Register
 * values and fault rules on a camera shape its answers, and its log shows which requests reached
 * it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bus/BusMaster.h"
#include "core/bus/GigEInterface.h"
#include "tests/src/GigE/GigESimNetwork.h"

namespace {

using Vantrel2::BusMaster;
using Vantrel2::Error;
using Vantrel2::GigEInterface;
using Vantrel2::HVNGuid;
using Vantrel2::IPAddress;
using vt2sim::GigESimCamera;

// Limits both the fault rule and the log filter below to register reads, so other traffic is
// neither silenced nor counted.
constexpr uint16_t kGvcpReadRegCommand = 0x0080;
constexpr auto kLong = std::chrono::milliseconds(5000);

// Takes the first octet from the top byte: 0x7F000005 becomes 127.0.0.5.
IPAddress Address(uint32_t value) {
    return {{static_cast<unsigned char>(value >> 24), static_cast<unsigned char>(value >> 16),
             static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value)}};
}

// Makes the camera ignore reads of one register while its other registers keep answering. The rule
// stays with the camera, so callers lift it with Faults().Clear().
void SilenceReads(GigESimCamera& camera, uint32_t address) {
    vt2sim::GigESimFaultRule rule;
    rule.fault = vt2sim::GigESimFault::kSilence;
    rule.command = kGvcpReadRegCommand;
    rule.address = address;
    rule.times = -1;
    camera.Faults().Add(rule);
}

// The GVCP register reads the camera saw, by first address.
std::vector<uint32_t> RegisterReads(const GigESimCamera& camera) {
    std::vector<uint32_t> addresses;
    // The cast only gets at Log(), which a const camera does not offer; nothing is changed through
    // it.
    for (const auto& request : const_cast<GigESimCamera&>(camera).Log().Requests()) {
        if (request.protocol == vt2sim::GigESimLogEntry::Protocol::kGvcp &&
            request.code == kGvcpReadRegCommand) {
            addresses.push_back(request.address);
        }
    }
    return addresses;
}

// Setup and teardown mirror each other: the network exists before the registry is acquired and
// goes after it is released.
class BusMasterGigEOperationsTest : public vt2test::GigESimNetwork {
  protected:
    void SetUp() override {
        GigESimNetwork::SetUp();
        master = BusMaster::Acquire();
    }
    void TearDown() override {
        // Undoes the mark only if List has set it, and does so while the reference to the registry
        // is still held.
        if (listed) {
            master->SetInitialized(false);
        }
        BusMaster::Release();
        GigESimNetwork::TearDown();
    }
    void List() {
        // A failed ASSERT leaves this helper but not the test that called it, with listed still
        // false. The tests therefore check CameraCount themselves right afterwards.
        ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
        master->SetInitialized(true);
        listed = true;
    }
    HVNGuid GuidAt(uint32_t index) {
        HVNGuid guid;
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded and
        // the GUID is returned as it stands.
        EXPECT_EQ(master->GetCameraFromIndex(index, &guid), Vantrel2::ErrorOk);
        return guid;
    }
    std::shared_ptr<GigEInterface> Interface(HVNGuid guid) {
        // Gives null both when the GUID has no interface and when the interface is of another
        // kind, so callers test the result before using it.
        return std::dynamic_pointer_cast<GigEInterface>(master->FindHwInterface(guid));
    }

    BusMaster* master = nullptr;
    bool listed = false;
};

TEST_F(BusMasterGigEOperationsTest, TheAddressLookupAsksEachGigEVisionCameraInListOrder) {
    GigESimCamera& three = AddCamera(Standard(3, "2002"));
    GigESimCamera& five = AddCamera(Standard(5, "3003"));
    AddCamera(Legacy(4));
    List();
    ASSERT_EQ(master->CameraCount(), 3u);

    HVNGuid guid;
    ASSERT_EQ(master->GetCameraFromIPAddress(Address(0x7F000005), &guid), Vantrel2::ErrorOk);
    ASSERT_NE(Interface(guid), nullptr);
    std::shared_ptr<Vantrel2::HardwareInterface> found;
    ASSERT_EQ(master->GetHwInterfaceFromSerialNumber(3003, &found), Vantrel2::ErrorOk);
    // Compares the interface objects themselves: the lookups by address and by serial number must
    // lead to the same one.
    EXPECT_EQ(found, master->FindHwInterface(guid));

    // The camera of the older protocol is listed, but as IEEE-1394: never found by address.
    const Error legacy = master->GetCameraFromIPAddress(Address(0x7F000004), &guid);
    EXPECT_EQ(legacy.GetType(), Vantrel2::ErrorNotFound);
    EXPECT_STREQ(legacy.GetDescription(), "Device with matching HVNGuid was not found.");
    // The GUID still held the other camera's value before this call, so a failed lookup clears it.
    EXPECT_EQ(guid, HVNGuid());

    // A camera whose address register does not answer is passed over; the search goes on.
    SilenceReads(three, 0x0024);
    // Even the camera's own address finds nothing, since the address is read from the camera
    // during the lookup and not taken from the list.
    EXPECT_EQ(master->GetCameraFromIPAddress(Address(0x7F000003), &guid).GetType(),
              Vantrel2::ErrorNotFound);
    EXPECT_EQ(master->GetCameraFromIPAddress(Address(0x7F000005), &guid), Vantrel2::ErrorOk);
    three.Faults().Clear();

    // Both cameras now say they are at an address no interface has (they stay reachable where
    // they were): the one listed first wins.
    for (GigESimCamera* camera : {&three, &five}) {
        camera->SetRegister(GigESimCamera::kRegCurrentIp, 0x0A090909);
        // The camera acts on the new address in its own time. Waiting for its note makes sure that
        // both have finished trying to move before the lookup.
        ASSERT_TRUE(camera->Log().WaitFor(
            [](const std::vector<vt2sim::GigESimLogEntry>& entries) {
                for (const auto& entry : entries) {
                    if (entry.note == "forced address not bindable") {
                        return true;
                    }
                }
                return false;
            },
            kLong));
    }
    ASSERT_EQ(master->GetCameraFromIPAddress(Address(0x0A090909), &guid), Vantrel2::ErrorOk);
    HVNGuid first;
    // Finds the first GigE camera from the list itself instead of assuming that the cameras are
    // listed in the order they were added. The older camera is skipped by its interface type, and
    // the loop ends once a GUID is found.
    for (uint32_t i = 0; i < 3 && first == HVNGuid(); ++i) {
        if (master->FindHwInterface(GuidAt(i))->GetInterfaceType() == Vantrel2::InterfaceGigE) {
            first = GuidAt(i);
        }
    }
    EXPECT_EQ(guid, first);
}

TEST_F(BusMasterGigEOperationsTest, ControlIsTheHostsWhenNobodyOrItsOwnSocketHoldsTheChannel) {
    GigESimCamera& camera = AddCamera(Standard(3, "2002"));
    List();
    ASSERT_EQ(master->CameraCount(), 1u);
    HVNGuid guid = GuidAt(0);
    std::shared_ptr<GigEInterface> gige = Interface(guid);
    ASSERT_NE(gige, nullptr);
    // The port and address of this host's own control socket, from which the holders below are
    // derived.
    uint32_t localPort = 0;
    uint32_t localAddress = 0;
    ASSERT_EQ(gige->GetLocalApplicationPort(&localPort), 0u);
    ASSERT_EQ(gige->GetLocalApplicationIPAddress(&localAddress), 0u);

    // Nobody holds the channel: one read.
    camera.Log().Clear();
    bool controllable = false;
    ASSERT_EQ(master->IsCameraControlable(&guid, &controllable), Vantrel2::ErrorOk);
    EXPECT_TRUE(controllable);
    // With the channel free, the privilege register alone decides; the holder's port and address
    // are not asked for.
    EXPECT_EQ(RegisterReads(camera), (std::vector<uint32_t>{0x0A00}));

    struct Holder {
        const char* what;
        uint32_t port;
        uint32_t address;
        bool controllable;
    };
    // Each of the first two rows differs from our socket in one value only, so a match of port or
    // address alone is not enough.
    const Holder holders[] = {
        {"another application", localPort + 1, localAddress, false},
        {"another host on our port", localPort, localAddress + 1, false},
        {"our own socket", localPort, localAddress, true},
    };
    // Marks the channel as held, so the answer now depends on the holder's port and address.
    camera.SetRegister(GigESimCamera::kRegControlPrivilege, 0x2);
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.what);
        camera.SetRegister(GigESimCamera::kRegPrimaryPort, holder.port);
        camera.SetRegister(GigESimCamera::kRegPrimaryAddress, holder.address);
        // Starts as the opposite of the expected answer, so a call that writes nothing fails.
        controllable = !holder.controllable;
        ASSERT_EQ(master->IsCameraControlable(&guid, &controllable), Vantrel2::ErrorOk);
        EXPECT_EQ(controllable, holder.controllable);
    }

    // Each register that does not answer fails the test, and the answer is no.
    for (uint32_t silent : {0x0A00u, 0x0A04u, 0x0A14u}) {
        SCOPED_TRACE(silent);
        // The registers still describe our own socket from the last holder, so without the silence
        // the answer would be yes. All three reads are thus needed for it, and each failure gives
        // the same type and text.
        SilenceReads(camera, silent);
        controllable = true;
        const Error error = master->IsCameraControlable(&guid, &controllable);
        EXPECT_EQ(error.GetType(), Vantrel2::ErrorReadRegisterFailed);
        EXPECT_STREQ(error.GetDescription(), "Fail to read CCP register!");
        EXPECT_FALSE(controllable);
        // Lifted before the next round, or the earlier silent register would hide the one under
        // test.
        camera.Faults().Clear();
    }
}

TEST_F(BusMasterGigEOperationsTest,
       DiscoveryAsksForRoomForEveryCameraAndFillsThemInTransportOrder) {
    GigESimCamera& three = AddCamera(Standard(3, "2002"));
    GigESimCamera& five = AddCamera(Standard(5, "3003abc"));
    // Refused arguments send nothing.
    Vantrel2::CameraInfo cameras[2];
    uint32_t size = 0;
    EXPECT_EQ(BusMaster::DiscoverGigECameras(cameras, &size).GetType(),
              Vantrel2::ErrorInvalidParameter);
    EXPECT_EQ(BusMaster::DiscoverGigECameras(nullptr, &size).GetType(),
              Vantrel2::ErrorInvalidParameter);
    EXPECT_EQ(BusMaster::ForceAllIPAddressesAutomatically(0).GetType(),
              Vantrel2::ErrorInvalidParameter);
    // The log must be read before the valid discovery below, which does reach the cameras.
    EXPECT_TRUE(three.Log().Requests().empty());
    EXPECT_TRUE(five.Log().Requests().empty());

    size = 1;
    Error error = BusMaster::DiscoverGigECameras(cameras, &size);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorBufferTooSmall);
    EXPECT_STREQ(error.GetDescription(),
                 "Array Size was too small, min size needed is returned in arraySize param.");
    // The failed call replaces the capacity of 1 with the number needed, and the next call passes
    // that 2 straight back as its capacity.
    EXPECT_EQ(size, 2u);

    ASSERT_EQ(BusMaster::DiscoverGigECameras(cameras, &size), Vantrel2::ErrorOk);
    ASSERT_EQ(size, 2u);
    // The transport lists the cameras as their answers came; each entry is one camera's.
    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The order of the answers is not fixed, so each entry is identified by its serial number
        // and its other fields must agree with it. "3003abc" arrives as 3003.
        const bool isThree = cameras[i].serialNumber == 2002;
        EXPECT_EQ(cameras[i].serialNumber, isThree ? 2002u : 3003u);
        EXPECT_EQ(cameras[i].ipAddress.octets[0], 127);
        EXPECT_EQ(cameras[i].ipAddress.octets[3], isThree ? 3 : 5);
        EXPECT_EQ(cameras[i].macAddress.octets[5], isThree ? 3 : 5);
        EXPECT_EQ(cameras[i].interfaceType, Vantrel2::InterfaceGigE);
        EXPECT_STREQ(cameras[i].vendorName, "Standard Cameras");
        // Discovery does not fill the rest.
        EXPECT_EQ(cameras[i].driverType, Vantrel2::DriverTypeUnknown);
    }
    // Rules out one camera listed twice, which the checks inside the loop would let through.
    EXPECT_NE(cameras[0].serialNumber, cameras[1].serialNumber);
}

}  // namespace
