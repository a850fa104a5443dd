/*
 * Opens one broadcast record per network interface, runs discovery or ForceIP over those records
 * and closes them again, all within a single call. OpenBuses holds the records for the length of
 * an operation, DiscoverOn fills a list of acknowledges for one record, and AssignOn feeds that
 * list to GigEChooseAddresses, which picks the new addresses. Socket records come first in the
 * array and adapter driver records after them, and both kinds go through the same gvcp calls.
 * Callers must look at OpenBuses::Result before they use its records. The ForceIP entry points
 * hold the GigE mutex around the whole operation, because the gige_ functions they call take no
 * lock here.
 */
#include "src/GigE/GigEDiscovery.h"

#include "src/GigE/GigEAdapterCameras.h"

#include <arpa/inet.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/UdpSocket.h"
#include "src/GigE/GigEAddress.h"
#include "src/GigE/GigEInterfaces.h"
#include "src/GigE/gige_register.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/gvcp/gvcp.h"
#include "src/shared/HalSettings.h"

namespace {

constexpr uint16_t kBusFirstPort = 4310;
constexpr uint32_t kBusPortTries = 64;
constexpr int kBusReceiveBuffer = 64 * 1024;
constexpr uint32_t kMaxBuses = 100;
constexpr uint32_t kScratchPerBus = 256;
constexpr uint32_t kBusGigE = 2;

// A camera that answers on two interfaces yields two acknowledges equal in every field, and those
// count as one. A single difference, such as another current address, keeps both. The text fields
// are compared over their full array length, including whatever follows a terminator.
bool SameAck(const HALDiscoveryAck& a, const HALDiscoveryAck& b) {
    return a.specVersionMajor == b.specVersionMajor && a.specVersionMinor == b.specVersionMinor &&
           a.deviceMode == b.deviceMode && a.macHigh == b.macHigh && a.macLow == b.macLow &&
           a.ipConfigOptions == b.ipConfigOptions && a.ipConfigCurrent == b.ipConfigCurrent &&
           a.currentIp == b.currentIp && a.currentSubnetMask == b.currentSubnetMask &&
           a.defaultGateway == b.defaultGateway &&
           std::equal(std::begin(a.manufacturerName), std::end(a.manufacturerName),
                      std::begin(b.manufacturerName)) &&
           std::equal(std::begin(a.modelName), std::end(a.modelName), std::begin(b.modelName)) &&
           std::equal(std::begin(a.deviceVersion), std::end(a.deviceVersion),
                      std::begin(b.deviceVersion)) &&
           std::equal(std::begin(a.manufacturerInfo), std::end(a.manufacturerInfo),
                      std::begin(b.manufacturerInfo)) &&
           std::equal(std::begin(a.serialNumber), std::end(a.serialNumber),
                      std::begin(b.serialNumber)) &&
           std::equal(std::begin(a.userDefinedName), std::end(a.userDefinedName),
                      std::begin(b.userDefinedName));
}

// The bus records of one operation, closed when it ends.
class OpenBuses {
  public:
    OpenBuses() : m_records(kMaxBuses, nullptr) {
        uint32_t count = kMaxBuses;
        m_result = gige_open_buses(m_records.data(), &count);
        m_records.resize(m_result == HalOk ? count : 0);
    }
    ~OpenBuses() { gige_close_buses(m_records.data(), static_cast<uint32_t>(m_records.size())); }
    // The destructor closes the records, so a copy would close each of them twice.
    OpenBuses(const OpenBuses&) = delete;
    OpenBuses& operator=(const OpenBuses&) = delete;

    HALError Result() const { return m_result; }
    const std::vector<void*>& Records() const { return m_records; }

  private:
    std::vector<void*> m_records;
    HALError m_result;
};

// Discovery on one bus record into a scratch of its own; the acknowledges it holds, or none
// when the discovery failed.
HALError DiscoverOn(void* bus, std::vector<HALDiscoveryAck>* found) {
    // The scratch is reused from bus to bus, so it is refilled with blank acknowledges at full
    // size before each discovery writes into it.
    found->assign(kScratchPerBus, HALDiscoveryAck{});
    uint32_t count = kScratchPerBus;
    HALError result = gvcp_discovery(bus, found->data(), &count);
    if (result == HalArrayTooSmall) {
        result = HalOk;  // the first 256 are kept
    }
    // The count is clamped because it may exceed the scratch: a reported 300 would otherwise grow
    // the vector with 44 blank acknowledges. After a failure the vector is empty, so a caller that
    // loops over it without testing the result sees no stale entries.
    found->resize(result == HalOk ? std::min(count, kScratchPerBus) : 0);
    return result;
}

// ForceIP-all's address choice on one bus record, restricted to acknowledge `only` (all when
// it is the count).
void AssignOn(void* bus, const std::vector<HALDiscoveryAck>& acks, uint32_t only) {
    // The chosen address must lie in the subnet of the interface that reaches the camera, so host
    // and mask come from this record and the same mask is sent along with the address. The gateway
    // is sent as 0.
    const uint32_t mask = gige_get_host_mask(bus);
    hal::GigEChooseAddresses(acks.data(), static_cast<uint32_t>(acks.size()), gige_get_host_ip(bus),
                             mask, only, [&](const HALDiscoveryAck& ack, uint32_t address) {
                                 // A camera that ignores FORCEIP keeps its address.
                                 gvcp_force_ip(bus, ack.macHigh, ack.macLow, address, mask, 0);
                             });
}

}  // namespace

HALError gige_open_socket_buses(GigECameraInfo** buses, uint32_t* count) {
    if (buses == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    const uint32_t capacity = *count;
    *count = 0;
    const std::vector<platform::NetworkInterface> interfaces = hal::GigEUsedInterfaces();
    uint32_t opened = 0;
    // Undoes a partial opening. It captures by reference and so sees the current number of opened
    // records; their slots are nulled, and the caller's count is still 0 at that point.
    auto closeOpened = [&] {
        for (uint32_t i = 0; i < opened; ++i) {
            gige_close_socket_bus(buses[i]);
            buses[i] = nullptr;
        }
    };
    for (const platform::NetworkInterface& entry : interfaces) {
        // Tested before the next record is made, so an interface list that exactly fills the array
        // succeeds and one more interface fails the whole call.
        if (opened == capacity) {
            closeOpened();
            return HalArrayTooSmall;
        }
        // The record stays in the unique_ptr until its socket is open, so the failure return below
        // frees it; closeOpened handles only the records already stored in the array.
        auto bus = std::make_unique<GigECameraInfo>(kGigEKindSocket);
        bus->socket = std::make_shared<platform::UdpSocket>();
        bus->socket->SetBroadcast(true);
        bus->socket->SetReceiveBufferSize(kBusReceiveBuffer);
        bus->socket->SetSourceAddress(entry.address);
        if (!bus->socket->OpenOnInterface(entry.name, kBusFirstPort, kBusPortTries)) {
            closeOpened();
            return HalFailed;
        }
        bus->socketUsers = 1;
        bus->localAddress = bus->socket->LocalAddress();
        // The socket listens on the wildcard address, so its port is kept but the address is
        // replaced by the interface's own.
        bus->localAddress.sin_addr.s_addr = entry.address;
        bus->cameraAddress.sin_family = AF_INET;
        bus->cameraAddress.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        bus->cameraAddress.sin_port = htons(kGigEControlPort);
        buses[opened++] = bus.release();
    }
    *count = opened;
    return HalOk;
}

HALError gige_close_socket_bus(GigECameraInfo* bus) {
    if (bus == nullptr) {
        return HalInvalidArgument;
    }
    if (bus->socket) {
        bus->socket->Close();
    }
    delete bus;
    return HalOk;
}

HALError gige_open_buses(void** records, uint32_t* count) {
    if (records == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    // The socket records are opened into a typed array first and then copied, since the caller's
    // array holds void pointers shared by both record kinds.
    std::vector<GigECameraInfo*> buses(*count, nullptr);
    uint32_t opened = *count;
    const HALError result = gige_open_socket_buses(buses.data(), &opened);
    if (result != HalOk) {
        *count = 0;
        return result;
    }
    for (uint32_t i = 0; i < opened; ++i) {
        records[i] = buses[i];
    }
    const uint32_t capacity = *count;
    *count = opened;
    std::vector<AdapterCameraInfo*> adapters;
    if (SarventGetBuses(&adapters) != HalOk) {
        // A failing adapter driver does not spoil an operation that has socket records to work
        // with; it is an error only when there is no record at all.
        return opened != 0 ? HalOk : HalDriverFailure;
    }
    const HALError merged = SarventMergeRecords(adapters, records, capacity, opened);
    // With a capacity of 100, 3 socket records and 98 adapter records, 97 are added and the last
    // one is closed below. The subtraction cannot wrap, because the socket opening fails rather
    // than exceed the capacity.
    const uint32_t added = std::min(static_cast<uint32_t>(adapters.size()), capacity - opened);
    for (size_t i = added; i < adapters.size(); ++i) {
        SarventCloseCamera(adapters[i]);  // no room for it
    }
    *count = opened + added;
    return merged;
}

HALError gige_close_buses(void** records, uint32_t count) {
    if (records == nullptr) {
        return HalInvalidArgument;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The two kinds are released by different functions. The void pointer is turned into the
        // common base GigERecord first and only then cast down to the concrete record.
        if (records[i] != nullptr && !gige_is_adapter_camera(records[i])) {
            gige_close_socket_bus(
                static_cast<GigECameraInfo*>(static_cast<GigERecord*>(records[i])));
        } else if (records[i] != nullptr) {
            SarventCloseCamera(
                static_cast<AdapterCameraInfo*>(static_cast<GigERecord*>(records[i])));
        }
        // A nulled slot is skipped, so closing the same array again does nothing.
        records[i] = nullptr;
    }
    return HalOk;
}

HALError gige_discover_cameras(HALDiscoveryAck* acks, uint32_t* count) {
    // A null array is accepted together with a capacity of 0, which lets a caller ask only for the
    // number of cameras.
    if (count == nullptr || (acks == nullptr && *count != 0)) {
        return HalInvalidArgument;
    }
    const uint32_t capacity = *count;
    *count = 0;
    OpenBuses buses;
    if (buses.Result() != HalOk) {
        return buses.Result();
    }
    std::vector<HALDiscoveryAck> distinct;
    std::vector<HALDiscoveryAck> scratch;
    HALError last = HalOk;
    for (void* bus : buses.Records()) {
        // One failing interface does not end the search; its scratch is empty and the loop moves
        // on.
        last = DiscoverOn(bus, &scratch);
        for (const HALDiscoveryAck& ack : scratch) {
            if (std::none_of(distinct.begin(), distinct.end(),
                             [&](const HALDiscoveryAck& seen) { return SameAck(seen, ack); })) {
                distinct.push_back(ack);
            }
        }
    }
    // The count reports every distinct camera while only the stored part is copied: 5 cameras with
    // room for 3 give a count of 5 and HalArrayTooSmall. Callers must clamp the count before they
    // index with it.
    const uint32_t stored = std::min(static_cast<uint32_t>(distinct.size()), capacity);
    std::copy(distinct.begin(), distinct.begin() + stored, acks);
    *count = static_cast<uint32_t>(distinct.size());
    if (distinct.size() > capacity) {
        return HalArrayTooSmall;
    }
    // When no camera was found, the status of the last record's discovery is returned.
    return distinct.empty() ? last : HalOk;
}

HALError HAL_GvcpDiscovery(HALDiscoveryAck* acks, uint32_t* count) {
    if (count == nullptr) {
        return HalInvalidArgument;
    }
    if (HAL_IsBusEnumerationDisabled(kBusGigE)) {
        *count = 0;
        return HalOk;
    }
    return gige_discover_cameras(acks, count);
}

bool gige_ip_in_use(const HALDiscoveryAck* acks, uint32_t count, uint32_t address,
                    uint32_t hostAddress, uint32_t skipIndex) {
    if (address == hostAddress) {
        return true;
    }
    // Without acknowledges only the host's own address counts as taken.
    for (uint32_t i = 0; acks != nullptr && i < count; ++i) {
        if (i != skipIndex && acks[i].currentIp == address) {
            return true;
        }
    }
    return false;
}

HALError gige_force_ip(uint16_t macHigh, uint32_t macLow, uint32_t address, uint32_t mask,
                       uint32_t gateway) {
    OpenBuses buses;
    if (buses.Result() != HalOk) {
        return buses.Result();
    }
    // No interface, or no camera answering on any: nothing acknowledged.
    HALError result = HalTimeout;
    for (void* bus : buses.Records()) {
        result = gvcp_force_ip(bus, macHigh, macLow, address, mask, gateway);
        // A time-out means the camera was not reached through this interface, so the next one is
        // tried. Success and every other error end the loop and become the result.
        if (result != HalTimeout) {
            break;
        }
    }
    return result;
}

HALError gige_force_all_ip() {
    OpenBuses buses;
    if (buses.Result() != HalOk) {
        return buses.Result();
    }
    std::vector<HALDiscoveryAck> acks;
    for (void* bus : buses.Records()) {
        // Discovery and assignment are done per interface, so clashes are judged only among the
        // cameras that answered there. An interface whose discovery fails is skipped without
        // changing the result.
        if (DiscoverOn(bus, &acks) != HalOk) {
            continue;
        }
        AssignOn(bus, acks, static_cast<uint32_t>(acks.size()));
    }
    return HalOk;
}

HALError gige_force_ip_by_serial(uint32_t serialNumber) {
    OpenBuses buses;
    if (buses.Result() != HalOk) {
        return buses.Result();
    }
    std::vector<HALDiscoveryAck> acks;
    HALError last = HalOk;
    for (void* bus : buses.Records()) {
        last = DiscoverOn(bus, &acks);
        if (last != HalOk) {
            continue;
        }
        const auto found = std::find_if(acks.begin(), acks.end(), [&](const HALDiscoveryAck& ack) {
            return hal::gige_parse_serial_number(ack.serialNumber, sizeof ack.serialNumber) ==
                   serialNumber;
        });
        if (found != acks.end()) {
            // The full list is passed along with the index, so the new address is checked against
            // every camera on this interface although only one is moved. The loop ends here, so a
            // camera that answers on several interfaces is handled on the first of them.
            AssignOn(bus, acks, static_cast<uint32_t>(found - acks.begin()));
            break;
        }
    }
    return last;
}

HALError HAL_GigEForceIPAddress(uint16_t macHigh, uint32_t macLow, uint32_t address, uint32_t mask,
                                uint32_t gateway) {
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return gige_force_ip(macHigh, macLow, address, mask, gateway);
}

HALError HAL_GigEForceAllIPAddresses() {
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return gige_force_all_ip();
}

HALError HAL_GigEForceIPAddressBySerial(uint32_t serialNumber) {
    std::lock_guard<std::mutex> hold(hal::gige_mutex());
    return gige_force_ip_by_serial(serialNumber);
}

namespace hal {

void GigEChooseAddresses(const HALDiscoveryAck* acks, uint32_t count, uint32_t host, uint32_t mask,
                         uint32_t only,
                         const std::function<void(const HALDiscoveryAck&, uint32_t)>& force) {
    const uint32_t allOnes = ~mask;
    if (acks == nullptr || allOnes < 3) {
        return;  // fewer than two host numbers that are neither 0 nor all ones
    }
    const uint32_t subnet = host & mask;
    // Host numbers go out in one round, 1 to all ones minus 1, so no two cameras get one
    // address; when the round is used up, the cameras still waiting keep their addresses.
    uint32_t n = 0;
    auto next = [&](uint32_t* address) {
        if (n + 1 >= allOnes) {
            return false;
        }
        *address = subnet | ++n;
        return true;
    };
    for (uint32_t j = 0; j < count; ++j) {
        if (only != count && j != only) {
            continue;
        }
        uint32_t address = acks[j].currentIp;
        bool changed = false;
        bool free = true;
        if ((address & mask) != subnet) {
            free = next(&address);
            changed = true;
        }
        while (free && gige_ip_in_use(acks, count, address, host, j)) {
            free = next(&address);
            changed = true;
        }
        // False for a camera whose address was fine from the start, and for one that found the
        // numbers used up.
        if (changed && free) {
            force(acks[j], address);
        }
    }
}

}  // namespace hal
