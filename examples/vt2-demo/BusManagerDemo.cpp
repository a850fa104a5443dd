/*
 * Sets up a simulated computer with cameras on an IEEE-1394 bus, a USB host controller and, if the
 * network allows, GigE on loopback, then looks at it through a BusManager. The manager lists the
 * cameras, hands over the topology tree and reports a camera plugged in while it runs. The arrival
 * callback passes its result to the waiting demo thread through a mutex-guarded structure. The
 * simulated hardware is built before the manager and outlives it, since the manager sits in an
 * inner scope that closes before the GigE server stops.
 */
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include <vantrel2/BusManager.h>

#include "Demos.h"
#include "platform/NetworkInterfaceList.h"
#include "sim/1394/World1394.h"
#include "sim/World.h"
#include "sim/events/PlugActions.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimServer.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/usb/UsbHostDriver.h"

namespace {

const char* InterfaceName(Vantrel2::InterfaceType type) {
    switch (type) {
        case Vantrel2::InterfaceIeee1394:
            return "IEEE-1394";
        case Vantrel2::InterfaceUsb2:
            return "USB 2";
        case Vantrel2::InterfaceUsb3:
            return "USB 3";
        case Vantrel2::InterfaceGigE:
            return "GigE Vision";
        default:
            return "unknown";
    }
}

const char* KindName(Vantrel2::TopologyNode::NodeType type) {
    switch (type) {
        case Vantrel2::TopologyNode::NodeTypeHost:
            return "host";
        case Vantrel2::TopologyNode::NodeTypeBus:
            return "bus";
        case Vantrel2::TopologyNode::NodeTypeCamera:
            return "camera";
        default:
            return "device";
    }
}

void PrintGuid(const Vantrel2::HVNGuid& guid) {
    std::printf("%08X-%08X-%08X-%08X", guid.value[0], guid.value[1], guid.value[2], guid.value[3]);
}

void PrintNode(const Vantrel2::TopologyNode& node, int depth) {
    // The star takes the field width from 2 * depth and pads an empty string to it, so a node at
    // depth 2 starts after 4 + 4 spaces.
    std::printf("    %*s%s %d (%s)", 2 * depth, "", KindName(node.GetNodeType()),
                node.GetDeviceId(), InterfaceName(node.GetInterfaceType()));
    // A GUID equal to a default-constructed one counts as absent, and the node's line then ends
    // after its interface name.
    if (node.GetGuid() != Vantrel2::HVNGuid()) {
        std::printf(" ");
        PrintGuid(node.GetGuid());
    }
    std::printf("\n");
    for (unsigned i = 0; i < node.GetNumChildren(); ++i) {
        // Depth first: a node's line comes before those of its children, which sit two spaces
        // further in.
        PrintNode(node.GetChild(i), depth + 1);
    }
}

// What the arrival callback saw; it runs on a thread of the library's.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    unsigned int serialNumber = 0;
    // The condition the waiter tests. It stays true once set, so an arrival reported before the
    // wait begins is not lost.
    bool arrived = false;
};

// The data pointer is the one given to RegisterCallback, so that Arrivals must live until the
// callback is unregistered. Number and flag change under one lock, so a waiter that sees the flag
// also sees the number belonging to it.
void OnArrival(void* data, unsigned int serialNumber) {
    auto* arrivals = static_cast<Arrivals*>(data);
    std::lock_guard<std::mutex> lock(arrivals->mutex);
    arrivals->serialNumber = serialNumber;
    arrivals->arrived = true;
    arrivals->changed.notify_all();
}

void ListCameras(Vantrel2::BusManager& manager) {
    unsigned int count = 0;
    const Vantrel2::Error counted = manager.GetNumOfCameras(&count);
    if (counted != Vantrel2::ErrorOk) {
        std::printf("  counting cameras: %s\n", counted.GetDescription());
        return;
    }
    std::printf("  %u cameras:\n", count);
    for (unsigned int i = 0; i < count; ++i) {
        Vantrel2::HVNGuid guid;
        unsigned int serialNumber = 0;
        Vantrel2::InterfaceType type = Vantrel2::InterfaceUnknown;
        // The first failing query ends the chain and the camera is left out, so fewer lines than
        // the printed count may follow.
        if (manager.GetCameraFromIndex(i, &guid) != Vantrel2::ErrorOk ||
            manager.GetCameraSerialNumberFromIndex(i, &serialNumber) != Vantrel2::ErrorOk ||
            manager.GetInterfaceTypeFromGuid(&guid, &type) != Vantrel2::ErrorOk) {
            continue;
        }
        std::printf("    %u: serial number %u on %s, HVNGuid ", i, serialNumber,
                    InterfaceName(type));
        PrintGuid(guid);
        std::printf("\n");
    }
}

}  // namespace

void RunBusManagerDemo(bool networkReady) {
    std::printf("\nBusManager: where an application finds its cameras\n");
    // The simulated machine: a camera on an IEEE-1394 camera driver, one on a USB 3 host
    // controller and, with the demo's own network, a GigE Vision camera on loopback.
    sim::World world;
    // Declared after world and so destroyed before it.
    sim::World1394 world1394{world};
    world1394.AddController();
    world1394.AddDriverCamera(0, 2, sim::MakeColorCamera(21));
    auto usbHost = world.MakeDriver<sim::UsbHostDriver>(7);
    usbHost->AddDevice(1, sim::MakeMonoCamera(31), 2);
    sim::AddUsbHostController(world, usbHost, 1);
    std::unique_ptr<vt2sim::GigESimServer> gigeServer;
    if (networkReady) {
        vt2sim::GigESimCamera::Identity identity;
        identity.ip = 0x7F000005;  // 127.0.0.5
        identity.legacy = false;
        identity.serialNumber = "6160";
        gigeServer = std::make_unique<vt2sim::GigESimServer>(
            std::make_shared<vt2sim::GigESimCamera>(identity));
        // The identity holds the address in host byte order, while Start is given network order,
        // hence htonl.
        if (gigeServer->Start(htonl(identity.ip))) {
            setenv(platform::kNetworkInterfaceSetting, "lo", 1);
        }
    }

    {
        // From here on only what an application has: the BusManager.
        Vantrel2::BusManager manager;
        ListCameras(manager);
        Vantrel2::TopologyNode root;
        if (manager.GetTopology(&root) == Vantrel2::ErrorOk) {
            std::printf("  how they hang off the computer:\n");
            PrintNode(root, 0);
        }

        Arrivals arrivals;
        void* handle = nullptr;
        // Registered before the camera is plugged in, so that the arrival has a callback to go to.
        if (manager.RegisterCallback(OnArrival, Vantrel2::BusCallbackArrival, &arrivals, &handle) ==
            Vantrel2::ErrorOk) {
            std::printf("  plugging a camera into the IEEE-1394 bus ...\n");
            sim::PlugDriverCamera(world1394, 0, 3, sim::MakeMonoCamera(22));
            std::unique_lock<std::mutex> lock(arrivals.mutex);
            // The wait gives up the mutex while it sleeps, which lets the callback take it. It
            // returns false only if the flag is still unset after 20 seconds.
            if (arrivals.changed.wait_for(lock, std::chrono::seconds(20),
                                          [&] { return arrivals.arrived; })) {
                std::printf("  arrival callback: camera %u arrived\n", arrivals.serialNumber);
            } else {
                std::printf("  no arrival was reported\n");
            }
            // The callback takes this mutex too. Holding it across UnregisterCallback could
            // deadlock if that call waits for a callback in progress.
            lock.unlock();
            // Must come before arrivals goes out of scope, as a later callback would write to a
            // destroyed object.
            manager.UnregisterCallback(handle);
            ListCameras(manager);
        }
    }
    // Null when the network was not ready. The manager is already gone here, so it never sees the
    // server disappear.
    if (gigeServer) {
        gigeServer->Stop();
    }
}
