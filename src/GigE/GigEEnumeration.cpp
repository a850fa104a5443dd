/*
 * Builds the list of GigE cameras and frees its records again. A discovery table is taken first;
 * then a broadcast read on each interface finds the cameras of the older protocol, register reads
 * weed some of them out, and discovered cameras that gave no broadcast answer are added last. The
 * list of answered addresses runs through these stages, so a camera dropped in one is not brought
 * back by a later one. gige_get_cameras then adds the adapter driver's cameras and starts
 * heartbeats, which HAL_GigEFreeCamera stops before it releases a record.
 */
#include "src/GigE/GigEEnumeration.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "src/GigE/GigEAdapterCameras.h"
#include "src/GigE/GigEAddress.h"
#include "src/GigE/GigEDiscovery.h"
#include "src/GigE/GigEHeartbeat.h"
#include "src/GigE/GigEInterfaces.h"
#include "src/GigE/gige_entry.h"
#include "src/GigE/gige_legacy.h"
#include "src/GigE/gige_register.h"
#include "src/GigE/transport/AdapterCameraInfo.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/shared/DriverCheck.h"
#include "src/shared/HalSettings.h"

namespace {

constexpr uint32_t kCameraFirstPort = 4210;
constexpr uint32_t kCameraPortTries = 256;
constexpr uint32_t kSocketReceiveTimeoutMs = 200;
constexpr uint32_t kDiscoveryTableSize = 256;
constexpr uint32_t kBroadcastReadAddress = 0xF0000400;
constexpr uint32_t kHiddenRegister = 0xF3000100;
constexpr uint32_t kFamilyRegister = 0xF3000000;
constexpr uint32_t kTessalSignature = 0xCAFEBABE;
constexpr uint16_t kMakerSpace = 0xFFFF;
constexpr uint32_t kBusGigE = 2;
constexpr uint32_t kDriverFileLwf = 12;
constexpr uint32_t kDriverFileFilter = 10;

// Whether a GigE filter driver this library can work with is installed.
bool FilterDriverUsable() {
    return HAL_IsDriverCompatible("\\\\.\\HvnLwf", kDriverFileLwf, nullptr) ||
           HAL_IsDriverCompatible("\\\\.\\HVNGIGE", kDriverFileFilter, nullptr);
}

// The list being built, in the caller's array.
struct CameraList {
    GigECameraInfo** array;
    uint32_t capacity;
    uint32_t count = 0;

    bool Full() const { return count == capacity; }
    // Takes over the record and does not check for room; callers test Full first.
    void Append(GigECameraInfo* camera) { array[count++] = camera; }
    // Frees the record and closes the gap: removing index 1 of three moves the third to index 1,
    // nulls the last slot and leaves a count of 2. The next camera to look at is therefore at the
    // same index.
    void Remove(uint32_t index) {
        gige_delete_camera(array[index]);
        std::move(array + index + 1, array + count, array + index);
        array[--count] = nullptr;
    }
    // The address is in network order, as in the record; -1 means it is not listed.
    int IndexOf(uint32_t address) const {
        for (uint32_t i = 0; i < count; ++i) {
            if (array[i]->cameraAddress.sin_addr.s_addr == address) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

// Marks the camera at `source` with what the discovery table says of its address.
void MatchDiscovery(GigECameraInfo* camera, const std::vector<HALDiscoveryAck>& table) {
    camera->gigEVisionCamera = false;
    for (const HALDiscoveryAck& ack : table) {
        // Acknowledges hold addresses in host order and records in network order, hence the
        // conversion.
        if (htonl(ack.currentIp) != camera->cameraAddress.sin_addr.s_addr) {
            continue;
        }
        camera->gigEVisionCamera = true;
        camera->updaterMode = IsUpdaterCamera(&ack);
        camera->serialNumber =
            hal::gige_parse_serial_number(ack.serialNumber, sizeof ack.serialNumber);
        // Several acknowledges can carry one address. One in updater mode settles the matter;
        // without such a one the last match decides the serial number.
        if (camera->updaterMode) {
            break;
        }
    }
}

// The addresses that answer the older protocol's broadcast read on one interface, each once.
// Replies for another address and other datagrams are skipped without stretching the window;
// each valid answer gives every other camera one more time-out to answer. An address that
// answers twice is two cameras with one address and is dropped.
HALError CollectMakerCameras(GigECameraInfo* broadcaster, std::vector<uint32_t>* addresses,
                             std::vector<uint32_t>* clashes) {
    HALError result = gige_send(broadcaster, 1, kMakerSpace, kBroadcastReadAddress, nullptr, 4);
    if (result != HalOk) {
        return result;
    }
    const auto window = std::chrono::milliseconds(broadcaster->timeoutMs.load());
    auto deadline = std::chrono::steady_clock::now() + window;
    uint8_t reply[kGvcpAckBufferSize];
    for (;;) {
        // Rounded up, so that a remaining 0.4 ms still waits 1 ms; rounding down would give 0 and
        // end the window early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return HalOk;
        }
        uint32_t received = 0;
        result = hal::gige_recv_packet_within(broadcaster, reply, sizeof reply, &received,
                                              static_cast<uint32_t>(left.count()));
        // The normal end of the collection. An interface on which nothing answers gives HalOk and
        // no addresses.
        if (result == HalTimeout) {
            return HalOk;
        }
        if (result != HalOk) {
            return result;
        }
        uint8_t data[4];
        const GvcpAckOutcome outcome =
            hal::gige_parse_legacy_read_reply(reply, received, kBroadcastReadAddress, data, 4);
        if (outcome.step != GvcpStep::kComplete || outcome.result != HalOk) {
            continue;
        }
        const uint32_t address = broadcaster->senderAddress.sin_addr.s_addr;
        if (std::find(addresses->begin(), addresses->end(), address) != addresses->end()) {
            clashes->push_back(address);
        } else {
            addresses->push_back(address);
        }
        deadline = std::chrono::steady_clock::now() + window;
    }
}

// A camera record with its own control socket on `interfaceAddress`, for the camera at
// `camera` (network order, control port).
std::unique_ptr<GigECameraInfo> NewCamera(uint32_t interfaceAddress, uint32_t camera,
                                          HALError* result) {
    auto record = std::make_unique<GigECameraInfo>(kGigEKindSocket);
    *result = createOverlappedSocket(record.get(), interfaceAddress, kCameraFirstPort,
                                     kSocketReceiveTimeoutMs);
    if (*result != HalOk) {
        return nullptr;
    }
    // Must follow the socket setup, which fills cameraAddress with a broadcast destination; only
    // its address family is kept.
    record->cameraAddress.sin_addr.s_addr = camera;
    record->cameraAddress.sin_port = htons(kGigEControlPort);
    record->senderAddress = record->cameraAddress;
    // The user count is changed under the lock that HAL_DeinitializeComm takes to lower it. This
    // one use is what gige_delete_camera gives back, and that closes the socket.
    std::lock_guard<std::mutex> hold(*record->socketLock);
    ++record->socketUsers;
    return record;
}

// The maker's cameras on one interface, appended to the list.
HALError ListMakerCameras(const platform::NetworkInterface& where,
                          const std::vector<HALDiscoveryAck>& table, bool filterDriver,
                          CameraList* list, std::vector<uint32_t>* answered) {
    GigECameraInfo broadcaster(kGigEKindSocket);
    HALError result = createOverlappedSocket(&broadcaster, where.address, kCameraFirstPort,
                                             kSocketReceiveTimeoutMs);
    if (result != HalOk) {
        return result;
    }
    std::vector<uint32_t> addresses;
    std::vector<uint32_t> clashes;
    {
        // Held for the broadcast and its replies only, which keeps them apart from the ForceIP
        // entry points; the records are set up after it is released.
        std::lock_guard<std::mutex> hold(hal::gige_mutex());
        // A failure here does not discard what was collected before it: those cameras are still
        // listed below, and the failure is returned at the end.
        result = CollectMakerCameras(&broadcaster, &addresses, &clashes);
    }
    // Closed before the cameras get their sockets, which search for a port from the same first
    // port.
    broadcaster.socket->Close();
    // Clashing addresses go in too, so ListStandardCameras does not list them through their
    // discovery acknowledge.
    answered->insert(answered->end(), addresses.begin(), addresses.end());
    for (const uint32_t address : addresses) {
        if (std::find(clashes.begin(), clashes.end(), address) != clashes.end() ||
            list->IndexOf(address) >= 0) {
            // A clash, or the same camera already listed through another interface.
            continue;
        }
        // A full list ends the loop without an error, so the surplus cameras are left out
        // silently.
        if (list->Full()) {
            break;
        }
        HALError opened = HalOk;
        std::unique_ptr<GigECameraInfo> camera = NewCamera(where.address, address, &opened);
        if (!camera) {
            // Cameras appended so far stay in the list and remain the caller's to free.
            return opened;
        }
        MatchDiscovery(camera.get(), table);
        if (!filterDriver) {
            camera->kind = kGigEKindSocketNoFilterDriver;
            camera->driverName = std::make_shared<std::string>("Halvorn");
        }
        list->Append(camera.release());
    }
    return result;
}

// Step 4: the camera list's own checks of each maker camera.
void CheckMakerCameras(CameraList* list, bool tessal) {
    // The index advances only when the camera stays, since a removal puts the next camera in the
    // same slot.
    for (uint32_t i = 0; i < list->count;) {
        GigECameraInfo* camera = list->array[i];
        {
            std::lock_guard<std::mutex> hold(camera->requestLock);
            camera->requestCounter = 0;
        }
        uint32_t hidden = 0;
        // The value counts only after a successful read; a camera that cannot be read here is not
        // treated as hidden.
        bool remove = HAL_GigEReadRegisterBlock(camera, kHiddenRegister, kMakerSpace,
                                                reinterpret_cast<uint8_t*>(&hidden), 1) == HalOk &&
                      hidden == 1;
        // A camera that has a discovery acknowledge skips this test.
        if (!remove && !camera->gigEVisionCamera) {
            if (!tessal) {
                // IsNotTessalCamera is also false when its read fails, so a camera that does not
                // answer is removed along with those that carry the signature.
                remove = !IsNotTessalCamera(camera);
            } else if (camera->socket) {
                // The socket was opened with broadcast allowed, but this record now addresses a
                // single camera.
                camera->socket->SetBroadcast(false);
            }
        }
        if (remove) {
            list->Remove(i);
        } else {
            ++i;
        }
    }
}

// The standard cameras: every discovered camera that gave the broadcast read no answer (a
// maker camera removed above stays removed) and is not listed yet, on the interface whose
// subnet holds it, else on the first whose upper 16 address bits are its own.
void ListStandardCameras(const std::vector<platform::NetworkInterface>& interfaces,
                         const std::vector<HALDiscoveryAck>& table,
                         const std::vector<uint32_t>& answered, CameraList* list) {
    for (const HALDiscoveryAck& ack : table) {
        const uint32_t address = htonl(ack.currentIp);
        if (std::find(answered.begin(), answered.end(), address) != answered.end() ||
            list->IndexOf(address) >= 0) {
            continue;
        }
        auto reaches = std::find_if(
            interfaces.begin(), interfaces.end(), [&](const platform::NetworkInterface& entry) {
                return (entry.address & entry.mask) == (address & entry.mask);
            });
        if (reaches == interfaces.end()) {
            reaches = std::find_if(interfaces.begin(), interfaces.end(),
                                   [&](const platform::NetworkInterface& entry) {
                                       return (ntohl(entry.address) >> 16) == (ack.currentIp >> 16);
                                   });
        }
        if (reaches == interfaces.end()) {
            continue;
        }
        if (list->Full()) {
            return;
        }
        HALError opened = HalOk;
        std::unique_ptr<GigECameraInfo> camera = NewCamera(reaches->address, address, &opened);
        if (!camera) {
            continue;  // as the fallback it is, a socket failure here ends nothing
        }
        // Set directly, since the camera comes from the discovery table and needs no matching.
        camera->gigEVisionCamera = true;
        camera->serialNumber =
            hal::gige_parse_serial_number(ack.serialNumber, sizeof ack.serialNumber);
        list->Append(camera.release());
    }
}

}  // namespace

HALError createOverlappedSocket(GigECameraInfo* record, uint32_t interfaceAddress,
                                uint32_t firstPort, uint32_t receiveTimeoutMs) {
    // The receives wait the record's own time-out; the socket needs no time-out of its own.
    (void)receiveTimeoutMs;
    if (record == nullptr) {
        return HalInvalidArgument;
    }
    auto socket = std::make_shared<platform::UdpSocket>();
    socket->SetBroadcast(true);
    // The range is checked before the cast, which would silently turn 70000 into 4464. A failed
    // opening returns before the record is touched.
    if (firstPort > 0xFFFF ||
        !socket->Open(interfaceAddress, static_cast<uint16_t>(firstPort), kCameraPortTries)) {
        return HalFailed;
    }
    record->socket = socket;
    record->localAddress = socket->LocalAddress();
    char text[INET_ADDRSTRLEN] = {};
    char maskText[INET_ADDRSTRLEN] = {};
    in_addr local{};
    local.s_addr = interfaceAddress;
    inet_ntop(AF_INET, &local, text, sizeof text);
    in_addr mask{};
    // The mask is looked up by the address in text form. If either the lookup or the parsing
    // fails, the mask becomes 0, which selects the general broadcast address below.
    if (!gige_lookup_adapter(text, maskText, nullptr) || inet_pton(AF_INET, maskText, &mask) != 1) {
        mask.s_addr = 0;
    }
    record->cameraAddress = sockaddr_in{};
    record->cameraAddress.sin_family = AF_INET;
    record->cameraAddress.sin_addr.s_addr =
        mask.s_addr == 0 ? htonl(INADDR_BROADCAST) : (interfaceAddress | ~mask.s_addr);
    record->cameraAddress.sin_port = htons(kGigEControlPort);
    return HalOk;
}

HALError HAL_InitializeComm(GigECameraInfo** array, uint32_t* count) {
    if (array == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    // The capacity must be read before the caller's count is set to 0 on the next statement.
    CameraList list{array, *count};
    *count = 0;
    const bool tessal = HAL_IsTessalEnumerationEnabled();
    std::vector<HALDiscoveryAck> table(kDiscoveryTableSize);
    uint32_t discovered = kDiscoveryTableSize;
    HALError result = HAL_GvcpDiscovery(table.data(), &discovered);
    // A table that was too small is still filled with the first acknowledges and good enough to go
    // on with.
    if (result != HalOk && result != HalArrayTooSmall) {
        return result;
    }
    // The count may be the number found rather than stored, so it must not extend the table past
    // its 256 real entries.
    table.resize(std::min(discovered, kDiscoveryTableSize));

    const std::vector<platform::NetworkInterface> interfaces = hal::GigEUsedInterfaces();
    const bool filterDriver = interfaces.empty() ? false : FilterDriverUsable();
    std::vector<uint32_t> answered;
    for (const platform::NetworkInterface& where : interfaces) {
        result = ListMakerCameras(where, table, filterDriver, &list, &answered);
        // The count is set before the error is returned, because the array already holds records
        // that the caller must free.
        if (result != HalOk) {
            *count = list.count;
            return result;
        }
    }
    // Runs once all interfaces are done and before the standard cameras are added, so that those
    // are not put through these register checks.
    CheckMakerCameras(&list, tessal);
    ListStandardCameras(interfaces, table, answered, &list);
    *count = list.count;
    return HalOk;
}

bool IsUpdaterCamera(const HALDiscoveryAck* ack) {
    if (ack == nullptr) {
        return false;
    }
    char wanted[32];
    const int length =
        std::snprintf(wanted, sizeof wanted, "%04X%08X_Updater",
                      static_cast<unsigned>(ack->macHigh), static_cast<unsigned>(ack->macLow));
    const char* begin = ack->manufacturerInfo;
    const char* end = begin + sizeof ack->manufacturerInfo;
    // Searches the whole fixed-size field by length, so the text may stand anywhere in it and no
    // terminator is needed.
    return std::search(begin, end, wanted, wanted + length) != end;
}

bool IsNotTessalCamera(GigECameraInfo* camera) {
    uint32_t value = 0;
    if (HAL_GigEReadRegisterBlock(camera, kFamilyRegister, kMakerSpace,
                                  reinterpret_cast<uint8_t*>(&value), 1) != HalOk) {
        return false;
    }
    return value != kTessalSignature;
}

HALError HAL_DeinitializeComm(GigECameraInfo* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    std::lock_guard<std::mutex> hold(*camera->socketLock);
    // The socket closes when its last user leaves. The test for more than 0 keeps a further call
    // from wrapping the count.
    if (camera->socketUsers > 0 && --camera->socketUsers == 0 && camera->socket) {
        camera->socket->Close();
        camera->socket.reset();
    }
    return HalOk;
}

HALError gige_delete_camera(GigECameraInfo* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    // Takes and releases the record's socketLock, so it has to finish before the record is
    // deleted.
    HAL_DeinitializeComm(camera);
    delete camera;
    return HalOk;
}

HALError gige_get_cameras(void** records, uint32_t* count) {
    if (records == nullptr || count == nullptr) {
        return HalInvalidArgument;
    }
    const uint32_t capacity = *count;
    std::vector<GigECameraInfo*> cameras(capacity, nullptr);
    uint32_t listed = capacity;
    const HALError result = HAL_InitializeComm(cameras.data(), &listed);
    // Done before the result is tested, so after a failure the caller still receives the records
    // opened so far and can free them.
    for (uint32_t i = 0; i < listed; ++i) {
        records[i] = cameras[i];
    }
    *count = listed;
    if (result != HalOk) {
        return result;
    }
    std::vector<AdapterCameraInfo*> adapterCameras;
    if (SarventGetCameras(&adapterCameras) != HalOk) {
        // Without the adapter driver the socket cameras are enough; only an empty list makes it an
        // error. This return comes before the heartbeat loop below.
        return listed != 0 ? HalOk : HalDriverFailure;
    }
    const HALError merged = SarventMergeRecords(adapterCameras, records, capacity, listed);
    const uint32_t added =
        std::min(static_cast<uint32_t>(adapterCameras.size()), capacity - listed);
    for (size_t i = added; i < adapterCameras.size(); ++i) {
        SarventCloseCamera(adapterCameras[i]);  // no room for it
    }
    // Updated ahead of the merge result, so that a failed merge still tells the caller how many
    // records to free.
    listed += added;
    *count = listed;
    if (merged != HalOk) {
        return merged;
    }
    // A camera of the older protocol has no heartbeat register; one in updater mode is being
    // reprogrammed and must not be held.
    for (uint32_t i = 0; i < listed; ++i) {
        // Stays false if the query fails, so such a camera is treated as one with a heartbeat. The
        // updater test after it is made only for cameras that are not the adapter driver's.
        bool legacy = false;
        HAL_GigEIsLegacyCamera(records[i], &legacy);
        if (!legacy && (gige_is_adapter_camera(records[i]) || !HAL_GigEIsUpdaterMode(records[i]))) {
            gige_start_heartbeat(records[i]);
        }
    }
    return result;
}

HALError HAL_GigEGetCameras(void** records, uint32_t* count) {
    if (count == nullptr) {
        return HalInvalidArgument;
    }
    if (HAL_IsBusEnumerationDisabled(kBusGigE)) {
        *count = 0;
        return HalOk;
    }
    const uint32_t capacity = *count;
    // On failure the count tells how many records were left behind. They are freed below, and the
    // caller gets HalOk with no cameras instead of the error.
    const HALError result = gige_get_cameras(records, count);
    if (result != HalOk) {
        // The caller is told of no camera, so it must be left none to free.
        for (uint32_t i = 0; records != nullptr && i < std::min(*count, capacity); ++i) {
            HAL_GigEFreeCamera(records[i]);
            records[i] = nullptr;
        }
        *count = 0;
    }
    return HalOk;
}

HALError HAL_GigEFreeCamera(void* camera) {
    if (camera == nullptr) {
        return HalInvalidArgument;
    }
    bool legacy = false;
    HAL_GigEIsLegacyCamera(camera, &legacy);
    if (!legacy) {
        // Must come before the record is released. It is also reached for cameras whose heartbeat
        // was never started, such as those in updater mode.
        gige_stop_heartbeat(camera);
    }
    if (gige_is_adapter_camera(camera)) {
        return SarventCloseCamera(
            static_cast<AdapterCameraInfo*>(static_cast<GigERecord*>(camera)));
    }
    return gige_delete_camera(static_cast<GigECameraInfo*>(static_cast<GigERecord*>(camera)));
}
