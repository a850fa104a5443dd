#ifndef VANTREL2_SRC_USB_USBBUSEVENTS_H
#define VANTREL2_SRC_USB_USBBUSEVENTS_H

#include <cstdint>
#include <memory>

#include "platform/MessageWindow.h"
#include "src/shared/BusEvents.h"
#include "src/shared/HALError.h"

// The USB bus-event thread: interface code 1, handle notifications on the USB 3 host-controller
// interfaces, interface notifications for the USB camera driver's class.

// As HAL_1394RegisterBusEvents.
HALError HAL_UsbRegisterBusEvents(void** handle, HALBusEventCallback callback, void* context);
// One close message and a join of up to 2 s; otherwise as HAL_1394DeregisterBusEvents.
HALError HAL_UsbDeregisterBusEvents(void* handle);

void UsbBusEventCallbackThread(std::shared_ptr<BusCallbackInfo> info);
intptr_t UsbBusEventWindowProc(platform::Window window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam);

extern const char* const kUsbBusEventClassName;   // "HVN Usb Device Message Processing Loop"
extern const char* const kUsbBusEventWindowName;  // "HVN Usb Device Callback Window"

#endif  // VANTREL2_SRC_USB_USBBUSEVENTS_H
