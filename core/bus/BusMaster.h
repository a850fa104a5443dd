#ifndef VANTREL2_CORE_BUS_BUSMASTER_H
#define VANTREL2_CORE_BUS_BUSMASTER_H

#include <atomic>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <vantrel2/Error.h>
#include <vantrel2/TopologyNode.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/Singleton.h"
#include "core/bus/BusCallbackRegistry.h"
#include "core/bus/BusMasterHandle.h"
#include "core/bus/HardwareInterface.h"
#include "platform/Mutex.h"

struct CameraInfo;
struct HALDiscoveryAck;

namespace Vantrel2 {

// How many records each enumeration offers its layer. Tests lower them to reach a full array.
struct BusMasterCapacities {
    uint32_t cameras1394 = 256;
    uint32_t usbCameras = 128;
    uint32_t gigeCameras = 128;
    uint32_t devices1394 = 256;
};

// How long the registry waits. Tests shorten them to reach the time-outs.
struct BusMasterTimeLimits {
    uint32_t startWaitMs = 40000;  // Start, for the worker's first report
    uint32_t joinTries = 5;        // the destructor's bounded joins of the worker ...
    uint32_t joinTryMs = 1000;     // ... each this long, after which it joins without limit
    uint32_t rescanWaitMs = 1000;  // RescanBus, for the pass it asked for
};

// The one process-wide registry of buses and devices: the camera list and the IEEE-1394 device
// list, each entry pairing an HVNGuid with the interface object that owns the layer's record,
// kept current by one worker thread that re-enumerates after bus events and tells the
// application's bus callbacks.
//
// Lock order, outermost first; a thread never takes an earlier lock while holding a later one:
//   singleton holder mutex -> list mutex -> state mutex -> enumeration mutex.
// The callback registry has locks of its own (see BusCallbackRegistry), taken under the list
// mutex by the worker and never held while a callback runs. The stop, generation, wake and init
// mutexes are leaves. Interface objects are handed out as shared pointers only; nothing keeps a
// plain interface pointer once the list mutex is released.
class BusMaster : public Singleton<BusMaster> {
  public:
    BusMaster();
    ~BusMaster() override;

    // Starts the worker unless one runs, and waits for its first lists.
    Error Start();

    // Given to the lower layers, with the token of BusEventContext as `context`.
    static void BusEventCallback(uint32_t event, void* context, uint32_t interfaceCode,
                                 uint32_t busFirst, uint32_t busSecond, uint32_t errorCode);
    // The context the running worker gave the layers (null before its registration); for tests.
    void* BusEventContext() const { return m_busEventContext.load(); }

    Error RegisterCallback(Vantrel2::BusEventCallback function, BusCallbackType type, void* data,
                           void** handle);
    Error UnregisterCallback(void* handle);
    // One detached thread per registration of `type`; the worker does not wait for them.
    Error FireCallbacks(BusCallbackType type, uint32_t serialNumber);
    // Asks the worker for a pass and waits for it, within the time limit; always ErrorOk.
    Error RescanBus();

    void IncrementGenerationCount(uint32_t serialNumber);
    uint32_t GetGenerationCount(uint32_t serialNumber);

    static BusMasterTimeLimits TimeLimits();
    static void SetTimeLimits(const BusMasterTimeLimits& limits);

    void SetInitialized(bool value);
    bool IsInitialized();
    bool IsStopRequested();

    // Identity builders (see core/GuidBuilders).
    static Error MakeGuidFromString(const std::string& text, HVNGuid* out);
    static Error MakeCameraGuid(const char* vendorName, const char* modelName, int serialNumber,
                                HVNGuid* out);
    static Error MakeDeviceGuid(int a, int b, int c, int d, HVNGuid* out);
    static Error MakeGigEGuid(const char* vendorName, const char* modelName, int serialNumber,
                              int ipAddress, bool legacy, HVNGuid* out);

    // Appends every camera of the three buses, IEEE-1394 first, then USB, then GigE, each in
    // its layer's order. A bus whose enumeration fails contributes nothing this pass.
    Error UpdateCameraList(BusMasterHandleList* output);
    // Appends the IEEE-1394 bus devices.
    static Error UpdateDeviceList(BusMasterHandleList* output);

    static Error Enumerate1394Cameras(BusMasterHandleList* output);
    static Error EnumerateUsbCameras(BusMasterHandleList* output);
    static Error EnumerateGigECameras(BusMasterHandleList* output);
    static Error Enumerate1394Devices(BusMasterHandleList* output);
    // Appends the virtual-driver cameras whose serial numbers `output` does not list yet.
    static Error EnumerateVirtual1394Cameras(BusMasterHandleList* output);

    // Keeps the handle of every camera that stayed (closing the fresh one), moves leavers to
    // `removals` and appends newcomers, which also go to `arrivals`. Removed handles are not
    // closed: their owner closes them after telling the removal callbacks.
    static Error MergeCameraLists(BusMasterHandleList* cameras, BusMasterHandleList* fresh,
                                  BusMasterHandleList* arrivals, BusMasterHandleList* removals);

    // The first enumeration into the lists, under the list mutex.
    Error EnumerateLists();
    // A re-enumeration as the worker's pass makes it, without notifications: the camera list
    // merged with a fresh pass, the device list replaced by a fresh one. The replaced devices
    // are closed once the list mutex is released; the removed cameras are left to the caller.
    Error ReenumerateLists(BusMasterHandleList* arrivals, BusMasterHandleList* removals);

    // The interface object of the first camera, else device, with `guid`; empty when none has it
    // or no enumeration has completed.
    std::shared_ptr<HardwareInterface> FindHwInterface(HVNGuid guid);
    Error GetHwInterfaceFromGuid(HVNGuid guid, std::shared_ptr<HardwareInterface>* out);

    static void ReleaseHandle(BusMasterHandle* handle);
    static void FreeHandles(BusMasterHandleList* list);
    static void FreeDeviceHandles(BusMasterHandleList* list);
    static void FreeGigECameraRecords(void** records, uint32_t count, uint32_t first);

    static bool ReassignNodeNumber(const BusMasterHandle* source, const BusMasterHandle* target);
    static bool ReassignBusNumber(const BusMasterHandle* source, const BusMasterHandle* target);
    static bool RestoreIsoEnable(const BusMasterHandle* handle);

    // Virtual IEEE-1394 cameras are listed only while this is on; no operation of the library
    // turns it on.
    static void SetVirtualCamerasEnabled(bool enabled);
    static bool VirtualCamerasEnabled();

    static BusMasterCapacities Capacities();
    static void SetCapacities(const BusMasterCapacities& capacities);

    // One tree of how the listed cameras hang off the computer: a host node, one node per bus
    // kind that has cameras, and below them the cameras, or the physical trees of the IEEE-1394
    // buses and USB 3 host controllers with the cameras and bus devices marked by HVNGuid. A
    // camera whose topology cannot be read is left out; the call still succeeds. Every driver
    // read runs under the list mutex, so the lists cannot change during the build.
    Error GetTopology(TopologyNode* root);

    // Lookups over the lists, each under the list mutex for its whole search. A lookup that
    // hands out an interface object hands out a shared reference: the object outlives its
    // camera's removal from the lists, closed.
    Error GetNumOfCameras(uint32_t* count);
    Error GetNumOfDevices(uint32_t* count);
    // On an index failure `guid` is all zeros.
    Error GetCameraFromIndex(uint32_t index, HVNGuid* guid);
    // On an index failure `guid` keeps what it held.
    Error GetDeviceFromIndex(uint32_t index, HVNGuid* guid);
    Error GetCameraSerialNumberFromIndex(uint32_t index, uint32_t* serialNumber);
    // The first camera in list order with the serial number.
    Error GetCameraFromSerialNumber(uint32_t serialNumber, HVNGuid* guid);
    // The first GigE Vision camera whose address register reads `ip`. Asks each camera in turn
    // under the list mutex, so it holds the lists for up to one register transaction per
    // camera; a camera that does not answer is passed over.
    Error GetCameraFromIPAddress(IPAddress ip, HVNGuid* guid);
    // `type` is InterfaceUnknown unless the device is found.
    Error GetInterfaceTypeFromGuid(HVNGuid guid, InterfaceType* type);
    // `iface` must point at storage; it is unchanged unless the camera is found.
    Error GetHwInterfaceFromSerialNumber(uint32_t serialNumber,
                                         std::shared_ptr<HardwareInterface>* iface);

    // Bus-level operations. The static ones talk to the GigE Vision transport directly and need
    // no registry; the others find the device first and then call it with the lists free.
    static Error DiscoverGigECameras(Vantrel2::CameraInfo* cameras, uint32_t* arraySize);
    // What discovery writes of a description: the acknowledge's identity and network settings,
    // nothing else of `info`.
    static void FillFromDiscoveryAck(const HALDiscoveryAck& ack, Vantrel2::CameraInfo* info);
    static Error ForceAllIPAddressesAutomatically(uint32_t serialNumber);
    static Error ForceAllIPAddressesAutomatically();
    static Error ForceIPAddressToCamera(MACAddress mac, IPAddress ip, IPAddress subnetMask,
                                        IPAddress gateway);
    Error FireBusReset(HVNGuid* guid);
    // The three selectors go to the IEEE-1394 driver as they are.
    Error ReadPhyRegister(HVNGuid guid, uint32_t page, uint32_t port, uint32_t registerAddress,
                          uint32_t* value);
    Error WritePhyRegister(HVNGuid guid, uint32_t page, uint32_t port, uint32_t registerAddress,
                           uint32_t value);
    Error GetUsbLinkInfo(HVNGuid guid, uint32_t* value);
    Error GetUsbPortStatus(HVNGuid guid, uint32_t* value);
    // Whether this host may take control of the GigE Vision camera: nobody holds its control
    // channel, or this host's own control socket does.
    Error IsCameraControlable(HVNGuid* guid, bool* controllable);

    // Counts of the lists, for tests and diagnostics.
    size_t CameraCount();
    size_t DeviceCount();

  private:
    enum class PassEnd { Merged, Failed, Stopped };
    struct BusEventRegistrations {
        void* ieee1394 = nullptr;
        void* usb = nullptr;
        void* gige = nullptr;
    };

    void WorkerThread();
    bool InitialiseWorker(BusEventRegistrations* registrations);
    void FailInitialisation(uint32_t status);
    void ReportToStart(uint32_t status);
    void RunLoop();
    PassEnd Reenumerate(BusMasterHandleList* arrivals, BusMasterHandleList* removals,
                        BusMasterHandleList* replacedDevices, bool honourStop, Error* deviceResult)
        REQUIRES(m_listMutex);
    void Notify(const BusMasterHandleList& arrivals, const BusMasterHandleList& removals)
        REQUIRES(m_listMutex);
    void SignalStop();
    void HandleBusEvent(uint32_t event, uint32_t interfaceCode, uint32_t busFirst,
                        uint32_t busSecond, uint32_t errorCode);
    std::vector<std::shared_ptr<HardwareInterface>> BusDriverInterfacesOn(uint32_t busValue);

    platform::Mutex m_stateMutex ACQUIRED_AFTER(m_listMutex);
    bool m_initialized GUARDED_BY(m_stateMutex) = false;

    platform::Mutex m_listMutex;
    BusMasterHandleList m_cameras GUARDED_BY(m_listMutex);
    BusMasterHandleList m_newCameras GUARDED_BY(m_listMutex);
    BusMasterHandleList m_devices GUARDED_BY(m_listMutex);

    platform::Mutex m_enumerationMutex ACQUIRED_AFTER(m_stateMutex);

    platform::Mutex m_stopMutex;
    bool m_stopRequested GUARDED_BY(m_stopMutex) = false;

    // Shared with the callback threads, which may outlive this object.
    const std::shared_ptr<BusCallbackRegistry> m_registry;

    platform::Mutex m_generationMutex;
    std::map<uint32_t, uint32_t> m_generations GUARDED_BY(m_generationMutex);

    // The worker's start-up report. `m_workerAlive` is set from the worker's creation until it
    // reports a failure (it ends right after), so Start never makes a second worker.
    platform::Mutex m_initMutex;
    platform::ConditionVariable m_initDone;
    boost::thread m_worker GUARDED_BY(m_initMutex);
    bool m_workerAlive GUARDED_BY(m_initMutex) = false;
    bool m_initReported GUARDED_BY(m_initMutex) = false;
    uint32_t m_initStatus GUARDED_BY(m_initMutex) = 0;

    // The idle worker waits for a wake signal or a pending bus reset; each time it goes idle it
    // counts an idle turn, on which RescanBus waits under the same mutex.
    platform::Mutex m_wakeMutex;
    platform::ConditionVariable m_wakeCondition;
    platform::ConditionVariable m_idleCondition;
    uint32_t m_pendingResets GUARDED_BY(m_wakeMutex) = 0;
    uint64_t m_wakeSignals GUARDED_BY(m_wakeMutex) = 0;
    uint64_t m_idleTurns GUARDED_BY(m_wakeMutex) = 0;
    bool m_stopSignalled GUARDED_BY(m_wakeMutex) = false;

    std::atomic<void*> m_busEventContext{nullptr};
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_BUSMASTER_H
