#ifndef VANTREL2_TESTS_CAMERA_CAMERAREGISTRYRIG_H
#define VANTREL2_TESTS_CAMERA_CAMERAREGISTRYRIG_H

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include <vantrel2/Error.h>

#include "core/bus/BusMaster.h"
#include "tests/support/CameraRig.h"
#include "tests/support/ThreadCount.h"

namespace cameratest {

// A rig's camera as the started bus registry lists it: what a camera object connects to.
class RegistryRig {
  public:
    RegistryRig(sim::IidcPreset preset, testsupport::RigBus bus)
        : rig(preset, bus), master(Vantrel2::BusMaster::Acquire()) {
        started = master->Start() == Vantrel2::ErrorOk;
    }
    RegistryRig(const sim::IidcPresetDescription& description, testsupport::RigBus bus)
        : rig(description, bus), master(Vantrel2::BusMaster::Acquire()) {
        started = master->Start() == Vantrel2::ErrorOk;
    }
    ~RegistryRig() { Vantrel2::BusMaster::Release(); }
    RegistryRig(const RegistryRig&) = delete;
    RegistryRig& operator=(const RegistryRig&) = delete;

    // The registry's identifier of the rig's camera (all zeros when not listed). A USB3 Vision
    // camera is listed under a serial number of its own, and alone on its machine.
    Vantrel2::HVNGuid Guid() {
        Vantrel2::HVNGuid guid;
        if (master->GetCameraFromSerialNumber(rig.Model().Identity().chipIdLow, &guid) !=
            Vantrel2::ErrorOk) {
            master->GetCameraFromIndex(0, &guid);
        }
        return guid;
    }
    // The serial number the registry counts the rig's camera's generations under.
    uint32_t Serial() {
        const auto hwInterface = RegistryInterface();
        uint32_t offset = 0, vendorId = 0, chipId = 0, unitSw = 0, unitSubSw = 0;
        char vendor[512] = {}, model[512] = {};
        uint32_t vendorSize = sizeof(vendor), modelSize = sizeof(model);
        if (!hwInterface ||
            hwInterface->GetConfigInfo(&offset, &vendorId, &chipId, &unitSw, &unitSubSw, vendor,
                                       model, &vendorSize, &modelSize) != HalOk) {
            return 0;
        }
        return chipId;
    }
    std::shared_ptr<Vantrel2::HardwareInterface> RegistryInterface() {
        return master->FindHwInterface(Guid());
    }

    testsupport::CameraRig rig;
    Vantrel2::BusMaster* master;
    bool started = false;
};

inline std::string Text(const Vantrel2::Error& error) {
    return error.GetDescription();
}

inline std::string CauseText(const Vantrel2::Error& error) {
    return error.GetCause().GetDescription();
}

using testsupport::ThreadCount;

}  // namespace cameratest

#endif  // VANTREL2_TESTS_CAMERA_CAMERAREGISTRYRIG_H
