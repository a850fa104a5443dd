/*
 * Answers device requests for a simulated USB host controller whose cameras are keyed by device
 * address. Handle offers each request to the stream engine first and then switches on its control
 * code: register requests reach a camera's registers, topology requests go to Topology, and the
 * rest are answered from the handshake object or the driver's own tables. Most answers are built
 * in a copy of the input, so fields that a request does not fill go back as they were sent. Setup
 * calls and request handling share the device, hub and register maps under m_mutex.
 */
#include "sim/usb/UsbHostDriver.h"

#include <algorithm>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/WinError.h"
#include "sim/stream/IidcIsoRegisters.h"
#include "sim/usb/AsyncRegisterRequest.h"

namespace sim {

namespace {

constexpr uint32_t kIoctlDriverInfo = 0x22204C;
constexpr uint32_t kIoctlDeviceNumber = 0x222130;
constexpr uint32_t kIoctlBusNumbers = 0x22213C;
constexpr uint32_t kIoctlMaxSpeed = 0x222058;
constexpr uint32_t kIoctlHandshake = 0x22218C;

// The topology request and its entries.
constexpr size_t kTopologyStatusAt = 0;
constexpr size_t kTopologyTypeAt = 4;
constexpr uint32_t kTopologyType = 6;
constexpr size_t kTopologyMapLengthAt = 20;
constexpr size_t kTopologyNeededAt = 24;
constexpr size_t kTopologyCountAt = 28;
// The needed length counts from offset 24, so it covers the two 4-byte fields before the entries
// as well as the entries themselves.
constexpr size_t kTopologyEntriesAt = 32;
// The fields below take the first 12 bytes of an entry; Topology leaves the last four zero.
constexpr size_t kTopologyEntrySize = 16;
constexpr size_t kEntryDeviceAt = 0;
constexpr size_t kEntryRootPortAt = 4;
constexpr size_t kEntryRouteAt = 8;

}  // namespace

const char* const UsbHostDriver::kInterfaceClass = "{F999B6C3-3879-4165-879E-0DF4FB7C3485}";

// The stream engine is built on m_bus, so m_bus must stay declared before m_streams in the class.
// The callback captures this, which lets the engine finish its requests through the driver's own
// Complete.
UsbHostDriver::UsbHostDriver(uint32_t busFirstWord)
    : m_busFirst(busFirstWord),
      m_bus(std::make_shared<IsoChannelBus>()),
      m_streams(m_bus, false,
                [this](const std::shared_ptr<platform::DeviceRequest>& request, uint32_t status,
                       uint32_t bytes) { return Complete(request, status, bytes); }) {
    // CAPLENGTH 0x20, interface version 1.0.
    m_registers[0] = 0x01000020;
}

// The camera must not be null, because it is dereferenced to attach the transmitter, and that has
// to happen before the pointer is moved into the record. The lock covers only the map update.
// Using an address again replaces its earlier record.
void UsbHostDriver::AddDevice(uint16_t address, std::shared_ptr<IidcCamera> camera,
                              uint32_t rootPort, uint32_t speedFlag, uint32_t routeString) {
    Device device;
    device.transmitter = AttachIsoTransmitter(*camera, m_bus);
    device.camera = std::move(camera);
    device.place = TopologyPlace{rootPort, routeString};
    device.speedFlag = speedFlag;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_devices[address] = std::move(device);
}

void UsbHostDriver::AddHub(uint16_t address, uint32_t rootPort, uint32_t routeString) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_hubs[address] = TopologyPlace{rootPort, routeString};
}

// Answers null for an address without a device, and a hub's address counts as such because hubs
// live in a map of their own.
std::shared_ptr<IsoTransmitter> UsbHostDriver::Transmitter(uint16_t address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(address);
    return it == m_devices.end() ? nullptr : it->second.transmitter;
}

std::shared_ptr<IidcCamera> UsbHostDriver::Camera(uint16_t address) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_devices.find(address);
    return it == m_devices.end() ? nullptr : it->second.camera;
}

void UsbHostDriver::SetHostRegister(uint32_t offset, uint32_t value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registers[offset] = value;
}

// Returns a copy, so the caller can walk the list while requests go on adding to it.
std::vector<uint32_t> UsbHostDriver::HostRegisterReads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_registerReads;
}

void UsbHostDriver::SetExtraTopologyEntries(uint32_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_extraEntries = count;
}

void UsbHostDriver::Handle(const std::shared_ptr<platform::DeviceRequest>& request) {
    // The engine answers true when it has taken the request; nothing below may touch it after
    // that, or it could be completed twice.
    if (m_streams.Handle(request)) {
        return;
    }
    const std::vector<uint8_t>& input = request->Input();
    std::vector<uint8_t> out = input;
    switch (request->Code()) {
        case AsyncRegisterRequest::kRead:
        case AsyncRegisterRequest::kWrite: {
            const bool write = request->Code() == AsyncRegisterRequest::kWrite;
            const uint32_t error = AsyncRegisterRequest::Serve(
                input, write, nullptr,
                [this](uint16_t node, uint64_t address, uint32_t* value, bool isWrite) {
                    // Camera takes the lock only for the lookup and hands back a shared pointer,
                    // so the register access runs without m_mutex and the camera stays alive
                    // during it. An unknown node gives false, the same result as a register access
                    // that fails.
                    std::shared_ptr<IidcCamera> camera = Camera(node);
                    return camera && (isWrite ? camera->Registers().Write(address, *value)
                                              : camera->Registers().Read(address, value));
                },
                &out);
            if (error != 0) {
                Complete(request, error, 0);
                return;
            }
            CompleteWithOutput(request, 0, out.data(), static_cast<uint32_t>(out.size()));
            return;
        }
        case kIoctlDeviceNumber: {
            if (input.size() < 8) {
                break;
            }
            // The number is an index into the devices in address order, cut to its low six bits.
            // With devices at addresses 3 and 7, number 1 answers 7 and number 2 ends the walk
            // with "no more items"; number 64 wraps to 0. Hubs are not counted.
            const uint32_t number = platform::LoadHost<uint16_t>(input.data() + 4) & 63;
            uint16_t address = 0;
            bool found = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (number < m_devices.size()) {
                    address = std::next(m_devices.begin(), number)->first;
                    found = true;
                }
            }
            if (!found) {
                Complete(request, platform::kErrorNoMoreItems, 0);
                return;
            }
            // The address replaces the number in the same 16-bit field.
            platform::StoreHost<uint16_t>(out.data() + 4, address);
            CompleteWithOutput(request, 0, out.data(), 8);
            return;
        }
        case kIoctlBusNumbers: {
            std::vector<uint8_t> answer(12, 0);
            platform::StoreHost<uint32_t>(answer.data(), m_busFirst);
            CompleteWithOutput(request, 0, answer.data(), 12);
            return;
        }
        case kIoctlMaxSpeed: {
            // The device address is read from offset 264 as 16 bits and the speed flag is then
            // stored there as 32 bits, so the buffer must reach 268 bytes.
            if (input.size() < 268) {
                break;
            }
            uint32_t flag = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                auto it = m_devices.find(platform::LoadHost<uint16_t>(input.data() + 264));
                if (it == m_devices.end()) {
                    Complete(request, platform::kErrorGenFailure, 0);
                    return;
                }
                flag = it->second.speedFlag;
            }
            platform::StoreHost<uint32_t>(out.data() + 264, flag);
            CompleteWithOutput(request, 0, out.data(), 268);
            return;
        }
        case kIoctlDriverInfo:
            Topology(request);
            return;
        case kIoctlHostRegister: {
            if (input.size() < 76 || request->OutputLength() < 76) {
                break;
            }
            const uint32_t offset = platform::LoadHost<uint32_t>(input.data() + 4);
            bool known = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                // The offset is logged before the lookup, so HostRegisterReads also shows reads of
                // offsets that no one has set.
                m_registerReads.push_back(offset);
                auto it = m_registers.find(offset);
                if (it != m_registers.end()) {
                    known = true;
                    platform::StoreHost<uint32_t>(out.data() + 8, it->second);
                }
            }
            if (!known) {
                Complete(request, platform::kErrorGenFailure, 0);
                return;
            }
            CompleteWithOutput(request, 0, out.data(), 76);
            return;
        }
        case kIoctlHandshake: {
            const uint32_t status = m_handshake.Answer(input, request->OutputLength(), &out);
            if (status != 0) {
                Complete(request, status, 0);
                return;
            }
            CompleteWithOutput(request, 0, out.data(), static_cast<uint32_t>(out.size()));
            return;
        }
        default:
            Complete(request, platform::kErrorInvalidFunction, 0);
            return;
    }
    // Reached by the breaks above, when a buffer is too short for the fields its control code
    // uses.
    Complete(request, platform::kErrorInvalidParameter, 0);
}

// The USB topology (driver information, type 6): at 24 the bytes the map needs, at 28 the entry
// count, from 32 the entries, in address order, hubs among the devices. Written only within the
// request's buffer; a map length that cannot hold them gets the sizes and a failed status.
void UsbHostDriver::Topology(const std::shared_ptr<platform::DeviceRequest>& request) {
    std::vector<uint8_t> out = request->Input();
    // A short buffer or another information type still completes without an error; the refusal is
    // the 1 in the status word. Only a buffer too small to hold that word fails the request
    // itself.
    if (out.size() < kTopologyEntriesAt ||
        platform::LoadHost<uint32_t>(out.data() + kTopologyTypeAt) != kTopologyType) {
        if (out.size() >= 4) {
            platform::StoreHost<uint32_t>(out.data() + kTopologyStatusAt, 1);
            CompleteWithOutput(request, 0, out.data(), static_cast<uint32_t>(out.size()));
        } else {
            Complete(request, platform::kErrorInvalidParameter, 0);
        }
        return;
    }
    // Going through a map sorts devices and hubs together by address. Hubs are put in second, so a
    // hub replaces a device at the same address.
    std::map<uint16_t, TopologyPlace> places;
    std::vector<std::pair<uint16_t, TopologyPlace>> entries;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& [address, device] : m_devices) {
            places[address] = device.place;
        }
        for (const auto& [address, hub] : m_hubs) {
            places[address] = hub;
        }
        entries.assign(places.begin(), places.end());
        // The extra entries follow the sorted ones, with addresses from 100 upwards, on root port
        // 1 with route 0. They skip the map, so one may repeat the address of a real device.
        for (uint32_t i = 0; i < m_extraEntries; ++i) {
            entries.emplace_back(static_cast<uint16_t>(100 + i), TopologyPlace{1, 0});
        }
    }
    // Two entries need 8 + 2 * 16 = 40 bytes of map, which with the 24 bytes before it makes a
    // buffer of 64.
    const uint32_t needed = 8 + kTopologyEntrySize * static_cast<uint32_t>(entries.size());
    platform::StoreHost<uint16_t>(out.data() + kTopologyNeededAt, static_cast<uint16_t>(needed));
    platform::StoreHost<uint16_t>(out.data() + kTopologyCountAt,
                                  static_cast<uint16_t>(entries.size()));
    // Both the map length the caller states and the real buffer size must suffice; checking only
    // the stated length could let the loop below write past the end of out. The sizes are stored
    // before this test, so a caller that asked with too little room can read them and ask again.
    const bool fits = platform::LoadHost<uint32_t>(out.data() + kTopologyMapLengthAt) >= needed &&
                      out.size() >= kTopologyEntriesAt + kTopologyEntrySize * entries.size();
    platform::StoreHost<uint32_t>(out.data() + kTopologyStatusAt, fits ? 0 : 1);
    if (fits) {
        for (size_t i = 0; i < entries.size(); ++i) {
            uint8_t* entry = out.data() + kTopologyEntriesAt + kTopologyEntrySize * i;
            std::fill(entry, entry + kTopologyEntrySize, 0);
            platform::StoreHost<uint16_t>(entry + kEntryDeviceAt, entries[i].first);
            platform::StoreHost<uint32_t>(entry + kEntryRootPortAt, entries[i].second.rootPort);
            platform::StoreHost<uint32_t>(entry + kEntryRouteAt, entries[i].second.routeString);
        }
    }
    CompleteWithOutput(request, 0, out.data(), static_cast<uint32_t>(out.size()));
}

// Requests that the engine does not take are completed before Handle returns, so only the engine
// can still be holding one.
void UsbHostDriver::OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) {
    m_streams.Cancelled(request);
}

// The index ends the instance id, so each controller in a world needs its own; index 0 gives an id
// ending in "IIDC0".
std::string AddUsbHostController(World& world, const std::shared_ptr<UsbHostDriver>& driver,
                                 uint32_t index) {
    const std::string instance = "PCI\\VEN_1B21&DEV_1242\\4&0&IIDC" + std::to_string(index);
    platform::DeviceNodeInfo node;
    node.instanceId = instance;
    node.setupClass = "{36FC9E60-C465-11CF-8056-444553540000}";
    node.driverDescription = "USB 3 Host Controller";
    node.driverProvider = "Halvorn, Inc.";
    return world.AddInterfaceDevice(node, UsbHostDriver::kInterfaceClass, driver);
}

}  // namespace sim
