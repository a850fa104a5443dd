/*
 * Checks the public BusManager against the shared BusMaster registry in two states: one whose
 * start failed, so that instance calls find no object to forward to, and one running on the
 * simulated world of BusMasterTest. The expectations are tables of lambdas, each run once and
 * compared by error type, text and cause, so the depth of the error chain tells which layer
 * refused the call. Two more tests cover lookups on one thread while another rescans, and the
 * reference count that managers and fixture share. That count and the window class belong to the
 * whole process, so a test has to give back what it takes.
 */
#include <vantrel2/BusManager.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "core/bus/BusMaster.h"
#include "platform/MessageWindow.h"
#include "sim/IsolatedState.h"
#include "src/usb/UsbBusEvents.h"
#include "tests/core/bus/BusMasterTestWorld.h"

namespace {

using namespace bustest;
using Vantrel2::BusManager;
using Vantrel2::Error;
using Vantrel2::ErrorType;
using Vantrel2::InterfaceType;
using Vantrel2::IPAddress;

// RegisterCallback refuses a null function before it looks at anything else, so rows that are
// after a later refusal need a real one. What it does when called does not matter here.
void Ignore(void*, unsigned int) {}

// Sets one word and leaves the rest as default construction made it. The value has to match no
// device of the simulated world, because the rows that use it expect a not-found answer.
HVNGuid Unknown() {
    HVNGuid guid;
    guid.value[0] = 0xDEADBEEF;
    return guid;
}

// The call is stored rather than made while the table is built, so that it runs inside the loop
// under its own trace. The lambdas capture locals by reference, so a row must not outlive them.
// The cause has no column: it must be empty for every row.
struct Row {
    const char* what;
    std::function<Error()> call;
    ErrorType type;
    const char* text;
};

// Taking the window class name first leaves the manager alive but without a registry. The table
// then fixes the order of the tests inside a call: RegisterCallback with type 3 gives kBad when
// the function is valid and kInvalid when it is null, so the function pointer is tested first,
// then the object, then the type.
TEST(BusManagerNotStarted, EveryMemberAnswersTheMissingObjectAfterItsArgumentTests) {
    sim::IsolatedState state;
    // Someone else in the process holds the window class, so the registry's start fails.
    ASSERT_TRUE(
        platform::RegisterWindowClass(kUsbBusEventClassName, platform::DefaultWindowProcedure));
    {
        // The inner scope destroys this manager before the class name is freed and the second
        // manager is made, so that the final holder count also covers its destructor.
        BusManager manager;
        // The failed start gave its reference back.
        EXPECT_EQ(BusMaster::HolderCount(), 0u);
        HVNGuid guid;
        unsigned int value = 0;
        InterfaceType type = Vantrel2::InterfaceUnknown;
        // Starts as true so that a refused IsCameraControlable that wrote its output would show
        // after the loop.
        bool controllable = true;
        void* handle = nullptr;
        Vantrel2::TopologyNode root;
        const IPAddress ip = {{127, 0, 0, 2}};
        const auto kBad = Vantrel2::ErrorInvalidBusManager;
        const auto kInvalid = Vantrel2::ErrorInvalidParameter;
        const char* const kObject = "Invalid Bus Manager object.";
        // A running registry refuses this value as an invalid callback type, as the next test
        // shows. Here it must not get that far.
        const auto kType3 = static_cast<Vantrel2::BusCallbackType>(3);
        const Row rows[] = {
            {"FireBusReset", [&] { return manager.FireBusReset(&guid); }, kBad, kObject},
            {"GetNumOfCameras", [&] { return manager.GetNumOfCameras(&value); }, kBad, kObject},
            {"GetCameraFromIPAddress", [&] { return manager.GetCameraFromIPAddress(ip, &guid); },
             kBad, kObject},
            {"GetCameraFromIndex", [&] { return manager.GetCameraFromIndex(0, &guid); }, kBad,
             kObject},
            {"GetCameraFromSerialNumber",
             [&] { return manager.GetCameraFromSerialNumber(1, &guid); }, kBad, kObject},
            {"GetCameraSerialNumberFromIndex",
             [&] { return manager.GetCameraSerialNumberFromIndex(0, &value); }, kBad, kObject},
            {"GetInterfaceTypeFromGuid",
             [&] { return manager.GetInterfaceTypeFromGuid(&guid, &type); }, kBad, kObject},
            {"GetNumOfDevices", [&] { return manager.GetNumOfDevices(&value); }, kBad, kObject},
            {"GetDeviceFromIndex", [&] { return manager.GetDeviceFromIndex(0, &guid); }, kBad,
             kObject},
            {"ReadPhyRegister", [&] { return manager.ReadPhyRegister(guid, 0, 0, 0, &value); },
             kBad, kObject},
            {"WritePhyRegister", [&] { return manager.WritePhyRegister(guid, 0, 0, 0, 0); }, kBad,
             kObject},
            {"GetUsbLinkInfo", [&] { return manager.GetUsbLinkInfo(guid, &value); }, kBad, kObject},
            {"GetUsbPortStatus", [&] { return manager.GetUsbPortStatus(guid, &value); }, kBad,
             kObject},
            {"GetTopology", [&] { return manager.GetTopology(&root); }, kBad, kObject},
            {"RegisterCallback",
             [&] {
                 return manager.RegisterCallback(Ignore, Vantrel2::BusCallbackArrival, nullptr,
                                                 &handle);
             },
             kBad, kObject},
            // The type is looked at after the object.
            {"RegisterCallback type 3",
             [&] { return manager.RegisterCallback(Ignore, kType3, nullptr, &handle); }, kBad,
             kObject},
            {"UnregisterCallback", [&] { return manager.UnregisterCallback(&value); }, kBad,
             kObject},
            {"RescanBus", [&] { return manager.RescanBus(); }, kBad, kObject},
            {"IsCameraControlable",
             [&] { return manager.IsCameraControlable(&guid, &controllable); }, kBad, kObject},
            // Argument tests come first.
            {"FireBusReset null", [&] { return manager.FireBusReset(nullptr); }, kInvalid,
             "Invalid pGuid."},
            {"GetNumOfCameras null", [&] { return manager.GetNumOfCameras(nullptr); }, kInvalid,
             "Invalid pNumDevices."},
            {"GetCameraFromIPAddress null",
             [&] { return manager.GetCameraFromIPAddress(ip, nullptr); }, kInvalid,
             "Invalid pGuid."},
            {"GetCameraFromIndex null", [&] { return manager.GetCameraFromIndex(0, nullptr); },
             kInvalid, "Invalid pGuid."},
            {"GetCameraFromSerialNumber null",
             [&] { return manager.GetCameraFromSerialNumber(1, nullptr); }, kInvalid,
             "Invalid pGuid."},
            {"GetCameraSerialNumberFromIndex null",
             [&] { return manager.GetCameraSerialNumberFromIndex(0, nullptr); }, kInvalid,
             "Invalid pSerialNumber."},
            {"GetInterfaceTypeFromGuid null",
             [&] { return manager.GetInterfaceTypeFromGuid(nullptr, &type); }, kInvalid,
             "Invalid pGuid."},
            {"RegisterCallback null",
             [&] { return manager.RegisterCallback(nullptr, kType3, nullptr, &handle); }, kInvalid,
             "Invalid busEventCallback."},
            {"UnregisterCallback null", [&] { return manager.UnregisterCallback(nullptr); },
             kInvalid, "Invalid callbackHandle."},
            // The statics need no object.
            {"DiscoverGigECameras",
             [] { return BusManager::DiscoverGigECameras(nullptr, nullptr); }, kInvalid,
             "Argument cannot be NULL."},
            {"ForceAllIPAddressesAutomatically",
             [] { return BusManager::ForceAllIPAddressesAutomatically(0); }, kInvalid,
             "Serial number cannot be NULL."},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            const Error error = row.call();
            EXPECT_EQ(error.GetType(), row.type);
            EXPECT_STREQ(error.GetDescription(), row.text);
            // ErrorUninitialized as the cause's type means that there is no error beneath: the
            // refusal is the outermost and only one.
            EXPECT_EQ(error.GetCause().GetType(), Vantrel2::ErrorUninitialized);
        }
        // Refused calls write no output, so both variables still hold their starting values.
        EXPECT_EQ(handle, nullptr);
        EXPECT_TRUE(controllable);
        // None of the calls may try the start again on the side; that would leave a reference
        // behind.
        EXPECT_EQ(BusMaster::HolderCount(), 0u);
    }
    // The name must be free before the next manager is constructed, or its start would fail like
    // the first one. An ASSERT stops the test here, since nothing after it could hold.
    ASSERT_TRUE(platform::UnregisterWindowClass(kUsbBusEventClassName));
    // A later object starts the registry.
    BusManager started;
    // Starts at a number the call cannot be expected to return, so the zero below proves that the
    // call wrote it. This test adds no cameras.
    unsigned int count = 99;
    EXPECT_EQ(started.GetNumOfCameras(&count), Vantrel2::ErrorOk);
    EXPECT_EQ(count, 0u);
    // Only the second manager counts. The destructor of the first has run by now and must not have
    // given back a reference it never held.
    EXPECT_EQ(BusMaster::HolderCount(), 1u);
}

// How a forwarder answers a failure of the registry.
enum class Style {
    kOwnText,    // ErrorBusMasterFailed with a text of its own, the registry's Error as cause
    kPassedOn,   // the registry's type and text at the forwarder's site, its Error as cause
    kUnchanged,  // the registry's Error itself
};

// The lower fields describe the registry's Error wherever the style puts it, as cause or as the
// result itself. ownText is read for kOwnText alone, so the other rows pass nullptr. The texts are
// borrowed pointers and must stay valid until the row has been checked.
struct StyleRow {
    const char* what;
    std::function<Error()> call;
    Style style;
    ErrorType lowerType;
    const char* lowerText;
    const char* ownText;
};

// Makes the call once and checks both ends of the error chain. Type and text cannot tell kPassedOn
// from kUnchanged, as both show the registry's values on the outside; the cause and the file name
// of each Error settle it.
void CheckStyle(const StyleRow& row) {
    SCOPED_TRACE(row.what);
    const Error error = row.call();
    const Error cause = error.GetCause();
    switch (row.style) {
        case Style::kOwnText:
            EXPECT_EQ(error.GetType(), Vantrel2::ErrorBusMasterFailed);
            EXPECT_STREQ(error.GetDescription(), row.ownText);
            EXPECT_EQ(cause.GetType(), row.lowerType);
            EXPECT_STREQ(cause.GetDescription(), row.lowerText);
            EXPECT_STREQ(error.GetFilename(), "BusManager.cpp");
            break;
        case Style::kPassedOn:
            EXPECT_EQ(error.GetType(), row.lowerType);
            EXPECT_STREQ(error.GetDescription(), row.lowerText);
            EXPECT_EQ(cause.GetType(), row.lowerType);
            EXPECT_STREQ(cause.GetDescription(), row.lowerText);
            EXPECT_STREQ(error.GetFilename(), "BusManager.cpp");
            // A reset of the USB camera, for example, gives "Unable to fire bus reset. Error 0x5"
            // twice, outside from BusManager.cpp and as cause from another file. Equal file names
            // would mean that the manager had made both.
            EXPECT_STRNE(cause.GetFilename(), "BusManager.cpp");
            break;
        case Style::kUnchanged:
            EXPECT_EQ(error.GetType(), row.lowerType);
            EXPECT_STREQ(error.GetDescription(), row.lowerText);
            // With no wrapper around it, the registry's Error is the outermost one and has no
            // cause of its own.
            EXPECT_EQ(cause.GetType(), Vantrel2::ErrorUninitialized);
            EXPECT_STRNE(error.GetFilename(), "BusManager.cpp");
            break;
    }
}

// Each row provokes a failure inside a running registry and names the style in which the manager
// must hand it up. Successful calls before and after the table show that the same manager works
// and that the failures did not disturb it.
TEST_F(BusMasterTest, AStartedManagerWrapsPassesOnOrHandsBackTheRegistrysFailures) {
    BusManager manager;
    unsigned int count = 0;
    ASSERT_EQ(manager.GetNumOfCameras(&count), Vantrel2::ErrorOk);
    // The texts in the table depend on this number: with four cameras, index 4 is the first one
    // out of range and reads "(4/4)", the index before the count.
    ASSERT_EQ(count, 4u);
    HVNGuid first;
    ASSERT_EQ(manager.GetCameraFromIndex(0, &first), Vantrel2::ErrorOk);
    EXPECT_EQ(first, CameraGuid(*driverCamera.camera));
    // The number of devices is asked for instead of assumed, because it becomes part of an
    // expected text. Index 99 has to stay beyond it.
    unsigned int devices = 0;
    ASSERT_EQ(manager.GetNumOfDevices(&devices), Vantrel2::ErrorOk);
    // Must be a named local: its row keeps only the c_str() pointer, which would dangle after a
    // temporary.
    const std::string deviceIndexText =
        "Invalid index parameter (99/" + std::to_string(devices) + ").";

    HVNGuid guid;
    HVNGuid usb = CameraGuid(*usbCamera);
    HVNGuid ieee1394 = CameraGuid(*busCamera);
    HVNGuid unknown = Unknown();
    unsigned int value = 0;
    // Starts as a real interface type, unlike in the test above, so that a failed lookup that
    // resets it to InterfaceUnknown can be seen after the table.
    InterfaceType type = Vantrel2::InterfaceGigE;
    bool controllable = false;
    void* handle = nullptr;
    const IPAddress ip = {{127, 0, 0, 9}};
    const auto kInvalid = Vantrel2::ErrorInvalidParameter;
    const auto kLow = Vantrel2::ErrorLowLevelFailure;
    const StyleRow rows[] = {
        {"GetCameraFromIndex", [&] { return manager.GetCameraFromIndex(4, &guid); },
         Style::kOwnText, kInvalid, "Invalid index parameter (4/4).",
         "Failed to get the camera from the index."},
        {"GetCameraFromSerialNumber", [&] { return manager.GetCameraFromSerialNumber(3, &guid); },
         Style::kOwnText, Vantrel2::ErrorFailed,
         "Camera with specified serial number was not found.",
         "Failed to get the camera from the serial number."},
        {"GetCameraSerialNumberFromIndex",
         [&] { return manager.GetCameraSerialNumberFromIndex(7, &value); }, Style::kOwnText,
         kInvalid, "Invalid index parameter (7/4).",
         "Failed to get the serial number from the index."},
        {"GetCameraFromIPAddress", [&] { return manager.GetCameraFromIPAddress(ip, &guid); },
         Style::kOwnText, Vantrel2::ErrorNotFound, "Device with matching HVNGuid was not found.",
         "Failed to get the camera from the index."},
        {"RegisterCallback",
         [&] {
             return manager.RegisterCallback(Ignore, Vantrel2::BusCallbackArrival, nullptr,
                                             nullptr);
         },
         Style::kOwnText, kInvalid, "Invalid callback handle address.",
         "Failed to register callback."},
        {"UnregisterCallback", [&] { return manager.UnregisterCallback(&value); }, Style::kOwnText,
         kInvalid, "Invalid callback handle.", "Failed to unregister callback."},
        {"FireBusReset", [&] { return manager.FireBusReset(&usb); }, Style::kPassedOn, kLow,
         "Unable to fire bus reset. Error 0x5", nullptr},
        {"GetInterfaceTypeFromGuid",
         [&] { return manager.GetInterfaceTypeFromGuid(&unknown, &type); }, Style::kPassedOn,
         Vantrel2::ErrorNotFound, "Device with matching HVNGuid was not found.", nullptr},
        {"GetTopology", [&] { return manager.GetTopology(nullptr); }, Style::kPassedOn, kInvalid,
         "Invalid topology node address.", nullptr},
        {"GetNumOfDevices", [&] { return manager.GetNumOfDevices(nullptr); }, Style::kUnchanged,
         kInvalid, "Invalid number of devices parameter.", nullptr},
        {"GetDeviceFromIndex", [&] { return manager.GetDeviceFromIndex(99, &guid); },
         Style::kUnchanged, kInvalid, deviceIndexText.c_str(), nullptr},
        {"ReadPhyRegister", [&] { return manager.ReadPhyRegister(usb, 1, 2, 3, &value); },
         Style::kUnchanged, kLow, "Unable to read phy register. Error 0x5", nullptr},
        {"WritePhyRegister", [&] { return manager.WritePhyRegister(ieee1394, 1, 2, 3, 4); },
         Style::kUnchanged, Vantrel2::ErrorNotImplemented,
         "This function has not been implemented.", nullptr},
        {"GetUsbLinkInfo", [&] { return manager.GetUsbLinkInfo(ieee1394, &value); },
         Style::kUnchanged, Vantrel2::ErrorNotSupported, "Unsupported Hardware Interface.",
         nullptr},
        {"GetUsbPortStatus", [&] { return manager.GetUsbPortStatus(unknown, &value); },
         Style::kUnchanged, Vantrel2::ErrorNotFound, "Camera not found with specified guid.",
         nullptr},
        {"IsCameraControlable", [&] { return manager.IsCameraControlable(&usb, &controllable); },
         Style::kUnchanged, Vantrel2::ErrorNotSupported, "Unsupported Hardware Interface.",
         nullptr},
    };
    for (const StyleRow& row : rows) {
        CheckStyle(row);
    }
    // The lookup of the unknown GUID failed but still wrote its output: a caller cannot count on
    // the old value surviving.
    EXPECT_EQ(type, Vantrel2::InterfaceUnknown);

    // Stands outside the table because the handle has to be checked as well. With the object
    // present, the type test is now reached, and it leaves the handle null.
    const Error error = manager.RegisterCallback(Ignore, static_cast<Vantrel2::BusCallbackType>(3),
                                                 nullptr, &handle);
    EXPECT_EQ(error.GetType(), kInvalid);
    EXPECT_STREQ(error.GetDescription(), "Invalid callback type specified.");
    EXPECT_EQ(handle, nullptr);
    // A handle from a successful registration is accepted for removal, whereas the address of
    // value, which was never registered, was refused in the table.
    ASSERT_EQ(manager.RegisterCallback(Ignore, Vantrel2::BusCallbackRemoval, nullptr, &handle),
              Vantrel2::ErrorOk);
    EXPECT_EQ(manager.UnregisterCallback(handle), Vantrel2::ErrorOk);
    EXPECT_EQ(manager.GetInterfaceTypeFromGuid(&ieee1394, &type), Vantrel2::ErrorOk);
    EXPECT_EQ(type, Vantrel2::InterfaceIeee1394);
    EXPECT_EQ(manager.RescanBus(), Vantrel2::ErrorOk);
}

// Lookups run while the worker re-enumerates: each sees one whole list, never one in between.
TEST_F(BusMasterTest, LookupsRunBesideTheWorkersPasses) {
    // The reader shares this one manager with the main thread, which drives the rescans.
    BusManager manager;
    Vantrel2::BusMasterTimeLimits limits;
    // Gives each rescan up to 20 seconds. The limits are static state of BusMaster, so they
    // outlive this test unless they are put back at its end.
    limits.rescanWaitMs = 20000;
    BusMaster::SetTimeLimits(limits);
    std::atomic<bool> done{false};
    // The reader only counts its failures; the main thread makes the assertion once the reader has
    // ended.
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done) {
            unsigned int count = 0;
            HVNGuid guid;
            InterfaceType type = Vantrel2::InterfaceUnknown;
            // Index 3 is the last of four cameras, so a list that is still being filled would fail
            // here. The GUID is looked up in a separate call, possibly after another pass, so it
            // must keep its meaning from one list to the next.
            if (manager.GetNumOfCameras(&count) != Vantrel2::ErrorOk || count != 4 ||
                manager.GetCameraFromIndex(3, &guid) != Vantrel2::ErrorOk ||
                manager.GetInterfaceTypeFromGuid(&guid, &type) != Vantrel2::ErrorOk ||
                type == Vantrel2::InterfaceUnknown) {
                ++wrong;
            }
        }
    });
    for (int pass = 0; pass < 5; ++pass) {
        // EXPECT and not ASSERT: leaving the function here would destroy a joinable std::thread,
        // which ends the process.
        EXPECT_EQ(manager.RescanBus(), Vantrel2::ErrorOk);
    }
    // The flag must be set before the join, or the reader would loop for ever. The join must come
    // before the locals go, since the reader uses them by reference.
    done = true;
    reader.join();
    BusMaster::SetTimeLimits({});
    EXPECT_EQ(wrong, 0);
}

TEST_F(BusMasterTest, ManagersShareOneRegistryThatTheLastOneStops) {
    {
        BusManager one;
        BusManager two;
        // The fixture holds one reference, each started manager another.
        EXPECT_EQ(BusMaster::HolderCount(), 3u);
        EXPECT_TRUE(master->IsInitialized());
    }
    // The scope has destroyed both managers, so the count falls from 3 to the fixture's own 1.
    EXPECT_EQ(BusMaster::HolderCount(), 1u);
}

}  // namespace
