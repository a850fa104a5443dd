#ifndef VANTREL2_SIM_1394_WORLD1394_H
#define VANTREL2_SIM_1394_WORLD1394_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/1394/Ieee1394Bus.h"
#include "sim/1394/Ieee1394Driver.h"
#include "sim/World.h"
#include "sim/iidc/IidcCamera.h"

namespace sim {

// Identifiers of the IEEE-1394 side of the simulated machine.
extern const char* const kInterfaceClass1394CameraA;  // camera driver, class kind 0
extern const char* const kInterfaceClass1394CameraB;  // camera driver, class kind 1
extern const char* const kInterfaceClass1394Bus;      // Embrix bus driver
extern const char* const kInterfaceClassVirtual1394;  // virtual IEEE-1394 driver
extern const char* const kSetupClass1394Host;         // IEEE-1394 host controllers
extern const char* const kSetupClassMakerCamera;      // the maker's camera drivers

// Builds the IEEE-1394 part of a World: host controllers with their buses, cameras on the
// maker's camera driver (each a direct child of its host controller, as the bus-number walk
// needs) and bus-driver interfaces (one per bus).
class Ieee1394World {
  public:
    struct Controller {
        uint32_t index = 0;
        std::string instanceId;
        std::shared_ptr<Ieee1394Bus> bus;
    };
    struct DriverCamera {
        std::shared_ptr<IidcCamera> camera;
        std::shared_ptr<CameraDriver1394> driver;
        std::string instanceId;
        std::string path;
    };
    struct BusDriverInterface {
        std::shared_ptr<BusDriver1394> driver;
        std::string instanceId;
        std::string path;
    };

    static constexpr const char* kCameraDriverDescription = "Halvorn IEEE-1394 Camera Driver";
    static constexpr const char* kBusDriverDescription = "Halvorn Embrix IEEE-1394 Bus Driver";
    static constexpr const char* kProvider = "Halvorn, Inc.";

    explicit Ieee1394World(World& world) : m_world(world) {}

    // A host controller (instance "PCI\VEN_1A5E&DEV_1394\3&0&<index>") with an empty bus.
    // Its bus numbers answer first = index, second 0, third 0.
    Controller& AddController();
    Controller& ControllerAt(uint32_t index) { return m_controllers.at(index); }
    std::shared_ptr<Ieee1394Bus> BusOf(uint32_t controller) { return ControllerAt(controller).bus; }

    // A camera at `node` of the controller's bus, on the camera driver (interface class A, or B
    // when `secondClass`).
    DriverCamera AddDriverCamera(uint32_t controller, uint32_t node,
                                 std::shared_ptr<IidcCamera> camera, bool secondClass = false);
    // The bus driver's interface on the controller's bus.
    BusDriverInterface AddBusDriver(uint32_t controller);

    // The instance ID a camera's device node gets: "1394\<VENDOR>&<MODEL>\<unique id>".
    static std::string CameraInstanceId(const IidcCamera& camera);

  private:
    World& m_world;
    std::vector<Controller> m_controllers;
};

}  // namespace sim

#endif  // VANTREL2_SIM_1394_WORLD1394_H
