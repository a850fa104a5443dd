#ifndef VANTREL2_SRC_GIGE_GIGE_ENTRY_H
#define VANTREL2_SRC_GIGE_GIGE_ENTRY_H

#include <cstdint>

#include "src/GigE/transport/PacketResendInfo.h"
#include "src/shared/HALBuffer.h"
#include "src/shared/HALError.h"
#include "src/shared/IsoSettings.h"

// The GigE entry points that the layers above call. `camera` is the opaque record handle of a
// camera (socket or adapter path). Every entry point answers 2 for a null record or a null
// output.

// Transaction settings: the time-out in microseconds, whole milliseconds kept; a time-out under
// one millisecond becomes one millisecond, never 0.
HALError HAL_GigEGetAsyncParameters(void* camera, uint32_t* timeoutUs, uint32_t* retries);
HALError HAL_GigESetAsyncParameters(void* camera, uint32_t timeoutUs, uint32_t retries);

// Register and memory access, each call under the process-wide GigE mutex. Register values are
// in host order; `addressHigh` selects the older protocol's address space.
HALError HAL_GigEWriteRegister(void* camera, uint32_t address, uint16_t addressHigh,
                               uint32_t value);
HALError HAL_GigEReadRegister(void* camera, uint32_t address, uint16_t addressHigh,
                              uint32_t* value);
HALError HAL_GigEWriteRegisterBlock(void* camera, uint32_t address, uint16_t addressHigh,
                                    const uint8_t* data, uint32_t quadlets);
HALError HAL_GigEReadRegisterBlock(void* camera, uint32_t address, uint16_t addressHigh,
                                   uint8_t* data, uint32_t quadlets);
HALError HAL_GvcpWriteReg(void* camera, uint32_t address, uint32_t* value);
HALError HAL_GvcpReadReg(void* camera, uint32_t address, uint32_t* value);
HALError HAL_GvcpWriteRegBlock(void* camera, uint32_t address, uint32_t* values, uint32_t count);
HALError HAL_GvcpReadRegBlock(void* camera, uint32_t address, uint32_t* values, uint32_t count);
HALError HAL_GvcpWriteMem(void* camera, uint32_t address, uint8_t* data, uint32_t quadlets);
HALError HAL_GvcpReadMem(void* camera, uint32_t address, uint8_t* data, uint32_t quadlets);

// Streams: an adapter-driver record goes to the adapter path, any other to the socket path.
HALError HAL_GigEStreamInit(void* camera, IsoSettings* settings);
HALError HAL_GigEStreamStart(void* camera, HALBufferArray* buffers, HALBufferCallback callback,
                             void* context);
HALError HAL_GigEStreamQueueBuffer(void* camera, HALBuffer* buffer);
HALError HAL_GigEStreamStop(void* camera);
HALError HAL_GigEStreamDeinit(void* camera);
HALError HAL_GigEDiscoverPacketSize(void* camera, uint32_t* packetSize);

// Stream settings.
HALError HAL_GigESetPacketResendInfo(void* camera, const PacketResendInfo* settings);
HALError HAL_GigEGetPacketResendInfo(void* camera, PacketResendInfo* settings);
HALError HAL_GigESetMulticastAddress(void* camera, uint32_t address);
HALError HAL_GigESetReceiverMode(void* camera, bool receiveOnly);

#endif  // VANTREL2_SRC_GIGE_GIGE_ENTRY_H
