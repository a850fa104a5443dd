#ifndef VANTREL2_SRC_GIGE_GIGEADAPTERDRIVERRECORDS_H
#define VANTREL2_SRC_GIGE_GIGEADAPTERDRIVERRECORDS_H

#include <cstdint>

// The device paths, request codes and record layouts of the GigE adapter driver, which owns a
// network adapter: control packets travel through its channels and it writes whole images into
// the library's buffers. Whatever stands in the driver's place speaks exactly these.
namespace hal {

// Followed by one character, '0' plus the adapter index.
inline constexpr const char* kAdapterDriverPathPrefix = "\\\\.\\HVNGigEPro";
inline constexpr uint32_t kAdapterCount = 16;

enum : uint32_t {
    kAdapterChannelOpen = 0x222000,
    kAdapterChannelClose = 0x222004,
    kAdapterReceive = 0x222008,
    kAdapterSend = 0x22200C,
    kAdapterStreamOpen = 0x222010,
    kAdapterStreamClose = 0x222018,
    kAdapterQueueBuffer = 0x22201E,  // direct output: the image buffer
    kAdapterWaitBuffer = 0x222020,
    kAdapterReleaseBuffer = 0x222024,
    kAdapterStatistics = 0x222028,
    kAdapterOpen = 0x22202C,
    kAdapterVersion = 0x222030,
    kAdapterInformation = 0x222034,

    kAdapterOpenFirst = 2048,
    kAdapterOpenSecond = 256,
};

// The address record: MAC, IPv4 address and UDP port, the address and port in network order.
enum : uint32_t {
    kAddressRecordSize = 12,
    kAddressMac = 0,
    kAddressIp = 6,
    kAddressPort = 10,
};

// The stream-open record; numbers other than the address and port in host order.
enum : uint32_t {
    kAdapterStreamOpenSize = 95,
    kAdapterStreamCameraIp = 6,
    kAdapterStreamHostPort = 10,
    kAdapterStreamFrameSize = 12,
    kAdapterStreamPacketsPerImage = 16,
    kAdapterStreamResendFrame = 20,  // 62 bytes
    kAdapterStreamImageTimeout = 82,
    kAdapterStreamResendTimeout = 86,
    kAdapterStreamResendEnabled = 90,
    kAdapterStreamResendMaxPackets = 91,
};

// The wait output: the buffer's token, a status (0 a whole image) and the frame information.
enum : uint32_t {
    kAdapterWaitSize = 80,
    kAdapterWaitToken = 0,
    kAdapterWaitStatus = 4,
    kAdapterWaitFrameInfo = 8,
    kAdapterFrameInfoSize = 72,
    kAdapterFrameInfoStatusWord = 12,
    kAdapterFrameInfoByteCount = 60,
    kAdapterStatisticsSize = 129,
};

// A queued buffer's request carries {stream id, token}, since the wait's 32-bit buffer field
// cannot hold an address; release carries the same pair. Token 0 names no buffer.
enum : uint32_t {
    kAdapterQueueInputSize = 8,
    kAdapterReleaseInputSize = 8,
    kAdapterSendHeaderSize = 16,  // channel id and the peer's address record
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEADAPTERDRIVERRECORDS_H
