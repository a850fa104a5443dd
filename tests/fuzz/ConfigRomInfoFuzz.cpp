// The configuration-information readers over a camera ROM that says anything: the camera's
// reader and the virtual IEEE-1394 device's block reader with its name leaves, both on a
// simulated camera whose ROM is the input. The first byte chooses the name buffers' sizes and
// whether only sizes are asked for; the rest are the ROM's quadlets, most significant byte
// first. The name buffers are blocks of exactly their size, so any write past one is caught.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/ByteOrder.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/IsolatedState.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/ConfigRom.h"

namespace {

struct Rig {
    sim::IsolatedState state;
    sim::World world;
    sim::Ieee1394World world1394{world};
    sim::Ieee1394World::DriverCamera camera;

    Rig() {
        world1394.AddController();
        camera = world1394.AddDriverCamera(0, 2, sim::MakeColorCamera(7));
    }

    CameraInfo Record(bool virtualDevice) const {
        CameraInfo record;
        record.driverKind = virtualDevice ? HalKindVirtual1394 : HalKind1394Camera;
        std::snprintf(record.devicePath, sizeof(record.devicePath), "%s", camera.path.c_str());
        record.nodeId = virtualDevice ? 2 : 0;
        record.busIndex = 0xFFFFFFFF;
        record.busValue = 0;
        return record;
    }
};

Rig& TheRig() {
    static Rig* rig = new Rig();
    return *rig;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    Rig& rig = TheRig();
    const uint8_t choice = data[0];
    std::vector<uint32_t> quadlets;
    for (size_t i = 1; i + 4 <= size && quadlets.size() < kConfigRomQuadlets; i += 4) {
        quadlets.push_back(platform::LoadBe32(data + i));
    }
    rig.camera.camera->LoadConfigRom(quadlets);

    const uint32_t vendorRoom = 1 + (choice & 0x0F) * 4;
    const uint32_t modelRoom = 1 + ((choice >> 4) & 0x07) * 4;
    const bool sizesOnly = (choice & 0x80) != 0;
    std::vector<char> vendor(vendorRoom);
    std::vector<char> model(modelRoom);
    uint32_t base = 0, vendorId = 0, chipId = 0, sw = 0, subSw = 0;

    // The virtual device's reader: no retries, leaves read whole.
    CameraInfo virtualRecord = rig.Record(true);
    uint32_t vendorSize = vendorRoom;
    uint32_t modelSize = modelRoom;
    Read1394ConfigRomInfo(&virtualRecord, &base, &vendorId, &chipId, &sw, &subSw,
                          sizesOnly ? nullptr : vendor.data(), sizesOnly ? nullptr : model.data(),
                          &vendorSize, &modelSize);

    // The camera's reader retries a ROM it cannot read, pausing between attempts; the ROM here
    // answers the same every time, so only ROMs that the first attempt settles are given to it.
    std::vector<uint32_t> raw(kConfigRomQuadlets, 0);
    ParsedUnit unit;
    const ConfigRomReader read = [&](uint32_t index, uint32_t* value) {
        if (index >= quadlets.size()) {
            return false;
        }
        *value = quadlets[index];
        return true;
    };
    const bool settled = (hal::ParseConfigRom(read, &unit, raw.data(), kConfigRomQuadlets) == 0 &&
                          unit.hasVendorName && unit.hasModelName) ||
                         unit.malformedLeaf;
    if (settled) {
        CameraInfo record = rig.Record(false);
        vendorSize = vendorRoom;
        modelSize = modelRoom;
        GetIidcConfigInfo(&record, &base, &vendorId, &chipId, &sw, &subSw,
                          sizesOnly ? nullptr : vendor.data(), sizesOnly ? nullptr : model.data(),
                          &vendorSize, &modelSize);
    }
    return 0;
}
