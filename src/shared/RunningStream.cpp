/*
 * Hands a running stream from the code that starts it to callers on other threads through the
 * record's `streamState` field. That field owns a heap-allocated shared pointer, created by
 * InstallStream, copied by FindStream and deleted by RemoveStream, with one mutex around each
 * access.
 */
#include "src/shared/RunningStream.h"

#include <utility>

#include "platform/Mutex.h"

namespace hal {

namespace {

using StreamHolder = std::shared_ptr<RunningStream>;

// Guards every record's `streamState` field (a leaf: nothing else is taken under it).
platform::Mutex g_streamFieldMutex;

}  // namespace

bool InstallStream(CameraInfo* record, std::shared_ptr<RunningStream> stream) {
    if (record == nullptr || !stream) {
        return false;
    }
    platform::MutexLock lock(g_streamFieldMutex);
    if (record->streamState != nullptr) {
        return false;
    }
    record->streamState = new StreamHolder(std::move(stream));
    return true;
}

std::shared_ptr<RunningStream> FindStream(const CameraInfo* record) {
    if (record == nullptr) {
        return nullptr;
    }
    platform::MutexLock lock(g_streamFieldMutex);
    const auto* holder = static_cast<const StreamHolder*>(record->streamState);
    // The copy is made under the lock, so the caller's reference counts before RemoveStream can
    // delete the holder.
    return holder != nullptr ? *holder : nullptr;
}

void RemoveStream(CameraInfo* record, const RunningStream* stream) {
    if (record == nullptr) {
        return;
    }
    StreamHolder released;
    {
        platform::MutexLock lock(g_streamFieldMutex);
        auto* holder = static_cast<StreamHolder*>(record->streamState);
        // A late stop for an earlier stream leaves a newer one installed.
        if (holder == nullptr || holder->get() != stream) {
            return;
        }
        released = std::move(*holder);
        delete holder;
        record->streamState = nullptr;
    }
    // The last reference may go here, outside the lock.
}

}  // namespace hal
