/*
 * Binds the shared bus-event code in hal to the IEEE-1394 case. One constant descriptor holds the
 * window names, the interface classes, the window procedure and the function that lists bus paths,
 * and each entry point passes it on. Registration also hands over the thread function, which
 * enters the shared loop with the same descriptor, so both threads and the window procedure work
 * from identical settings.
 */
#include "src/1394/Ieee1394BusEvents.h"

#include "src/1394/Ieee1394BusServices.h"

const char* const kFWBusEventClassName = "HVN 1394 Device Message Processing Loop";
const char* const kFWBusEventWindowName = "HVN 1394 Device Callback Window";

namespace {

const char* const kInterfaceClasses[] = {
    "{0B098CA3-DBBA-4F77-B74C-D2775F88012D}", "{1E727681-C5E7-4007-9971-8B10B396B75E}",
    "{31646524-2FCB-4DA2-AFA9-CD9CDBA9E1C2}", "{6BDD1FC1-810F-11D0-BEC7-08002BE2092F}",
    "{D1C9EDD7-476B-4ABE-8A72-D376F9893998}",
};

// Built on the first call and then shared by reference. Both the registering thread and the event
// thread come through here, and C++ guarantees that a function-local static is initialised once
// even when first calls coincide.
const BusEventKind& Kind() {
    static const BusEventKind kind{kFWBusEventClassName,
                                   kFWBusEventWindowName,
                                   "{CBC2C42D-DB58-4407-AD0C-D35DB31000DA}",
                                   kInterfaceClasses,
                                   sizeof(kInterfaceClasses) / sizeof(kInterfaceClasses[0]),
                                   HalBusInterface1394,
                                   FWBusEventWindowProc,
                                   hal::GetHVNBusPaths};
    return kind;
}

}  // namespace

HALError HAL_1394RegisterBusEvents(void** handle, HALBusEventCallback callback, void* context) {
    return hal::RegisterBusEvents(Kind(), FWBusEventCallbackThread, handle, callback, context);
}

HALError HAL_1394DeregisterBusEvents(void* handle) {
    return hal::DeregisterBusEvents(Kind(), handle, 3, 1000,
                                    "Failed to join 1394 bus events thread");
}

void FWBusEventCallbackThread(std::shared_ptr<BusCallbackInfo> info) {
    hal::RunBusEventThread(Kind(), info);
}

intptr_t FWBusEventWindowProc(platform::Window window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam) {
    return hal::BusEventWindowProc(Kind(), window, message, wParam, lParam);
}
