#ifndef VANTREL2_TESTS_SUPPORT_CAMERARIG_H
#define VANTREL2_TESTS_SUPPORT_CAMERARIG_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/bus/HardwareInterface.h"
#include "core/bus/IOBase.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/SimDriver.h"
#include "sim/World.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/iidc/IidcPresets.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HALError.h"

namespace sim {
class GigESimCamera;
class GigESimMessageChannel;
class IsoTransmitter;
class U3VFrameSender;
class FrameSource;
}  // namespace sim

namespace testsupport {

// The buses a rig can put its camera on.
enum class RigBus {
    kIeee1394Camera,  // the IEEE-1394 camera driver
    kIeee1394Bus,     // the IEEE-1394 bus driver, with a second camera on the bus
    kUsb2,            // the USB 2 camera driver
    kUsb3Host,        // an IIDC device behind the USB 3 host-controller driver
    kUsb3Vision,      // a USB3 Vision camera behind the USB 3 host-controller driver
    kGigE,            // a GigE Vision camera on loopback, registers over GVCP
    kGigELegacy,      // a GigE camera of the older register protocol only, on loopback
};

const char* RigBusName(RigBus bus);
// Every bus the rig serves without a network.
std::vector<RigBus> AllRigBuses();
// The two GigE buses; they need the test's private network (VT2_REQUIRE_PRIVATE_NETWORK).
std::vector<RigBus> GigERigBuses();

// One simulated camera of a preset on a chosen bus of a machine of its own, found by that bus
// layer's own enumeration and wrapped in the bus's interface object. Feature tests bind their
// objects to it as a connect would and look at the model's store (values, access log,
// failures) to see what reached the camera. One rig at a time: each is a whole machine.
//
// The machine's driver folder holds the file of the driver the bus uses, with a version of its
// own: "HVNCam.sys" 2.9.1.12, "HVN1394.sys" 2.8.5.4, "HVNUSBCam.sys" 2.6.4.1 and "HVNXHCI.sys"
// 2.7.3.0 (the GigE buses have no driver file). A GigE preset's bootstrap gives the GigE camera
// its MAC address, user name, first URL, updater mode and further discovery answers.
class CameraRig {
  public:
    CameraRig(sim::IidcPreset preset, RigBus bus);
    // A camera built from a description, for variants of a preset.
    CameraRig(const sim::IidcPresetDescription& description, RigBus bus);
    ~CameraRig();
    CameraRig(const CameraRig&) = delete;
    CameraRig& operator=(const CameraRig&) = delete;

    RigBus Bus() const { return m_bus; }
    sim::IidcCamera& Model() { return *m_model; }
    sim::RegisterStore& Registers() { return m_model->Registers(); }
    // The second camera of the IEEE-1394 bus driver's bus, null on the other buses.
    sim::IidcCamera* Peer() const { return m_peer.get(); }
    // The bus address of a register at `offset` from the model's command base.
    uint64_t Address(uint32_t offset) const { return m_model->CsrAddress(offset); }
    // The camera's stored value of a register at `offset` from the command base (0xDEADBEEF
    // when the camera lacks it).
    uint32_t Stored(uint32_t offset) const;

    // The enumeration's record of an IEEE-1394 or USB camera, null when enumeration did not
    // find it (and on the GigE buses, whose records are the transport's). The interface object
    // owns it.
    CameraInfo* Record() const { return m_record; }
    // The interface object over the record, null without a record.
    const std::shared_ptr<Vantrel2::HardwareInterface>& Interface() const { return m_interface; }
    // Puts a test's own interface object over the same record in the rig's place; the rig then
    // closes that one at its end.
    void UseInterface(std::shared_ptr<Vantrel2::HardwareInterface> hardwareInterface) {
        m_interface = std::move(hardwareInterface);
    }
    // The unit-directory offset in bytes as the interface object reports it (0xDEADBEEF when it
    // cannot tell).
    uint32_t UnitDirectoryOffset() const;
    // Binds `object` as a connect does: command-register base 0xF0000000 plus the reported
    // unit-directory offset, CSR base 0xF0000000.
    void Bind(Vantrel2::IOBase& object) const;

    // The bus of the IEEE-1394 rigs (its PHY registers and cycle time); null on the others.
    std::shared_ptr<sim::Ieee1394Bus> Ieee1394BusOf() {
        return IsIeee1394Bus() ? m_world1394.BusOf(0) : nullptr;
    }

    // The camera's isochronous side (IEEE-1394, USB 2 and the USB 3 host controller; null
    // elsewhere): its frame source and ISO_EN.
    std::shared_ptr<sim::IsoTransmitter> Transmitter();
    // The frame source of the camera on any streaming bus (the transmitter's, or the USB3
    // Vision camera's), null on GigE.
    sim::FrameSource* Source();

    // The simulated driver the camera's register requests reach, with its request log.
    const std::shared_ptr<sim::SimDriver>& Driver() const { return m_driver; }

    // The GigE Vision camera's message channel, started on first use (GigE buses only; null
    // elsewhere): events a test emits reach whatever the host registered.
    sim::GigESimMessageChannel* GigEMessageChannel();
    // The GigE camera's protocol engine (GigE buses only; null elsewhere), for its registers
    // and its fault script.
    sim::GigESimCamera* GigECamera() const;
    // The GigE Vision camera's stream channel 0, opened on first use with `options` (the GigE
    // bus only; null elsewhere): it streams the model's current Format 7 image once ISO_EN is
    // set. Null options pace it to 1 Gbit/s without faults.
    sim::GvspStreamChannel* GigEStreamChannel(
        const sim::GvspStreamChannel::Options* options = nullptr);

    // One quadlet through the bus layer's register entry point.
    HALError ReadThroughLayer(uint32_t addressLow, uint16_t addressHigh, uint32_t* value);
    HALError WriteThroughLayer(uint32_t addressLow, uint16_t addressHigh, uint32_t value);

  private:
    bool IsIeee1394Bus() const {
        return m_bus == RigBus::kIeee1394Camera || m_bus == RigBus::kIeee1394Bus;
    }
    void PlaceOnIeee1394(bool busDriver);
    void PlaceOnUsb2();
    void PlaceOnUsb3Host();
    void PlaceOnUsb3Vision();
    void PlaceOnGigE(bool legacy, const std::optional<sim::GigEBootstrapPreset>& bootstrap);
    void WriteDriverFiles();
    void StartGigEMessageChannel();
    void Enumerate();
    void EnumerateGigE();

    const RigBus m_bus;
    sim::IsolatedState m_state;
    sim::World m_world;
    sim::Ieee1394World m_world1394{m_world};
    std::shared_ptr<sim::IidcCamera> m_model;
    std::shared_ptr<sim::IidcCamera> m_peer;
    std::vector<std::shared_ptr<void>> m_keep;  // drivers and cameras the world refers to
    bool m_u3vMutex = false;
    std::shared_ptr<void> m_gigeServer;
    std::shared_ptr<void> m_gigeCamera;
    std::shared_ptr<void> m_gigeEvents;
    std::shared_ptr<void> m_gigeStream;
    CameraInfo* m_record = nullptr;
    std::shared_ptr<Vantrel2::HardwareInterface> m_interface;
    std::shared_ptr<sim::SimDriver> m_driver;
    // Refers to the driver's stream endpoint, so it goes first.
    std::shared_ptr<sim::U3VFrameSender> m_u3vSender;
};

}  // namespace testsupport

#endif  // VANTREL2_TESTS_SUPPORT_CAMERARIG_H
