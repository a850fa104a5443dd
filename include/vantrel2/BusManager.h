#ifndef VANTREL2_BUSMANAGER_H
#define VANTREL2_BUSMANAGER_H

#include "Error.h"
#include "TopologyNode.h"
#include "Vantrel2Types.h"

namespace Vantrel2 {

struct BusManagerImpl;

// Where an application starts: finds cameras and bus devices by index, serial number, IP
// address or HVNGuid, tells of bus events through callbacks, re-scans the buses, reads their
// topology and the state of IEEE-1394 PHYs and USB 3 ports, and, without any object, discovers
// GigE Vision cameras and sets their addresses.
//
// Every BusManager shares the one process-wide bus registry: the first one starts it (which may
// take until the buses are enumerated) and the last one, once no camera object uses it either,
// stops it and closes every device. A BusManager whose registry could not be started answers
// ErrorInvalidBusManager from every member but the static ones. Any number of threads may call
// one or several BusManager objects at once.
class VT2_API BusManager {
  public:
    BusManager();
    BusManager(const BusManager&) = delete;
    BusManager& operator=(const BusManager&) = delete;

    virtual ~BusManager();
    // IEEE-1394 devices only; every other kind answers ErrorLowLevelFailure.
    virtual Error FireBusReset(HVNGuid* guid);
    virtual Error GetNumOfCameras(unsigned int* numCameras);
    virtual Error GetCameraFromIPAddress(IPAddress ipAddress, HVNGuid* guid);
    // Index 0 is the first camera of the first bus; on an index failure `guid` is all zeros.
    virtual Error GetCameraFromIndex(unsigned int index, HVNGuid* guid);
    // The first camera with that serial number, should several share it.
    virtual Error GetCameraFromSerialNumber(unsigned int serialNumber, HVNGuid* guid);
    virtual Error GetCameraSerialNumberFromIndex(unsigned int index, unsigned int* serialNumber);
    // `interfaceType` is InterfaceUnknown when the device is not found.
    virtual Error GetInterfaceTypeFromGuid(HVNGuid* guid, InterfaceType* interfaceType);
    // IEEE-1394 bus devices that are not cameras.
    virtual Error GetNumOfDevices(unsigned int* numDevices);
    virtual Error GetDeviceFromIndex(unsigned int index, HVNGuid* guid);
    // The selectors go to the IEEE-1394 driver as they are.
    virtual Error ReadPhyRegister(HVNGuid guid, unsigned int page, unsigned int port,
                                  unsigned int address, unsigned int* value);
    virtual Error WritePhyRegister(HVNGuid guid, unsigned int page, unsigned int port,
                                   unsigned int address, unsigned int value);
    // The link and status registers of a USB 3 camera's root port.
    virtual Error GetUsbLinkInfo(HVNGuid guid, unsigned int* value);
    virtual Error GetUsbPortStatus(HVNGuid guid, unsigned int* value);
    virtual Error GetTopology(TopologyNode* root);
    // The callback runs on a thread of its own, once per event and camera; `handle` receives
    // what UnregisterCallback takes.
    virtual Error RegisterCallback(BusEventCallback busEventCallback, BusCallbackType callbackType,
                                   void* data, void** handle);
    // Waits for a call of the callback that is running.
    virtual Error UnregisterCallback(void* callbackHandle);
    // Asks for a re-scan of every bus and waits a little for it; succeeds either way.
    virtual Error RescanBus();

    // Whether this host may take control of the GigE Vision camera.
    Error IsCameraControlable(HVNGuid* guid, bool* controllable);

    // `arraySize` in: the cameras `cameras` has room for; out: the cameras found, or, with
    // ErrorBufferTooSmall, how many answered.
    static Error DiscoverGigECameras(CameraInfo* cameras, unsigned int* arraySize);
    // The camera with the serial number moves to a free address of its interface's subnet when
    // its own does not fit there.
    static Error ForceAllIPAddressesAutomatically(unsigned int serialNumber);
    // Likewise every camera that answers discovery.
    static Error ForceAllIPAddressesAutomatically();
    static Error ForceIPAddressToCamera(MACAddress macAddress, IPAddress ipAddress,
                                        IPAddress subnetMask, IPAddress defaultGateway);

  private:
    BusManagerImpl* m_impl;
};

}  // namespace Vantrel2

#endif  // VANTREL2_BUSMANAGER_H
