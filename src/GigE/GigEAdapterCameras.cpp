/*
 * Builds bus and camera records by opening adapters in index order and sending discovery on each
 * one's channel. The camera search opens the buses for its own use, gives each answering camera a
 * separate adapter handle and channel, then closes the buses again, so the listed cameras do not
 * depend on them. The caller owns the records it receives and ends each with SarventCloseCamera. A
 * search that fails on one bus closes what it had listed and hands back an empty list.
 */
#include "src/GigE/GigEAdapterCameras.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "platform/ByteOrder.h"
#include "src/GigE/GigEAdapterDriver.h"
#include "src/GigE/GigEAdapterDriverRecords.h"
#include "src/gvcp/HALDiscoveryAck.h"
#include "src/gvcp/gvcp.h"
#include "src/shared/HalTrace.h"

namespace {

constexpr uint32_t kDiscoveryRoom = 64;
// Must be passed when a channel is wanted: GigEProOpenAdapter makes the second handle, on which
// channels run, just for an adapter opened with a record.
constexpr uint32_t kOpenRecord[2] = {hal::kAdapterOpenFirst, hal::kAdapterOpenSecond};
constexpr auto kSettleTime = std::chrono::milliseconds(100);
constexpr uint16_t kControlPort = 3956;

// Packs the record's local address into the driver's layout, address and port in network order:
// port 3956 becomes the bytes 0F 74.
void* OpenChannel(AdapterCameraInfo* record) {
    uint8_t local[hal::kAddressRecordSize] = {};
    std::memcpy(local + hal::kAddressMac, record->local.mac, 6);
    platform::StoreBe32(local + hal::kAddressIp, record->local.address);
    platform::StoreBe16(local + hal::kAddressPort, record->local.port);
    return GigEProOpenChannel(record->adapter, local);
}

}  // namespace

HALError SarventGetBuses(std::vector<AdapterCameraInfo*>* list) {
    GigEProInitLocks();
    list->clear();
    for (uint32_t index = 0; index < hal::kAdapterCount; ++index) {
        void* adapter = GigEProOpenAdapter(static_cast<uint8_t>(index), kOpenRecord);
        // The first index that does not open ends the scan; higher ones are not tried.
        if (adapter == nullptr) {
            break;
        }
        auto* bus = new AdapterCameraInfo;
        bus->requestId = 1;
        bus->adapter = adapter;
        char name[48];
        std::snprintf(name, sizeof name, "Sarvent I\\Adapter %u", index);
        bus->adapterName = name;
        // A bus without a channel answers 25 to every send and receive.
        bus->channel = OpenChannel(bus);
        bus->receiveMode = 1;
        bus->receiveWaitMs = 200;
        // All ones in both the MAC and the IPv4 address is broadcast, so a discovery command
        // reaches cameras whose addresses are not yet known.
        std::memset(bus->peer.mac, 0xFF, 6);
        bus->peer.address = 0xFFFFFFFF;
        bus->peer.port = kControlPort;
        list->push_back(bus);
    }
    return HalOk;
}

HALError SarventGetCameras(std::vector<AdapterCameraInfo*>* list) {
    GigEProInitLocks();
    list->clear();
    std::vector<AdapterCameraInfo*> buses;
    SarventGetBuses(&buses);
    HALError result = HalOk;
    for (AdapterCameraInfo* bus : buses) {
        std::vector<HALDiscoveryAck> acks(kDiscoveryRoom);
        uint32_t found = kDiscoveryRoom;
        result = gvcp_discovery(bus, acks.data(), &found);
        if (result != HalOk && result != HalArrayTooSmall) {
            break;
        }
        // A full array is no failure: the first 64 answers are used, and the code must not reach
        // the final check, which would empty the list.
        result = HalOk;
        for (uint32_t i = 0; i < std::min(found, kDiscoveryRoom); ++i) {
            const HALDiscoveryAck& ack = acks[i];
            auto camera = std::make_unique<AdapterCameraInfo>();
            camera->requestId = 1;
            camera->adapterName = bus->adapterName;
            camera->adapter = SarventOpenAdapterByName(bus->adapterName);
            if (camera->adapter != nullptr) {
                camera->channel = OpenChannel(camera.get());
            }
            if (camera->channel == nullptr) {
                // Left out; the others are listed.
                HAL_TRACE("an adapter camera's adapter or channel did not open");
                // The unique_ptr frees the record but the adapter handle needs its own close; null
                // is accepted here.
                SarventCloseAdapter(camera->adapter);
                continue;
            }
            camera->receiveMode = 1;
            camera->receiveWaitMs = 200;
            // The two halves join into six bytes: 0x0011 and 0x22334455 give 00 11 22 33 44 55.
            platform::StoreBe16(camera->peer.mac, ack.macHigh);
            platform::StoreBe32(camera->peer.mac + 2, ack.macLow);
            camera->peer.address = ack.currentIp;
            camera->peer.port = kControlPort;
            list->push_back(camera.release());
        }
    }
    for (AdapterCameraInfo* bus : buses) {
        SarventCloseCamera(bus);
    }
    if (result != HalOk) {
        for (AdapterCameraInfo* camera : *list) {
            SarventCloseCamera(camera);
        }
        list->clear();
    }
    return result;
}

HALError SarventMergeRecords(const std::vector<AdapterCameraInfo*>& list, void** records,
                             uint32_t capacity, uint32_t count) {
    // With capacity 4 and count 3, the first record lands in slot 3 and a second ends the call;
    // what was written stays.
    for (AdapterCameraInfo* record : list) {
        if (count >= capacity) {
            return HalArrayTooSmall;
        }
        records[count++] = record;
    }
    return HalOk;
}

void* SarventOpenAdapterByName(const std::string& name) {
    const size_t blank = name.rfind(' ');
    if (blank == std::string::npos) {
        return nullptr;
    }
    char* end = nullptr;
    const unsigned long index = std::strtoul(name.c_str() + blank + 1, &end, 10);
    // Rejects a name without digits after the blank, and checks the range before the index is
    // narrowed to a byte.
    if (end == name.c_str() + blank + 1 || index >= hal::kAdapterCount) {
        return nullptr;
    }
    void* adapter = GigEProOpenAdapter(static_cast<uint8_t>(index), kOpenRecord);
    if (adapter != nullptr) {
        // The driver takes a moment before a fresh handle carries traffic.
        std::this_thread::sleep_for(kSettleTime);
    }
    return adapter;
}

HALError SarventCloseAdapter(void* adapter) {
    if (adapter != nullptr) {
        GigEProCloseAdapter(adapter);
    }
    return HalOk;
}

HALError SarventCloseCamera(AdapterCameraInfo* record) {
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    // The channel goes first because its close request travels over the second handle, which
    // closing the adapter also closes.
    if (record->channel != nullptr) {
        GigEProCloseChannel(record->channel);
    }
    SarventCloseAdapter(record->adapter);
    delete record;
    return HalOk;
}
