#include <cstdio>
#include <vector>

#include "Demos.h"
#include "sim/1394/World1394.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "src/1394/Enumeration1394.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/ConfigRom.h"
#include "src/shared/HalDevice.h"
#include "src/shared/RegisterAccess.h"

namespace {

// The IIDC registers every camera carries at its command-register base.
constexpr uint32_t kCurrentVideoMode = 0x604;
constexpr uint32_t kCurrentVideoFormat = 0x608;

void ShowCamera(CameraInfo* record) {
    uint32_t registerBase = 0;
    uint32_t vendorId = 0;
    uint32_t chipId = 0;
    uint32_t unitSw = 0;
    uint32_t unitSubSw = 0;
    char vendor[512] = {};
    char model[512] = {};
    uint32_t vendorSize = sizeof vendor;
    uint32_t modelSize = sizeof model;
    const HALError info = HAL_1394GetConfigInfo(record, &registerBase, &vendorId, &chipId, &unitSw,
                                                &unitSubSw, vendor, model, &vendorSize, &modelSize);
    std::printf("  node 0x%04x  %s\n", record->nodeId, record->deviceId);
    if (info != HalOk) {
        std::printf("    configuration ROM unreadable (HAL code %u)\n", info);
        return;
    }
    std::printf("    %s %s, vendor id 0x%06x, chip id 0x%08x, driver \"%s\"\n", vendor, model,
                vendorId, chipId, record->driverName);
    uint32_t format = 0;
    uint32_t mode = 0;
    // The ROM gives the command registers' offset within the register space at 0xFFFFF0000000.
    const uint32_t base = 0xF0000000u + registerBase;
    if (HAL_1394ReadRegister(record, base + kCurrentVideoFormat, 0xFFFF, &format) == HalOk &&
        HAL_1394ReadRegister(record, base + kCurrentVideoMode, 0xFFFF, &mode) == HalOk) {
        std::printf("    current video format %u, mode %u\n", format >> 29, mode >> 29);
    }
}

}  // namespace

void RunCamerasDemo() {
    std::printf("\nIEEE-1394 cameras of a simulated machine\n");
    // Two host controllers: a camera on the camera driver at node 2 of the first, and a bus
    // driver with two cameras and a node without one on the second.
    sim::World world;
    sim::World1394 world1394{world};
    world1394.AddController();
    world1394.BusOf(0)->SetNode(3, nullptr);
    world1394.AddDriverCamera(0, 2, sim::MakeColorCamera(7));
    world1394.AddController();
    auto bus = world1394.BusOf(1);
    bus->SetNode(0, sim::MakeMonoCamera(1));
    bus->SetNode(1, sim::MakeColorCamera(2));
    bus->SetNode(2, nullptr);
    world1394.AddBusDriver(1);

    std::vector<CameraInfo*> records(16, nullptr);
    uint32_t count = static_cast<uint32_t>(records.size());
    const HALError result = HAL_1394GetCameras(records.data(), &count);
    std::printf("  HAL_1394GetCameras: %u cameras (HAL code %u)\n", count, result);
    for (uint32_t i = 0; i < count && i < records.size(); ++i) {
        ShowCamera(records[i]);
        HAL_1394FreeCamera(records[i]);
    }
}
