/*
 * Maps opaque tokens to the one BusMaster that is open and counts the calls running inside each
 * object. Entering and closing take the same mutex, so once Close has returned no further call
 * gets in with that token and the count can only fall. Teardown therefore has to close first and
 * wait second.
 */
#include "core/bus/BusEventGate.h"

#include <map>

#include "platform/Mutex.h"

namespace Vantrel2 {
namespace {

struct GateState {
    platform::Mutex mutex;
    platform::ConditionVariable left;
    uintptr_t nextToken GUARDED_BY(mutex) = 1;
    uintptr_t openToken GUARDED_BY(mutex) = 0;
    BusMaster* openMaster GUARDED_BY(mutex) = nullptr;
    std::map<const BusMaster*, uint32_t> inside GUARDED_BY(mutex);
};

// Never destroyed: a bus-event thread may still call while the process exits.
GateState& Gate() {
    static GateState* state = new GateState;
    return *state;
}

}  // namespace

void* BusEventGate::Open(BusMaster* master) {
    GateState& gate = Gate();
    platform::MutexLock lock(gate.mutex);
    // Numbering starts at 1, which leaves 0 free to mean that no token is open.
    gate.openToken = gate.nextToken++;
    gate.openMaster = master;
    return reinterpret_cast<void*>(gate.openToken);
}

void BusEventGate::Close(void* token) {
    GateState& gate = Gate();
    platform::MutexLock lock(gate.mutex);
    if (gate.openToken != 0 && gate.openToken == reinterpret_cast<uintptr_t>(token)) {
        gate.openToken = 0;
        gate.openMaster = nullptr;
    }
}

BusMaster* BusEventGate::Enter(void* token) {
    GateState& gate = Gate();
    platform::MutexLock lock(gate.mutex);
    if (gate.openToken == 0 || gate.openToken != reinterpret_cast<uintptr_t>(token)) {
        return nullptr;
    }
    ++gate.inside[gate.openMaster];
    return gate.openMaster;
}

void BusEventGate::Leave(BusMaster* master) {
    GateState& gate = Gate();
    platform::MutexLock lock(gate.mutex);
    auto found = gate.inside.find(master);
    // The entry goes away with its last call, so being in the map is enough to mean that somebody
    // is inside. With two calls in, the first Leave makes 2 into 1 and wakes nobody.
    if (found != gate.inside.end() && --found->second == 0) {
        gate.inside.erase(found);
        gate.left.NotifyAll();
    }
}

void BusEventGate::WaitForCallsInside(BusMaster* master) {
    GateState& gate = Gate();
    platform::MutexLock lock(gate.mutex);
    while (gate.inside.count(master) != 0) {
        gate.left.Wait(lock);
    }
}

}  // namespace Vantrel2
