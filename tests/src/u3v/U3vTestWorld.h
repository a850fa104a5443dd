/*
 * Sets up a simulated machine with USB3 Vision cameras: the process's mutex exists from
 * construction to destruction, and each camera added gets a host controller, a driver and a record
 * ready for the streaming calls.
 */
#ifndef VANTREL2_TESTS_SRC_U3V_U3VTESTWORLD_H
#define VANTREL2_TESTS_SRC_U3V_U3VTESTWORLD_H

#include <cstring>
#include <memory>
#include <string>

#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/u3v/U3vHostDriver.h"
#include "sim/u3v/U3vSimCamera.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/ProcessAttach.h"

// A machine with USB3 Vision cameras behind host-controller interfaces, the process's USB3
// Vision mutex, and a record per camera as enumeration would leave it.
class U3vTestWorld {
  public:
    struct Camera {
        std::shared_ptr<sim::U3vSimCamera> camera;
        std::shared_ptr<sim::U3vHostDriver> driver;
        std::unique_ptr<CameraInfo> record;
    };

    U3vTestWorld() { HAL_CreateU3VMutex(); }
    ~U3vTestWorld() { HAL_CloseU3VMutex(); }

    // The list has four slots, so a world takes four cameras at most. References returned earlier
    // stay valid, because adding a camera does not move the others.
    Camera& Add(sim::U3vIdentity identity = {}) {
        Camera entry;
        entry.camera = std::make_shared<sim::U3vSimCamera>(std::move(identity));
        entry.driver =
            world.MakeDriver<sim::U3vHostDriver>(entry.camera, 0, static_cast<uint16_t>(1));
        // The count serves as controller index and as busIndex, and is raised after both uses: the
        // second camera gets 1.
        const std::string path =
            sim::AddU3vHostController(world, entry.driver, static_cast<uint32_t>(cameras));
        entry.record = std::make_unique<CameraInfo>();
        entry.record->driverKind = HalKindUsbHost;
        std::strncpy(entry.record->devicePath, path.c_str(), sizeof(entry.record->devicePath) - 1);
        entry.record->busIndex = static_cast<uint32_t>(cameras);
        entry.record->nodeId = 1;
        entry.record->isU3V = 1;
        ++cameras;
        list[cameras - 1] = std::move(entry);
        return list[cameras - 1];
    }

    sim::IsolatedState state;
    sim::World world;
    Camera list[4];
    size_t cameras = 0;
};

#endif  // VANTREL2_TESTS_SRC_U3V_U3VTESTWORLD_H
