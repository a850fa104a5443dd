/*
 * Builds a simulated computer with cameras on IEEE-1394, USB and, if the network allows, GigE
 * Vision, then lists them through the bus master and prints their topology as a tree. It then
 * reads and changes the video mode of the first IEEE-1394 camera. The simulated buses must be in
 * place before the lists are enumerated, and the master is released before the GigE server stops
 * and the simulated world goes out of scope.
 */
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <vantrel2/TopologyNode.h>

#include "Demos.h"
#include "core/bus/BusMaster.h"
#include "features/DcamFormat.h"
#include "platform/NetworkInterfaceList.h"
#include "sim/1394/World1394.h"
#include "sim/World.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimServer.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/usb/UsbHostDriver.h"

namespace {

const char* BusName(Vantrel2::InterfaceType type) {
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

const char* NodeName(Vantrel2::TopologyNode::NodeType type) {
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

// Prints the node, then its children one level deeper. The empty string padded to 2 * depth makes
// the indent: depth 3 gives six spaces. A HVNGuid equal to a default-constructed one counts as
// none.
void PrintTree(const Vantrel2::TopologyNode& node, int depth) {
    std::printf("  %*s%s %d (%s)%s\n", 2 * depth, "", NodeName(node.GetNodeType()),
                node.GetDeviceId(), BusName(node.GetInterfaceType()),
                node.GetGuid() != Vantrel2::HVNGuid() ? ", marked with its HVNGuid" : "");
    for (unsigned i = 0; i < node.GetNumChildren(); ++i) {
        PrintTree(node.GetChild(i), depth + 1);
    }
}

}  // namespace

void RunBusDemo(bool networkReady) {
    std::printf("\nThe bus registry: one list of cameras across every bus\n");
    // Declared first so that it is destroyed last, after the objects built on it.
    sim::World world;
    sim::World1394 world1394{world};
    world1394.AddController();
    world1394.BusOf(0)->SetNode(0, sim::MakeMonoCamera(1));
    world1394.BusOf(0)->SetNode(1, sim::MakeColorCamera(2));
    world1394.BusOf(0)->SetNode(2, nullptr);  // the host
    world1394.AddBusDriver(0);
    auto usbHost = world.MakeDriver<sim::UsbHostDriver>(7);
    usbHost->AddDevice(1, sim::MakeColorCamera(11), 2);
    sim::AddUsbHostController(world, usbHost, 1);

    std::unique_ptr<vt2sim::GigESimServer> gigeServer;
    if (networkReady) {
        vt2sim::GigESimCamera::Identity identity;
        // Kept in host byte order here; htonl turns it round for Start below.
        identity.ip = 0x7F000004;  // 127.0.0.4
        identity.legacy = false;
        identity.serialNumber = "5150";
        gigeServer = std::make_unique<vt2sim::GigESimServer>(
            std::make_shared<vt2sim::GigESimCamera>(identity));
        // The interface setting changes only if the server really started; the final 1 replaces a
        // value already in the environment. Without a server the demo goes on with the other
        // buses.
        if (gigeServer->Start(htonl(identity.ip))) {
            setenv(platform::kNetworkInterfaceSetting, "lo", 1);
        }
    }

    // Acquire is paired with the Release near the end; the pointer is not used after that.
    Vantrel2::BusMaster* master = Vantrel2::BusMaster::Acquire();
    master->EnumerateLists();
    master->SetInitialized(true);
    std::printf("  %zu cameras listed\n", master->CameraCount());
    Vantrel2::TopologyNode root;
    if (master->GetTopology(&root) == Vantrel2::ErrorOk) {
        std::printf("  how they hang off the computer:\n");
        PrintTree(root, 1);
    }

    // A feature object bound to the first camera as a connect does: read and set its video mode.
    Vantrel2::BusMasterHandleList cameras;
    // These handles belong to this function until FreeHandles; an empty list leaves nothing to
    // free.
    Vantrel2::BusMaster::Enumerate1394Cameras(&cameras);
    if (!cameras.empty()) {
        uint32_t registerBase = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0;
        char vendor[512] = {};
        char model[512] = {};
        // The sizes start as the capacities of the two buffers and are passed by address along
        // with them.
        uint32_t vendorSize = sizeof vendor, modelSize = sizeof model;
        cameras[0]->hwInterface->GetConfigInfo(&registerBase, &vendorId, &chipId, &sw, &subSw,
                                               vendor, model, &vendorSize, &modelSize);
        Vantrel2::DcamFormat format;
        // registerBase is an offset from 0xF0000000, so an offset of 0xF00000 would give
        // 0xF0F00000; the last argument is the bare base.
        format.SetHardwareInterface(cameras[0]->hwInterface, 0xF0000000u + registerBase,
                                    0xF0000000u);
        Vantrel2::VideoMode mode;
        Vantrel2::FrameRate rate;
        if (format.GetVideoModeAndFrameRate(&mode, &rate) == Vantrel2::ErrorOk) {
            std::printf("  %s %s: video mode %d at frame rate %d\n", vendor, model, mode, rate);
        }
        const Vantrel2::Error set = format.SetVideoModeAndFrameRate(
            Vantrel2::VideoMode640x480Mono16, Vantrel2::FrameRate15);
        // The mode is read back rather than assumed, so the line printed shows what the camera now
        // reports.
        if (set == Vantrel2::ErrorOk &&
            format.GetVideoModeAndFrameRate(&mode, &rate) == Vantrel2::ErrorOk) {
            std::printf("  set 640x480 Mono16 at 15 fps: now video mode %d at frame rate %d\n",
                        mode, rate);
        } else {
            std::printf("  setting 640x480 Mono16 at 15 fps: %s\n", set.GetDescription());
        }
        // The format object uses the interface taken from the first handle, so it must let go
        // before the handles are freed.
        format.ClearHardwareInterface();
        Vantrel2::BusMaster::FreeHandles(&cameras);
    }
    master->SetInitialized(false);
    Vantrel2::BusMaster::Release();
    // Null when the network was not ready. Stopping comes after the release, so the camera stays
    // reachable for as long as the master is in use here.
    if (gigeServer) {
        gigeServer->Stop();
    }
}
