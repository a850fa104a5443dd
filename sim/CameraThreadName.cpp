#include "sim/CameraThreadName.h"

#include <pthread.h>

namespace sim {

void NameCameraThread() {
    // The name is a label for measurements; a thread left unnamed is only counted as the host's.
    pthread_setname_np(pthread_self(), kCameraThreadName);
}

}  // namespace sim
