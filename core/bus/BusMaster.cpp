/*
 * Keeps lists of cameras and IEEE-1394 devices in step with the 1394, USB and GigE layers and
 * tells registered callbacks what changed. Start launches a worker that enumerates, opens the
 * event gate, registers for bus events and reports back; after that it sleeps until a reset, a
 * rescan or a stop wakes it, and then enumerates and merges again. Bus events come in on the
 * layers' threads and queue work or update counts. Mutexes nest in the order list, state,
 * enumeration. The destructor ends the worker before it frees anything.
 */
#include "core/bus/BusMaster.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/GuidBuilders.h"
#include "core/InternalError.h"
#include "core/bus/BusEventGate.h"
#include "core/bus/BusMasterProgress.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/IEEE1394Interface.h"
#include "core/bus/UsbInterface.h"
#include "src/1394/BusEvents1394.h"
#include "src/1394/Enumeration1394.h"
#include "src/1394/Virtual1394.h"
#include "src/GigE/gige_entry.h"
#include "src/shared/BusEvents.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HalDevice.h"
#include "src/shared/ProcessAttach.h"
#include "src/usb/UsbBusEvents.h"
#include "src/usb/UsbEnumeration.h"

namespace Vantrel2 {
namespace {

constexpr HALError kHalOk = 0;
constexpr HALError kHalArrayFull = 23;
constexpr uint32_t kNameBufferSize = 512;
// Caps the known ids handed to the virtual enumeration, while the next constant sizes its output
// array. The two are equal but independent.
constexpr uint32_t kMaxVirtualKnownIds = 256;
constexpr uint32_t kVirtualCameraCapacity = 256;

// The configuration-ROM quadlet that holds the chip id, and the stream enable register, both in
// the IIDC address space of an IEEE-1394 camera.
constexpr uint16_t kCsrAddressHigh = 0xFFFF;
constexpr uint32_t kConfigRomChipIdAddress = 0xF0000410;
constexpr uint32_t kIsoEnableAddress = 0xF0F00614;
constexpr uint32_t kIsoEnableOn = 0x80000000;
// GigE Vision bootstrap register: the camera's current IPv4 address.
constexpr uint32_t kGvcpCurrentIpAddress = 0x0024;

// Atomic because enumeration reads it without a lock while a setter may run on another thread.
std::atomic<bool> g_virtualCamerasEnabled{false};

// Guards both slots below. As function-local statics all three are built on first use, so a setter
// called during static initialisation elsewhere finds them ready.
platform::Mutex& CapacityMutex() {
    static platform::Mutex mutex;
    return mutex;
}

BusMasterCapacities& CapacitySlot() {
    static BusMasterCapacities capacities;
    return capacities;
}

BusMasterTimeLimits& TimeLimitSlot() {
    static BusMasterTimeLimits limits;
    return limits;
}

// The driver type of a record of the Embrix bus driver.
constexpr uint32_t kDriverTypeBus1394 = 1;

// For trace lines only. Unknown codes get a text too, so the %s that prints it has a string for
// any event number.
const char* BusEventName(uint32_t event) {
    switch (event) {
        case HalBusEventBusReset:
            return "Bus reset";
        case HalBusEventArrival:
            return "Bus arrival";
        case HalBusEventRemoval:
            return "Bus removal";
        case HalBusEventBusError:
            return "Bus error";
        default:
            return "Unknown bus event";
    }
}

const char* BusInterfaceName(uint32_t interfaceCode) {
    switch (interfaceCode) {
        case HalBusInterface1394:
            return "1394";
        case HalBusInterfaceUsb:
            return "USB";
        case HalBusInterfaceGigE:
            return "GigE";
        default:
            return "Unknown";
    }
}

// Closes cameras that left the lists; their callbacks have been told.
void CloseRemovedCameras(BusMasterHandleList* removals) {
    for (auto& handle : *removals) {
        if (handle->hwInterface) {
            if (handle->hwInterface->Close() != kHalOk) {
                BusMasterProgress("Error freeing camera");
            }
            // Drops this list's reference only. Whoever got the interface from FindHwInterface
            // keeps the object alive, but closed.
            handle->hwInterface.reset();
        }
    }
    removals->clear();
}

// The number of records a layer call left in an array of `capacity`: all of them on success,
// the first `capacity` on a full array (23 says more were there), none on any other failure.
// A count above the capacity is never believed.
bool UsableRecordCount(HALError result, uint32_t capacity, uint32_t* count) {
    // With a capacity of 4, result 23 and a count of 6 give true and 4. Any other non-zero result
    // gives false and leaves the count alone.
    if (result != kHalOk && result != kHalArrayFull) {
        return false;
    }
    *count = std::min(*count, capacity);
    return true;
}

// The identity texts of one device, read into zeroed 512-byte buffers and terminated after the
// read whatever the layer wrote.
struct ConfigInfo {
    uint32_t registerBase = 0;
    uint32_t vendorId = 0;
    uint32_t chipId = 0;
    uint32_t unitSwVersion = 0;
    uint32_t unitSubSwVersion = 0;
    char vendorName[kNameBufferSize] = {};
    char modelName[kNameBufferSize] = {};
};

HALError ReadConfigInfo(HardwareInterface& hwInterface, ConfigInfo* info) {
    uint32_t vendorSize = kNameBufferSize;
    uint32_t modelSize = kNameBufferSize;
    const HALError result = hwInterface.GetConfigInfo(
        &info->registerBase, &info->vendorId, &info->chipId, &info->unitSwVersion,
        &info->unitSubSwVersion, info->vendorName, info->modelName, &vendorSize, &modelSize);
    // A text that fills all 512 bytes is cut to 511 characters. This runs after a failed read too,
    // so both buffers can be read as strings either way.
    info->vendorName[kNameBufferSize - 1] = '\0';
    info->modelName[kNameBufferSize - 1] = '\0';
    return result;
}

// What differs between the enumerations of IEEE-1394 and USB cameras.
struct CameraBus {
    const char* handleText;
    const char* interfaceText;
    const char* guidText;
    // Frees a raw record that no closed interface has dealt with. It has to belong to the layer
    // that produced the record.
    HALError (*freeRecord)(::CameraInfo*);
    std::shared_ptr<HardwareInterface> (*makeInterface)(::CameraInfo*);
};

std::shared_ptr<HardwareInterface> MakeIeee1394Interface(::CameraInfo* record) {
    return std::make_shared<IEEE1394Interface>(record);
}

std::shared_ptr<HardwareInterface> MakeUsbInterface(::CameraInfo* record) {
    return std::make_shared<UsbInterface>(record);
}

const CameraBus kIeee1394Bus = {
    "Could not allocate 1394 handle.", "Could not allocate the 1394 interface.",
    "Failed to generate the 1394 GUID.", HAL_1394FreeCamera, MakeIeee1394Interface};
const CameraBus kUsbBus = {"Could not allocate the USB handle.",
                           "Could not allocate the USB interface.",
                           "Failed to generate the USB GUID.", HAL_UsbFreeCamera, MakeUsbInterface};

void FreeCameraRecords(::CameraInfo** records, uint32_t count, uint32_t first,
                       HALError (*freeRecord)(::CameraInfo*)) {
    // Records before `first` already belong to handles, or were freed and set to null, so touching
    // them here would free them twice.
    for (uint32_t i = first; i < count; ++i) {
        freeRecord(records[i]);
        records[i] = nullptr;
    }
}

// A zeroed handle, or null when memory ran out.
std::shared_ptr<BusMasterHandle> NewHandle() {
    // The exception is turned into null because most callers run on enumeration threads, and an
    // exception that leaves a std::thread function ends the process.
    try {
        return std::make_shared<BusMasterHandle>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void AppendAll(BusMasterHandleList* from, BusMasterHandleList* to) {
    for (auto& handle : *from) {
        to->push_back(std::move(handle));
    }
    // The moved-from entries are null pointers by now, so the source must not be left holding
    // them.
    from->clear();
}

// Turns `count` IEEE-1394 or USB camera records into handles on `output`. A camera whose
// configuration cannot be read is left out alone (its record freed); an allocation or identity
// failure frees what this call made and the records it did not consume, and appends nothing.
Error AppendCameraHandles(const CameraBus& bus, ::CameraInfo** records, uint32_t count,
                          BusMasterHandleList* output) {
    BusMasterHandleList local;
    for (uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<BusMasterHandle> handle = NewHandle();
        Error failure;
        if (!handle) {
            failure = VT2_ERROR(ErrorAllocationFailed, "%s", bus.handleText);
        } else {
            try {
                handle->hwInterface = bus.makeInterface(records[i]);
            } catch (const std::bad_alloc&) {
                failure = VT2_ERROR(ErrorAllocationFailed, "%s", bus.interfaceText);
            }
        }
        // A failed allocation above leaves the handle or its interface null with `failure` already
        // filled in, and falls through to the cleanup below.
        if (handle && handle->hwInterface) {
            ConfigInfo info;
            if (ReadConfigInfo(*handle->hwInterface, &info) != kHalOk) {
                // Dropping an interface that was never closed leaves its record to us.
                handle.reset();
                bus.freeRecord(records[i]);
                records[i] = nullptr;
                continue;
            }
            // The chip id doubles as the serial number. Callbacks and generation counts use it,
            // and RestoreIsoEnable compares it with the camera's register.
            handle->serialNumber = info.chipId;
            const Error guid = BusMaster::MakeCameraGuid(
                info.vendorName, info.modelName, static_cast<int>(info.chipId), &handle->guid);
            if (guid == ErrorOk) {
                local.push_back(std::move(handle));
                continue;
            }
            failure = VT2_ERROR_CAUSE(ErrorGuidFailed, guid, "%s", bus.guidText);
        }
        // The handle goes first because its interface was built on the record freed next. Record i
        // is part of that free, as it never reached `local`. Failing at i = 2 of 4 frees records 2
        // and 3 here, while the handles of 0 and 1 are closed through FreeHandles.
        handle.reset();
        FreeCameraRecords(records, count, i, bus.freeRecord);
        BusMaster::FreeHandles(&local);
        return failure;
    }
    AppendAll(&local, output);
    return VT2_OK();
}

Error EnumerateCameraBus(const CameraBus& bus, uint32_t capacity,
                         HALError (*getCameras)(::CameraInfo**, uint32_t*), const char* traceName,
                         BusMasterHandleList* output) {
    std::vector<::CameraInfo*> records(capacity, nullptr);
    // Carries the array size into the layer call and the number of records out of it.
    uint32_t count = capacity;
    // A layer failure is answered with OK and nothing appended, so one silent bus does not spoil
    // the pass for the others. A merge that follows sees that bus as having no cameras.
    if (!UsableRecordCount(getCameras(records.data(), &count), capacity, &count)) {
        return VT2_OK();
    }
    if (traceName) {
        BusMasterProgress("%s returned : %u", traceName, count);
    }
    return AppendCameraHandles(bus, records.data(), count, output);
}

}  // namespace

// Only attaches to the layers; enumeration and the worker wait for Start. The registry is shared
// because callback threads hold it too and may outlive this object.
BusMaster::BusMaster() : m_registry(std::make_shared<BusCallbackRegistry>()) {
    BusMasterProgress("Creating BusMaster");
    HAL_ProcessAttach();
}

// Wakes waiters on the init, wake and idle conditions. Flag and counter change under m_wakeMutex,
// the mutex RunLoop holds while it tests them, so a stop cannot slip in between the test and the
// wait. Calling it again is harmless, and the destructor does so after each failed join.
void BusMaster::SignalStop() {
    {
        platform::MutexLock lock(m_initMutex);
        m_initDone.NotifyAll();
    }
    platform::MutexLock lock(m_wakeMutex);
    m_stopSignalled = true;
    ++m_wakeSignals;
    m_wakeCondition.NotifyAll();
    m_idleCondition.NotifyAll();
}

BusMaster::~BusMaster() {
    BusMasterProgress("Starting destruction of BusMaster");
    {
        platform::MutexLock lock(m_stopMutex);
        // Raised before SignalStop: a worker woken first would find no stop request and begin
        // another pass.
        m_stopRequested = true;
    }
    boost::thread worker;
    {
        platform::MutexLock lock(m_initMutex);
        // Moved out so that the join runs without the init mutex. The worker takes that mutex in
        // ReportToStart, and a join under it could block both threads for good.
        worker = std::move(m_worker);
    }
    if (worker.joinable()) {
        const BusMasterTimeLimits limits = TimeLimits();
        SignalStop();
        bool joined = false;
        // The tries limit the time until the trace line, not the wait itself. That time is
        // joinTries times joinTryMs; 5 tries of 200 ms, for instance, make one second.
        for (uint32_t attempt = 0; attempt < limits.joinTries && !joined; ++attempt) {
            joined = worker.timed_join(boost::posix_time::milliseconds(limits.joinTryMs));
            if (!joined) {
                SignalStop();
            }
        }
        if (!joined) {
            // The worker may still hold the lists, the handles and the registry: nothing of them
            // may go while it runs, so the wait goes on.
            BusMasterProgress("Timed out while waiting for BusMaster worker thread to exit.");
            worker.join();
        }
    }
    // A bus-event call that entered before the worker closed the gate may still be inside.
    BusEventGate::WaitForCallsInside(this);
    {
        platform::MutexLock lock(m_generationMutex);
        m_generations.clear();
    }
    BusMasterHandleList cameras;
    BusMasterHandleList newCameras;
    BusMasterHandleList devices;
    {
        platform::MutexLock lock(m_listMutex);
        // The lists are emptied under the mutex and closed after it is free, so a slow close holds
        // up nobody who wants the lists.
        cameras = std::move(m_cameras);
        newCameras = std::move(m_newCameras);
        devices = std::move(m_devices);
    }
    // Each camera is closed on a thread of its own, so one slow close (a stream to stop, a GigE
    // camera to let go) does not hold up the others.
    for (BusMasterHandleList* list : {&cameras, &newCameras}) {
        std::vector<std::thread> closers;
        for (auto& handle : *list) {
            // A raw pointer is enough: `list` keeps the handle alive until each closer has been
            // joined.
            BusMasterHandle* raw = handle.get();
            try {
                closers.emplace_back([raw] { ReleaseHandle(raw); });
            } catch (const std::system_error&) {
                // With no thread to be had, the close runs here in turn instead of being skipped.
                ReleaseHandle(raw);
            }
        }
        for (auto& closer : closers) {
            closer.join();
        }
        list->clear();
    }
    FreeDeviceHandles(&devices);
    // Callback threads still waiting find nothing to call; a call running goes on by itself.
    m_registry->Clear();
    // Undoes the constructor's attach, and so comes after the closes above have finished.
    HAL_ProcessDetach();
    BusMasterProgress("Completed destruction of BusMaster");
}

void BusMaster::SetInitialized(bool value) {
    platform::MutexLock lock(m_stateMutex);
    m_initialized = value;
}

// Takes m_stateMutex, which Reenumerate holds for a whole pass, so a caller may wait here until an
// enumeration is over.
bool BusMaster::IsInitialized() {
    platform::MutexLock lock(m_stateMutex);
    return m_initialized;
}

// The flag has a mutex of its own because Reenumerate asks for it while it holds m_stateMutex.
bool BusMaster::IsStopRequested() {
    platform::MutexLock lock(m_stopMutex);
    return m_stopRequested;
}

Error BusMaster::MakeGuidFromString(const std::string& text, HVNGuid* out) {
    return GuidBuilders::MakeGuidFromString(text, out);
}

Error BusMaster::MakeCameraGuid(const char* vendorName, const char* modelName, int serialNumber,
                                HVNGuid* out) {
    return GuidBuilders::MakeCameraGuid(vendorName, modelName, serialNumber, out);
}

Error BusMaster::MakeDeviceGuid(int a, int b, int c, int d, HVNGuid* out) {
    return GuidBuilders::MakeDeviceGuid(a, b, c, d, out);
}

Error BusMaster::MakeGigEGuid(const char* vendorName, const char* modelName, int serialNumber,
                              int ipAddress, bool legacy, HVNGuid* out) {
    return GuidBuilders::MakeGigEGuid(vendorName, modelName, serialNumber, ipAddress, legacy, out);
}

// Each bus enumerates on its own thread into its own list, so the lists need no lock. They are
// appended in a fixed order, 1394, USB, GigE, whichever thread finishes first. The Errors of the
// three enumerations are not passed on: a bus that fails adds no cameras. The one failure reported
// is a thread that could not be started.
Error BusMaster::UpdateCameraList(BusMasterHandleList* output) {
    platform::MutexLock lock(m_enumerationMutex);
    BusMasterHandleList ieee1394;
    BusMasterHandleList usb;
    BusMasterHandleList gige;
    std::vector<std::thread> threads;
    try {
        threads.emplace_back([&ieee1394] { Enumerate1394Cameras(&ieee1394); });
        threads.emplace_back([&usb] { EnumerateUsbCameras(&usb); });
        threads.emplace_back([&gige] { EnumerateGigECameras(&gige); });
    } catch (const std::system_error&) {
        // Threads already running write into the local lists, so they are joined before those
        // lists go. Destroying a thread object that is still joinable would also end the process.
        for (auto& thread : threads) {
            thread.join();
        }
        FreeHandles(&ieee1394);
        FreeHandles(&usb);
        FreeHandles(&gige);
        return VT2_ERROR(ErrorFailed, "Could not start the camera enumeration threads.");
    }
    for (auto& thread : threads) {
        thread.join();
    }
    if (VirtualCamerasEnabled()) {
        // Runs after the joins because it reads the serial numbers of the real 1394 cameras from
        // this list and then appends to it.
        EnumerateVirtual1394Cameras(&ieee1394);
    }
    AppendAll(&ieee1394, output);
    AppendAll(&usb, output);
    AppendAll(&gige, output);
    return VT2_OK();
}

Error BusMaster::UpdateDeviceList(BusMasterHandleList* output) {
    return Enumerate1394Devices(output);
}

Error BusMaster::Enumerate1394Cameras(BusMasterHandleList* output) {
    return EnumerateCameraBus(kIeee1394Bus, Capacities().cameras1394, HAL_1394GetCameras,
                              "HAL_1394GetCameras", output);
}

Error BusMaster::EnumerateUsbCameras(BusMasterHandleList* output) {
    // The null trace name turns off the trace of the record count.
    return EnumerateCameraBus(kUsbBus, Capacities().usbCameras, HAL_UsbGetCameras, nullptr, output);
}

Error BusMaster::EnumerateVirtual1394Cameras(BusMasterHandleList* output) {
    // Serial numbers of the cameras already on the list, handed to the layer as input. Beyond the
    // cap the rest are not mentioned to it.
    std::vector<uint32_t> knownIds;
    for (const auto& handle : *output) {
        if (knownIds.size() == kMaxVirtualKnownIds) {
            break;
        }
        knownIds.push_back(handle->serialNumber);
    }
    std::vector<::CameraInfo*> records(kVirtualCameraCapacity, nullptr);
    // `count` changes meaning across the call. It goes in as the number of known ids, 3 when three
    // real cameras were found, and comes out as the number of records; the array size is a
    // parameter of its own.
    uint32_t count = static_cast<uint32_t>(knownIds.size());
    const HALError result =
        HAL_1394GetVirtualCameras(records.data(), kVirtualCameraCapacity, knownIds.data(), &count);
    // A full array stores nothing at this layer, so only success adds cameras.
    if (result != kHalOk) {
        return VT2_OK();
    }
    count = std::min(count, kVirtualCameraCapacity);
    // Virtual records take the path of real 1394 ones, so they are wrapped in an IEEE1394Interface
    // and freed by the same 1394 call.
    return AppendCameraHandles(kIeee1394Bus, records.data(), count, output);
}

Error BusMaster::EnumerateGigECameras(BusMasterHandleList* output) {
    const uint32_t capacity = Capacities().gigeCameras;
    std::vector<void*> records(capacity, nullptr);
    uint32_t count = capacity;
    if (!UsableRecordCount(HAL_GigEGetCameras(records.data(), &count), capacity, &count)) {
        return VT2_OK();
    }
    BusMasterHandleList local;
    for (uint32_t i = 0; i < count; ++i) {
        // The steps follow AppendCameraHandles, with the camera's address read in addition because
        // the GUID is built with it.
        std::shared_ptr<BusMasterHandle> handle = NewHandle();
        std::shared_ptr<GigEInterface> gige;
        Error failure;
        if (!handle) {
            failure = VT2_ERROR(ErrorAllocationFailed, "Could not allocate the GigE handle.");
        } else {
            try {
                gige = std::make_shared<GigEInterface>(records[i]);
            } catch (const std::bad_alloc&) {
                failure =
                    VT2_ERROR(ErrorAllocationFailed, "Could not allocate the GigE interface.");
            }
        }
        if (gige) {
            handle->hwInterface = gige;
            uint32_t ipAddress = 0;
            bool legacy = false;
            HALError addressResult = kHalOk;
            const InterfaceType type = gige->GetInterfaceType();
            // The address has two sources. A GigE camera outside updater mode is asked through its
            // register; anything else is looked up by its layer record. `legacy` depends on the
            // type alone, so a GigE camera in updater mode takes the second way with legacy still
            // false.
            if (type == InterfaceGigE && !gige->IsUpdaterMode()) {
                addressResult = gige->ReadGVCPRegister(kGvcpCurrentIpAddress, &ipAddress);
            } else {
                legacy = type != InterfaceGigE;
                addressResult = HAL_GigEGetCameraIPAddress(records[i], &ipAddress);
            }
            ConfigInfo info;
            // One camera that does not answer is left out of this pass alone; the others keep
            // their handles and their connections.
            if (addressResult != kHalOk || ReadConfigInfo(*gige, &info) != kHalOk) {
                // `gige` and the handle share one interface object built on records[i], so both
                // references go before the record is freed.
                gige.reset();
                handle.reset();
                HAL_GigEFreeCamera(records[i]);
                records[i] = nullptr;
                continue;
            }
            handle->serialNumber = info.chipId;
            const Error guid =
                MakeGigEGuid(info.vendorName, info.modelName, static_cast<int>(info.chipId),
                             static_cast<int>(ipAddress), legacy, &handle->guid);
            if (guid == ErrorOk) {
                local.push_back(std::move(handle));
                continue;
            }
            failure = VT2_ERROR_CAUSE(ErrorGuidFailed, guid, "Failed to generate the GigE GUID.");
        }
        gige.reset();
        handle.reset();
        FreeGigECameraRecords(records.data(), count, i);
        FreeHandles(&local);
        return failure;
    }
    AppendAll(&local, output);
    return VT2_OK();
}

Error BusMaster::Enumerate1394Devices(BusMasterHandleList* output) {
    const uint32_t capacity = Capacities().devices1394;
    std::vector<::CameraInfo*> records(capacity, nullptr);
    uint32_t count = capacity;
    const HALError result = HAL_1394GetDevices(records.data(), &count);
    // Unlike the camera enumerations, a layer failure is reported here. It makes start-up fail,
    // while a later pass only traces it and carries on with an empty device list.
    if (!UsableRecordCount(result, capacity, &count)) {
        return VT2_ERROR(ErrorLowLevelFailure, "Could not get 1394 devices. Error: 0x%x.", result);
    }
    BusMasterHandleList local;
    for (uint32_t i = 0; i < count; ++i) {
        std::shared_ptr<BusMasterHandle> handle = NewHandle();
        Error failure;
        if (!handle) {
            failure = VT2_ERROR(ErrorAllocationFailed, "Could not allocate 1394 handle.");
        } else {
            try {
                handle->hwInterface = std::make_shared<IEEE1394Interface>(records[i]);
            } catch (const std::bad_alloc&) {
                failure =
                    VT2_ERROR(ErrorAllocationFailed, "Could not allocate the 1394 interface.");
            }
        }
        if (handle && handle->hwInterface) {
            uint32_t busIndex = 0;
            uint32_t busValue = 0;
            uint32_t node = 0;
            // Devices are identified by their place on the bus, not by vendor and model texts, so
            // this takes the place of ReadConfigInfo.
            if (handle->hwInterface->GetBusNodeInfo(&busIndex, &busValue, &node) != kHalOk) {
                handle.reset();
                HAL_1394FreeDevice(records[i]);
                records[i] = nullptr;
                continue;
            }
            // The last part is the node plus the position in the array: node 2 at i = 3 passes 5.
            // A device's GUID can therefore change when the enumeration order does.
            const Error guid =
                MakeDeviceGuid(static_cast<int>(handle->hwInterface->GetInterfaceType()),
                               static_cast<int>(busValue), static_cast<int>(busIndex),
                               static_cast<int>(node + i), &handle->guid);
            if (guid == ErrorOk) {
                local.push_back(std::move(handle));
                continue;
            }
            failure = VT2_ERROR_CAUSE(ErrorGuidFailed, guid, "Failed to generate the 1394 GUID.");
        }
        handle.reset();
        // Devices share the record type with cameras but not the release calls: records go to
        // HAL_1394FreeDevice, interfaces to CloseDevice.
        FreeCameraRecords(records.data(), count, i, HAL_1394FreeDevice);
        FreeDeviceHandles(&local);
        return failure;
    }
    AppendAll(&local, output);
    return VT2_OK();
}

// Cameras are matched by GUID. A survivor keeps its old handle, because callers may hold its
// interface, and only takes over the new node and bus numbers. Old {A, B} and fresh {B, C} end as
// cameras {B, C}, removals {A} and arrivals {C}. Removed cameras are handed back still open.
Error BusMaster::MergeCameraLists(BusMasterHandleList* cameras, BusMasterHandleList* fresh,
                                  BusMasterHandleList* arrivals, BusMasterHandleList* removals) {
    BusMasterProgress("Updating camera list. Current size: %zu, new size: %zu", cameras->size(),
                      fresh->size());
    BusMasterHandleList kept;
    for (auto& camera : *cameras) {
        auto match = std::find_if(fresh->begin(), fresh->end(),
                                  [&camera](const std::shared_ptr<BusMasterHandle>& candidate) {
                                      return candidate->guid == camera->guid;
                                  });
        if (match == fresh->end()) {
            removals->push_back(std::move(camera));
            continue;
        }
        // The old object goes on talking to the camera, so it needs the new numbers before
        // RestoreIsoEnable uses registers through it.
        ReassignNodeNumber(match->get(), camera.get());
        ReassignBusNumber(match->get(), camera.get());
        RestoreIsoEnable(camera.get());
        // The duplicate is closed before it is erased, since an interface dropped unclosed leaves
        // its record behind.
        ReleaseHandle(match->get());
        // What remains in `fresh` after the loop matched nothing, and that is how the loop below
        // knows the arrivals.
        fresh->erase(match);
        kept.push_back(std::move(camera));
    }
    *cameras = std::move(kept);
    for (auto& arrival : *fresh) {
        // An arrival's handle is shared by both lists. The copy comes before the move; the other
        // way round `arrivals` would collect null pointers.
        arrivals->push_back(arrival);
        cameras->push_back(std::move(arrival));
    }
    fresh->clear();
    BusMasterProgress("Completed updating camera list");
    return VT2_OK();
}

Error BusMaster::EnumerateLists() {
    platform::MutexLock lists(m_listMutex);
    UpdateCameraList(&m_cameras);
    return UpdateDeviceList(&m_devices);
}

// Runs one pass on the caller's thread. No callbacks are fired, and the removed cameras come back
// open for the caller to deal with.
Error BusMaster::ReenumerateLists(BusMasterHandleList* arrivals, BusMasterHandleList* removals) {
    BusMasterHandleList replacedDevices;
    Error deviceResult;
    PassEnd end = PassEnd::Failed;
    {
        platform::MutexLock lists(m_listMutex);
        // The false means that a stop request does not cut this pass short.
        end = Reenumerate(arrivals, removals, &replacedDevices, false, &deviceResult);
    }
    // Closed outside the list mutex: a holder of one of their interface objects now gets 25 from
    // it, and no handle or record outlives the list it belonged to.
    FreeDeviceHandles(&replacedDevices);
    if (end != PassEnd::Merged) {
        return VT2_ERROR(ErrorFailed, "The camera list was not re-enumerated.");
    }
    return deviceResult;
}

BusMaster::PassEnd BusMaster::Reenumerate(BusMasterHandleList* arrivals,
                                          BusMasterHandleList* removals,
                                          BusMasterHandleList* replacedDevices, bool honourStop,
                                          Error* deviceResult) {
    // Taken after the list mutex, which the caller holds. FindHwInterface nests the two in the
    // same order, and turning it round in either place could deadlock.
    platform::MutexLock state(m_stateMutex);
    // Leftovers of a pass that stopped halfway are duplicates nobody holds: closed, not merged.
    FreeHandles(&m_newCameras);
    if (UpdateCameraList(&m_newCameras) != ErrorOk) {
        BusMasterProgress("Failed to get new camera list");
        return PassEnd::Failed;
    }
    if (honourStop && IsStopRequested()) {
        // The fresh handles stay in m_newCameras on this way out; the destructor, or a later pass,
        // closes them.
        return PassEnd::Stopped;
    }
    if (MergeCameraLists(&m_cameras, &m_newCameras, arrivals, removals) != ErrorOk) {
        BusMasterProgress("Failed to update camera list");
        return PassEnd::Failed;
    }
    // A stop seen here leaves the cameras merged and the device list as it was. RunLoop then fires
    // no callbacks but still closes the removals.
    if (honourStop && IsStopRequested()) {
        return PassEnd::Stopped;
    }
    BusMasterHandleList devices;
    *deviceResult = UpdateDeviceList(&devices);
    // A device failure does not fail the pass, as the cameras are merged already. The Error goes
    // out through deviceResult and the device list becomes empty.
    if (*deviceResult != ErrorOk) {
        BusMasterProgress("Failed to get new device list");
    }
    // Devices are not matched the way cameras are. The whole old list is swapped out, even for
    // devices still present, and left to the caller to close.
    AppendAll(&m_devices, replacedDevices);
    m_devices = std::move(devices);
    return PassEnd::Merged;
}

// The caller gets shared ownership, so the object stays valid after a later pass has dropped its
// handle, though closed by then. Cameras are searched before devices, and null covers both an
// unknown guid and an object not initialised.
std::shared_ptr<HardwareInterface> BusMaster::FindHwInterface(HVNGuid guid) {
    platform::MutexLock lists(m_listMutex);
    {
        platform::MutexLock state(m_stateMutex);
        if (!m_initialized) {
            return nullptr;
        }
    }
    for (const BusMasterHandleList* list : {&m_cameras, &m_devices}) {
        for (const auto& handle : *list) {
            if (handle->guid == guid) {
                return handle->hwInterface;
            }
        }
    }
    return nullptr;
}

Error BusMaster::GetHwInterfaceFromGuid(HVNGuid guid, std::shared_ptr<HardwareInterface>* out) {
    std::shared_ptr<HardwareInterface> found = FindHwInterface(guid);
    if (!found) {
        return VT2_ERROR(ErrorNotFound, "Camera not found with specified guid.");
    }
    // A null `out` is allowed and makes the call a plain test for existence.
    if (out) {
        *out = std::move(found);
    }
    return VT2_OK();
}

void BusMaster::ReleaseHandle(BusMasterHandle* handle) {
    if (handle == nullptr) {
        return;
    }
    // Close has to come before the reset, as dropping the interface does not free its record. A
    // handle that has no interface left is skipped, so a second call does nothing.
    if (handle->hwInterface) {
        handle->hwInterface->Close();
        handle->hwInterface.reset();
    }
}

void BusMaster::FreeHandles(BusMasterHandleList* list) {
    for (auto& handle : *list) {
        ReleaseHandle(handle.get());
    }
    list->clear();
}

// The counterpart of FreeHandles for the device list: devices end with CloseDevice, cameras with
// Close, so the two lists must not be mixed.
void BusMaster::FreeDeviceHandles(BusMasterHandleList* list) {
    for (auto& handle : *list) {
        if (handle->hwInterface) {
            handle->hwInterface->CloseDevice();
            handle->hwInterface.reset();
        }
    }
    list->clear();
}

// Follows the range rule of FreeCameraRecords; it is separate because GigE records are untyped
// pointers.
void BusMaster::FreeGigECameraRecords(void** records, uint32_t count, uint32_t first) {
    for (uint32_t i = first; i < count; ++i) {
        HAL_GigEFreeCamera(records[i]);
        records[i] = nullptr;
    }
}

namespace {

// The IEEE-1394 objects of two handles of one camera, or null when they are not both that.
bool SameIeee1394Camera(const BusMasterHandle* source, const BusMasterHandle* target,
                        IEEE1394Interface** sourceInterface, IEEE1394Interface** targetInterface) {
    if (!source || !target || source->guid != target->guid || !source->hwInterface ||
        !target->hwInterface) {
        return false;
    }
    if (source->hwInterface->GetInterfaceType() != InterfaceIeee1394 ||
        target->hwInterface->GetInterfaceType() != InterfaceIeee1394) {
        return false;
    }
    *sourceInterface = dynamic_cast<IEEE1394Interface*>(source->hwInterface.get());
    *targetInterface = dynamic_cast<IEEE1394Interface*>(target->hwInterface.get());
    // The outputs count only when this is true, since one cast may succeed and the other give
    // null.
    return *sourceInterface && *targetInterface;
}

}  // namespace

// Copies the source's node number onto the target. True means that the two could be compared, not
// that the number changed.
bool BusMaster::ReassignNodeNumber(const BusMasterHandle* source, const BusMasterHandle* target) {
    IEEE1394Interface* from = nullptr;
    IEEE1394Interface* to = nullptr;
    if (!SameIeee1394Camera(source, target, &from, &to)) {
        return false;
    }
    uint16_t sourceNode = 0;
    uint16_t targetNode = 0;
    from->GetNodeNumber(&sourceNode);
    to->GetNodeNumber(&targetNode);
    if (sourceNode != targetNode) {
        BusMasterProgress("Reassigning Node %d to Node %d\n", sourceNode, targetNode);
        to->SetNodeNumber(sourceNode);
    }
    return true;
}

// Same rules as ReassignNodeNumber. If a camera moved from bus 0 to bus 1, the fresh source reads
// 1, the kept target 0, and the target is set to 1.
bool BusMaster::ReassignBusNumber(const BusMasterHandle* source, const BusMasterHandle* target) {
    IEEE1394Interface* from = nullptr;
    IEEE1394Interface* to = nullptr;
    if (!SameIeee1394Camera(source, target, &from, &to)) {
        return false;
    }
    uint16_t sourceBus = 0;
    uint16_t targetBus = 0;
    from->GetBusNumber(&sourceBus);
    to->GetBusNumber(&targetBus);
    if (sourceBus != targetBus) {
        BusMasterProgress("Reassigning Bus Number %d to Bus Number %d\n", sourceBus, targetBus);
        to->SetBusNumber(sourceBus);
    }
    return true;
}

// Switches the stream enable register back on for a camera whose object says it is streaming. True
// means only that the handle is an IEEE-1394 camera; a skipped or failed write shows in the trace
// at most.
bool BusMaster::RestoreIsoEnable(const BusMasterHandle* handle) {
    if (!handle || !handle->hwInterface ||
        handle->hwInterface->GetInterfaceType() != InterfaceIeee1394) {
        return false;
    }
    auto* ieee1394 = dynamic_cast<IEEE1394Interface*>(handle->hwInterface.get());
    if (!ieee1394) {
        return false;
    }
    uint32_t chipId = 0;
    const HALError read = ieee1394->ReadRegister(kConfigRomChipIdAddress, kCsrAddressHigh, &chipId);
    // The chip id was just read from the bus, so a match with the stored serial number shows that
    // the object still addresses the same camera. Without the test, stale node or bus numbers
    // could switch on the stream of another one.
    if (ieee1394->IsStreaming() && read == kHalOk && chipId == handle->serialNumber) {
        const HALError write =
            ieee1394->WriteRegister(kIsoEnableAddress, kCsrAddressHigh, kIsoEnableOn, false);
        if (write == kHalOk) {
            BusMasterProgress("Write to iso bit succeeded");
        } else {
            BusMasterProgress("Write to iso bit failed with error %08X", write);
        }
    }
    return true;
}

void BusMaster::SetVirtualCamerasEnabled(bool enabled) {
    g_virtualCamerasEnabled = enabled;
}

bool BusMaster::VirtualCamerasEnabled() {
    return g_virtualCamerasEnabled;
}

// Hands out a copy made under the mutex. SetCapacities therefore does not disturb an enumeration
// that already has its copy.
BusMasterCapacities BusMaster::Capacities() {
    platform::MutexLock lock(CapacityMutex());
    return CapacitySlot();
}

void BusMaster::SetCapacities(const BusMasterCapacities& capacities) {
    platform::MutexLock lock(CapacityMutex());
    CapacitySlot() = capacities;
}

BusMasterTimeLimits BusMaster::TimeLimits() {
    platform::MutexLock lock(CapacityMutex());
    return TimeLimitSlot();
}

void BusMaster::SetTimeLimits(const BusMasterTimeLimits& limits) {
    platform::MutexLock lock(CapacityMutex());
    TimeLimitSlot() = limits;
}

// Needs the list mutex, so the call may wait for a running pass or for Start.
size_t BusMaster::CameraCount() {
    platform::MutexLock lists(m_listMutex);
    return m_cameras.size();
}

size_t BusMaster::DeviceCount() {
    platform::MutexLock lists(m_listMutex);
    return m_devices.size();
}

// Creates a worker when none is alive, then waits for its report. The list mutex is held
// throughout, which also keeps a second starter out; that one later finds the flag set and returns
// at once.
Error BusMaster::Start() {
    platform::MutexLock lists(m_listMutex);
    if (IsInitialized()) {
        return VT2_OK();
    }
    const BusMasterTimeLimits limits = TimeLimits();
    boost::thread ended;
    bool create = false;
    {
        platform::MutexLock init(m_initMutex);
        // A worker still initialising after an earlier time-out is waited for again: a second
        // one would write the same lists.
        if (!m_workerAlive) {
            create = true;
            ended = std::move(m_worker);
        }
    }
    if (create) {
        // A worker whose start-up failed has reported and ends at once.
        if (ended.joinable()) {
            ended.join();
        }
        platform::MutexLock init(m_initMutex);
        // These fields and m_workerAlive change under the init mutex that ReportToStart needs, so
        // even a worker that fails at once reports after them. Otherwise its false in
        // m_workerAlive could be overwritten by the true below.
        m_initReported = false;
        m_initStatus = 0;
        m_worker = boost::thread(&BusMaster::WorkerThread, this);
        m_workerAlive = true;
    }
    platform::MutexLock init(m_initMutex);
    // The deadline is fixed once, so an early wake-up does not restart the wait. With a limit of
    // 5000 ms and a wake-up after 1200 ms, the next wait lasts 3800 ms.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.startWaitMs);
    while (!m_initReported) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return VT2_ERROR(ErrorInitFailed,
                             "Timed out waiting for confirmation of initialization.");
        }
        m_initDone.WaitFor(init, deadline - now);
    }
    // The status is 1 when an enumeration failed; otherwise it is the error of the layer that
    // refused the event registration.
    if (m_initStatus != 0) {
        return VT2_ERROR(ErrorLowLevelFailure, "Could not create the internal thread. Error: 0x%x.",
                         m_initStatus);
    }
    return VT2_OK();
}

void BusMaster::ReportToStart(uint32_t status) {
    platform::MutexLock init(m_initMutex);
    m_initStatus = status;
    m_initReported = true;
    // A failed worker counts as gone just before its thread really ends. The next Start can then
    // create another, after joining this one.
    if (status != 0) {
        m_workerAlive = false;
    }
    m_initDone.NotifyAll();
}

void BusMaster::FailInitialisation(uint32_t status) {
    // The flag is settled before the report, because Start may return as soon as the report is in.
    SetInitialized(false);
    ReportToStart(status);
}

void BusMaster::WorkerThread() {
    BusEventRegistrations registrations;
    if (!InitialiseWorker(&registrations)) {
        return;
    }
    RunLoop();
    BusMasterProgress("Breaking out of BusMaster worker thread");
    // Lookups and callback registration are refused from here on, before the event sources are
    // taken down.
    SetInitialized(false);
    // Closed ahead of the deregistrations, so an event that arrives during or after them is turned
    // away by Enter.
    BusEventGate::Close(m_busEventContext.load());
    // No mutex of ours is held here: each deregistration waits for its layer's bus-event thread,
    // which may be inside BusEventCallback waiting for the list mutex.
    if (HAL_1394DeregisterBusEvents(registrations.ieee1394) != HalOk) {
        BusMasterProgress("Failed to deregister 1394 bus events");
    }
    if (HAL_UsbDeregisterBusEvents(registrations.usb) != HalOk) {
        BusMasterProgress("Failed to deregister USB bus events");
    }
    if (HAL_GigEDeregisterBusEvents(registrations.gige) != HalOk) {
        BusMasterProgress("Failed to deregister GigE bus events");
    }
    BusMasterProgress("Exiting BusMaster worker thread");
}

// Start holds the list mutex while this runs and waits for the report; no reader looks at the
// lists before the initialised flag is set. The analysis cannot see a lock held by another
// thread on our behalf.
bool BusMaster::InitialiseWorker(BusEventRegistrations* registrations) NO_THREAD_SAFETY_ANALYSIS {
    BusMasterProgress("Starting BusMaster worker thread");
    // Lists an earlier worker built before its start-up failed were never handed out.
    FreeHandles(&m_cameras);
    FreeHandles(&m_newCameras);
    FreeDeviceHandles(&m_devices);
    if (UpdateCameraList(&m_cameras) != ErrorOk) {
        BusMasterProgress("Failed to get initial camera list");
        FailInitialisation(1);
        return false;
    }
    if (UpdateDeviceList(&m_devices) != ErrorOk) {
        BusMasterProgress("Failed to get initial device list");
        FailInitialisation(1);
        return false;
    }
    // Opened once the lists are built but before the first registration: a layer may call back as
    // soon as it is registered, and it needs the token as its context. The token is stored so that
    // WorkerThread can close it at the end.
    void* context = BusEventGate::Open(this);
    m_busEventContext = context;
    HALError result =
        HAL_1394RegisterBusEvents(&registrations->ieee1394, BusEventCallback, context);
    // The registrations form a chain: each is tried only when the one before it worked, and
    // `failure` names the last one tried. The two flags drive the undo. When USB fails only 1394
    // is deregistered; when GigE fails both are.
    const char* failure = "Failed to register 1394 bus events";
    bool usbRegistered = false;
    bool ieee1394Registered = false;
    if (result == HalOk) {
        ieee1394Registered = true;
        result = HAL_UsbRegisterBusEvents(&registrations->usb, BusEventCallback, context);
        failure = "Failed to register USB bus events";
    }
    if (result == HalOk) {
        usbRegistered = true;
        result = HAL_GigERegisterBusEvents(&registrations->gige, BusEventCallback, context);
        failure = "Failed to register GigE bus events";
    }
    if (result == HalOk) {
        // Set before the report, so that calls which test the flag are accepted by the time Start
        // has returned OK.
        SetInitialized(true);
        ReportToStart(0);
        BusMasterProgress("Successfully initialized BusMaster worker thread");
        return true;
    }
    BusMasterProgress("%s", failure);
    SetInitialized(false);
    BusEventGate::Close(context);
    if (ieee1394Registered && HAL_1394DeregisterBusEvents(registrations->ieee1394) != HalOk) {
        BusMasterProgress("Failed to deregister 1394 bus events");
    }
    if (usbRegistered && HAL_UsbDeregisterBusEvents(registrations->usb) != HalOk) {
        BusMasterProgress("Failed to deregister USB bus events");
    }
    // Reported after the undo is done. The lists stay filled; the next worker or the destructor
    // frees them.
    ReportToStart(result);
    return false;
}

// Each turn waits unless a reset is pending, then makes one full pass. Resets that arrive during a
// pass are gathered: three of them leave outstanding at 3 and the counter at 0, and a single pass
// serves them all.
void BusMaster::RunLoop() {
    for (;;) {
        bool woken = false;
        uint32_t outstanding = 0;
        {
            platform::MutexLock wake(m_wakeMutex);
            if (m_pendingResets == 0) {
                // Getting here shows that the pass before has finished, and that is what RescanBus
                // waits for.
                ++m_idleTurns;
                m_idleCondition.NotifyAll();
                // A signal given during a pass found no waiter and is gone; a reset or a stop
                // is not.
                const uint64_t seen = m_wakeSignals;
                // Leaves on a new signal, a pending reset or a stop. A spurious wake-up matches
                // none of them and waits again.
                while (m_wakeSignals == seen && m_pendingResets == 0 && !m_stopSignalled) {
                    m_wakeCondition.Wait(wake);
                }
                woken = true;
            } else {
                outstanding = m_pendingResets;
                m_pendingResets = 0;
            }
        }
        if (woken) {
            BusMasterProgress("BusMaster wake up event triggered");
        } else {
            BusMasterProgress("Handling outstanding bus reset (%u)", outstanding);
        }

        BusMasterHandleList arrivals;
        BusMasterHandleList removals;
        BusMasterHandleList replacedDevices;
        bool stop = false;
        {
            platform::MutexLock lists(m_listMutex);
            stop = IsStopRequested();
            if (!stop) {
                Error deviceResult;
                const PassEnd end =
                    Reenumerate(&arrivals, &removals, &replacedDevices, true, &deviceResult);
                stop = end == PassEnd::Stopped || IsStopRequested();
                if (end == PassEnd::Merged && !stop) {
                    // Runs with the list mutex held, which is possible because callbacks are only
                    // launched here. One that looks up a camera waits on its own thread until the
                    // mutex is free.
                    Notify(arrivals, removals);
                }
            }
        }
        // Closed once the list mutex is free: a stream stopped inside Close may wait for a thread
        // that waits for a lookup. They are in no list any more; on a stop they are closed too.
        arrivals.clear();
        CloseRemovedCameras(&removals);
        FreeDeviceHandles(&replacedDevices);
        // Asked again because a stop may have come in during the closes.
        if (stop || IsStopRequested()) {
            return;
        }
    }
}

// Launches the reset callbacks first, then removals, then arrivals. Each callback has a thread of
// its own, so the order in which they actually run is not fixed.
void BusMaster::Notify(const BusMasterHandleList& arrivals, const BusMasterHandleList& removals) {
    if (FireCallbacks(BusCallbackBusReset, 0) != ErrorOk) {
        BusMasterProgress("Error signaling bus reset callbacks");
    }
    for (size_t i = 0; i < removals.size(); ++i) {
        // Raised before the launch, so a callback that asks for the generation sees the new
        // number. A camera that leaves and comes back has its count raised by two.
        IncrementGenerationCount(removals[i]->serialNumber);
        if (FireCallbacks(BusCallbackRemoval, removals[i]->serialNumber) != ErrorOk) {
            BusMasterProgress("Error signaling bus removal callback %zu", i);
        }
    }
    for (size_t i = 0; i < arrivals.size(); ++i) {
        IncrementGenerationCount(arrivals[i]->serialNumber);
        if (FireCallbacks(BusCallbackArrival, arrivals[i]->serialNumber) != ErrorOk) {
            BusMasterProgress("Error signaling bus arrival callback %zu", i);
        }
    }
}

void BusMaster::BusEventCallback(uint32_t event, void* context, uint32_t interfaceCode,
                                 uint32_t busFirst, uint32_t busSecond, uint32_t errorCode) {
    // Counts this call as inside. Each Enter that gives an object needs its Leave, or the
    // destructor waits for ever.
    BusMaster* master = BusEventGate::Enter(context);
    if (master == nullptr) {
        return;
    }
    master->HandleBusEvent(event, interfaceCode, busFirst, busSecond, errorCode);
    BusEventGate::Leave(master);
}

// Runs on the layer's thread and does not enumerate. Only a reset queues a pass for the worker;
// arrival and removal events just update counts on the interfaces of that bus.
void BusMaster::HandleBusEvent(uint32_t event, uint32_t interfaceCode, uint32_t busFirst,
                               uint32_t busSecond, uint32_t errorCode) {
    BusMasterProgress("Bus event: %s on %s interface", BusEventName(event),
                      BusInterfaceName(interfaceCode));
    // The bus words name the host controller that raised the event; only the bus driver's
    // records know their bus by those words.
    std::vector<std::shared_ptr<HardwareInterface>> targets;
    if (interfaceCode == HalBusInterface1394 && (busFirst != 0 || busSecond != 0)) {
        // The two bus words are folded into the form in which GetBusNodeInfo gives the bus: 2 and
        // 3 become 203. Both words zero, or another interface, leave the target list empty.
        targets = BusDriverInterfacesOn(busFirst * 100 + busSecond);
    }
    switch (event) {
        case HalBusEventBusReset: {
            {
                platform::MutexLock wake(m_wakeMutex);
                // A counter rather than a bare notify: a worker busy with a pass is not waiting,
                // and finds the reset on its next turn.
                ++m_pendingResets;
                m_wakeCondition.NotifyOne();
            }
            for (const auto& target : targets) {
                target->CountBusReset();
            }
            break;
        }
        case HalBusEventArrival:
            for (const auto& target : targets) {
                target->CountArrival();
            }
            break;
        case HalBusEventRemoval:
            for (const auto& target : targets) {
                target->CountRemoval();
            }
            break;
        case HalBusEventBusError: {
            BusMasterProgress("Bus error code: 0x%x", errorCode);
            {
                platform::MutexLock lists(m_listMutex);
                if (IsInitialized()) {
                    // Goes over the whole camera list, not just the bus that raised the error;
                    // RestoreIsoEnable passes over cameras that are not IEEE-1394. The event
                    // thread may have to wait here for a running pass.
                    for (const auto& handle : m_cameras) {
                        RestoreIsoEnable(handle.get());
                    }
                }
            }
            for (const auto& target : targets) {
                target->CountBusError();
            }
            break;
        }
        default:
            break;
    }
}

// Works in two steps: collect shared references under the list mutex, then question the objects
// without it. The references keep them alive should a pass drop their handles in between.
std::vector<std::shared_ptr<HardwareInterface>> BusMaster::BusDriverInterfacesOn(
    uint32_t busValue) {
    std::vector<std::shared_ptr<HardwareInterface>> candidates;
    {
        platform::MutexLock lists(m_listMutex);
        if (!IsInitialized()) {
            return candidates;
        }
        for (const BusMasterHandleList* list : {&m_cameras, &m_devices}) {
            for (const auto& handle : *list) {
                // A handle without an interface yields a null cast and is left out like one of
                // another type.
                if (dynamic_cast<IEEE1394Interface*>(handle->hwInterface.get()) != nullptr) {
                    candidates.push_back(handle->hwInterface);
                }
            }
        }
    }
    // Asked outside the list mutex: each question takes the object's own mutex.
    std::vector<std::shared_ptr<HardwareInterface>> targets;
    for (auto& candidate : candidates) {
        uint32_t driverType = 0;
        uint32_t busIndex = 0;
        uint32_t value = 0;
        uint32_t node = 0;
        // The bus is asked for only when the driver type fits, since the bus words mean something
        // for those records alone.
        if (candidate->GetDriverType(&driverType) == HalOk && driverType == kDriverTypeBus1394 &&
            candidate->GetBusNodeInfo(&busIndex, &value, &node) == HalOk && value == busValue) {
            targets.push_back(std::move(candidate));
        }
    }
    return targets;
}

Error BusMaster::RegisterCallback(Vantrel2::BusEventCallback function, BusCallbackType type,
                                  void* data, void** handle) {
    // Checked before the registry is touched, so no registration arises whose handle the caller
    // never receives.
    if (handle == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid callback handle address.");
    }
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Object not initialized.");
    }
    BusCallbackRegistry::Id id = 0;
    try {
        if (!m_registry->Add(function, type, data, &id)) {
            return VT2_ERROR(ErrorInvalidParameter, "Invalid callback type.");
        }
    } catch (const std::bad_alloc&) {
        return VT2_ERROR(ErrorAllocationFailed, "Could not allocate memory for callback.");
    }
    // A number, never an address: the application's handle is never read through.
    *handle = reinterpret_cast<void*>(static_cast<uintptr_t>(id));
    return VT2_OK();
}

Error BusMaster::UnregisterCallback(void* handle) {
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Object not initialized.");
    }
    // The handle is turned back into the number RegisterCallback gave out. Null and any number the
    // registry does not accept get the same Error.
    if (handle == nullptr || !m_registry->Remove(static_cast<BusCallbackRegistry::Id>(
                                 reinterpret_cast<uintptr_t>(handle)))) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid callback handle.");
    }
    return VT2_OK();
}

// Starts one detached thread per registration of this type and does not wait for them. A thread
// that cannot be started does not change the result; the only failure reported is an object not
// initialised.
Error BusMaster::FireCallbacks(BusCallbackType type, uint32_t serialNumber) {
    if (!IsInitialized()) {
        return VT2_ERROR(ErrorNotInitialized, "Failed to get initialization status");
    }
    for (BusCallbackRegistry::Id id : m_registry->Snapshot(type)) {
        // Announced before the thread exists; the catch below takes it back when the start fails.
        BusCallbackRegistry::CountThreadStarting();
        try {
            // The thread takes a shared reference to the registry and an id, not `this`, and so
            // may go on after the BusMaster is gone.
            boost::thread([registry = m_registry, id, serialNumber] {
                BusCallbackRegistry::Run(registry, id, serialNumber);
            }).detach();
        } catch (const std::exception&) {
            // This event is not delivered to that registration; it stays registered.
            BusCallbackRegistry::CountThreadNotStarted();
        }
    }
    return VT2_OK();
}

Error BusMaster::RescanBus() {
    const BusMasterTimeLimits limits = TimeLimits();
    platform::MutexLock wake(m_wakeMutex);
    // The worker raises m_idleTurns each time it comes back to wait. If it is idle at 7, the
    // signal starts a pass and the wait ends when the count reaches 8. If a pass is already
    // running, the end of that pass is enough.
    const uint64_t target = m_idleTurns + 1;
    ++m_wakeSignals;
    m_wakeCondition.NotifyOne();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.rescanWaitMs);
    while (m_idleTurns < target) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Running out of time is not an error. The answer is OK either way, and the pass may
            // still be going on.
            break;
        }
        m_idleCondition.WaitFor(wake, deadline - now);
    }
    return VT2_OK();
}

void BusMaster::IncrementGenerationCount(uint32_t serialNumber) {
    platform::MutexLock lock(m_generationMutex);
    // The first event for a serial number creates its entry at 0 and makes it 1.
    ++m_generations[serialNumber];
}

uint32_t BusMaster::GetGenerationCount(uint32_t serialNumber) {
    platform::MutexLock lock(m_generationMutex);
    // A serial number without events is answered with 0, and the lookup leaves an entry for it in
    // the map.
    return m_generations[serialNumber];
}

}  // namespace Vantrel2
