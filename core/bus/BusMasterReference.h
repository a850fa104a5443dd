#ifndef VANTREL2_CORE_BUS_BUSMASTERREFERENCE_H
#define VANTREL2_CORE_BUS_BUSMASTERREFERENCE_H

#include "core/bus/BusMaster.h"

namespace Vantrel2 {

// One reference to the process-wide registry for the length of a scope. Declare it before any
// interface object taken from the registry: were this the last user, giving the reference back
// first would close the device under the call.
class BusMasterReference {
  public:
    BusMasterReference() : m_master(BusMaster::Acquire()) {}
    ~BusMasterReference() {
        if (m_master != nullptr) {
            BusMaster::Release();
        }
    }
    BusMasterReference(const BusMasterReference&) = delete;
    BusMasterReference& operator=(const BusMasterReference&) = delete;

    // Null when the registry could not be made.
    BusMaster* Get() const { return m_master; }

  private:
    BusMaster* m_master;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_BUSMASTERREFERENCE_H
