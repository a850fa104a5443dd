#ifndef VANTREL2_SRC_GIGE_GIGEFILTERDRIVER_H
#define VANTREL2_SRC_GIGE_GIGEFILTERDRIVER_H

#include <cstdint>

// The stream interface over the GigE filter drivers. Every function but the first two, the
// last error and the query answers 1 on success and 0 on failure, after setting the calling
// thread's last error (0 on success): 1 no driver or a closed stream, 2 the stream did not
// open, 3 no completion port, 4 out of memory, 5 queueing failed, 6 the completion request or
// its wait failed, 7 statistics failed, 8 the wait timed out, 9 release failed, 100 the
// control code failed. A stream handle is what SRVXOpenStream gave; a null one is error 1.
// Buffers are named by the 32-bit token they were queued under.

int SRVXInitialize();
int SRVXUninitialize();
int SRVXIsDriverPresent();
int SRVXIsLwfDriver();
int SRVXOpenStream(const uint8_t record[154], void** stream);
int SRVXCloseStream(void* stream);
int SRVXPutBuffer(void* stream, uint8_t* buffer, uint32_t size);
int SRVXWaitBuffer(void* stream, uint32_t timeoutMs, uint32_t* bufferToken, uint32_t* status,
                   uint8_t frameInfo[124]);
int SRVXReleaseBuffer(void* stream, uint32_t bufferToken);
int SRVXGetStatistics(void* stream, uint8_t statistics[257]);
int SRVXGetLwfStatistics(void* stream, uint8_t statistics[257]);
int SRVXSendControlCode(void* stream, uint32_t code);
uint32_t SRVXGetLastError();
// The driver's 16-bit answer to `value`, through one probe opened on first use; 0 on failure.
uint16_t SRVXQueryDriver(uint32_t value);

// Whether a frame-information status word (network order) says the receiving application holds
// control of the camera.
bool gige_is_control_privilege(uint16_t statusWord);

#endif  // VANTREL2_SRC_GIGE_GIGEFILTERDRIVER_H
