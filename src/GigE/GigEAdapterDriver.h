#ifndef VANTREL2_SRC_GIGE_GIGEADAPTERDRIVER_H
#define VANTREL2_SRC_GIGE_GIGEADAPTERDRIVER_H

#include <cstdint>

// The interface over the GigE adapter driver. Every function but the lock set-up, the version
// and the last error sets the calling thread's last error (0 on success) and answers 0 or null
// on failure: 1 a buffer under 4 bytes, 2 the adapter did not close, 3 channel close, 4 stream
// close, 5 release, 6 wait, 7 statistics, 8 no such adapter, 9 channel open, 10 stream open,
// 11 queue, 12 receive, 13 send, 14 allocation, completion port or second handle, 15 null
// channel, 16 null stream, 17 adapter open, 18 time-out, 20 adapter information. Addresses
// are the 12-byte records {MAC, IPv4, port}, address and port in network order.

int GigEProInitLocks();
int GigEProDeleteLocks();
// `openRecord`: {u32, u32}, or null for a probe that only opens the device.
void* GigEProOpenAdapter(uint8_t index, const uint32_t* openRecord);
int GigEProCloseAdapter(void* adapter);
void* GigEProOpenStream(void* adapter, const uint8_t record[95]);
int GigEProCloseStream(void* stream);
void* GigEProOpenChannel(void* adapter, const uint8_t localAddress[12]);
int GigEProCloseChannel(void* channel);
int GigEProPutBuffer(void* stream, uint8_t* buffer, uint32_t size);
int GigEProWaitBuffer(void* stream, uint32_t timeoutMs, uint32_t* bufferToken, uint32_t* status,
                      uint8_t frameInfo[72]);
int GigEProReleaseBuffer(void* stream, uint32_t bufferToken);
int GigEProGetStatistics(void* stream, uint8_t statistics[129]);
int GigEProReceive(void* channel, uint32_t timeoutMs, uint8_t* sender, uint8_t* buffer,
                   uint32_t* size);
int GigEProSend(void* channel, uint32_t unused, const uint8_t peer[12], const uint8_t* data,
                uint32_t size);
int GigEProGetAdapterInfo(void* adapter, uint8_t address[12]);
uint16_t GigEProGetVersion(void* handle, uint32_t value);
uint32_t GigEProGetLastError();

namespace hal {
class GigEAdapterStream;
// The stream object behind a stream handle.
GigEAdapterStream* AdapterStreamOf(void* stream);
}  // namespace hal

#endif  // VANTREL2_SRC_GIGE_GIGEADAPTERDRIVER_H
