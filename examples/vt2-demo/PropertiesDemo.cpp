/*
 * Sets up a simulated IEEE-1394 machine with one camera behind the camera driver, then sets its
 * shutter in milliseconds and fires a software trigger. Enumeration yields records; the first is
 * wrapped in an interface object, and Bind attaches both the property manager and the trigger to
 * that one shared device. The feature objects live in an inner block so that they are gone before
 * the device is closed.
 */
#include <cstdio>
#include <memory>
#include <vector>

#include "Demos.h"
#include "core/bus/IEEE1394Interface.h"
#include "features/PropertyManager.h"
#include "features/Trigger.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/World.h"
#include "sim/iidc/IidcPresets.h"
#include "src/1394/Ieee1394Enumeration.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HalDevice.h"

namespace {

// Binds a feature object as a connect does: the command registers at 0xF0000000 plus the unit
// directory's offset, the CSR space at 0xF0000000.
bool Bind(const std::shared_ptr<Vantrel2::HardwareInterface>& device, Vantrel2::IOBase& object) {
    uint32_t unitDirectory = 0, vendorId = 0, chipId = 0, unitSw = 0, unitSubSw = 0;
    char vendor[512] = {}, model[512] = {};
    uint32_t vendorSize = sizeof vendor, modelSize = sizeof model;
    // The call returns all the configuration at once, but only the unit directory's offset is used
    // here. On failure the object stays unbound and must not be used.
    if (device->GetConfigInfo(&unitDirectory, &vendorId, &chipId, &unitSw, &unitSubSw, vendor,
                              model, &vendorSize, &modelSize) != HalOk) {
        return false;
    }
    object.SetHardwareInterface(device, 0xF0000000u + unitDirectory, 0xF0000000u);
    return true;
}

void ShowShutter(Vantrel2::PropertyManager& properties) {
    Vantrel2::Property shutter;
    // The type selects which property is read; the other fields printed below come from the
    // camera.
    shutter.type = Vantrel2::PropertyTypeShutter;
    const Vantrel2::Error error = properties.GetProperty(&shutter);
    if (error != Vantrel2::ErrorOk) {
        std::printf("    shutter unreadable: %s\n", error.GetDescription());
        return;
    }
    std::printf("    shutter %.3f ms (integer value %u, %s control)\n", shutter.absValue,
                shutter.valueA, shutter.absControl ? "absolute" : "integer");
}

}  // namespace

void RunPropertiesDemo() {
    std::printf("\nCamera properties and the software trigger\n");
    sim::World world;
    sim::Ieee1394World world1394{world};
    world1394.AddController();
    world1394.BusOf(0)->SetNode(1, nullptr);  // the host
    // The demo keeps hold of the camera, so that it can later ask the simulation itself how many
    // triggers arrived.
    auto camera = sim::MakePresetCamera(sim::IidcPreset::kPimlet2);
    world1394.AddDriverCamera(0, 0, camera);

    std::vector<CameraInfo*> records(8, nullptr);
    // The capacity of the list going in, the number of cameras coming out.
    uint32_t count = static_cast<uint32_t>(records.size());
    if (HAL_1394GetCameras(records.data(), &count) != HalOk || count == 0) {
        std::printf("  no camera found\n");
        return;
    }
    // Only the first record is used, so the rest are freed here. The second bound keeps the loop
    // inside the list even if the count were larger than its size.
    for (uint32_t i = 1; i < count && i < records.size(); ++i) {
        HAL_1394FreeCamera(records[i]);
    }
    // The interface object owns the record from here and frees it when it closes.
    std::shared_ptr<Vantrel2::HardwareInterface> device =
        std::make_shared<Vantrel2::IEEE1394Interface>(records[0]);
    {
        // Destroyed at the end of this block, while the device they are bound to is still open.
        Vantrel2::PropertyManager properties;
        Vantrel2::Trigger trigger;
        if (Bind(device, properties) && Bind(device, trigger)) {
            std::printf("  a mono camera on the IEEE-1394 camera driver\n");
            ShowShutter(properties);
            Vantrel2::Property shutter;
            shutter.type = Vantrel2::PropertyTypeShutter;
            shutter.onOff = true;
            // Makes absValue the value that counts, in place of the integer valueA.
            shutter.absControl = true;
            shutter.absValue = 10.0f;  // milliseconds; the camera takes seconds
            const Vantrel2::Error set = properties.SetProperty(&shutter);
            std::printf("  SetProperty shutter 10 ms: %s\n", set.GetDescription());
            // Reads the shutter again, so that the effect of the setting is seen in the camera and
            // not just in the returned code.
            ShowShutter(properties);

            // Fired in a statement of its own, so the trigger has been sent before the counter is
            // read for the print.
            const Vantrel2::Error fired = trigger.FireSoftwareTrigger();
            std::printf("  FireSoftwareTrigger: %s; the camera counted %u trigger(s)\n",
                        fired.GetDescription(), camera->SoftwareTriggers());
        }
    }
    // Comes after the inner block, as closing frees the record that the feature objects reach
    // through the device.
    device->Close();
}
