#include "sim/iidc/IidcPresets.h"

namespace sim {

namespace {

void AddBasicRegisters(IidcCamera& camera, bool color) {
    RegisterStore& store = camera.Registers();
    struct Plain {
        uint32_t offset;
        uint32_t value;
        bool writable;
    };
    const Plain registers[] = {
        {kCsrInitialize, 0, true},
        {kCsrVFormatInquiry, 0x80000081, false},  // formats 0 and 7
        {kCsrBasicFunctionInquiry, 0x80000000, false},
        {kCsrFeatureHiInquiry, color ? 0x8BF8C000u : 0x89F0C000u, false},
        {kCsrCurrentFrameRate, 0x40000000, true},
        {kCsrCurrentVideoMode, 0, true},
        {kCsrCurrentVideoFormat, 0, true},
        {kCsrIsoChannel, 0x02000000, true},  // channel 0, S400
        {kCsrCameraPower, 0x80000000, true},
        {kCsrIsoEnable, 0, true},
    };
    for (const Plain& r : registers) {
        RegisterBehaviour behaviour;
        behaviour.value = r.value;
        behaviour.writable = r.writable;
        store.Define(camera.CsrAddress(r.offset), std::move(behaviour));
    }
    // Feature inquiry and control registers answer as absent features until a feature model
    // defines them.
    store.DefineRange(camera.CsrAddress(0x500), 64, 0, false);
}

IidcIdentity PresetIdentity(const char* model, uint32_t serial, uint32_t modelId) {
    IidcIdentity identity;
    identity.vendorName = "Halvorn Inc";
    identity.modelName = model;
    identity.modelId = modelId;
    identity.chipIdHigh = 0;
    identity.chipIdLow = (modelId << 24) | (serial & 0xFFFFFF);
    return identity;
}

}  // namespace

std::shared_ptr<IidcCamera> MakeIidcCamera(const IidcIdentity& identity) {
    auto camera = std::make_shared<IidcCamera>(identity);
    AddBasicRegisters(*camera, true);
    return camera;
}

std::shared_ptr<IidcCamera> MakeColorCamera(uint32_t serial) {
    auto camera = std::make_shared<IidcCamera>(PresetIdentity("Sim Color 1394", serial, 0x10));
    AddBasicRegisters(*camera, true);
    return camera;
}

std::shared_ptr<IidcCamera> MakeMonoCamera(uint32_t serial) {
    auto camera = std::make_shared<IidcCamera>(PresetIdentity("Sim Mono 1394", serial, 0x11));
    AddBasicRegisters(*camera, false);
    return camera;
}

}  // namespace sim
