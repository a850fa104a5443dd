/*
 * Answers small questions from a camera record, mostly by reading fields that were filled in
 * earlier; only the driver type also asks the installed filter driver. Wherever socket fields are
 * read, the adapter test comes first, because Socket's cast fits only records that are not adapter
 * cameras.
 */
#include "src/GigE/GigECameraQueries.h"

#include <arpa/inet.h>

#include "src/GigE/GigEAddress.h"
#include "src/GigE/GigEFilterDriver.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/GigE/transport/gige_transport.h"
#include "src/shared/DriverCheck.h"

namespace {

constexpr uint32_t kDriverTypeSocket = 9;
constexpr uint32_t kDriverTypeFilter = 10;
constexpr uint32_t kDriverTypeAdapter = 11;
constexpr uint32_t kDriverTypeLwf = 12;

GigECameraInfo* Socket(void* camera) {
    // The void pointer holds a GigERecord address, so it passes through that base before the
    // downcast.
    return static_cast<GigECameraInfo*>(static_cast<GigERecord*>(camera));
}

// A GVCP camera of the socket path: not an adapter camera and not an older-protocol one.
bool GvcpSocketCamera(void* camera) {
    return !gige_is_adapter_camera(camera) && Socket(camera)->gigEVisionCamera;
}

}  // namespace

HALError HAL_GigECheckDriverCompatibility(void* camera, uint32_t version, std::string& message) {
    (void)version;
    if (camera == nullptr) {
        return HalInvalidHandle;
    }
    // The kind stored in the record decides, so a driver installed since then does not change the
    // answer.
    if (gige_is_adapter_camera(camera) || Socket(camera)->kind != kGigEKindSocketNoFilterDriver) {
        return HalOk;
    }
    // The shared pointer is copied so the string stays alive while the message is built; a missing
    // name becomes an empty one.
    const std::shared_ptr<std::string> name = Socket(camera)->driverName;
    message = HAL_BuildDriverUpdateMessage(name ? *name : std::string());
    return HalIncompatibleDriver;
}

HALError HAL_GigEGetDriverType(void* camera, uint32_t* kind) {
    if (camera == nullptr || kind == nullptr) {
        return HalInvalidArgument;
    }
    if (gige_is_adapter_camera(camera)) {
        *kind = kDriverTypeAdapter;
        return HalOk;
    }
    *kind = kDriverTypeSocket;
    // An older-protocol camera keeps type 9 without the filter driver being asked at all.
    if (!Socket(camera)->gigEVisionCamera) {
        return HalOk;
    }
    // A GVCP camera names the filter driver that is installed, if any.
    SRVXInitialize();
    // Any answer but 1 leaves the type at 9. With a driver present, the second question chooses
    // between 12 and 10, and both must be asked before SRVXUninitialize.
    if (SRVXIsDriverPresent() == 1) {
        *kind = SRVXIsLwfDriver() == 1 ? kDriverTypeLwf : kDriverTypeFilter;
    }
    SRVXUninitialize();
    return HalOk;
}

HALError HAL_GigEIsLegacyCamera(void* camera, bool* legacy) {
    if (camera == nullptr || legacy == nullptr) {
        return HalInvalidArgument;
    }
    *legacy = !gige_is_adapter_camera(camera) && !Socket(camera)->gigEVisionCamera;
    return HalOk;
}

bool HAL_GigEIsUpdaterMode(void* camera) {
    return camera != nullptr && !gige_is_adapter_camera(camera) && Socket(camera)->updaterMode;
}

HALError HAL_GigEGetCameraIPAddress(void* camera, uint32_t* address) {
    if (address == nullptr) {
        return HalInvalidArgument;
    }
    *address = gige_get_camera_ip(camera);
    return HalOk;
}

HALError HAL_GigEGetHostIPAddress(void* camera, uint32_t* address) {
    if (camera == nullptr || address == nullptr) {
        return HalInvalidArgument;
    }
    *address = GvcpSocketCamera(camera) ? ntohl(Socket(camera)->localAddress.sin_addr.s_addr) : 0;
    return HalOk;
}

HALError HAL_GigEGetHostPort(void* camera, uint32_t* port) {
    if (camera == nullptr || port == nullptr) {
        return HalInvalidArgument;
    }
    *port = GvcpSocketCamera(camera) ? ntohs(Socket(camera)->localAddress.sin_port) : 0;
    return HalOk;
}

HALError HAL_GigEGetPCIeBusSpeed(void* camera, uint32_t* speed) {
    (void)camera;
    (void)speed;
    return HalNotSupported;
}
