/*
 * Pins down what a newly constructed CameraInfo holds and where its fields sit in memory. The
 * first test builds the record in a buffer filled with a non-zero pattern and then reads it field
 * by field, handing arrays and nested records to AllZero. The second test needs no instance: it
 * compares offsets and sizes with literal numbers. A field that is added, moved or resized touches
 * both tests, since one lists fields by name and the other by position.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <new>

#include <vantrel2/Vantrel2Types.h>

namespace {

using Vantrel2::CameraInfo;

// A size of 0 gives true, because the loop then finds nothing to object to.
bool AllZero(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    return true;
}

TEST(CameraInfo, ANewDescriptionIsUnknownWhereItHasAnUnknownAndZeroEverywhereElse) {
    // Over storage that was not zero, so a field the constructor forgets shows.
    alignas(CameraInfo) unsigned char storage[sizeof(CameraInfo)];
    std::memset(storage, 0xA5, sizeof storage);
    // Placement new builds the record inside the buffer and allocates nothing, so it is ended by
    // the explicit destructor call below and not by delete.
    const CameraInfo* info = new (storage) CameraInfo();
    EXPECT_EQ(info->interfaceType, Vantrel2::InterfaceUnknown);
    EXPECT_EQ(info->driverType, Vantrel2::DriverTypeUnknown);
    EXPECT_EQ(info->maximumBusSpeed, Vantrel2::BusSpeedUnknown);
    EXPECT_EQ(info->pcieBusSpeed, Vantrel2::PCIeBusSpeedUnknown);
    // The comparisons by name would still pass if the enumerators were renumbered, so two of them
    // are pinned as numbers too.
    EXPECT_EQ(static_cast<int>(info->interfaceType), 4);
    EXPECT_EQ(static_cast<int>(info->driverType), -1);
    // Everything else is zero; padding is no field, so the fields are checked one by one.
    const CameraInfo& zeroed = *info;
    EXPECT_EQ(zeroed.serialNumber, 0u);
    EXPECT_FALSE(zeroed.isColorCamera);
    for (const char* text :
         {zeroed.modelName, zeroed.vendorName, zeroed.sensorInfo, zeroed.sensorResolution,
          zeroed.driverName, zeroed.firmwareVersion, zeroed.firmwareBuildTime,
          zeroed.userDefinedName, zeroed.xmlURL1, zeroed.xmlURL2}) {
        // The whole 512-byte text is checked, which catches a constructor that only sets the first
        // character to zero.
        EXPECT_TRUE(AllZero(text, 512));
    }
    EXPECT_EQ(zeroed.bayerTileFormat, Vantrel2::BayerNone);
    EXPECT_EQ(zeroed.busNumber, 0u);
    EXPECT_EQ(zeroed.nodeNumber, 0u);
    EXPECT_EQ(zeroed.iidcVersion, 0u);
    EXPECT_TRUE(AllZero(&zeroed.configROM, sizeof zeroed.configROM));
    EXPECT_TRUE(AllZero(zeroed.reservedBlock, sizeof zeroed.reservedBlock));
    EXPECT_EQ(zeroed.gigEMajorVersion, 0u);
    EXPECT_EQ(zeroed.gigEMinorVersion, 0u);
    EXPECT_TRUE(AllZero(&zeroed.macAddress, sizeof zeroed.macAddress));
    EXPECT_TRUE(AllZero(&zeroed.ipAddress, sizeof zeroed.ipAddress));
    EXPECT_TRUE(AllZero(&zeroed.subnetMask, sizeof zeroed.subnetMask));
    EXPECT_TRUE(AllZero(&zeroed.defaultGateway, sizeof zeroed.defaultGateway));
    EXPECT_EQ(zeroed.controlChannelPrivilege, 0u);
    EXPECT_EQ(zeroed.applicationIPAddress, 0u);
    EXPECT_EQ(zeroed.applicationPort, 0u);
    EXPECT_TRUE(AllZero(zeroed.reserved, sizeof zeroed.reserved));
    info->~CameraInfo();
}

// Applications built against one release read the record of another: every field keeps its
// place and width.
TEST(CameraInfo, TheLayoutIsFixed) {
    struct Place {
        const char* field;
        size_t offset;
        size_t expected;
    };
    // The numbers follow from size and alignment: isColorCamera takes the byte at 12, six texts of
    // 512 bytes lead from 13 to 3085, and the text there ends at 3597, so maximumBusSpeed is
    // aligned up to 3600.
    const Place places[] = {
        {"interfaceType", offsetof(CameraInfo, interfaceType), 4},
        {"isColorCamera", offsetof(CameraInfo, isColorCamera), 12},
        {"modelName", offsetof(CameraInfo, modelName), 13},
        {"firmwareBuildTime", offsetof(CameraInfo, firmwareBuildTime), 3085},
        {"maximumBusSpeed", offsetof(CameraInfo, maximumBusSpeed), 3600},
        {"busNumber", offsetof(CameraInfo, busNumber), 3608},
        {"pcieBusSpeed", offsetof(CameraInfo, pcieBusSpeed), 3612},
        {"configROM", offsetof(CameraInfo, configROM), 3620},
        {"reservedBlock", offsetof(CameraInfo, reservedBlock), 3660},
        {"gigEMajorVersion", offsetof(CameraInfo, gigEMajorVersion), 4236},
        {"userDefinedName", offsetof(CameraInfo, userDefinedName), 4244},
        {"macAddress", offsetof(CameraInfo, macAddress), 5780},
        {"defaultGateway", offsetof(CameraInfo, defaultGateway), 5794},
        {"controlChannelPrivilege", offsetof(CameraInfo, controlChannelPrivilege), 5800},
        {"reserved", offsetof(CameraInfo, reserved), 5812},
    };
    for (const Place& place : places) {
        EXPECT_EQ(place.offset, place.expected) << place.field;
    }
    // The total size covers what follows the last listed offset: reserved starts at 5812, which
    // leaves 64 bytes.
    EXPECT_EQ(sizeof(CameraInfo), 5876u);
    EXPECT_EQ(sizeof(Vantrel2::ConfigROM), 40u);
    EXPECT_EQ(offsetof(Vantrel2::ConfigROM, chipIdLo), 8u);
    EXPECT_EQ(offsetof(Vantrel2::ConfigROM, unitSubSWVer), 20u);
}

}  // namespace
