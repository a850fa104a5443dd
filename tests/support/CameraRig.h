#ifndef VANTREL2_TESTS_SUPPORT_CAMERARIG_H
#define VANTREL2_TESTS_SUPPORT_CAMERARIG_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bus/HardwareInterface.h"
#include "core/bus/IOBase.h"
#include "sim/1394/World1394.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/u3v/U3vHostDriver.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

namespace testsupport {

// The buses a rig can put its camera on.
enum class RigBus {
    kIeee1394Camera,  // the IEEE-1394 camera driver
    kIeee1394Bus,     // the IEEE-1394 bus driver, with a second camera on the bus
    kUsb2,            // the USB 2 camera driver
    kUsb3Host,        // an IIDC device behind the USB 3 host-controller driver
    kUsb3Vision,      // a USB3 Vision camera behind the USB 3 host-controller driver
};

const char* RigBusName(RigBus bus);
// Every bus the rig serves.
std::vector<RigBus> AllRigBuses();

// One simulated camera of a preset on a chosen bus of a machine of its own, found by that bus
// layer's own enumeration and wrapped in the bus's interface object. Feature tests bind their
// objects to it as a connect would and look at the model's store (values, access log,
// failures) to see what reached the camera. One rig at a time: each is a whole machine.
class CameraRig {
  public:
    CameraRig(sim::IidcPreset preset, RigBus bus);
    ~CameraRig();
    CameraRig(const CameraRig&) = delete;
    CameraRig& operator=(const CameraRig&) = delete;

    RigBus Bus() const { return m_bus; }
    sim::IidcCamera& Model() { return *m_model; }
    sim::RegisterStore& Registers() { return m_model->Registers(); }
    // The bus address of a register at `offset` from the model's command base.
    uint64_t Address(uint32_t offset) const { return m_model->CsrAddress(offset); }
    // The camera's stored value of a register at `offset` from the command base (0xDEADBEEF
    // when the camera lacks it).
    uint32_t Stored(uint32_t offset) const;

    // The enumeration's record of the camera, null when enumeration did not find it. The
    // interface object owns it.
    CameraInfo* Record() const { return m_record; }
    // The interface object over the record, null without a record.
    const std::shared_ptr<Vantrel2::HardwareInterface>& Interface() const { return m_interface; }
    // The unit-directory offset in bytes as the interface object reports it (0xDEADBEEF when it
    // cannot tell).
    uint32_t UnitDirectoryOffset() const;
    // Binds `object` as a connect does: command-register base 0xF0000000 plus the reported
    // unit-directory offset, CSR base 0xF0000000.
    void Bind(Vantrel2::IOBase& object) const;

    // The USB3 Vision camera's driver (its event endpoint, its camera); null on other buses.
    sim::U3vHostDriver* U3vDriver() const { return m_u3vDriver.get(); }

    // One quadlet through the bus layer's register entry point.
    HALError ReadThroughLayer(uint32_t addressLow, uint16_t addressHigh, uint32_t* value);
    HALError WriteThroughLayer(uint32_t addressLow, uint16_t addressHigh, uint32_t value);

  private:
    void PlaceOnIeee1394(bool busDriver);
    void PlaceOnUsb2();
    void PlaceOnUsb3Host();
    void PlaceOnUsb3Vision();
    void Enumerate();

    const RigBus m_bus;
    sim::IsolatedState m_state;
    sim::World m_world;
    sim::World1394 m_world1394{m_world};
    std::shared_ptr<sim::IidcCamera> m_model;
    std::vector<std::shared_ptr<void>> m_keep;  // drivers and cameras the world refers to
    std::shared_ptr<sim::U3vHostDriver> m_u3vDriver;
    bool m_u3vMutex = false;
    CameraInfo* m_record = nullptr;
    std::shared_ptr<Vantrel2::HardwareInterface> m_interface;
};

}  // namespace testsupport

#endif  // VANTREL2_TESTS_SUPPORT_CAMERARIG_H
