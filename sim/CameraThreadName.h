#pragma once

namespace sim {

// Threads that stand in for a camera's own hardware carry this name (as the system shows it
// in /proc), so that a measurement of the host's cost can leave them out.
inline constexpr const char kCameraThreadName[] = "vt2sim-camera";

// Names the calling thread kCameraThreadName.
void NameCameraThread();

}  // namespace sim
