/*
 * Covers the virtual IEEE-1394 device of each host controller: adding and removing it, installing
 * its driver, and listing the cameras behind it. The fixture gives two controllers a simulated bus
 * interface, which creates or drops the device that the library asks for. Installing reads a
 * directory from the registry, runs a utility through a recording shell and then adds the devices,
 * so the tests script the registry, the system version and the utility's outcome. Devices stay
 * between steps of a test, and several steps rely on what an earlier one left or removed.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Registry.h"
#include "platform/WindowsPaths.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/RecordingShell.h"
#include "sim/ScriptedSystemInformation.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/virtual1394/Windows1394BusApi.h"
#include "src/1394/Ieee1394BusEvents.h"
#include "src/1394/Ieee1394Virtual.h"
#include "src/shared/HalDevice.h"

namespace {

// The trailing backslash matters, because the expected paths are made by appending to this string.
const char* const kInstallDir = "C:\\Program Files\\Halvorn\\Vantrel2\\";

// The default vendor id is one that the enumeration accepts; passing another makes a camera that
// it must skip.
std::shared_ptr<sim::IidcCamera> Camera(uint32_t uniqueIdLow, uint32_t nodeVendorId = 0x00C0DE) {
    sim::IidcIdentity identity;
    identity.chipIdLow = uniqueIdLow;
    identity.nodeVendorId = nodeVendorId;
    return sim::MakeIidcCamera(identity);
}

// Two host controllers, each with its IEEE-1394 bus interface and a virtual driver ready for the
// device the interface may add.
class Ieee1394VirtualTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (uint32_t i = 0; i < 2; ++i) {
            m_api.push_back(sim::AddWindows1394BusApi(m_world, m_1394.AddController()));
        }
    }

    static void SetInstallDir(const std::string& directory) {
        // The key is created in the 32-bit registry view. A failed ASSERT returns from this helper
        // only, so the calling test would go on without the directory.
        platform::RegistryKey key;
        ASSERT_EQ(platform::RegistryKey::Create(
                      platform::RegistryHive::LocalMachine, "SOFTWARE\\Halvorn, Inc.\\Vantrel2",
                      platform::kKeyAllAccess | platform::kKeyWow64_32Key, &key),
                  0u);
        ASSERT_EQ(key.SetString("InstallDir", directory), 0u);
    }

    // Members are built in this order and destroyed in reverse: the isolated state outlives the
    // world, and the world outlives the controllers that refer to it.
    sim::IsolatedState m_state;
    sim::World m_world;
    sim::Ieee1394World m_1394{m_world};
    std::vector<std::shared_ptr<sim::Windows1394BusApi>> m_api;
    sim::ScopedShell m_shell;
};

// Events may arrive on another thread, so the list is guarded by the mutex.
struct Heard {
    std::mutex mutex;
    std::vector<uint32_t> events;
};

void Listen(uint32_t event, void* context, uint32_t, uint32_t, uint32_t, uint32_t) {
    auto* heard = static_cast<Heard*>(context);
    std::lock_guard<std::mutex> lock(heard->mutex);
    heard->events.push_back(event);
}

// The return values run against intuition: adding gives false on success and true when refused,
// and removing gives 0 when devices were removed and 1 when there were none.
TEST_F(Ieee1394VirtualTest, VirtualDevicesComeAndGoThroughTheBusInterface) {
    EXPECT_EQ(HAL_1394RemoveVirtualDevices(), 1u);  // none there

    Heard heard;
    void* events = nullptr;
    ASSERT_EQ(HAL_1394RegisterBusEvents(&events, Listen, &heard), HalOk);
    EXPECT_FALSE(Add1394VirtualDevice(0));
    EXPECT_TRUE(Add1394VirtualDevice(0));  // already there
    EXPECT_FALSE(Add1394VirtualDevice(1));
    EXPECT_TRUE(Add1394VirtualDevice(2));  // no such controller
    // The controller index appears in the device path and as the last part of the instance id.
    EXPECT_EQ(m_api[1]->VirtualDevicePath(),
              "\\\\?\\1394#1394_hvn_virtual_device#1#{1e727681-c5e7-4007-9971-8b10b396b75e}");
    platform::DeviceNodeInfo node;
    ASSERT_TRUE(platform::FindDeviceNode("1394\\1394_HVN_VIRTUAL_DEVICE\\1", &node));
    EXPECT_EQ(node.parentInstanceId, m_1394.ControllerAt(1).instanceId);

    EXPECT_EQ(HAL_1394RemoveVirtualDevices(), 0u);
    EXPECT_TRUE(m_api[0]->VirtualDevicePath().empty());
    EXPECT_TRUE(m_api[1]->VirtualDevicePath().empty());
    EXPECT_EQ(HAL_1394RemoveVirtualDevices(), 1u);
    // Deregistering comes before the lock is taken, because Listen needs the same mutex to deliver
    // an event.
    EXPECT_EQ(HAL_1394DeregisterBusEvents(events), HalOk);
    // The virtual driver's interface class is among the IEEE-1394 thread's notifications.
    std::lock_guard<std::mutex> lock(heard.mutex);
    // Each successful add is heard as 0 then 1 and each removal as 0 then 2. Two adds and two
    // removals make these eight entries; the refused adds and the removals that found nothing
    // leave no trace.
    EXPECT_EQ(heard.events, (std::vector<uint32_t>{0, 1, 0, 1, 0, 2, 0, 2}));
}

TEST_F(Ieee1394VirtualTest, InstallRunsTheUtilityOfTheInstallDirectoryWithTheInfOfTheSystem) {
    SetInstallDir(kInstallDir);
    // The first value is the outcome of starting and waiting, the second the utility's exit code.
    // 183 is the Windows code for something that already exists, and the install counts it as
    // success.
    m_shell.shell->SetProgramOutcome(0, 183);
    struct Case {
        uint32_t major;
        uint32_t minor;
        uint16_t architecture;
        bool readable;
        std::string inf;
    };
    // The architecture picks driver64 or driver and the version picks the folder. With an
    // unreadable version the plain file under driver is used, even on a 64-bit system.
    const Case cases[] = {
        {6, 1, platform::kArchitectureAmd64, true,
         std::string(kInstallDir) + "driver64\\signed\\Windows 7\\HVNVirt\\HVNVirt.inf"},
        {6, 0, platform::kArchitectureX86, true,
         std::string(kInstallDir) + "driver\\signed\\Windows Vista\\HVNVirt\\HVNVirt.inf"},
        {0, 0, platform::kArchitectureAmd64, false,
         std::string(kInstallDir) + "driver\\HVNVirt.inf"},
    };
    // The utility is started by its mapped host path, while the inf argument stays a Windows path.
    // The mapping may drop the final separator, so it is put back when missing.
    std::string utility = platform::MapWindowsPath(kInstallDir);
    if (utility.back() != '/') {
        utility += '/';
    }
    utility += "DriverInstallUtility";
    for (const Case& c : cases) {
        auto system = sim::ScriptedSystemInformation::Windows(c.major, c.minor);
        system->nativeArchitecture = c.architecture;
        system->architecture = c.architecture;
        system->versionReadable = c.readable;
        // Replaces the system information for one pass of the loop.
        sim::ScopedSystemInformation scoped(system);
        EXPECT_EQ(HAL_1394InstallVirtualDriver(), HalOk) << c.inf;
        const auto calls = m_shell.shell->Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().file, utility);
        EXPECT_EQ(calls.back().arguments, (std::vector<std::string>{"/p", c.inf, "20"}));
        EXPECT_EQ(calls.back().show, platform::kShowMinNoActive);
        EXPECT_EQ(calls.back().timeoutMs, kDriverInstallWaitMs);
        // Every active controller has its virtual device afterwards.
        EXPECT_FALSE(m_api[0]->VirtualDevicePath().empty());
        EXPECT_FALSE(m_api[1]->VirtualDevicePath().empty());
        // The next case must start without devices; the 0 also confirms that this install had made
        // some.
        EXPECT_EQ(HAL_1394RemoveVirtualDevices(), 0u);
    }
}

TEST_F(Ieee1394VirtualTest, InstallReplacesAVirtualDeviceThatIsThereAlready) {
    SetInstallDir(kInstallDir);
    ASSERT_FALSE(Add1394VirtualDevice(1));
    // The add above has already been counted, so the check uses the difference and not the total.
    const size_t requests = m_api[1]->RequestCount(sim::Windows1394BusApi::kApiRequest);
    EXPECT_EQ(HAL_1394InstallVirtualDriver(), HalOk);
    // Add (refused), remove, add again.
    EXPECT_EQ(m_api[1]->RequestCount(sim::Windows1394BusApi::kApiRequest) - requests, 3u);
    EXPECT_FALSE(m_api[1]->VirtualDevicePath().empty());
}

TEST_F(Ieee1394VirtualTest, InstallFailures) {
    // No install directory: nothing is started.
    EXPECT_EQ(HAL_1394InstallVirtualDriver(), HalFailed);
    // A directory that is not absolute is refused just like a missing one, before the shell is
    // asked to start anything.
    SetInstallDir("relative\\place\\");
    EXPECT_EQ(HAL_1394InstallVirtualDriver(), HalFailed);
    EXPECT_TRUE(m_shell.shell->Calls().empty());

    SetInstallDir(kInstallDir);
    m_shell.shell->SetProgramOutcome(0, 5);  // the utility failed
    EXPECT_EQ(HAL_1394InstallVirtualDriver(), HalFailed);
    // The result 0 means there were devices to remove: exit code 5 makes the install fail, yet the
    // devices were added. The removal also clears the way for the empty-path check after the
    // timeout.
    EXPECT_EQ(HAL_1394RemoveVirtualDevices(), 0u);
    m_shell.shell->SetProgramOutcome(258, 0);  // still running at the end of the wait
    EXPECT_EQ(HAL_1394InstallVirtualDriver(), HalFailed);
    EXPECT_TRUE(m_api[0]->VirtualDevicePath().empty());
    m_shell.shell->SetProgramOutcome(2, 0);  // not there
    EXPECT_EQ(HAL_1394InstallVirtualDriver(), HalFailed);
    // The start that found no program is recorded as a call too. The first two installs, with no
    // usable directory, are not.
    EXPECT_EQ(m_shell.shell->Calls().size(), 3u);

    uint32_t total = 0;
    uint32_t active = 0;
    EXPECT_EQ(Count1394HostControllers(&total, nullptr), HalInvalidArgument);
    EXPECT_EQ(Count1394HostControllers(&total, &active), HalOk);
    EXPECT_EQ(std::make_tuple(total, active), std::make_tuple(2u, 2u));
}

TEST_F(Ieee1394VirtualTest, VirtualCamerasSkipKnownIdsAndForeignVendors) {
    ASSERT_FALSE(Add1394VirtualDevice(0));
    ASSERT_FALSE(Add1394VirtualDevice(1));
    m_api[0]->VirtualDriver()->AddCamera(Camera(0x11));
    m_api[0]->VirtualDriver()->AddCamera(Camera(0x22, 0x123456));  // another maker's
    m_api[0]->VirtualDriver()->AddCamera(Camera(0x33));            // enumerated already
    m_api[1]->VirtualDriver()->AddCamera(Camera(0x44));

    CameraInfo* records[4] = {};
    const uint32_t known[] = {0x33};
    // The count goes both ways: on entry the number of known ids, on return the number of cameras
    // found.
    uint32_t count = 1;
    ASSERT_EQ(HAL_1394GetVirtualCameras(records, 4, known, &count), HalOk);
    // The loop below indexes the records and the expected table by this count, so a wrong number
    // has to end the test here.
    ASSERT_EQ(count, 2u);
    struct Expected {
        const char* deviceId;
        uint16_t node;
        uint32_t busValue;
    };
    const Expected expected[] = {{"1394\\1394_HVN_VIRTUAL_DEVICE\\0", 0, 0},
                                 {"1394\\1394_HVN_VIRTUAL_DEVICE\\1", 0, 1}};
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(records[i]->driverKind, HalKindVirtual1394);
        EXPECT_STREQ(records[i]->deviceId, expected[i].deviceId);
        EXPECT_EQ(records[i]->nodeId, expected[i].node);
        EXPECT_EQ(records[i]->busValue, expected[i].busValue);
        EXPECT_EQ(records[i]->busIndex, 0xFFFFFFFFu);
        EXPECT_EQ(records[i]->bandwidthAllocation, 1u);
        // Each record belongs to the caller and is given back one by one. Clearing the pointer
        // afterwards gives the later check for an untouched array its meaning.
        EXPECT_EQ(HAL_1394FreeVirtualCamera(records[i]), HalOk);
        records[i] = nullptr;
    }

    // An array too small is never written past: 23 with the number needed, nothing stored.
    count = 0;
    EXPECT_EQ(HAL_1394GetVirtualCameras(records, 2, nullptr, &count), HalArrayTooSmall);
    // Without a list of known ids 0x33 counts again, so 0x11, 0x33 and 0x44 make three; the other
    // maker's camera is still left out.
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(records[0], nullptr);
    count = 0;
    // A null array with no room works as a query for the size needed.
    EXPECT_EQ(HAL_1394GetVirtualCameras(nullptr, 0, nullptr, &count), HalArrayTooSmall);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(HAL_1394GetNumVirtualCameras(&count), HalOk);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(HAL_1394GetVirtualCameras(records, 4, nullptr, nullptr), HalInvalidArgument);

    // A null result does not say why there is no record; the status output tells bad arguments
    // from a device that cannot be used.
    HALError status = HalOk;
    EXPECT_EQ(GetVirtualDriverCamera(nullptr, nullptr, 0, &status), nullptr);
    EXPECT_EQ(status, HalInvalidArgument);
    DeviceInterfaceDetail detail;
    detail.path = m_api[0]->VirtualDevicePath();
    detail.device.instanceId = "1394\\1394_HVN_VIRTUAL_DEVICE\\0";
    EXPECT_EQ(GetVirtualDriverCamera(&detail.device, &detail, 1, &status), nullptr);
    EXPECT_EQ(status, HalDeviceUnusable);

    // With IEEE-1394 enumeration switched off there are none.
    platform::RegistryKey key;
    // Created without the 32-bit view flag that SetInstallDir passes. Registry key names ignore
    // case, so the different spelling of the first part does not matter.
    ASSERT_EQ(platform::RegistryKey::Create(platform::RegistryHive::LocalMachine,
                                            "Software\\Halvorn, Inc.\\Vantrel2",
                                            platform::kKeyAllAccess, &key),
              0u);
    ASSERT_EQ(key.SetDword("Disable1394Enumeration", 1), 0u);
    count = 0;
    // Switched-off enumeration is a success with an empty result, not an error, although the
    // cameras are still attached.
    EXPECT_EQ(HAL_1394GetVirtualCameras(records, 4, nullptr, &count), HalOk);
    EXPECT_EQ(count, 0u);
}

}  // namespace
