/*
 * Tests BusMaster directly, below the BusManager layer: how a GigE discovery acknowledge becomes a
 * CameraInfo, which arguments discovery and address forcing refuse, and how bus resets, PHY
 * registers and USB port registers answer for different kinds of device. The first two subjects
 * use static functions and need no registry. The last runs on the fixture's simulated buses, where
 * the test fills the lists and marks the registry initialized before it looks anything up.
 * Refusals are rows of Expected that Check runs one by one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "core/bus/BusMaster.h"
#include "src/gvcp/HALDiscoveryAck.h"
#include "tests/core/bus/BusMasterTestWorld.h"

namespace {

using namespace bustest;
using Vantrel2::Error;
using Vantrel2::ErrorType;

// No simulated device may have this GUID, since the lookups that use it must fail as not found.
HVNGuid Pattern() {
    HVNGuid guid;
    guid.value[0] = 0x11111111;
    guid.value[1] = 0x22222222;
    guid.value[2] = 0x33333333;
    guid.value[3] = 0x44444444;
    return guid;
}

// Holds the call unmade, so that Check can run it under the row's trace. The captured locals must
// outlive the table.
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
    // The registry makes these errors itself, so nothing may lie beneath them.
    EXPECT_EQ(error.GetCause().GetType(), Vantrel2::ErrorUninitialized);
}

// Acknowledge fields with everything at its limits; the record is filled with a pattern first so
// every byte discovery should not touch shows.
HALDiscoveryAck FullAck() {
    HALDiscoveryAck ack;
    // Clears the serial number too, which is not set below: each case copies its digits in, and
    // the zeros left behind end a short text.
    std::memset(&ack, 0, sizeof ack);
    ack.specVersionMajor = 2;
    ack.specVersionMinor = 1;
    // The MAC address is split into its upper 16 and lower 32 bits; together they give
    // 00:C0:DE:12:34:56.
    ack.macHigh = 0x00C0;
    ack.macLow = 0xDE123456;
    // Addresses are numbers with the first octet on top: 0x7F000102 is 127.0.1.2.
    ack.currentIp = 0x7F000102;
    ack.currentSubnetMask = 0xFFFFFF00;
    ack.defaultGateway = 0x7F0001FE;
    // The texts fill their fields to the last byte with no terminator, so the reader of the record
    // has to stop at the field's size and add the zero itself.
    std::memset(ack.manufacturerName, 'M', sizeof ack.manufacturerName);
    std::memset(ack.modelName, 'N', sizeof ack.modelName);
    std::memset(ack.userDefinedName, 'U', sizeof ack.userDefinedName);
    // This field and manufacturerInfo have no place among the fields discovery writes. Their
    // letters would show up in the byte comparison if they were copied anyway.
    std::memset(ack.deviceVersion, 'V', sizeof ack.deviceVersion);
    std::memset(ack.manufacturerInfo, 'I', sizeof ack.manufacturerInfo);
    return ack;
}

TEST(BusMasterDiscoveryFill, OnlyTheElevenFieldsChangeAndEveryTextEndsInItsField) {
    // The serial number is made of the leading digits, so "12345abc" gives 12345. Text without
    // leading digits gives 0, and so does a number beyond 32 bits: 4294967295 still fits, while
    // 4294967296 is neither wrapped nor clamped.
    struct Case {
        const char* serialText;
        uint32_t serial;
    };
    const Case cases[] = {
        {"12345abc", 12345},
        {"abc", 0},
        {"", 0},
        {"4294967295", 4294967295u},
        {"4294967296", 0},
        {"12345678901234567890", 0},  // twenty digits: the field holds sixteen of them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serialText);
        HALDiscoveryAck ack = FullAck();
        // Copies no terminator. Of the twenty digits only "1234567890123456" fits, which fills the
        // field without a closing zero and is still too large for 32 bits, hence 0.
        std::memcpy(ack.serialNumber, c.serialText,
                    std::min(std::strlen(c.serialText), sizeof ack.serialNumber));
        Vantrel2::CameraInfo info;
        // Fills padding as well as members, which the comparison of whole objects below relies on.
        // The cast to void* tells the compiler that writing raw bytes over a class type is meant.
        std::memset(static_cast<void*>(&info), 0xA5, sizeof info);
        Vantrel2::CameraInfo untouched;
        // Copied as bytes, because an assignment need not carry the padding over.
        std::memcpy(static_cast<void*>(&untouched), &info, sizeof info);
        BusMaster::FillFromDiscoveryAck(ack, &info);

        EXPECT_EQ(info.serialNumber, c.serial);
        EXPECT_EQ(info.interfaceType, Vantrel2::InterfaceGigE);
        EXPECT_EQ(info.gigEMajorVersion, 2u);
        EXPECT_EQ(info.gigEMinorVersion, 1u);
        const unsigned char mac[6] = {0x00, 0xC0, 0xDE, 0x12, 0x34, 0x56};
        EXPECT_EQ(std::memcmp(info.macAddress.octets, mac, 6), 0);
        const unsigned char ip[4] = {127, 0, 1, 2};
        const unsigned char mask[4] = {255, 255, 255, 0};
        const unsigned char gateway[4] = {127, 0, 1, 254};
        EXPECT_EQ(std::memcmp(info.ipAddress.octets, ip, 4), 0);
        EXPECT_EQ(std::memcmp(info.subnetMask.octets, mask, 4), 0);
        EXPECT_EQ(std::memcmp(info.defaultGateway.octets, gateway, 4), 0);
        // Building the string stops at the first zero, so exactly 32 letters prove that the
        // terminator sits in the last byte of the 33-byte field.
        EXPECT_EQ(std::string(info.vendorName), std::string(32, 'M'));
        EXPECT_EQ(std::string(info.modelName), std::string(32, 'N'));
        EXPECT_EQ(std::string(info.userDefinedName), std::string(16, 'U'));

        // Put back what discovery may write; the rest must be byte for byte as it was.
        info.serialNumber = untouched.serialNumber;
        info.interfaceType = untouched.interfaceType;
        info.gigEMajorVersion = untouched.gigEMajorVersion;
        info.gigEMinorVersion = untouched.gigEMinorVersion;
        info.macAddress = untouched.macAddress;
        info.ipAddress = untouched.ipAddress;
        info.subnetMask = untouched.subnetMask;
        info.defaultGateway = untouched.defaultGateway;
        // The lengths include the terminator, 32 + 1 here and 16 + 1 for the user-defined name; a
        // zero left behind would fail the comparison.
        std::memcpy(info.vendorName, untouched.vendorName, 33);
        std::memcpy(info.modelName, untouched.modelName, 33);
        std::memcpy(info.userDefinedName, untouched.userDefinedName, 17);
        EXPECT_EQ(std::memcmp(&info, &untouched, sizeof info), 0);
        // The cast is needed where plain char is signed: 0xA5 would read as a negative number and
        // never equal the constant.
        EXPECT_EQ(static_cast<unsigned char>(info.xmlURL1[0]), 0xA5);
        EXPECT_EQ(static_cast<unsigned char>(info.xmlURL2[511]), 0xA5);
    }
}

// Each row has one thing wrong and the rest valid, so the text shows which test refused it.
TEST(BusMasterDiscoveryFill, NullArgumentsAndAnEmptyArrayAreRefused) {
    Vantrel2::CameraInfo cameras[1];
    uint32_t size = 1;
    uint32_t empty = 0;
    const Expected cases[] = {
        {"null array", [&] { return BusMaster::DiscoverGigECameras(nullptr, &size); },
         Vantrel2::ErrorInvalidParameter, "Argument cannot be NULL."},
        {"null size", [&] { return BusMaster::DiscoverGigECameras(cameras, nullptr); },
         Vantrel2::ErrorInvalidParameter, "Argument cannot be NULL."},
        {"capacity 0", [&] { return BusMaster::DiscoverGigECameras(cameras, &empty); },
         Vantrel2::ErrorInvalidParameter, "Array needs to be at least of size 1."},
        {"serial 0", [] { return BusMaster::ForceAllIPAddressesAutomatically(0); },
         Vantrel2::ErrorInvalidParameter, "Serial number cannot be NULL."},
    };
    for (const Expected& c : cases) {
        Check(c);
    }
    // A refused call leaves the caller's size as it was, including the capacity of 0.
    EXPECT_EQ(size, 1u);
    EXPECT_EQ(empty, 0u);
}

TEST_F(BusMasterTest, BusOperationsReachOnlyTheDeviceKindsThatHaveThem) {
    // The USB camera is on root port 2 of a controller whose CAPLENGTH is 0x20.
    usbHost->SetHostRegister(0x000, 0x20);
    // Port registers start 0x400 above the operational base, 0x10 apart: for port 2 that is 0x20 +
    // 0x400 + 0x10 = 0x430 for the status, and 8 more for the link information.
    usbHost->SetHostRegister(0x438, 0x00000005);
    usbHost->SetHostRegister(0x430, 0x00000E03);
    ASSERT_EQ(master->EnumerateLists(), Vantrel2::ErrorOk);
    master->SetInitialized(true);
    HVNGuid ieee1394 = CameraGuid(*busCamera);
    HVNGuid usb = CameraGuid(*usbCamera);
    HVNGuid device;
    ASSERT_EQ(master->GetDeviceFromIndex(0, &device), Vantrel2::ErrorOk);

    // A bus reset raises the bus's generation number. The test asks only for a larger one, not for
    // exactly one more.
    const uint32_t generation = world1394.BusOf(1)->Generation();
    EXPECT_EQ(master->FireBusReset(&ieee1394), Vantrel2::ErrorOk);
    EXPECT_GT(world1394.BusOf(1)->Generation(), generation);

    // The pattern and the true below are what the outputs must still hold after all the failing
    // calls.
    uint32_t value = 0x5A5A;
    bool controllable = true;
    HVNGuid unknown = Pattern();
    const auto kLow = Vantrel2::ErrorLowLevelFailure;
    const auto kUnsupported = Vantrel2::ErrorNotSupported;
    const char* const kNotFound = "Camera not found with specified guid.";
    // The answers differ by operation: a reset or PHY read on USB fails at the low level with 0x5,
    // a PHY write is not implemented for any of the three kinds tried, and the USB port calls
    // refuse IEEE-1394 by its interface.
    const Expected cases[] = {
        {"reset USB", [&] { return master->FireBusReset(&usb); }, kLow,
         "Unable to fire bus reset. Error 0x5"},
        {"reset unknown", [&] { return master->FireBusReset(&unknown); }, Vantrel2::ErrorNotFound,
         kNotFound},
        {"PHY read USB", [&] { return master->ReadPhyRegister(usb, 0, 1, 2, &value); }, kLow,
         "Unable to read phy register. Error 0x5"},
        {"PHY write IEEE-1394", [&] { return master->WritePhyRegister(ieee1394, 0, 0, 4, 1); },
         Vantrel2::ErrorNotImplemented, "This function has not been implemented."},
        {"PHY write device", [&] { return master->WritePhyRegister(device, 0, 0, 4, 1); },
         Vantrel2::ErrorNotImplemented, "This function has not been implemented."},
        {"PHY write USB", [&] { return master->WritePhyRegister(usb, 0, 0, 4, 1); },
         Vantrel2::ErrorNotImplemented, "This function has not been implemented."},
        {"PHY read unknown", [&] { return master->ReadPhyRegister(unknown, 0, 0, 0, &value); },
         Vantrel2::ErrorNotFound, kNotFound},
        {"link IEEE-1394", [&] { return master->GetUsbLinkInfo(ieee1394, &value); }, kUnsupported,
         "Unsupported Hardware Interface."},
        {"port IEEE-1394", [&] { return master->GetUsbPortStatus(ieee1394, &value); }, kUnsupported,
         "Unsupported Hardware Interface."},
        {"link unknown", [&] { return master->GetUsbLinkInfo(unknown, &value); },
         Vantrel2::ErrorNotFound, kNotFound},
        {"controllable USB", [&] { return master->IsCameraControlable(&usb, &controllable); },
         kUnsupported, "Unsupported Hardware Interface."},
        {"controllable null", [&] { return master->IsCameraControlable(nullptr, &controllable); },
         Vantrel2::ErrorInvalidParameter, "HVNGuid cannot be NULL."},
    };
    for (const Expected& c : cases) {
        Check(c);
    }
    EXPECT_EQ(value, 0x5A5Au);
    EXPECT_TRUE(controllable);  // failures before the interface test leave it

    ASSERT_EQ(master->GetUsbLinkInfo(usb, &value), Vantrel2::ErrorOk);
    EXPECT_EQ(value, 5u);
    ASSERT_EQ(master->GetUsbPortStatus(usb, &value), Vantrel2::ErrorOk);
    EXPECT_EQ(value, 0xE03u);
    // A port register that does not answer.
    usbHost->SetHostRegister(0x000, 0x40);
    const Error error = master->GetUsbLinkInfo(usb, &value);
    EXPECT_EQ(error.GetType(), kLow);
    EXPECT_STREQ(error.GetDescription(), "Unable to read card register.");
    // Takes back the mark set by hand at the start of the test, before the fixture cleans up.
    master->SetInitialized(false);
}

}  // namespace
