/*
 * Puts one simulated mono camera on a bus, binds a DcamFormat object to it and reads, changes and
 * rereads its video mode. The handles from BusMaster supply the hardware interface that the
 * feature object works through, so the object is detached before the handles are freed.
 */
#include <cstdio>
#include <memory>

#include "Demos.h"
#include "core/bus/BusMaster.h"
#include "features/DcamFormat.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"

void RunVideoModeDemo() {
    std::printf("\nVideo modes through a feature object bound to a camera\n");
    sim::World world;
    sim::Ieee1394World world1394{world};
    world1394.AddController();
    // The camera and the host are placed on the bus before its driver is added, and the
    // enumeration follows both.
    world1394.BusOf(0)->SetNode(0, sim::MakeMonoCamera(1));
    world1394.BusOf(0)->SetNode(1, nullptr);  // the host
    world1394.AddBusDriver(0);

    // Bound as a connect binds it: the command registers at the offset the ROM gives.
    Vantrel2::BusMasterHandleList cameras;
    Vantrel2::BusMaster::Enumerate1394Cameras(&cameras);
    if (cameras.empty()) {
        std::printf("  no camera found\n");
        return;
    }
    uint32_t registerBase = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0;
    char vendor[512] = {};
    char model[512] = {};
    uint32_t vendorSize = sizeof vendor, modelSize = sizeof model;
    cameras[0]->hwInterface->GetConfigInfo(&registerBase, &vendorId, &chipId, &sw, &subSw, vendor,
                                           model, &vendorSize, &modelSize);
    Vantrel2::DcamFormat format;
    format.SetHardwareInterface(cameras[0]->hwInterface, 0xF0000000u + registerBase, 0xF0000000u);
    Vantrel2::VideoMode mode;
    Vantrel2::FrameRate rate;
    // The two values are uninitialized until this call succeeds, so they are printed only then.
    if (format.GetVideoModeAndFrameRate(&mode, &rate) == Vantrel2::ErrorOk) {
        std::printf("  %s %s: video mode %d at frame rate %d\n", vendor, model, mode, rate);
    }
    // The setter asks the camera whether it supports the pair before it writes anything, so an
    // unsupported choice leaves the current mode alone.
    const Vantrel2::Error set =
        format.SetVideoModeAndFrameRate(Vantrel2::VideoMode640x480Mono16, Vantrel2::FrameRate15);
    // The mode is read back only after a successful set, and proves that the registers took the
    // new codes.
    if (set == Vantrel2::ErrorOk &&
        format.GetVideoModeAndFrameRate(&mode, &rate) == Vantrel2::ErrorOk) {
        std::printf("  set 640x480 Mono16 at 15 fps: now video mode %d at frame rate %d\n", mode,
                    rate);
    } else {
        std::printf("  setting 640x480 Mono16 at 15 fps: %s\n", set.GetDescription());
    }
    // The interface belongs to the handle freed on the next line, so the object lets go of it
    // first.
    format.ClearHardwareInterface();
    Vantrel2::BusMaster::FreeHandles(&cameras);
}
