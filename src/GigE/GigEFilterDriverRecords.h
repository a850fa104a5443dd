#ifndef VANTREL2_SRC_GIGE_GIGEFILTERDRIVERRECORDS_H
#define VANTREL2_SRC_GIGE_GIGEFILTERDRIVERRECORDS_H

#include <cstdint>

// The device paths, request codes and record layouts of the GigE filter drivers, which take a
// camera's stream packets below the network stack and write whole images into the library's
// buffers. Whatever stands in a driver's place speaks exactly these.
namespace hal {

inline constexpr const char* kFilterDriverLwfPath = "\\\\.\\HvnLwf";
inline constexpr const char* kFilterDriverOlderPath = "\\\\.\\HVNGIGE";

enum : uint32_t {
    kFilterOpenStream = 0x222000,
    kFilterStatistics = 0x222004,
    kFilterQueueBuffer = 0x22200A,  // direct output: the image buffer
    kFilterWaitBuffer = 0x22200C,
    kFilterReleaseBuffer = 0x222010,
    kFilterQuery = 0x222014,
    kFilterLwfStatistics = 0x222018,
    kFilterStopStream = 0x222040,

    // Opened with only the rights to synchronise and to read attributes.
    kFilterDeviceAccess = 0x00100080,
};

// The stream-open record, input of kFilterOpenStream. Addresses and the port are in network
// order, the other numbers in host order; fields need not be aligned.
enum : uint32_t {
    kStreamOpenSize = 154,
    kStreamOpenCameraIp = 0,
    kStreamOpenHostPort = 4,
    kStreamOpenFrameSize = 6,  // packet size + the 14-byte Ethernet header
    kStreamOpenPacketsPerImage = 10,
    kStreamOpenResendFrame = 14,  // 62 bytes
    kStreamOpenImageTimeout = 77,
    kStreamOpenResendTimeout = 81,
    kStreamOpenResendEnabled = 85,
    kStreamOpenResendMaxPackets = 86,
    kStreamOpenUnusedFrom = 90,
};

// The completion record, output of kFilterWaitBuffer: the buffer's token, a status (0 a whole
// image) and the frame information, of which the status word (network order) and the byte
// count are read.
enum : uint32_t {
    kCompletionSize = 196,
    kCompletionToken = 0,
    kCompletionStatus = 4,
    kCompletionFrameInfo = 8,
    kFrameInfoSize = 124,
    kFrameInfoStatusWord = 12,
    kFrameInfoByteCount = 60,
};

// The statistics records: packets asked for again and resent packets received.
enum : uint32_t {
    kStatisticsSize = 257,
    kLwfStatisticsRequested = 233,
    kLwfStatisticsReceived = 44,
    kOlderStatisticsRequested = 193,
    kOlderStatisticsReceived = 20,
};

// A queued buffer is named by a 32-bit token, carried as the 4-byte input of its queue request,
// since the records' 32-bit buffer field cannot hold an address. Token 0 names no buffer.
enum : uint32_t {
    kQueueBufferInputSize = 4,
};

}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEFILTERDRIVERRECORDS_H
