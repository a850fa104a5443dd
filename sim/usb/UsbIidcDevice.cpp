/*
 * Joins a camera model to an isochronous transmitter and passes register access through to the
 * camera's register file, whose access log also serves to list past writes.
 */
#include "sim/usb/UsbIidcDevice.h"

#include "sim/iidc/IidcPresets.h"
#include "sim/stream/IidcIsoRegisters.h"

namespace sim {

// m_camera must stay declared before m_transmitter, since attaching the transmitter dereferences
// the camera chosen just before.
UsbIidcDevice::UsbIidcDevice(std::shared_ptr<IsoChannelBus> bus, std::shared_ptr<IidcCamera> camera)
    : m_camera(camera ? std::move(camera) : MakeColorCamera()),
      m_transmitter(AttachIsoTransmitter(*m_camera, std::move(bus))) {}

void UsbIidcDevice::DefineRegister(uint64_t address, uint32_t value) {
    RegisterBehaviour behaviour;
    behaviour.value = value;
    m_camera->Registers().Define(address, std::move(behaviour));
}

bool UsbIidcDevice::Read(uint64_t address, uint32_t* value) {
    return m_camera->Registers().Read(address, value);
}

bool UsbIidcDevice::Write(uint64_t address, uint32_t value) {
    return m_camera->Registers().Write(address, value);
}

uint32_t UsbIidcDevice::WriteCount(uint64_t address) const {
    return m_camera->Registers().WriteCount(address);
}

std::vector<uint32_t> UsbIidcDevice::WrittenValues(uint64_t address) const {
    std::vector<uint32_t> values;
    for (const RegisterAccess& access : m_camera->Registers().AccessLog()) {
        // Reads and unacknowledged writes share the log, so both are filtered out.
        if (access.write && access.acknowledged && access.address == address) {
            values.push_back(access.value);
        }
    }
    return values;
}

}  // namespace sim
