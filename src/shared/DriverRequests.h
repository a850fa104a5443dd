#ifndef VANTREL2_SRC_SHARED_DRIVERREQUESTS_H
#define VANTREL2_SRC_SHARED_DRIVERREQUESTS_H

#include <cstdint>
#include <vector>

#include "platform/Handle.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

// The small driver requests the enumerators and the bus services share. Those that answer a
// Windows error code say so; their callers only test for non-zero.

enum : uint32_t {
    kIoctlDriverInfo = 0x22204C,
    kIoctlNodeId = 0x222050,
    kIoctlDeviceNumber = 0x222130,
    kIoctlBusNumbers = 0x22213C,
};

// The driver-information request: a 12-byte head (status, type, data length) and the data; the
// whole buffer (data length + 16 bytes) goes in and comes back.
struct DriverInfoRequest {
    enum : uint32_t { kTypeBusMap = 6, kTypeMaxTransfer = 7 };
    enum : uint32_t { kTopologyMap = 0xF0001000, kSpeedMap = 0xF0002000 };

    // A zero-filled request of `dataLength` bytes of data.
    DriverInfoRequest(uint32_t type, uint32_t dataLength);
    // A bus-map request (type 6): node, map address and map length at the head of the data.
    static DriverInfoRequest BusMap(uint16_t node, uint32_t mapAddress, uint32_t mapLength,
                                    uint32_t dataLength);

    uint32_t Word(size_t offset) const;
    uint16_t Half(size_t offset) const;
    void SetWord(size_t offset, uint32_t value);
    void SetHalf(size_t offset, uint16_t value);

    std::vector<uint8_t> bytes;
    uint32_t returned = 0;  // bytes the driver gave back
};

// Windows codes: 0; 2 (IEEE-1394) or 87 (USB) for null arguments; 122 when the driver marks the
// answer as failed; else the error of the open or of the request.
uint32_t Query1394DriverInfo(const char* devicePath, DriverInfoRequest* request);
uint32_t QueryUsbDriverInfo(const char* devicePath, DriverInfoRequest* request);

// The node id of a device number of the bus drivers (the number's low 6 bits are sent).
uint32_t GetBusDeviceNode(uint32_t deviceNumber, const char* devicePath, uint16_t* node, bool flag);
// The three words of the bus-number request, on the given handle when there is one (it stays
// open), else on the path.
uint32_t GetBusNumbers(const char* devicePath, platform::Handle handle, uint32_t* first,
                       uint32_t* second, uint32_t* third);
// Refreshes the record's node id with the node number the driver answers (low 6 bits).
HALError Get1394NodeId(CameraInfo* record, bool flag);

#endif  // VANTREL2_SRC_SHARED_DRIVERREQUESTS_H
