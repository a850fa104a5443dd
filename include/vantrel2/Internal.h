#ifndef VANTREL2_INTERNAL_H
#define VANTREL2_INTERNAL_H

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "Error.h"
#include "Vantrel2Platform.h"
#include "Vantrel2Types.h"

// A captured GigE Vision stream packet; the tools that capture packets know its layout.
struct OriginalPacket;

namespace Vantrel2 {

class Camera;

// Entry points for the maker's own service tools, reached by a numeric id rather than by name
// so that applications do not come to depend on them. GetInternal answers the address of the
// entry with that id, or null; the caller casts it to the entry's function type below. Every
// entry answers an ErrorOk "Success" of its own when it succeeds. Any thread may call them.
class VT2_API Internal {
  public:
    // The entries' types, by id offset from the maker's IEEE company id.
    typedef Error (*SetGigEHeartbeatForCameraFunction)(Camera* camera, bool enable);      // + 0
    typedef Error (*InstallVirtualCameraDriverFunction)();                                // + 1
    typedef Error (*RemoveVirtualDevicesFunction)();                                      // + 2
    typedef Error (*GetBusStatisticsFunction)(HVNGuid* guid, BusStatistics* statistics);  // + 3
    typedef Error (*GetHostCycleTimeFunction)(HVNGuid* guid, TimeStamp* timeStamp);       // + 4
    typedef Error (*SetPacketCaptureFunction)(Camera* camera,
                                              std::shared_ptr<std::list<OriginalPacket>> packets,
                                              const std::vector<uint32_t>* filter);  // + 5
    typedef Error (*SetHalFlagFunction)(bool value);                                 // + 6
    typedef Error (*SetGigEHeartbeatForSerialFunction)(unsigned int serialNumber,
                                                       bool enable);  // + 7
    typedef Error (*CallHalStub1Function)(unsigned int value);        // + 8
    typedef Error (*CallHalStub2Function)(unsigned int value);        // + 9

    // Null for an id outside the table.
    static void* GetInternal(unsigned int id);

    Internal& operator=(const Internal& other);
    Internal& operator=(Internal&& other);

  private:
    Internal();

    // GigE Vision cameras only; the camera is found by the serial number it reports.
    static Error SetGigEHeartbeatForCamera(Camera* camera, bool enable);
    static Error InstallVirtualCameraDriver();
    // Fails when no virtual device was there to remove.
    static Error RemoveVirtualDevices();
    // IEEE-1394 cameras only.
    static Error GetBusStatistics(HVNGuid* guid, BusStatistics* statistics);
    // The cycle fields of `timeStamp`; IEEE-1394 cameras only.
    static Error GetHostCycleTime(HVNGuid* guid, TimeStamp* timeStamp);
    // Copies the camera's stream packets that pass `filter` into `packets`; GigE Vision cameras
    // only.
    static Error SetPacketCapture(Camera* camera,
                                  std::shared_ptr<std::list<OriginalPacket>> packets,
                                  const std::vector<uint32_t>* filter);
    // Whether USB3 Vision cameras are told from other USB cameras.
    static Error SetHalFlag(bool value);
    // GigE Vision cameras only.
    static Error SetGigEHeartbeatForSerial(unsigned int serialNumber, bool enable);
    static Error CallHalStub1(unsigned int value);
    static Error CallHalStub2(unsigned int value);
};

}  // namespace Vantrel2

#endif  // VANTREL2_INTERNAL_H
