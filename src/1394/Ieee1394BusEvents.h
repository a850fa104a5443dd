#ifndef VANTREL2_SRC_1394_BUSEVENTS1394_H
#define VANTREL2_SRC_1394_BUSEVENTS1394_H

#include <cstdint>
#include <memory>

#include "platform/MessageWindow.h"
#include "src/shared/BusEvents.h"
#include "src/shared/HALError.h"

// The IEEE-1394 bus-event thread: interface code 0, handle notifications on the bus driver's
// interfaces, interface notifications for the camera, virtual and host-controller classes.

// Starts the thread; *handle receives its thread object once the window and its notifications
// are live. 2 for a null handle or callback; 1 when the thread could not set up its window (it
// has ended by then).
HALError HAL_1394RegisterBusEvents(void** handle, HALBusEventCallback callback, void* context);
// Closes the window (up to three close messages, each followed by a join of up to 1 s) and
// releases the thread object: 0; 2 for a null handle; 1 when the handle's window no longer
// exists (its thread object is released too) or the handle is not an IEEE-1394 registration
// (left alone).
HALError HAL_1394DeregisterBusEvents(void* handle);

void FWBusEventCallbackThread(std::shared_ptr<BusCallbackInfo> info);
intptr_t FWBusEventWindowProc(platform::Window window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam);

extern const char* const kFWBusEventClassName;   // "HVN 1394 Device Message Processing Loop"
extern const char* const kFWBusEventWindowName;  // "HVN 1394 Device Callback Window"

#endif  // VANTREL2_SRC_1394_BUSEVENTS1394_H
