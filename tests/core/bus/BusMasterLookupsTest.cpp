/*
 * Pins down the registry's lookup calls: counts, by index, by serial number, by address and by
 * GUID. It covers them before initialization, on a filled list and on an empty one. For failures
 * it checks the error type and often the exact text, and also whether the output was cleared or
 * left as it was, because the calls differ in this. Outputs are therefore loaded with a
 * recognizable value before a call that should fail. Tests that need working lookups call
 * EnumerateLists first and then SetInitialized(true).
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "core/bus/BusMaster.h"
#include "core/bus/IEEE1394Interface.h"
#include "core/bus/UsbInterface.h"
#include "sim/IsolatedState.h"
#include "tests/core/bus/BusMasterTestWorld.h"

namespace {

using namespace bustest;
using Vantrel2::Error;
using Vantrel2::ErrorType;
using Vantrel2::InterfaceType;
using Vantrel2::IPAddress;

// A GUID with no zero word, so a cleared output (equal to HVNGuid()) can be told from an untouched
// one. It also serves as an identity that no listed camera or device has.
HVNGuid Pattern() {
    HVNGuid guid;
    guid.value[0] = 0x11111111;
    guid.value[1] = 0x22222222;
    guid.value[2] = 0x33333333;
    guid.value[3] = 0x44444444;
    return guid;
}

// One row of the failure table. The call is stored and not run at once, so that Check can run it
// under a trace that names the row.
struct Expected {
    const char* what;
    std::function<Error()> call;
    ErrorType type;
    const char* text;
};

void Check(const Expected& c) {
    SCOPED_TRACE(c.what);
    const Error error = c.call();
    EXPECT_EQ(error.GetType(), c.type);
    EXPECT_STREQ(error.GetDescription(), c.text);
    // None of these failures wraps another error, so the cause stays at ErrorUninitialized.
    EXPECT_EQ(error.GetCause().GetType(), Vantrel2::ErrorUninitialized);
}

TEST_F(BusMasterTest, BeforeTheFirstListsANullOutputIsReportedFirstExceptByTheCounts) {
    // The lists are there but the registry never said so: nothing of them may be read.
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    HVNGuid guid = Pattern();
    uint32_t value = 0;
    InterfaceType type = Vantrel2::InterfaceGigE;
    std::shared_ptr<HardwareInterface> iface;
    const IPAddress ip = {{127, 0, 0, 2}};
    // The GUID of a camera that is in the lists, so the not-found result for it below comes from
    // the missing initialization and not from an unknown identity.
    const HVNGuid known = CameraGuid(*busCamera);
    const uint32_t serial = busCamera->Identity().chipIdLow;
    const auto kNotInit = Vantrel2::ErrorNotInitialized;
    const auto kInvalid = Vantrel2::ErrorInvalidParameter;
    // The rows run in order and share guid, value, type and iface by reference. The index and
    // serial lookups report a null GUID or number before the missing initialization, while the
    // counts report the initialization even for null. The lookups by address and for the interface
    // type answer ErrorNotFound instead of ErrorNotInitialized.
    const Expected cases[] = {
        {"count null", [&] { return master->GetNumOfCameras(nullptr); }, kNotInit,
         "Bus Manager Object not initialized."},
        {"count", [&] { return master->GetNumOfCameras(&value); }, kNotInit,
         "Bus Manager Object not initialized."},
        {"device count null", [&] { return master->GetNumOfDevices(nullptr); }, kNotInit,
         "Bus Manager Object not initialized."},
        {"index null", [&] { return master->GetCameraFromIndex(0, nullptr); }, kInvalid,
         "Invalid guid parameter."},
        {"index", [&] { return master->GetCameraFromIndex(0, &guid); }, kNotInit,
         "Object not initialized."},
        {"device index null", [&] { return master->GetDeviceFromIndex(0, nullptr); }, kInvalid,
         "Invalid guid parameter."},
        {"device index", [&] { return master->GetDeviceFromIndex(0, &guid); }, kNotInit,
         "Object not initialized."},
        {"serial from index null",
         [&] { return master->GetCameraSerialNumberFromIndex(0, nullptr); }, kInvalid,
         "Invalid serial number parameter."},
        {"serial from index", [&] { return master->GetCameraSerialNumberFromIndex(0, &value); },
         kNotInit, "Object not initialized."},
        {"serial null", [&] { return master->GetCameraFromSerialNumber(serial, nullptr); },
         kInvalid, "Invalid guid parameter."},
        {"serial", [&] { return master->GetCameraFromSerialNumber(serial, &guid); }, kNotInit,
         "Object not initialized."},
        {"interface by serial",
         [&] { return master->GetHwInterfaceFromSerialNumber(serial, &iface); }, kNotInit,
         "Object not initialized."},
        {"address null", [&] { return master->GetCameraFromIPAddress(ip, nullptr); }, kInvalid,
         "Invalid HVNGuid."},
        {"address", [&] { return master->GetCameraFromIPAddress(ip, &guid); },
         Vantrel2::ErrorNotFound, "Device with matching HVNGuid was not found."},
        {"type null", [&] { return master->GetInterfaceTypeFromGuid(known, nullptr); }, kInvalid,
         "Invalid interface type address."},
        {"type", [&] { return master->GetInterfaceTypeFromGuid(known, &type); },
         Vantrel2::ErrorNotFound, "Device with matching HVNGuid was not found."},
    };
    for (const Expected& c : cases) {
        Check(c);
    }
    // Only the failures that get as far as clearing an output have written one.
    EXPECT_EQ(guid, HVNGuid());
    // The variable started as InterfaceGigE, so the failed type lookup did write to it.
    EXPECT_EQ(type, Vantrel2::InterfaceUnknown);
    EXPECT_EQ(iface, nullptr);
}

TEST_F(BusMasterTest, LookupsFindTheListedCamerasAndDevices) {
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    master->SetInitialized(true);
    uint32_t count = 0;
    ASSERT_EQ(master->GetNumOfCameras(&count), Vantrel2::ErrorOk);
    // Two IEEE-1394 cameras, the IIDC camera on USB and the USB3 Vision camera.
    EXPECT_EQ(count, 4u);
    uint32_t devices = 0;
    ASSERT_EQ(master->GetNumOfDevices(&devices), Vantrel2::ErrorOk);
    EXPECT_EQ(devices, master->DeviceCount());
    ASSERT_NE(devices, 0u);

    HVNGuid guid;
    ASSERT_EQ(master->GetCameraFromIndex(1, &guid), Vantrel2::ErrorOk);
    // Index 0 is the camera on the first IEEE-1394 controller, so the bus driver's camera on the
    // second one is at index 1.
    EXPECT_EQ(guid, CameraGuid(*busCamera));
    uint32_t serial = 0;
    ASSERT_EQ(master->GetCameraSerialNumberFromIndex(1, &serial), Vantrel2::ErrorOk);
    EXPECT_EQ(serial, busCamera->Identity().chipIdLow);
    ASSERT_EQ(master->GetCameraFromSerialNumber(usbCamera->Identity().chipIdLow, &guid),
              Vantrel2::ErrorOk);
    EXPECT_EQ(guid, CameraGuid(*usbCamera));
    InterfaceType type = Vantrel2::InterfaceUnknown;
    ASSERT_EQ(master->GetInterfaceTypeFromGuid(guid, &type), Vantrel2::ErrorOk);
    EXPECT_EQ(type, master->FindHwInterface(guid)->GetInterfaceType());
    EXPECT_NE(type, Vantrel2::InterfaceIeee1394);
    // Devices have a list and an index range of their own, but the type lookup accepts their GUIDs
    // as well as those of cameras.
    ASSERT_EQ(master->GetDeviceFromIndex(0, &guid), Vantrel2::ErrorOk);
    ASSERT_EQ(master->GetInterfaceTypeFromGuid(guid, &type), Vantrel2::ErrorOk);
    EXPECT_EQ(type, Vantrel2::InterfaceIeee1394);

    // Index failures: the camera lookup clears the identity, the device lookup keeps it.
    guid = Pattern();
    // One past the end: with four cameras the last valid index is 3. The text gives the index and
    // then the list size, hence 4/4.
    Error error = master->GetCameraFromIndex(4, &guid);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid index parameter (4/4).");
    EXPECT_EQ(guid, HVNGuid());
    guid = Pattern();
    // The largest index checks that the text prints it as unsigned, 4294967295 and not -1.
    error = master->GetDeviceFromIndex(0xFFFFFFFF, &guid);
    EXPECT_EQ(error.GetDescription(),
              "Invalid index parameter (4294967295/" + std::to_string(devices) + ").");
    EXPECT_EQ(guid, Pattern());
    // This index lookup leaves its output alone on failure, unlike GetCameraFromIndex.
    serial = 77;
    error = master->GetCameraSerialNumberFromIndex(9, &serial);
    EXPECT_STREQ(error.GetDescription(), "Invalid index parameter (9/4).");
    EXPECT_EQ(serial, 77u);

    // Unknown identities.
    guid = Pattern();
    // The two lookups by serial number fail differently. This one returns ErrorFailed and clears
    // the GUID; the one for the interface returns ErrorNotFound and keeps the pointer it was
    // given.
    error = master->GetCameraFromSerialNumber(0xABCDEF, &guid);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorFailed);
    EXPECT_STREQ(error.GetDescription(), "Camera with specified serial number was not found.");
    EXPECT_EQ(guid, HVNGuid());
    // Starts from a real interface, because with a null pointer a cleared output would look the
    // same as an untouched one.
    std::shared_ptr<HardwareInterface> iface = master->FindHwInterface(CameraGuid(*busCamera));
    const std::shared_ptr<HardwareInterface> before = iface;
    error = master->GetHwInterfaceFromSerialNumber(0xABCDEF, &iface);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorNotFound);
    EXPECT_STREQ(error.GetDescription(), "Camera not found with specified serial number.");
    EXPECT_EQ(iface, before);
    type = Vantrel2::InterfaceGigE;
    error = master->GetInterfaceTypeFromGuid(Pattern(), &type);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorNotFound);
    EXPECT_STREQ(error.GetDescription(), "Device with matching HVNGuid was not found.");
    EXPECT_EQ(type, Vantrel2::InterfaceUnknown);
    // No GigE camera is listed here: no address is found.
    const IPAddress ip = {{127, 0, 0, 2}};
    EXPECT_EQ(master->GetCameraFromIPAddress(ip, &guid).GetType(), Vantrel2::ErrorNotFound);
    master->SetInitialized(false);
}

TEST_F(BusMasterTest, OfTwoCamerasWithOneSerialNumberTheFirstListedWins) {
    // A USB camera of another model carries the serial number of the IEEE-1394 bus camera.
    sim::IidcIdentity twin = busCamera->Identity();
    // The GUID is made from vendor, model and serial number, so a new model name alone gives the
    // twin its own identity while the serial number stays shared.
    twin.modelName = "Sim Mono Twin";
    auto twinCamera = sim::MakeIidcCamera(twin);
    usbHost->AddDevice(2, twinCamera, 3);
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    master->SetInitialized(true);
    ASSERT_EQ(master->CameraCount(), 5u);
    // Shows that the twin is really listed, so the serial number below has two candidates.
    ASSERT_NE(master->FindHwInterface(CameraGuid(*twinCamera)), nullptr);

    HVNGuid guid;
    ASSERT_EQ(master->GetCameraFromSerialNumber(twin.chipIdLow, &guid), Vantrel2::ErrorOk);
    // IEEE-1394 cameras stand before USB ones in the list, so a search from the front meets the
    // bus camera first.
    EXPECT_EQ(guid, CameraGuid(*busCamera));
    std::shared_ptr<HardwareInterface> iface;
    ASSERT_EQ(master->GetHwInterfaceFromSerialNumber(twin.chipIdLow, &iface), Vantrel2::ErrorOk);
    EXPECT_EQ(iface, master->FindHwInterface(CameraGuid(*busCamera)));
    master->SetInitialized(false);
}

// The interface object handed out stays usable after its camera left: closed, not freed.
TEST_F(BusMasterTest, AnInterfaceHandedOutOutlivesItsCameraInTheLists) {
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    master->SetInitialized(true);
    std::shared_ptr<HardwareInterface> iface;
    ASSERT_EQ(master->GetHwInterfaceFromSerialNumber(busCamera->Identity().chipIdLow, &iface),
              Vantrel2::ErrorOk);
    // Emptying node 0 on the second controller's bus makes the camera vanish from the next
    // enumeration.
    world1394.BusOf(1)->SetNode(0, nullptr);
    ASSERT_EQ(master->ReenumerateLists(&arrivals, &removals), Vantrel2::ErrorOk);
    ASSERT_EQ(removals.size(), 1u);
    // Frees the removed handle. The interface object lives on through the shared pointer held
    // here, so the read below must return an error and not touch freed memory.
    BusMaster::FreeHandles(&removals);
    uint32_t value = 0;
    EXPECT_NE(iface->ReadRegister(0xF0000410, 0xFFFF, &value), 0u);
    EXPECT_FALSE(iface->HasValidHandle());
    master->SetInitialized(false);
}

// Has isolated state but builds no simulated buses, so the enumeration finds no camera. There is
// no TearDown here, so the test must pair Acquire with Release itself.
class BusMasterNoCamerasTest : public ::testing::Test {
  protected:
    sim::IsolatedState state;
};

TEST_F(BusMasterNoCamerasTest, IndexZeroOfAnEmptyListIsOutOfRangeAndClearsTheIdentity) {
    BusMaster* master = BusMaster::Acquire();
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    master->SetInitialized(true);
    // Starts away from zero, so the check shows that the call wrote the count.
    uint32_t count = 5;
    EXPECT_EQ(master->GetNumOfCameras(&count), Vantrel2::ErrorOk);
    EXPECT_EQ(count, 0u);
    HVNGuid guid = Pattern();
    const Error error = master->GetCameraFromIndex(0, &guid);
    EXPECT_EQ(error.GetType(), Vantrel2::ErrorInvalidParameter);
    // With no cameras even index 0 is out of range, and the GUID is cleared just as for an index
    // past the end of a filled list.
    EXPECT_STREQ(error.GetDescription(), "Invalid index parameter (0/0).");
    EXPECT_EQ(guid, HVNGuid());
    master->SetInitialized(false);
    BusMaster::Release();
}

}  // namespace
