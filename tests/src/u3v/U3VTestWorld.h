/*
 * Builds a simulated machine for USB3 Vision tests: it holds the process's mutex for as long as it
 * lives, and gives each added camera its own host controller, driver and filled-in record.
 */
#ifndef VANTREL2_TESTS_SRC_U3V_U3VTESTWORLD_H
#define VANTREL2_TESTS_SRC_U3V_U3VTESTWORLD_H

#include <cstring>
#include <memory>
#include <string>

#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/u3v/U3VHostDriver.h"
#include "sim/u3v/U3VSimCamera.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/ProcessAttach.h"

// A machine with USB3 Vision cameras behind host-controller interfaces, the process's USB3
// Vision mutex, and a record per camera as enumeration would leave it.
class U3VTestWorld {
  public:
    struct Camera {
        std::shared_ptr<sim::U3VSimCamera> camera;
        std::shared_ptr<sim::U3VHostDriver> driver;
        std::unique_ptr<CameraInfo> record;
    };

    U3VTestWorld() { HAL_CreateU3VMutex(); }
    ~U3VTestWorld() { HAL_CloseU3VMutex(); }

    // At most four calls per world, one for each slot of the list. The returned reference stays
    // valid as long as the world, because the array does not move.
    Camera& Add(sim::U3VIdentity identity = {}) {
        Camera entry;
        entry.camera = std::make_shared<sim::U3VSimCamera>(std::move(identity));
        entry.driver =
            world.MakeDriver<sim::U3VHostDriver>(entry.camera, 0, static_cast<uint16_t>(1));
        // The controller index and the record's busIndex must agree, so the count rises after both
        // are set: 0 for the first camera.
        const std::string path =
            sim::AddU3VHostController(world, entry.driver, static_cast<uint32_t>(cameras));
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
