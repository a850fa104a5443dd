#include "sim/usb/UsbIidcDevice.h"

namespace sim {

void UsbIidcDevice::DefineRegister(uint64_t address, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registers[address] = value;
}

bool UsbIidcDevice::Read(uint64_t address, uint32_t* value) {
    if (address == kIsoChannelAddress) {
        *value = m_transmitter.ChannelRegister();
        return true;
    }
    if (address == kIsoEnableAddress) {
        *value = m_transmitter.EnableRegister();
        return true;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_registers.find(address);
    if (it == m_registers.end()) {
        return false;
    }
    *value = it->second;
    return true;
}

bool UsbIidcDevice::Write(uint64_t address, uint32_t value) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool known = address == kIsoChannelAddress || address == kIsoEnableAddress ||
                           m_registers.count(address) != 0;
        if (!known) {
            return false;
        }
        m_writes[address].push_back(value);
        if (address != kIsoChannelAddress && address != kIsoEnableAddress) {
            m_registers[address] = value;
            return true;
        }
    }
    // Outside the lock: switching ISO_EN off joins the transmitter's thread.
    if (address == kIsoChannelAddress) {
        m_transmitter.WriteChannelRegister(value);
    } else {
        m_transmitter.WriteEnableRegister(value);
    }
    return true;
}

uint32_t UsbIidcDevice::WriteCount(uint64_t address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_writes.find(address);
    return it == m_writes.end() ? 0 : static_cast<uint32_t>(it->second.size());
}

std::vector<uint32_t> UsbIidcDevice::WrittenValues(uint64_t address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_writes.find(address);
    return it == m_writes.end() ? std::vector<uint32_t>{} : it->second;
}

}  // namespace sim
