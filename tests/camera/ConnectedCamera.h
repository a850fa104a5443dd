#ifndef VANTREL2_TESTS_CAMERA_CONNECTEDCAMERA_H
#define VANTREL2_TESTS_CAMERA_CONNECTEDCAMERA_H

#include <gtest/gtest.h>

#include <memory>

#include "camera/IidcCameraInternal.h"
#include "tests/camera/CameraRegistryRig.h"

namespace cameratest {

// A camera implementation that shows its stream object and its format steps to the tests.
class ProbedCamera : public Vantrel2::IidcCameraInternal {
  public:
    Vantrel2::Iso& Stream() { return *m_iso; }
    Vantrel2::Error ComputeFormat(Vantrel2::CaptureFormat* format) {
        return ComputeCaptureFormat(format);
    }
};

// A rig's camera, listed by the started registry, with a camera object connected to it.
struct ConnectedCamera {
    ConnectedCamera(sim::IidcPreset preset, testsupport::RigBus bus) : registry(preset, bus) {}
    ConnectedCamera(const sim::IidcPresetDescription& description, testsupport::RigBus bus)
        : registry(description, bus) {}

    // False with a test failure when the camera cannot be connected.
    bool Connect() {
        if (!registry.started) {
            ADD_FAILURE() << "the registry did not start";
            return false;
        }
        Vantrel2::HVNGuid guid = registry.Guid();
        const Vantrel2::Error error = camera.Connect(&guid);
        EXPECT_EQ(error, Vantrel2::ErrorOk) << error.GetDescription();
        return error == Vantrel2::ErrorOk;
    }
    sim::RegisterStore& Registers() { return registry.rig.Registers(); }
    uint32_t Stored(uint32_t offset) const { return registry.rig.Stored(offset); }

    RegistryRig registry;
    ProbedCamera camera;
};

}  // namespace cameratest

#endif  // VANTREL2_TESTS_CAMERA_CONNECTEDCAMERA_H
