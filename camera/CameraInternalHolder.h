#ifndef VANTREL2_CAMERA_CAMERAINTERNALHOLDER_H
#define VANTREL2_CAMERA_CAMERAINTERNALHOLDER_H

#include <memory>
#include <utility>

#include "camera/CameraInternal.h"

namespace Vantrel2 {

// What a public camera object points to: its one reference to the implementation. Keeping the
// shared pointer behind this record keeps the standard library out of the public headers, and
// lets a synchronised start hold further references while the camera object goes away.
class CameraInternalHolder {
  public:
    CameraInternalHolder() = default;
    CameraInternalHolder(const CameraInternalHolder&) = delete;
    CameraInternalHolder& operator=(const CameraInternalHolder&) = delete;

    // Null only when the implementation could not be made.
    CameraInternal* Get() const { return m_implementation.get(); }
    const std::shared_ptr<CameraInternal>& Shared() const { return m_implementation; }
    void Reset(std::shared_ptr<CameraInternal> implementation = nullptr) {
        m_implementation = std::move(implementation);
    }

  private:
    std::shared_ptr<CameraInternal> m_implementation;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_CAMERAINTERNALHOLDER_H
