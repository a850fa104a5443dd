/*
 * Checks USB camera enumeration, topology, port registers and streaming against simulated drivers.
 * The fixture sets up a host controller with two devices, and tests add cameras on the separate
 * USB camera driver, whose records come first in an enumeration. Record arrays are filled by the
 * library and have to be freed by the caller, while tests of a single device build their record by
 * hand. Counts passed by pointer carry the array's capacity in and the number found out, which can
 * be larger.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/Registry.h"
#include "platform/WinError.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/usb/UsbCameraDriver.h"
#include "sim/usb/UsbHostDriver.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalSettings.h"
#include "src/usb/UsbEntry.h"
#include "src/usb/UsbEnumeration.h"
#include "src/usb/UsbTopology.h"
#include "tests/src/1394/StreamTestSupport.h"

namespace {

const char* const kUsbCameraClass = "{CC881AAE-9030-40C1-9CC3-2E515D68065E}";
const char* const kUsbControllerClass = "{36FC9E60-C465-11CF-8056-444553540000}";

// Builds the interface path with the camera class id in lower case, while the class itself is
// registered in upper case. The serial is the part between the product id and the class id.
std::string CameraPath(const std::string& pid, const std::string& serial) {
    return "\\\\?\\usb#vid_2d1f&pid_" + pid + "#" + serial +
           "#{cc881aae-9030-40c1-9cc3-2e515d68065e}";
}

// A USB 2 camera controller (index 0) with USB camera-driver cameras under it, and a USB 3
// host controller (index 1) with two IIDC devices at addresses 1 and 2 on root ports 2 and 3.
class UsbWorldTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::DeviceNodeInfo controller;
        controller.instanceId = "PCI\\VEN_8086&DEV_1E31\\3&0&USB2";
        controller.setupClass = kUsbControllerClass;
        // This node comes first because the cameras added later name it as their parent.
        ASSERT_TRUE(world.AddDeviceNode(controller));
        // The 7 given to the driver is the value that records and topology later report as the bus
        // value.
        host = world.MakeDriver<sim::UsbHostDriver>(7);
        // The arguments are device address, camera and root port. Addresses and ports differ for
        // both devices, so a test can tell when one is used for the other.
        host->AddDevice(1, sim::MakeMonoCamera(11), 2);
        host->AddDevice(2, sim::MakeColorCamera(12), 3);
        hostPath = sim::AddUsbHostController(world, host, 1);
        ASSERT_FALSE(hostPath.empty());
    }

    // A camera on the USB camera driver; `pathSerial` (when given) replaces the serial in its
    // interface path only.
    std::shared_ptr<sim::UsbCameraDriver> AddCamera(const std::string& pid,
                                                    const std::string& serial,
                                                    const std::string& pathSerial = "") {
        auto driver = world.MakeDriver<sim::UsbCameraDriver>();
        platform::DeviceNodeInfo node;
        node.instanceId = "USB\\VID_2D1F&PID_" + pid + "\\" + serial;
        // Places the camera under the controller node that SetUp added.
        node.parentInstanceId = "PCI\\VEN_8086&DEV_1E31\\3&0&USB2";
        node.setupClass = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";
        node.driverDescription = "Halvorn USB Camera Driver";
        node.driverProvider = "Halvorn, Inc.";
        // Non-fatal checks, since a fatal assertion needs a function that returns void and this
        // one returns the driver.
        EXPECT_TRUE(world.AddDeviceNode(node));
        // Only the interface path takes the replacement serial; the node keeps the real one, so a
        // path can be made overlong without touching the device's identity.
        const std::string path = CameraPath(pid, pathSerial.empty() ? serial : pathSerial);
        EXPECT_TRUE(world.AddInterface(kUsbCameraClass, path, node.instanceId, driver));
        return driver;
    }

    // Makes a host-controller record without an enumeration. The address is not checked against
    // the devices present, which lets a test ask about one that does not exist.
    CameraInfo HostRecord(uint16_t address) const {
        CameraInfo record;
        record.driverKind = HalKindUsbHost;
        std::snprintf(record.devicePath, sizeof(record.devicePath), "%s", hostPath.c_str());
        record.nodeId = address;
        record.busValue = 7;
        return record;
    }

    sim::IsolatedState state;
    sim::World world;
    std::shared_ptr<sim::UsbHostDriver> host;
    std::string hostPath;
};

// The records an enumeration stored: the first min(count, capacity) of the array.
void FreeAll(CameraInfo** records, uint32_t count, uint32_t capacity) {
    // Both limits are needed, because the count can exceed what was stored: with 5 cameras found
    // and room for 3, three records exist and three are freed.
    for (uint32_t i = 0; i < count && i < capacity; ++i) {
        HAL_UsbFreeCamera(records[i]);
    }
}

TEST_F(UsbWorldTest, CamerasOfBothDriversWithTheirRecordFields) {
    AddCamera("3800", "cam1");
    CameraInfo* records[8] = {};
    uint32_t count = 8;
    ASSERT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    ASSERT_EQ(count, 3u);

    EXPECT_EQ(records[0]->driverKind, HalKindUsbCamera);
    EXPECT_EQ(records[0]->nodeId, 0u);
    EXPECT_STREQ(records[0]->deviceId, "USB\\VID_2D1F&PID_3800\\cam1");
    EXPECT_EQ(records[0]->busValue, 0u);
    EXPECT_STREQ(records[0]->driverName, "Halvorn USB Camera Driver");
    EXPECT_EQ(records[0]->isU3V, 0u);
    // Host-controller records follow the camera-driver record, so for these two the array index
    // equals the device address.
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(records[i]->driverKind, HalKindUsbHost) << i;
        EXPECT_EQ(records[i]->nodeId, i);
        EXPECT_EQ(records[i]->busIndex, 0u);
        EXPECT_EQ(records[i]->busValue, 7u);
        EXPECT_EQ(records[i]->bandwidthAllocation, 1u);
        EXPECT_NE(records[i]->deviceId[0], '\0');
        EXPECT_EQ(records[i]->isU3V, 0u);
    }
    FreeAll(records, count, 8);

    // Starts at 5 so that the 0 below must have been written by the call.
    uint32_t devices = 5;
    EXPECT_EQ(HAL_UsbGetDevices(records, &devices), HalOk);
    EXPECT_EQ(devices, 0u);
    EXPECT_EQ(HAL_UsbGetDevices(records, nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_UsbGetCameras(nullptr, &count), HalInvalidArgument);
    uint32_t number = 0;
    EXPECT_EQ(HAL_UsbGetNumCameras(&number), HalOk);
    EXPECT_EQ(number, 3u);
}

TEST_F(UsbWorldTest, FullArrayAnswersTheNeededCountAndTheSwitchTouchesNothing) {
    // Two cameras on the USB camera driver and three on the host controller.
    AddCamera("3800", "cam1");
    AddCamera("1000", "cam2");
    host->AddDevice(3, sim::MakeMonoCamera(13), 4);
    // The two camera-driver records come first, so capacity 1 fills up within that class and
    // capacity 3 within the host controller's devices. Capacity 5 is the exact fit and the first
    // to succeed.
    struct Case {
        uint32_t capacity;
        HALError result;
    } cases[] = {{0, HalArrayTooSmall},
                 {1, HalArrayTooSmall},
                 {3, HalArrayTooSmall},
                 {4, HalArrayTooSmall},
                 {5, HalOk},
                 {8, HalOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        CameraInfo* records[8] = {};
        uint32_t count = c.capacity;
        EXPECT_EQ(HAL_UsbGetCameras(records, &count), c.result);
        // The walk counts on past a full array, in both classes, to the number found.
        EXPECT_EQ(count, 5u);
        for (uint32_t i = 0; i < 8; ++i) {
            // A slot is filled exactly when it lies below both the capacity and the number found.
            // A too-small array is therefore still filled as far as it goes, and its records need
            // freeing despite the error result.
            EXPECT_EQ(records[i] != nullptr, i < c.capacity && i < 5) << i;
        }
        if (c.capacity > 0) {
            EXPECT_EQ(records[0]->driverKind, HalKindUsbCamera);
        }
        FreeAll(records, count, c.capacity);
    }

    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kHalProductKey,
                                            platform::kKeyAllAccess, &key),
              platform::kErrorSuccess);
    ASSERT_EQ(key.SetDword("DisableUSBEnumeration", 1), platform::kErrorSuccess);
    // The cases above sent requests to this driver; clearing the log makes the zero below stand
    // for the disabled enumeration alone.
    host->ClearLog();
    CameraInfo* records[2] = {};
    uint32_t count = 2;
    // Disabled enumeration is a success with no cameras, not an error, and the capacity passed in
    // is overwritten with 0.
    EXPECT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(host->RequestCount(), 0u);
}

TEST_F(UsbWorldTest, AnOverLongPathSkipsOnlyItsOwnInterface) {
    // A path the record's 1024-byte field cannot hold, listed before a usable camera.
    AddCamera("1000", "long", std::string(1100, 'x'));
    AddCamera("3800", "cam1");
    CameraInfo* records[8] = {};
    uint32_t count = 8;
    ASSERT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    // One usable camera and the two host-controller devices. The skipped interface is left out of
    // the count too, and the result stays HalOk.
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(records[0]->driverKind, HalKindUsbCamera);
    EXPECT_EQ(std::string(records[0]->devicePath), CameraPath("3800", "cam1"));
    FreeAll(records, count, 8);
}

// More cameras than the counting array holds: 1 with count 0, and the records the array held
// are freed (the address-sanitizer build reports any left behind).
TEST_F(UsbWorldTest, CountingMoreCamerasThanItsArrayFailsWithoutLeaking) {
    // Adds 99 devices to the two from SetUp, 101 cameras in all.
    for (uint16_t address = 3; address <= 101; ++address) {
        host->AddDevice(address, sim::MakeMonoCamera(address), 2);
    }
    uint32_t number = 7;
    EXPECT_EQ(HAL_UsbGetNumCameras(&number), HalFailed);
    EXPECT_EQ(number, 0u);
}

TEST_F(UsbWorldTest, IncompatibleDriversGiveKindEightRecords) {
    auto camera = AddCamera("1000", "cam2");
    // Both drivers answer the handshake wrongly, so neither class yields a usable record, yet the
    // cameras still appear in the list.
    camera->Handshake().SetMode(sim::HandshakeMode::WrongAnswer);
    host->Handshake().SetMode(sim::HandshakeMode::WrongAnswer);
    CameraInfo* records[8] = {};
    uint32_t count = 8;
    ASSERT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(records[0]->driverKind, HalKindIncompatible);
    // The camera-driver record carries no device address but 0xFFFF, whereas the host controller's
    // devices below keep their own addresses 1 and 2. The busIndex also differs by class, 7 here
    // and 8 there.
    EXPECT_EQ(records[0]->nodeId, 0xFFFFu);
    EXPECT_EQ(records[0]->busIndex, 7u);
    for (uint32_t i = 1; i < 3; ++i) {
        EXPECT_EQ(records[i]->driverKind, HalKindIncompatible);
        EXPECT_EQ(records[i]->busIndex, 8u);
        EXPECT_STREQ(records[i]->driverName, "USB Camera");
        EXPECT_EQ(records[i]->nodeId, i);
    }
    FreeAll(records, count, 8);
}

TEST_F(UsbWorldTest, TopologyIsBoundedByTheCallersArray) {
    CameraInfo record = HostRecord(2);
    uint16_t node = 0;
    uint32_t bus = 0;
    uint32_t count = 0;
    // Without an array the call just reports how many entries there are, so a caller can size the
    // array for a second call.
    ASSERT_EQ(HAL_UsbReadTopology(&record, &node, &bus, &count, nullptr), HalOk);
    EXPECT_EQ(node, 2u);
    EXPECT_EQ(bus, 7u);
    EXPECT_EQ(count, 2u);
    UsbSelfId entries[1] = {};
    // One slot for two devices: the first entry is written, the count still comes back as 2 and
    // the result is HalOk. The caller has to compare the count with its capacity, as there is no
    // HalArrayTooSmall here as in the camera enumeration.
    count = 1;
    ASSERT_EQ(HAL_UsbReadTopology(&record, &node, &bus, &count, entries), HalOk);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(entries[0].deviceAddress, 1u);
    EXPECT_EQ(entries[0].rootPort, 2u);

    CameraInfo camera;
    camera.driverKind = HalKindUsbCamera;
    // The topology comes from the host controller, so a record of the USB camera driver is
    // refused.
    EXPECT_EQ(HAL_UsbReadTopology(&camera, &node, &bus, &count, nullptr), HalNotSupported);
    EXPECT_EQ(HAL_UsbReadTopology(&record, nullptr, &bus, &count, nullptr), HalInvalidArgument);
}

TEST_F(UsbWorldTest, TopologyEntriesCarryHubsAndRouteStrings) {
    // A hub at address 5 on root port 2 and, on its port 3, a device at address 9. Hubs are no
    // cameras: enumeration still finds the two devices only.
    host->AddHub(5, 2, 0);
    host->AddDevice(9, sim::MakeMonoCamera(13), 2, 8192, 0x3);
    CameraInfo record = HostRecord(9);
    uint16_t node = 0;
    uint32_t bus = 0;
    uint32_t count = 8;
    UsbSelfId entries[8] = {};
    ASSERT_EQ(HAL_UsbReadTopology(&record, &node, &bus, &count, entries), HalOk);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(node, 9u);
    // Entries come in ascending address order. The device at address 9 reports root port 2, the
    // port its hub hangs on, and its place behind the hub shows in the route string 0x3.
    const uint16_t addresses[] = {1, 2, 5, 9};
    const uint32_t ports[] = {2, 3, 2, 2};
    const uint32_t routes[] = {0, 0, 0, 0x3};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(entries[i].deviceAddress, addresses[i]) << i;
        EXPECT_EQ(entries[i].rootPort, ports[i]) << i;
        EXPECT_EQ(entries[i].routeString, routes[i]) << i;
    }
    // The route string is the third word of the driver's 16-byte entry.
    const auto* bytes = reinterpret_cast<const uint8_t*>(&entries[3]);
    // Word three starts at byte offset 8, and its low byte comes first in memory.
    EXPECT_EQ(bytes[8], 0x03);
    EXPECT_EQ(bytes[0], 9);

    CameraInfo* records[8] = {};
    uint32_t found = 8;
    ASSERT_EQ(HAL_UsbGetCameras(records, &found), HalOk);
    uint32_t hostRecords = 0;
    for (uint32_t i = 0; i < found; ++i) {
        hostRecords += records[i]->driverKind == HalKindUsbHost ? 1 : 0;
        EXPECT_NE(records[i]->nodeId, 5u) << i;
    }
    // Addresses 1, 2 and 9. The hub at address 5 is an entry in the topology but gets no camera
    // record.
    EXPECT_EQ(hostRecords, 3u);
    FreeAll(records, found, 8);
}

TEST_F(UsbWorldTest, LinkAndPortRegistersOfTheOwnRootPort) {
    // Device 1 is on root port 2; CAPLENGTH is 0x20.
    host->SetHostRegister(0x438, 0x00000005);
    host->SetHostRegister(0x430, 0x00000E03);
    CameraInfo record = HostRecord(1);
    uint32_t value = 0;
    ASSERT_EQ(HAL_UsbGetLinkInfo(&record, &value), HalOk);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(host->HostRegisterReads().back(), 0x438u);
    ASSERT_EQ(HAL_UsbGetPortStatus(&record, &value), HalOk);
    EXPECT_EQ(value, 0xE03u);
    // Device 2's root port 3 has no registers: a failed read.
    CameraInfo second = HostRecord(2);
    // The device is found and its port is known, so the call gets as far as the read at 0x448, and
    // the driver's failure comes back as HalRegisterReadFailed. The direct register read below
    // reports the same kind of failure as HalDriverFailure.
    EXPECT_EQ(HAL_UsbGetLinkInfo(&second, &value), HalRegisterReadFailed);
    // A device the topology does not list has no root port.
    CameraInfo stranger = HostRecord(9);
    EXPECT_EQ(HAL_UsbGetLinkInfo(&stranger, &value), HalNotFound);
    EXPECT_EQ(HAL_UsbReadCardRegister(&record, 0x1000, &value), HalDriverFailure);
    EXPECT_EQ(HAL_UsbReadCardRegister(&record, 0, nullptr), HalInvalidArgument);
}

TEST_F(UsbWorldTest, EndpointResetOnlyForTheCameraWhoseOwnIdHasProduct3800) {
    auto reset = AddCamera("3800", "a");
    auto plain = AddCamera("1000", "b");
    CameraInfo* records[8] = {};
    uint32_t count = 8;
    ASSERT_EQ(HAL_UsbGetCameras(records, &count), HalOk);
    ASSERT_EQ(count, 4u);
    // The first two records are the camera-driver ones; the two host-controller devices behind
    // them are left out.
    for (uint32_t i = 0; i < 2; ++i) {
        IsoSettings settings = MakeSettings(6, 1024, 1024, 2, 0, 1, 0);
        ASSERT_EQ(HAL_UsbStreamInit(records[i], &settings), HalOk) << records[i]->deviceId;
        EXPECT_EQ(HAL_UsbStreamDeinit(records[i], settings), HalOk);
    }
    // Two requests make up one reset, so the whole init and deinit pair resets the endpoint once.
    EXPECT_EQ(reset->EndpointResets(), 2u);  // halt set, then cleared
    EXPECT_EQ(plain->EndpointResets(), 0u);
    FreeAll(records, count, 8);
}

// The host controller's IIDC devices stream through the grab request with their node.
TEST_F(UsbWorldTest, HostControllerDeviceStreamsThroughTheEntryPoints) {
    constexpr uint32_t kBytes = 8192;
    host->Transmitter(2)->Source().Configure({kBytes, 0, true});
    CameraInfo record = HostRecord(2);
    IsoSettings settings = MakeSettings(7, kBytes, kBytes, 2, 0, 1, 0);
    ASSERT_EQ(HAL_UsbStreamInit(&record, &settings), HalOk);
    const auto setups = host->Streams().Setups();
    ASSERT_EQ(setups.size(), 1u);
    // Byte 132 of the set-up request carries the node, here the address from the record.
    EXPECT_EQ(setups[0].request[132], 2u);
    CaptureSink sink(2, kBytes, kBytes);
    sink.RequeueFromCallback(&record, 1);
    sink.RequeueLimit(5);
    ASSERT_EQ(HAL_UsbStreamStart(&record, &sink.array, &CaptureSink::OnComplete, &sink), HalOk);
    // The camera starts sending after the stream has been started with its buffers.
    ASSERT_TRUE(StartIsoTransmission(&record));
    ASSERT_TRUE(sink.WaitFor(6));
    // The shutdown order is cancel, stop, deinit. After the stop a buffer can no longer be queued,
    // even though the stream is not yet deinitialised.
    EXPECT_EQ(HAL_StreamCancel(&record), HalOk);
    EXPECT_EQ(HAL_UsbStreamStop(&record), HalOk);
    for (const auto& completion : sink.Completions()) {
        EXPECT_EQ(completion.status, HalOk);
        EXPECT_EQ(completion.receivedSize, kBytes);
    }
    EXPECT_EQ(HAL_UsbStreamQueueBuffer(&record, sink.Buffer(0)), HalFailed);
    EXPECT_EQ(HAL_UsbStreamDeinit(&record, settings), HalOk);
    // Checked after the deinit, when the driver must hold no more requests that refer to the
    // sink's buffers.
    EXPECT_EQ(host->Outstanding(), 0u);
    EXPECT_EQ(HAL_UsbReservedOperation1(&record), HalOk);
}

}  // namespace
