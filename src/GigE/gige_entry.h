#ifndef VANTREL2_SRC_GIGE_GIGE_ENTRY_H
#define VANTREL2_SRC_GIGE_GIGE_ENTRY_H

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "src/GigE/transport/OriginalPacket.h"
#include "src/GigE/transport/PacketResendInfo.h"
#include "src/gvcp/HALDiscoveryAck.h"
#include "src/shared/BusEvents.h"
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

// ---- Enumeration, records, driver facts, streams, events and the bus-level operations ----
// (defined in GigEEntryPending.cpp until the transport's own versions replace them)

// Enumeration: `records` receives up to `*count` camera handles, `*count` the cameras found.
HALError HAL_GigEGetCameras(void** records, uint32_t* count);
HALError HAL_GigEFreeCamera(void* camera);
HALError HAL_GigERegisterBusEvents(void** handle, HALBusEventCallback callback, void* context);
HALError HAL_GigEDeregisterBusEvents(void* handle);

HALError HAL_GigEGetConfigInfo(void* camera, uint32_t* registerBase, uint32_t* vendorId,
                               uint32_t* chipId, uint32_t* unitSwVersion,
                               uint32_t* unitSubSwVersion, char* vendorName, char* modelName,
                               uint32_t* vendorNameSize, uint32_t* modelNameSize);
HALError HAL_GigECheckDriverCompatibility(void* camera, uint32_t version, std::string& message);
HALError HAL_GigEGetDriverType(void* camera, uint32_t* kind);
HALError HAL_GigEIsLegacyCamera(void* camera, bool* legacy);
bool HAL_GigEIsUpdaterMode(void* camera);
HALError HAL_GigEGetCameraIPAddress(void* camera, uint32_t* address);
HALError HAL_GigEGetHostIPAddress(void* camera, uint32_t* address);
HALError HAL_GigEGetHostPort(void* camera, uint32_t* port);
HALError HAL_GigEGetPCIeBusSpeed(void* camera, uint32_t* speed);
HALError HAL_GigEDiscoverPacketSize(void* camera, uint32_t* packetSize);
HALError HAL_GigESetHeartbeat(void* camera, bool enable);

HALError HAL_GigEStreamInit(void* camera, IsoSettings* settings);
HALError HAL_GigEStreamStart(void* camera, HALBufferArray* buffers, HALBufferCallback callback,
                             void* context);
HALError HAL_GigEStreamQueueBuffer(void* camera, HALBuffer* buffer);
HALError HAL_GigEStreamStop(void* camera);
HALError HAL_GigEStreamDeinit(void* camera);

// Camera events: the message channel's context is stored in `*eventHandle`.
HALError HAL_GigERegisterEvent(void* camera, void** eventHandle);
HALError HAL_GigEDeregisterEvent(void* camera, void* eventHandle);
// The oldest event's payload into `buffer`, which must hold HAL_GigEEventGetMaxSize bytes;
// `*size` in: the buffer's size, out: the payload's. The time-out is a 64-bit number of
// milliseconds in two words, all ones for no limit: 11 when it passes, 35 when cancelled.
HALError HAL_GigEEventWait(void* eventHandle, void* buffer, uint32_t* size, uint32_t timeoutLow,
                           uint32_t timeoutHigh);
HALError HAL_GigEEventCancelWait(void* eventHandle);
HALError HAL_GigEEventFlush(void* eventHandle);
HALError HAL_GigEEventGetMaxSize(void* eventHandle, uint32_t* size);
// The first entry's event id and time stamp of an event payload (at least 16 bytes).
HALError HAL_GigEEventGetId(const void* payload, uint32_t size, uint64_t* id);
HALError HAL_GigEEventGetTimestamp(const void* payload, uint32_t size, uint64_t* timestamp);

HALError HAL_GigESetPacketResendInfo(void* camera, const PacketResendInfo* settings);
HALError HAL_GigEGetPacketResendInfo(void* camera, PacketResendInfo* settings);
HALError HAL_GigEGetResendRequestedCount(void* camera, uint32_t* count);
HALError HAL_GigEGetResendReceivedCount(void* camera, uint32_t* count);
HALError HAL_GigEResetResendRequestedCount(void* camera);
HALError HAL_GigEResetResendReceivedCount(void* camera);
HALError HAL_GigESetPacketCapture(void* camera, std::shared_ptr<std::list<OriginalPacket>> packets,
                                  const std::vector<uint32_t>* filter);
HALError HAL_GigESetMulticastAddress(void* camera, uint32_t address);
HALError HAL_GigESetReceiverMode(void* camera, bool receiveOnly);

HALError HAL_GvcpDiscovery(HALDiscoveryAck* acks, uint32_t* count);
HALError HAL_GigEForceIPAddress(uint16_t macHigh, uint32_t macLow, uint32_t address, uint32_t mask,
                                uint32_t gateway);
HALError HAL_GigEForceAllIPAddresses();
HALError HAL_GigEForceIPAddressBySerial(uint32_t serialNumber);

#endif  // VANTREL2_SRC_GIGE_GIGE_ENTRY_H
