/*
 * Exercises the registry itself on a simulated machine with IEEE-1394 and USB cameras: its
 * lifetime, the order of the camera list, merging a new enumeration into a kept one, the device
 * list, and the repairs to node numbers and streams. Many tests call UpdateCameraList into one
 * list, change the simulated world, fill a second list and pass both to MergeCameraLists. That
 * call keeps known handles in the first list, empties the second and reports arrivals and
 * removals. Others use EnumerateLists and ReenumerateLists, which work on the registry's own
 * lists.
 */
#include "core/bus/BusMaster.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/bus/BusMasterProgress.h"
#include "core/bus/IEEE1394Interface.h"
#include "core/bus/UsbInterface.h"
#include "platform/WinError.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/u3v/U3VHostDriver.h"
#include "sim/u3v/U3VSimCamera.h"
#include "sim/usb/UsbHostDriver.h"
#include "sim/virtual1394/Ieee1394VirtualDriver.h"
#include "sim/virtual1394/Windows1394BusApi.h"
#include "src/1394/Ieee1394Virtual.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/ProcessAttach.h"
#include "tests/core/bus/BusMasterTestWorld.h"
#include "tests/src/1394/StreamTestSupport.h"

namespace {

using namespace bustest;

TEST(BusMasterSingleton, LivesWhileHeldAndAttachesAgainWhenMadeAnew) {
    sim::IsolatedState state;
    BusMaster* first = BusMaster::Acquire();
    // A second Acquire gives the same object and makes two holders.
    EXPECT_EQ(BusMaster::Acquire(), first);
    uint32_t* attached = HAL_OpenInstanceCounter();
    ASSERT_NE(attached, nullptr);
    // The counter counts the attached registry and not its holders: it stays at 1 with two holders
    // and drops to 0 only when the last one lets go.
    EXPECT_EQ(*attached, 1u);
    BusMaster::Release();
    EXPECT_EQ(BusMaster::HolderCount(), 1u);
    EXPECT_EQ(*attached, 1u);
    BusMaster::Release();
    EXPECT_EQ(BusMaster::HolderCount(), 0u);
    EXPECT_EQ(*attached, 0u);
    BusMaster::Release();  // one too many is ignored
    EXPECT_EQ(BusMaster::HolderCount(), 0u);

    // The new address is not compared with the old one, since the allocator may hand out the same
    // memory again. The counter going back to 1 is the proof of a new attach.
    BusMaster* again = BusMaster::Acquire();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(*attached, 1u);
    BusMaster::Release();
    HAL_CloseInstanceCounter(attached);
}

TEST_F(BusMasterTest, CamerasAreListedByBusWhateverOrderTheirThreadsEnd) {
    for (bool delayed : {false, true}) {
        SCOPED_TRACE(delayed ? "IEEE-1394 enumeration delayed" : "no delay");
        if (delayed) {
            // Slows both IEEE-1394 drivers in the second pass, so that the USB enumeration can
            // finish first. The list must come out in the same order anyway.
            driverCamera.driver->DelayNext(sim::SimDriver::kAnyCode, 1, 300);
            busDriver.driver->DelayNext(sim::SimDriver::kAnyCode, 1, 300);
        }
        BusMasterHandleList list;
        ASSERT_EQ(master->UpdateCameraList(&list), Vantrel2::ErrorOk);
        ASSERT_EQ(list.size(), 4u);
        EXPECT_EQ(list[0]->hwInterface->GetInterfaceType(), Vantrel2::InterfaceIeee1394);
        EXPECT_EQ(list[1]->hwInterface->GetInterfaceType(), Vantrel2::InterfaceIeee1394);
        EXPECT_NE(dynamic_cast<Vantrel2::UsbInterface*>(list[2]->hwInterface.get()), nullptr);
        EXPECT_NE(dynamic_cast<Vantrel2::UsbInterface*>(list[3]->hwInterface.get()), nullptr);
        EXPECT_EQ(list[0]->serialNumber, driverCamera.camera->Identity().chipIdLow);
        EXPECT_EQ(list[0]->guid, CameraGuid(*driverCamera.camera));
        EXPECT_EQ(list[1]->serialNumber, busCamera->Identity().chipIdLow);
        EXPECT_EQ(list[1]->guid, CameraGuid(*busCamera));
        // The order of the two USB cameras between themselves is not fixed, so the IIDC one is
        // picked by its serial number.
        const std::shared_ptr<BusMasterHandle>& usb =
            list[2]->serialNumber == usbCamera->Identity().chipIdLow ? list[2] : list[3];
        EXPECT_EQ(usb->guid, CameraGuid(*usbCamera));
        // This list is local to the loop, so the fixture's TearDown would not free it.
        BusMaster::FreeHandles(&list);
    }
}

TEST_F(BusMasterTest, RepeatEnumerationKeepsEveryHandleAndClosesTheDuplicates) {
    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(master->UpdateCameraList(&fresh), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras.size(), 4u);
    std::vector<BusMasterHandle*> handles;
    std::vector<HardwareInterface*> objects;
    for (const auto& handle : cameras) {
        handles.push_back(handle.get());
        objects.push_back(handle->hwInterface.get());
    }
    // Merging empties the fresh list. These shared pointers keep its interface objects alive, so
    // the test can still ask afterwards whether they were closed.
    std::vector<std::shared_ptr<HardwareInterface>> duplicates;
    for (const auto& handle : fresh) {
        duplicates.push_back(handle->hwInterface);
    }

    ASSERT_EQ(BusMaster::MergeCameraLists(&cameras, &fresh, &arrivals, &removals),
              Vantrel2::ErrorOk);
    EXPECT_TRUE(arrivals.empty());
    EXPECT_TRUE(removals.empty());
    EXPECT_TRUE(fresh.empty());
    ASSERT_EQ(cameras.size(), 4u);
    for (size_t i = 0; i < cameras.size(); ++i) {
        // Both the record and its interface must be the very same objects as before, so pointers
        // taken from the list earlier stay valid after a merge.
        EXPECT_EQ(cameras[i].get(), handles[i]);
        EXPECT_EQ(cameras[i]->hwInterface.get(), objects[i]);
        EXPECT_TRUE(cameras[i]->hwInterface->HasValidHandle());
        EXPECT_FALSE(duplicates[i]->HasValidHandle());
    }
}

TEST_F(BusMasterTest, LeaverIsRemovedAndNewcomerAppended) {
    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras.size(), 4u);
    const HVNGuid leaver = CameraGuid(*busCamera);
    auto newcomer = sim::MakeColorCamera(5);
    // The newcomer takes over node 0 from the bus camera, so one camera leaves and one arrives,
    // and the size stays at four.
    world1394.BusOf(1)->SetNode(0, newcomer);

    ASSERT_EQ(master->UpdateCameraList(&fresh), Vantrel2::ErrorOk);
    ASSERT_EQ(BusMaster::MergeCameraLists(&cameras, &fresh, &arrivals, &removals),
              Vantrel2::ErrorOk);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0]->guid, leaver);
    ASSERT_EQ(arrivals.size(), 1u);
    EXPECT_EQ(arrivals[0]->guid, CameraGuid(*newcomer));
    ASSERT_EQ(cameras.size(), 4u);
    // Arrivals and the camera list share one handle; it is not a copy.
    EXPECT_EQ(cameras.back(), arrivals[0]);
    for (const auto& handle : cameras) {
        EXPECT_NE(handle->guid, leaver);
    }
    // Cleared and not freed: TearDown frees both lists and would otherwise handle this camera
    // twice.
    arrivals.clear();  // the camera list owns the arrival
}

TEST_F(BusMasterTest, FullUsbArrayListsWhatFitsAndLeaksNothing) {
    auto third = sim::MakeColorCamera(12);
    usbHost->AddDevice(2, third, 3);
    // Room for two USB cameras while three are present. One is dropped without failing the
    // enumeration, which leaves 2 + 2 = 4 in the list. TearDown puts the default capacities back.
    BusMaster::SetCapacities({256, 2, 128, 256});
    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    size_t usb = 0;
    for (const auto& handle : cameras) {
        usb += dynamic_cast<Vantrel2::UsbInterface*>(handle->hwInterface.get()) != nullptr;
    }
    EXPECT_EQ(usb, 2u);
    EXPECT_EQ(cameras.size(), 4u);
}

TEST_F(BusMasterTest, DevicesAreTheBusRecordsAndOnlyTheCurrentListLives) {
    ASSERT_EQ(BusMaster::UpdateDeviceList(&devices), Vantrel2::ErrorOk);
    ASSERT_FALSE(devices.empty());
    for (size_t i = 0; i < devices.size(); ++i) {
        uint32_t busIndex = 0;
        uint32_t busValue = 0;
        uint32_t node = 0;
        ASSERT_EQ(devices[i]->hwInterface->GetBusNodeInfo(&busIndex, &busValue, &node), 0u);
        HVNGuid expected;
        // The position in the list is added to the node number: a record at position 2 with node 1
        // is made with 3. A device's GUID therefore depends on its place in the list as well as on
        // its bus.
        BusMaster::MakeDeviceGuid(Vantrel2::InterfaceIeee1394, static_cast<int>(busValue),
                                  static_cast<int>(busIndex), static_cast<int>(node + i),
                                  &expected);
        EXPECT_EQ(devices[i]->guid, expected) << i;
        // Devices have no serial number, so the field stays zero.
        EXPECT_EQ(devices[i]->serialNumber, 0u);
    }
    BusMaster::FreeDeviceHandles(&devices);

    ASSERT_EQ(BusMaster::UpdateDeviceList(&devices), Vantrel2::ErrorOk);
    // Only the GUID is kept from this list. The registry builds its own list below and must arrive
    // at the same value.
    const HVNGuid device = devices[0]->guid;
    BusMaster::FreeDeviceHandles(&devices);
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    master->SetInitialized(true);
    // Weak pointers, because a shared one would keep a replaced interface alive and hide a leak.
    std::vector<std::weak_ptr<HardwareInterface>> passes;
    for (int pass = 0; pass < 10; ++pass) {
        passes.push_back(master->FindHwInterface(device));
        BusMasterHandleList passArrivals;
        BusMasterHandleList passRemovals;
        // Each pass replaces the device objects but keeps the cameras, so it reports no arrival
        // and no removal.
        ASSERT_EQ(master->ReenumerateLists(&passArrivals, &passRemovals), Vantrel2::ErrorOk);
        EXPECT_TRUE(passArrivals.empty());
        EXPECT_TRUE(passRemovals.empty());
    }
    // Holds even for the last entry, since it was taken before the tenth enumeration replaced it.
    for (const auto& replaced : passes) {
        EXPECT_TRUE(replaced.expired());
    }
    std::shared_ptr<HardwareInterface> current = master->FindHwInterface(device);
    ASSERT_NE(current, nullptr);
    EXPECT_TRUE(current->HasValidHandle());
    EXPECT_EQ(master->CameraCount(), 4u);
}

TEST_F(BusMasterTest, LookupsFindCamerasAndDevicesOnceInitialised) {
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    const HVNGuid camera = CameraGuid(*busCamera);
    // The lists are already filled; only the flag is missing.
    EXPECT_EQ(master->FindHwInterface(camera), nullptr);  // before initialisation
    std::shared_ptr<HardwareInterface> out;
    EXPECT_EQ(master->GetHwInterfaceFromGuid(camera, &out), Vantrel2::ErrorNotFound);

    master->SetInitialized(true);
    ASSERT_NE(master->FindHwInterface(camera), nullptr);
    ASSERT_EQ(master->GetHwInterfaceFromGuid(camera, &out), Vantrel2::ErrorOk);
    EXPECT_EQ(out, master->FindHwInterface(camera));

    BusMasterHandleList probe;
    ASSERT_EQ(BusMaster::UpdateDeviceList(&probe), Vantrel2::ErrorOk);
    ASSERT_FALSE(probe.empty());
    // The GUID comes from a separately built device list, so this finds the device by value and in
    // the registry's own list.
    EXPECT_NE(master->FindHwInterface(probe[0]->guid), nullptr);
    BusMaster::FreeDeviceHandles(&probe);

    HVNGuid unknown;
    unknown.value[0] = 1;
    EXPECT_EQ(master->FindHwInterface(unknown), nullptr);
    Vantrel2::Error error = master->GetHwInterfaceFromGuid(unknown, &out);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorNotFound);
    EXPECT_STREQ(error.GetDescription(), "Camera not found with specified guid.");
}

TEST_F(BusMasterTest, RepairsTouchOnlyTheSameIeee1394Camera) {
    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras.size(), 4u);
    busDriver.driver->ClearLog();
    // True here means that nothing was left to repair. The request count shows that the driver was
    // not asked to do anything.
    EXPECT_TRUE(BusMaster::RestoreIsoEnable(cameras[1].get()));  // not streaming: no write
    EXPECT_EQ(busDriver.driver->RequestCount(0x22200C), 0u);
    EXPECT_FALSE(BusMaster::RestoreIsoEnable(cameras[2].get()));  // USB

    auto* kept = dynamic_cast<Vantrel2::IEEE1394Interface*>(cameras[1]->hwInterface.get());
    uint16_t before = 0;
    ASSERT_EQ(kept->GetNodeNumber(&before), 0u);
    // The first argument is the record just found and the second the one to be kept. These are two
    // different cameras, so the call refuses and the node number must not change.
    EXPECT_FALSE(BusMaster::ReassignNodeNumber(cameras[0].get(), cameras[1].get()));
    uint16_t after = 0;
    kept->GetNodeNumber(&after);
    EXPECT_EQ(after, before);

    // The same camera found at another node: the kept record takes the new node.
    ASSERT_EQ(master->UpdateCameraList(&fresh), Vantrel2::ErrorOk);
    auto* found = dynamic_cast<Vantrel2::IEEE1394Interface*>(fresh[1]->hwInterface.get());
    // Only the fresh record is changed; the simulated camera does not move. That is enough to make
    // the two records of one camera disagree, so the kept one has to take over before + 5.
    ASSERT_EQ(found->SetNodeNumber(static_cast<uint16_t>(before + 5)), 0u);
    EXPECT_TRUE(BusMaster::ReassignNodeNumber(fresh[1].get(), cameras[1].get()));
    kept->GetNodeNumber(&after);
    EXPECT_EQ(after, before + 5);
    EXPECT_TRUE(BusMaster::ReassignBusNumber(fresh[1].get(), cameras[1].get()));
}

TEST_F(BusMasterTest, AStreamingCameraGetsItsStreamEnabledAgain) {
    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras.size(), 4u);
    HardwareInterface& camera = *cameras[1]->hwInterface;
    IsoSettings settings = MakeSettings(2, 4096, 4096, 2, 0, 1, 1024);
    ASSERT_EQ(camera.IsoInit(&settings, nullptr, std::weak_ptr<Vantrel2::Iso>()), 0u);
    // Sized from the same settings as the stream, with one set of buffers for each of numBuffers.
    CaptureSink sink(settings.numBuffers, 4096, 4096);
    ASSERT_EQ(camera.IsoStart(&sink.array, &CaptureSink::OnComplete, &sink), 0u);

    // Taken after IsoStart, so requests made by starting the stream do not count towards the
    // repair.
    const size_t writes = busDriver.driver->RequestCount(0x22200C);
    EXPECT_TRUE(BusMaster::RestoreIsoEnable(cameras[1].get()));
    EXPECT_EQ(busDriver.driver->RequestCount(0x22200C), writes + 1);
    // Another camera's handle with this record's serial number: the ROM says otherwise.
    BusMasterHandle stranger = *cameras[1];
    // The copy shares the interface of the real record, and flipping the lowest bit gives it a
    // different serial number. The call still returns true but must not write to a camera that
    // does not match.
    stranger.serialNumber ^= 1;
    EXPECT_TRUE(BusMaster::RestoreIsoEnable(&stranger));
    EXPECT_EQ(busDriver.driver->RequestCount(0x22200C), writes + 1);

    // The sink is a local that receives callbacks, so the stream has to stop before the test body
    // ends.
    EXPECT_EQ(camera.IsoStop(), 0u);
    EXPECT_EQ(camera.IsoCleanup(settings), 0u);
}

TEST_F(BusMasterTest, OneUnreadableIeee1394CameraIsLeftOutAlone) {
    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras.size(), 4u);
    HardwareInterface* stayer = cameras[1]->hwInterface.get();
    // Many requests in a row are failed, not just one, so that repeated tries within the
    // enumeration fail as well.
    driverCamera.driver->FailNext(0x222008, 1000, platform::kErrorGenFailure);
    ASSERT_EQ(master->UpdateCameraList(&fresh), Vantrel2::ErrorOk);
    EXPECT_EQ(fresh.size(), 3u);
    ASSERT_EQ(BusMaster::MergeCameraLists(&cameras, &fresh, &arrivals, &removals),
              Vantrel2::ErrorOk);
    ASSERT_EQ(removals.size(), 1u);
    EXPECT_EQ(removals[0]->guid, CameraGuid(*driverCamera.camera));
    EXPECT_TRUE(arrivals.empty());
    // With the first camera removed, the second moves up to index 0 and keeps its interface
    // object.
    EXPECT_EQ(cameras[0]->hwInterface.get(), stayer);
}

TEST_F(BusMasterTest, VirtualCamerasJoinTheIeee1394PartOnlyWhenSwitchedOnAndNew) {
    auto api = sim::AddWindows1394BusApi(world, world1394.AddController());
    ASSERT_FALSE(Add1394VirtualDevice(2));
    sim::IidcIdentity identity;
    identity.modelName = "Virtual Sim";
    identity.chipIdLow = 0x77;
    api->VirtualDriver()->AddCamera(sim::MakeIidcCamera(identity));
    // This virtual camera has the identity of the bus camera, so it counts as already listed. Of
    // the two virtual cameras only the other one is added: 4 + 1 = 5.
    sim::IidcIdentity listed = busCamera->Identity();
    api->VirtualDriver()->AddCamera(sim::MakeIidcCamera(listed));

    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    EXPECT_EQ(cameras.size(), 4u);
    // Emptied before the same list is filled a second time.
    BusMaster::FreeHandles(&cameras);

    BusMaster::SetVirtualCamerasEnabled(true);
    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(cameras.size(), 5u);
    // Virtual cameras come after the two real IEEE-1394 ones and before USB, which puts the new
    // one at index 2.
    EXPECT_EQ(cameras[2]->serialNumber, 0x77u);
    EXPECT_EQ(cameras[2]->hwInterface->GetInterfaceType(), Vantrel2::InterfaceIeee1394);
    EXPECT_NE(dynamic_cast<Vantrel2::UsbInterface*>(cameras[3]->hwInterface.get()), nullptr);
}

TEST_F(BusMasterTest, ProgressTextsReachAnInstalledSink) {
    std::vector<std::string> texts;
    Vantrel2::SetBusMasterProgressSink(
        [&texts](const std::string& text) { texts.push_back(text); });
    ASSERT_EQ(master->UpdateCameraList(&cameras), Vantrel2::ErrorOk);
    ASSERT_EQ(master->UpdateCameraList(&fresh), Vantrel2::ErrorOk);
    BusMaster::MergeCameraLists(&cameras, &fresh, &arrivals, &removals);
    // The sink refers to the local vector, so it must be removed before the test returns.
    Vantrel2::SetBusMasterProgressSink(nullptr);
    // The count is that of the two real IEEE-1394 cameras.
    EXPECT_NE(std::find(texts.begin(), texts.end(), "HAL_1394GetCameras returned : 2"),
              texts.end());
    EXPECT_NE(
        std::find(texts.begin(), texts.end(), "Updating camera list. Current size: 4, new size: 4"),
        texts.end());
    // The merge reports its end last, after the texts of both enumerations.
    EXPECT_EQ(texts.back(), "Completed updating camera list");
}

}  // namespace
