#ifndef VANTREL2_SRC_SHARED_STREAMABORTCALLBACK_H
#define VANTREL2_SRC_SHARED_STREAMABORTCALLBACK_H

#include <memory>

namespace Vantrel2 {
class Iso;
}

// What the capture object hands with a weak pointer to itself to a stream set-up: called outside
// the interface object's mutex when the device is closed while it streams, it stops that
// object's image transfer if the object still exists.
typedef void (*StreamAbortCallback)(std::weak_ptr<Vantrel2::Iso> owner);

#endif  // VANTREL2_SRC_SHARED_STREAMABORTCALLBACK_H
