/*
 * Lists the cameras and bus devices of a simulated world and checks the records that come back.
 * The world starts with one camera behind the camera driver and a five-node bus behind the bus
 * driver, with cameras at nodes 0, 1 and 3 and the host at node 4; that makes four cameras and two
 * other devices. Tests change drivers, ROMs, device nodes or the registry before enumerating
 * through Records, which frees what was stored when it goes out of scope.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/Registry.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/iidc/ConfigRomBuilder.h"
#include "src/1394/Ieee1394BusServices.h"
#include "src/1394/Ieee1394Enumeration.h"
#include "src/shared/ConfigRom.h"
#include "src/shared/HalDevice.h"
#include "src/shared/HalSettings.h"
#include "tests/src/1394/Ieee1394TestWorld.h"

namespace {

// The caller's array: after the call the records stored are the first min(count, capacity).
struct Records {
    std::vector<CameraInfo*> slots;
    uint32_t capacity = 0;
    uint32_t count = 0;

    // A capacity of 0 still gets one null slot, so data() is a real pointer and slots[0] can be
    // checked. count starts as the capacity and is overwritten by the call.
    explicit Records(uint32_t size)
        : slots(size == 0 ? 1 : size, nullptr), capacity(size), count(size) {}
    ~Records() {
        // count may exceed what was stored: with capacity 1 and four cameras the call sets it to
        // 4, and only slot 0 is freed.
        for (uint32_t i = 0; i < std::min(count, capacity); ++i) {
            HAL_1394FreeCamera(slots[i]);
        }
    }
    // Only filled slots may be indexed, since the others are null; the tests check count first.
    CameraInfo& operator[](size_t i) { return *slots.at(i); }
};

std::string Provider(const CameraInfo& record) {
    return record.provider ? *record.provider : std::string("<none>");
}

}  // namespace

TEST_F(Ieee1394WorldTest, CamerasOfBothDriverFamiliesComeBackAsTheirRecords) {
    Records records(10);
    ASSERT_EQ(HAL_1394GetCameras(records.slots.data(), &records.count), HalOk);
    ASSERT_EQ(records.count, 4u);

    // Classes in ascending identifier order: the camera driver's first class, then the bus
    // driver's.
    CameraInfo& camera = records[0];
    EXPECT_EQ(camera.driverKind, HalKind1394Camera);
    EXPECT_EQ(std::string(camera.devicePath), driverCamera.path);
    EXPECT_EQ(camera.nodeId, 0);
    EXPECT_EQ(camera.busIndex, 0xFFFFFFFFu);
    EXPECT_EQ(camera.busValue, 0u);
    // Vendor 00C0DE and chip id 10000007 end this id in one run of 16 digits. The bus driver's ids
    // below write the vendor as eight digits, 0000C0DE, instead.
    EXPECT_EQ(std::string(camera.deviceId), "1394\\HALVORN_INC&SIM_COLOR_1394\\00C0DE0010000007");
    EXPECT_EQ(std::string(camera.driverName), sim::Ieee1394World::kCameraDriverDescription);
    EXPECT_EQ(Provider(camera), sim::Ieee1394World::kProvider);

    // Node 2 carries no camera, so the list goes from 0xFFC1 to 0xFFC3. The low six bits are the
    // node number.
    const struct {
        uint16_t node;
        const char* deviceId;
    } expected[] = {{0xFFC0, "HALVORN_INC&SIM_MONO_1394&0000C0DE11000001"},
                    {0xFFC1, "HALVORN_INC&SIM_COLOR_1394&0000C0DE10000002"},
                    {0xFFC3, "HALVORN_INC&SIM_MONO_1394&0000C0DE11000003"}};
    for (size_t i = 0; i < 3; ++i) {
        CameraInfo& record = records[1 + i];
        EXPECT_EQ(record.driverKind, HalKind1394Bus) << i;
        EXPECT_EQ(std::string(record.devicePath), busDriver.path) << i;
        EXPECT_EQ(record.nodeId, expected[i].node) << i;
        EXPECT_EQ(record.busIndex, 0u) << i;
        EXPECT_EQ(record.busValue, 100u) << i;
        EXPECT_EQ(std::string(record.deviceId), expected[i].deviceId) << i;
        EXPECT_EQ(record.bandwidthAllocation, 1) << i;
    }
}

TEST_F(Ieee1394WorldTest, BusDevicesAreTheHostAndTheNodesBetweenCameras) {
    Records records(10);
    ASSERT_EQ(HAL_1394GetDevices(records.slots.data(), &records.count), HalOk);
    ASSERT_EQ(records.count, 2u);
    EXPECT_EQ(records[0].driverKind, HalKind1394Bus);
    EXPECT_EQ(std::string(records[0].devicePath), busDriver.path);
    EXPECT_EQ(records[0].nodeId, 0xFFC4);
    EXPECT_EQ(records[0].busIndex, 0u);
    EXPECT_EQ(records[0].busValue, 100u);
    EXPECT_EQ(records[1].nodeId, 1 * 64 + 2);  // bus bits from the first bus-number word
    EXPECT_EQ(records[1].busValue, 100u);
    EXPECT_EQ(records[1].deviceLock, records[0].deviceLock);  // a copy of the host record
}

TEST_F(Ieee1394WorldTest, DeviceNumbersOutOfOrderOrNoNodesNeverMakePhantomDevices) {
    busDriver.driver->ScriptDeviceNumbers({3, 0, 1});
    world1394.AddController();  // a bus whose host answers no PHY read
    world1394.AddBusDriver(2);
    // With 80 slots, records made up for the silent bus would show in the count instead of being
    // cut off by a full array.
    Records records(80);
    ASSERT_EQ(HAL_1394GetDevices(records.slots.data(), &records.count), HalOk);
    ASSERT_EQ(records.count, 2u);
    EXPECT_EQ(records[0].nodeId, 0xFFC4);
    EXPECT_EQ(records[1].nodeId, 1 * 64 + 2);
}

TEST_F(Ieee1394WorldTest, FullArrayAnswers23WithTheNeededCountAndKeepsNoRecord) {
    {
        // Nothing is kept, and the count tells how many records the world holds.
        Records records(0);
        EXPECT_EQ(HAL_1394GetCameras(records.slots.data(), &records.count), HalArrayTooSmall);
        EXPECT_EQ(records.count, 4u);
        EXPECT_EQ(records.slots[0], nullptr);
    }
    {
        // The camera driver's class fills the array; the bus driver's cameras are still counted.
        Records records(1);
        EXPECT_EQ(HAL_1394GetCameras(records.slots.data(), &records.count), HalArrayTooSmall);
        ASSERT_EQ(records.count, 4u);
        EXPECT_EQ(records[0].driverKind, HalKind1394Camera);
    }
    {
        // Unlike the camera list, the device list is cut off quietly: two devices exist, one is
        // stored, and the result is still HalOk with the stored count.
        Records records(1);
        EXPECT_EQ(HAL_1394GetDevices(records.slots.data(), &records.count), HalOk);
        EXPECT_EQ(records.count, 1u);
    }
    uint32_t count = 1;
    EXPECT_EQ(HAL_1394GetCameras(nullptr, &count), HalInvalidArgument);
}

TEST_F(Ieee1394WorldTest, RegistrySwitchTurnsEnumerationOff) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kHalProductKey,
                                            platform::kKeyAllAccess, &key),
              0u);
    // The switch ends enumeration with HalOk and no records; the empty open logs show that neither
    // driver was opened.
    ASSERT_EQ(key.SetDword("Disable1394Enumeration", 1), 0u);
    Records records(10);
    EXPECT_EQ(HAL_1394GetCameras(records.slots.data(), &records.count), HalOk);
    EXPECT_EQ(records.count, 0u);
    EXPECT_EQ(driverCamera.driver->OpenLog().size(), 0u);
    EXPECT_EQ(busDriver.driver->OpenLog().size(), 0u);
}

TEST_F(Ieee1394WorldTest, CameraWithUnreadableIdentityIsSkippedAndLaterOnesFound) {
    std::vector<uint32_t> rom = busCameras[1]->ConfigRomQuadlets();
    // Quadlet 1 is the bus name. A ROM without "1394" there gives no identity, so node 1 drops out
    // while node 3 after it is still listed.
    rom[1] = 0x31333935;  // not "1394"
    busCameras[1]->LoadConfigRom(rom);
    Records records(10);
    ASSERT_EQ(HAL_1394GetCameras(records.slots.data(), &records.count), HalOk);
    ASSERT_EQ(records.count, 3u);
    EXPECT_EQ(records[1].nodeId, 0xFFC0);
    EXPECT_EQ(records[2].nodeId, 0xFFC3);
}

TEST_F(Ieee1394WorldTest, IncompatibleDriversGiveKind8RecordsWithTheUpdateMessage) {
    // The two drivers fail the handshake in different ways, yet the count stays 4, with records of
    // the incompatible kind.
    driverCamera.driver->Handshake().SetMode(sim::HandshakeMode::WrongAnswer);
    busDriver.driver->Handshake().SetMode(sim::HandshakeMode::Short);
    Records records(10);
    ASSERT_EQ(HAL_1394GetCameras(records.slots.data(), &records.count), HalOk);
    ASSERT_EQ(records.count, 4u);

    CameraInfo& camera = records[0];
    EXPECT_EQ(camera.driverKind, HalKindIncompatible);
    EXPECT_EQ(std::string(camera.devicePath), driverCamera.path);
    EXPECT_EQ(camera.nodeId, 0xFFFF);
    // Compared with a working camera-driver record the fillers are swapped: there busValue is 0
    // and busIndex 0xFFFFFFFF, here the reverse.
    EXPECT_EQ(camera.busValue, 0xFFFFFFFFu);
    EXPECT_EQ(camera.busIndex, 0u);
    EXPECT_EQ(std::string(camera.driverName), sim::Ieee1394World::kCameraDriverDescription);
    std::string message;
    EXPECT_EQ(HAL_1394CheckDriverCompatibility(&camera, 0, message), HalIncompatibleDriver);
    EXPECT_EQ(message, "Please contact Halvorn, Inc. support for an updated driver");

    for (size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(records[i].driverKind, HalKindIncompatible) << i;
        EXPECT_EQ(records[i].busIndex, 1u) << i;
        EXPECT_EQ(std::string(records[i].driverName), "FireWire Camera") << i;
        // Cleared so that the text of the previous record cannot satisfy the check.
        message.clear();
        EXPECT_EQ(HAL_1394CheckDriverCompatibility(&records[i], 0, message), HalIncompatibleDriver);
        EXPECT_EQ(message, "Please contact vendor support for an updated driver");
    }

    // An incompatible record names its device path as the model.
    char model[16];
    uint32_t modelSize = sizeof(model);
    EXPECT_EQ(HAL_1394GetConfigInfo(&camera, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    model, nullptr, &modelSize),
              HalOk);
    // The path is cut to 15 characters plus the terminator and the call still gives HalOk, where a
    // ROM model name that does not fit gives HalArrayTooSmall.
    EXPECT_EQ(std::string(model), driverCamera.path.substr(0, sizeof(model) - 1));
}

TEST_F(Ieee1394WorldTest, TooLongPathIsAnUnusableDeviceNotATruncatedOne) {
    // The 1100 characters push the path well past the 1023 compared below. The interface uses the
    // working camera's driver, so its path length is what keeps it off the list.
    const std::string instanceId = "1394\\LONG&PATH\\" + std::string(1100, 'A');
    const std::string path = sim::InterfacePath(instanceId, sim::kInterfaceClass1394CameraA);
    platform::DeviceNodeInfo node;
    node.instanceId = instanceId;
    node.parentInstanceId = world1394.ControllerAt(0).instanceId;
    ASSERT_TRUE(world.AddDeviceNode(node));
    ASSERT_TRUE(
        world.AddInterface(sim::kInterfaceClass1394CameraA, path, instanceId, driverCamera.driver));
    Records records(10);
    ASSERT_EQ(HAL_1394GetCameras(records.slots.data(), &records.count), HalOk);
    EXPECT_EQ(records.count, 4u);
    for (uint32_t i = 0; i < records.count; ++i) {
        EXPECT_NE(std::string(records[i].devicePath), path.substr(0, 1023));
    }
}

TEST_F(Ieee1394WorldTest, BusNumberOfACameraIsItsHostControllersIndex) {
    EXPECT_EQ(Get1394BusNumber(1, driverCamera.instanceId.c_str()), 0u);
    std::string lower = driverCamera.instanceId;
    for (char& c : lower) {
        // tolower needs a value in the range of unsigned char, which a negative plain char is not.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_EQ(Get1394BusNumber(0, lower.c_str()), 0u);
    // 0xFFFFFFFF means that no host controller was found. The first argument decides whether the
    // id matters: 5 gives 0 even for "anything", and 2 gives 0xFFFFFFFF even for an id that
    // matches under 1.
    EXPECT_EQ(Get1394BusNumber(1, "1394\\NO&SUCH\\0"), 0xFFFFFFFFu);
    EXPECT_EQ(Get1394BusNumber(5, "anything"), 0u);
    EXPECT_EQ(Get1394BusNumber(2, driverCamera.instanceId.c_str()), 0xFFFFFFFFu);
}
