#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <boost/thread/thread.hpp>

#include "camera/CameraInternal.h"
#include "camera/SyncCaptureComparison.h"
#include "camera/SyncRetrievalBudget.h"
#include "core/InternalError.h"
#include "core/bus/BusMasterReference.h"

namespace Vantrel2 {

namespace {

using CameraList = std::vector<std::shared_ptr<CameraInternal>>;

constexpr uint32_t kIsoEnable = 0x614;
constexpr uint32_t kIsoOn = 0x80000000u;
constexpr uint32_t kIsoOff = 0;
// The drain table holds this many cameras.
constexpr unsigned int kMaxCameras = 64;
// Taken from each camera before its transmission stops: one less than the buffers of the
// synchronisation configuration, so the stream never runs out while the others drain.
constexpr unsigned int kDrainImages = 9;
constexpr unsigned int kSyncBuffers = 10;
constexpr unsigned int kFirstImageAttempts = 11;
// Long enough for every camera to have stopped and for the frames under way to have landed.
constexpr auto kPause = std::chrono::milliseconds(550);
// More than a stream of the synchronisation configuration can hold; only a guard against a
// camera that keeps completing images while its transmission is off.
constexpr unsigned int kMaxLeftovers = 64;

VT2Config SyncConfiguration() {
    VT2Config config;
    config.numBuffers = kSyncBuffers;
    config.numImageNotifications = 0;
    config.minNumImageNotifications = 0;
    config.grabTimeout = -2;  // unchanged
    config.grabMode = GrabModeBufferFrames;
    config.highPerformanceRetrieveBuffer = false;
    config.isochBusSpeed = BusSpeedUnspecified;
    config.asyncBusSpeed = BusSpeedUnspecified;
    config.bandwidthAllocation = BandwidthAllocationUnspecified;
    config.registerTimeoutRetries = 0;
    config.registerTimeout = 0;
    return config;
}

void StopAll(const CameraList& cameras, unsigned int count) {
    for (unsigned int i = 0; i < count; ++i) {
        cameras[i]->StopCapture();
    }
}

}  // namespace

int CameraInternal::GrabTimeout() {
    int timeout = -1;
    if (m_iso->GetGrabTimeout(&timeout) != ErrorOk) {
        return -1;
    }
    return timeout;
}

Error CameraInternal::RetrieveBufferWithin(Image* image, int32_t timeout) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_iso->RetrieveBufferWithin(image, timeout));
}

Error CameraInternal::StartSyncCaptureImageHelper(CameraList cameras, unsigned int index,
                                                  std::shared_ptr<std::vector<Image>> images) {
    CameraInternal& camera = *cameras[index];
    Image& image = (*images)[index];
    const SyncRetrievalBudget budget(camera.GrabTimeout());
    Error result = VT2_OK();
    for (unsigned int attempt = 0; attempt < kFirstImageAttempts; ++attempt) {
        // A failed attempt may still have pointed the image at a buffer (a corrupt image);
        // that one goes back to the stream before the next try.
        image.ReleaseBuffer();
        result = camera.RetrieveBufferWithin(&image, budget.Next());
        if (result == ErrorOk) {
            break;
        }
    }
    return result;
}

Error CameraInternal::StartSyncCapture(unsigned int numCameras, CameraList cameras,
                                       const ImageEventCallback* callbacks,
                                       const void** callbackData) {
    if (numCameras > kMaxCameras) {
        return VT2_ERROR(ErrorInvalidParameter, "At most 64 cameras can be started synchronously.");
    }
    for (unsigned int i = 0; i < numCameras; ++i) {
        if (i >= cameras.size() || !cameras[i]) {
            return VT2_ERROR(ErrorAllocationFailed, "Invalid Camera object in Camera array.");
        }
    }

    // Preparation. A failure ends the call; the cameras prepared before keep their settings.
    const VT2Config config = SyncConfiguration();
    for (unsigned int i = 0; i < numCameras; ++i) {
        CameraInternal& camera = *cameras[i];
        {
            BusMasterReference master;
            if (master.Get() == nullptr) {
                return VT2_ERROR(ErrorBusManagerConnectFailed,
                                 "Failed to connect to the Bus Manager object.");
            }
            // Held by reference while it is asked: a re-enumeration may drop it meanwhile.
            std::shared_ptr<HardwareInterface> hwInterface;
            if (master.Get()->GetHwInterfaceFromSerialNumber(camera.m_serialNumber, &hwInterface) !=
                    ErrorOk ||
                !hwInterface) {
                return VT2_ERROR(ErrorBusMasterFailed, "Failed to retrieve camera interface.");
            }
            if (hwInterface->GetInterfaceType() == InterfaceGigE) {
                return VT2_ERROR(ErrorNotSupported,
                                 "StartSyncCapture() with GigE Cameras is not supported.");
            }
        }
        EmbeddedImageInfo info = {};
        Error error = camera.GetEmbeddedImageInfo(&info);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorEmbeddedInfoFailed, error,
                                   "Could not get embedded image info.");
        }
        info.item[0].onOff = true;
        error = camera.SetEmbeddedImageInfo(&info);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorEmbeddedInfoFailed, error,
                                   "Could not set embedded image info.");
        }
        error = camera.SetConfiguration(&config);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorEmbeddedInfoFailed, error,
                                   "Could not set the configuration to begin syncing cameras.");
        }
    }

    for (unsigned int i = 0; i < numCameras; ++i) {
        const Error error = cameras[i]->StartCapture(nullptr, nullptr);
        if (error != ErrorOk && error != ErrorIsochAlreadyStarted) {
            StopAll(cameras, i);
            return VT2_ERROR_CAUSE(ErrorIsochStartFailed, error,
                                   "Could not start one of the cameras.");
        }
    }

    // Nine images show that a camera streams; its transmission stops right after them, while the
    // cameras after it still run, so that the restart below is the only start that counts.
    std::vector<std::array<Image, kDrainImages>> drained(numCameras);
    for (unsigned int i = 0; i < numCameras; ++i) {
        CameraInternal& camera = *cameras[i];
        const SyncRetrievalBudget budget(camera.GrabTimeout());
        for (Image& image : drained[i]) {
            camera.RetrieveBufferWithin(&image, budget.Next());
        }
        camera.WriteRegister(kIsoEnable, kIsoOff, false);
    }

    std::this_thread::sleep_for(kPause);

    for (unsigned int i = 0; i < numCameras; ++i) {
        for (Image& image : drained[i]) {
            image.ReleaseBuffer();
        }
        // A camera that kept streaming while the ones before it drained may have completed
        // images after its nine; they are from before the pause and would be taken for its
        // first image after the restart.
        Image leftover;
        for (unsigned int k = 0; k < kMaxLeftovers; ++k) {
            const Error error = cameras[i]->RetrieveBufferWithin(&leftover, 0);
            leftover.ReleaseBuffer();
            if (error != ErrorOk && error != ErrorImageConsistency) {
                break;
            }
        }
    }

    // Back to back: the cameras' first frames are as close on the bus cycle clock as these
    // writes are.
    for (unsigned int i = 0; i < numCameras; ++i) {
        cameras[i]->WriteRegister(kIsoEnable, kIsoOn, false);
    }

    auto images = std::make_shared<std::vector<Image>>(numCameras);
    auto results = std::make_shared<std::vector<Error>>(numCameras);
    {
        boost::thread_group threads;
        for (unsigned int i = 0; i < numCameras; ++i) {
            threads.create_thread([cameras, i, images, results] {
                (*results)[i] = StartSyncCaptureImageHelper(cameras, i, images);
            });
        }
        threads.join_all();
    }

    std::vector<TimeStamp> stamps(numCameras, TimeStamp());
    for (unsigned int i = 0; i < numCameras; ++i) {
        stamps[i] = (*images)[i].GetTimeStamp();
    }

    // Without a first image a camera's stamp is all zeros, and two such cameras would compare
    // as synchronised.
    for (unsigned int i = 0; i < numCameras; ++i) {
        if ((*results)[i] != ErrorOk) {
            StopAll(cameras, numCameras);
            return VT2_ERROR(ErrorImageLibraryFailure,
                             "Failed to retrieve timestamp information from image.");
        }
    }

    if (SyncCaptureComparison::AnyOutOfStep(stamps.data(), numCameras)) {
        StopAll(cameras, numCameras);
        return VT2_ERROR(ErrorSyncFailed, "Failed to synchronize cameras.");
    }

    for (unsigned int i = 0; i < numCameras; ++i) {
        cameras[i]->m_iso->SetCallback(callbacks != nullptr ? callbacks[i] : nullptr,
                                       callbackData != nullptr ? callbackData[i] : nullptr);
    }
    return VT2_OK();
}

}  // namespace Vantrel2
