#ifndef VANTREL2_CORE_BUS_BUSEVENTGATE_H
#define VANTREL2_CORE_BUS_BUSEVENTGATE_H

#include <cstdint>

namespace Vantrel2 {

class BusMaster;

// What stands between the lower layers' bus-event threads and a BusMaster. The layers get a
// token, never the object's address: a bus-event thread can outlive its bounded deregistration
// and call once more, and that call must find either the live object or nothing. Tokens are
// process-wide numbers never reused; one is open at a time.
//
// Its mutex is a leaf: held only to read or change the gate, never across a call.
class BusEventGate {
  public:
    // Opens a fresh token for `master` (replacing any open one) and answers it as the context
    // to give the layers.
    static void* Open(BusMaster* master);
    // Closes `token` when it is the open one: later calls with it return at once.
    static void Close(void* token);

    // The object a call with `token` may use, counted as inside until Leave; null for a closed
    // or unknown token.
    static BusMaster* Enter(void* token);
    static void Leave(BusMaster* master);
    // Waits until no call that entered for `master` is inside any more.
    static void WaitForCallsInside(BusMaster* master);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_BUSEVENTGATE_H
