#ifndef VANTREL2_SIM_WORLD_H
#define VANTREL2_SIM_WORLD_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/DeviceManager.h"
#include "sim/SimDriver.h"

namespace sim {

// The device path of an interface of a device node: "\\?\" + the instance ID with '\' turned
// into '#' + "#" + the interface class, all lower case. The virtual-device code compares the
// part after the four-character prefix with instance IDs, so the shape is kept everywhere.
std::string InterfacePath(const std::string& instanceId, const std::string& interfaceClass);

// The simulated machine a test builds: drivers, the device nodes they serve and the device
// paths and interfaces they publish. Everything a World added is removed again when it goes
// away (handles still open keep their driver alive). One World at a time per process.
class World {
  public:
    World() = default;
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    template <typename Driver, typename... Args>
    std::shared_ptr<Driver> MakeDriver(Args&&... args) {
        auto driver = std::make_shared<Driver>(std::forward<Args>(args)...);
        m_drivers.push_back(driver);
        return driver;
    }

    // A device node of the tree (the parent must exist already, or be empty for a root).
    bool AddDeviceNode(const platform::DeviceNodeInfo& node);
    void RemoveDeviceNode(const std::string& instanceId);
    // A path that only opens (a named device such as "\\.\1394BUS0").
    bool AddDevicePath(const std::string& path, std::shared_ptr<SimDriver> driver);
    // A device interface: listed under its class and opened through its path.
    bool AddInterface(const std::string& interfaceClass, const std::string& path,
                      const std::string& instanceId, std::shared_ptr<SimDriver> driver);
    // A device node with one interface of `interfaceClass` at its InterfacePath; that path, or
    // empty when the node or the interface cannot be added.
    std::string AddInterfaceDevice(const platform::DeviceNodeInfo& node,
                                   const std::string& interfaceClass,
                                   std::shared_ptr<SimDriver> driver);
    // Unplugging: the path no longer opens and the interface is no longer listed.
    void RemovePath(const std::string& path);

  private:
    std::vector<std::shared_ptr<SimDriver>> m_drivers;
    std::vector<std::string> m_paths;
    std::vector<std::string> m_nodes;
};

}  // namespace sim

#endif  // VANTREL2_SIM_WORLD_H
