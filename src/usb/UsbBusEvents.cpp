/*
 * Supplies the USB side of the shared bus-event code in hal. Registration and deregistration pass
 * it one fixed description of the USB bus, and registration also passes the thread function
 * defined here. That thread function and the window procedure hand control straight back to hal
 * with the same description, so no state is kept here beyond it.
 */
#include "src/usb/UsbBusEvents.h"

#include "src/1394/Ieee1394BusServices.h"

const char* const kUsbBusEventClassName = "HVN Usb Device Message Processing Loop";
const char* const kUsbBusEventWindowName = "HVN Usb Device Callback Window";

namespace {

const char* const kInterfaceClasses[] = {"{CC881AAE-9030-40C1-9CC3-2E515D68065E}"};

// The static is built on the first call, and the language makes a second thread wait for that, so
// callers and the event thread share one object.
const BusEventKind& Kind() {
    static const BusEventKind kind{kUsbBusEventClassName,
                                   kUsbBusEventWindowName,
                                   "{F999B6C3-3879-4165-879E-0DF4FB7C3485}",
                                   kInterfaceClasses,
                                   sizeof(kInterfaceClasses) / sizeof(kInterfaceClasses[0]),
                                   HalBusInterfaceUsb,
                                   UsbBusEventWindowProc,
                                   hal::GetHVNBusPaths};
    return kind;
}

}  // namespace

HALError HAL_UsbRegisterBusEvents(void** handle, HALBusEventCallback callback, void* context) {
    return hal::RegisterBusEvents(Kind(), UsbBusEventCallbackThread, handle, callback, context);
}

HALError HAL_UsbDeregisterBusEvents(void* handle) {
    return hal::DeregisterBusEvents(Kind(), handle, 1, 2000,
                                    "Failed to join USB bus events thread");
}

void UsbBusEventCallbackThread(std::shared_ptr<BusCallbackInfo> info) {
    hal::RunBusEventThread(Kind(), info);
}

intptr_t UsbBusEventWindowProc(platform::Window window, uint32_t message, uintptr_t wParam,
                               intptr_t lParam) {
    return hal::BusEventWindowProc(Kind(), window, message, wParam, lParam);
}
