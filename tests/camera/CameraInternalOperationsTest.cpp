#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/IidcCameraInternal.h"
#include "sim/IsolatedState.h"
#include "tests/camera/CameraRegistryRig.h"

using namespace Vantrel2;
using cameratest::RegistryRig;
using cameratest::Text;
using testsupport::RigBus;

namespace {

constexpr uint32_t kBrightness = 0x800;
constexpr uint32_t kTriggerDelay = 0x834;
constexpr uint32_t kSoftwareTrigger = 0x62C;

using Operation = std::function<Error(IidcCameraInternal&)>;

struct NamedOperation {
    const char* name;
    Operation run;
};

// Every operation that asks for the connection, with harmless arguments.
std::vector<NamedOperation> GuardedOperations() {
    static PropertyInfo propertyInfo;
    static Property property;
    static TriggerModeInfo triggerInfo;
    static TriggerMode trigger;
    static StrobeInfo strobeInfo;
    static StrobeControl strobe;
    static LUTData lut;
    static bool flagA = false, flagB = false;
    static unsigned int number = 0;
    static unsigned int entries[4] = {};
    static VideoMode mode;
    static FrameRate rate;
    static Format7Info format7Info;
    static Format7ImageSettings format7;
    static Format7PacketInfo packetInfo;
    static float percentage = 0;
    return {
        {"GetPropertyInfo", [](IidcCameraInternal& c) { return c.GetPropertyInfo(&propertyInfo); }},
        {"GetProperty", [](IidcCameraInternal& c) { return c.GetProperty(&property); }},
        {"SetProperty", [](IidcCameraInternal& c) { return c.SetProperty(&property); }},
        {"GetTriggerDelayInfo",
         [](IidcCameraInternal& c) { return c.GetTriggerDelayInfo(&propertyInfo); }},
        {"GetTriggerDelay", [](IidcCameraInternal& c) { return c.GetTriggerDelay(&property); }},
        {"SetTriggerDelay", [](IidcCameraInternal& c) { return c.SetTriggerDelay(&property); }},
        {"GetTriggerModeInfo",
         [](IidcCameraInternal& c) { return c.GetTriggerModeInfo(&triggerInfo); }},
        {"GetTriggerMode", [](IidcCameraInternal& c) { return c.GetTriggerMode(&trigger); }},
        {"SetTriggerMode", [](IidcCameraInternal& c) { return c.SetTriggerMode(&trigger); }},
        {"FireSoftwareTrigger", [](IidcCameraInternal& c) { return c.FireSoftwareTrigger(); }},
        {"GetStrobeInfo", [](IidcCameraInternal& c) { return c.GetStrobeInfo(&strobeInfo); }},
        {"GetStrobe", [](IidcCameraInternal& c) { return c.GetStrobe(&strobe); }},
        {"SetStrobe", [](IidcCameraInternal& c) { return c.SetStrobe(&strobe); }},
        {"GetLUTInfo", [](IidcCameraInternal& c) { return c.GetLUTInfo(&lut); }},
        {"GetLUTBankInfo",
         [](IidcCameraInternal& c) { return c.GetLUTBankInfo(0, &flagA, &flagB); }},
        {"GetActiveLUTBank", [](IidcCameraInternal& c) { return c.GetActiveLUTBank(&number); }},
        {"SetActiveLUTBank", [](IidcCameraInternal& c) { return c.SetActiveLUTBank(0); }},
        {"EnableLUT", [](IidcCameraInternal& c) { return c.EnableLUT(false); }},
        {"GetLUTChannel", [](IidcCameraInternal& c) { return c.GetLUTChannel(0, 0, 4, entries); }},
        {"SetLUTChannel", [](IidcCameraInternal& c) { return c.SetLUTChannel(0, 0, 4, entries); }},
        {"GetMemoryChannel", [](IidcCameraInternal& c) { return c.GetMemoryChannel(&number); }},
        {"SaveToMemoryChannel", [](IidcCameraInternal& c) { return c.SaveToMemoryChannel(1); }},
        {"RestoreFromMemoryChannel",
         [](IidcCameraInternal& c) { return c.RestoreFromMemoryChannel(0); }},
        {"GetMemoryChannelInfo",
         [](IidcCameraInternal& c) { return c.GetMemoryChannelInfo(&number); }},
        {"ReadRegister", [](IidcCameraInternal& c) { return c.ReadRegister(0x600, &number); }},
        {"WriteRegister", [](IidcCameraInternal& c) { return c.WriteRegister(0x1F80, 1); }},
        {"ReadRegisterBlock",
         [](IidcCameraInternal& c) { return c.ReadRegisterBlock(0xFFFF, 0xF0F00600, entries, 4); }},
        {"WriteRegisterBlock",
         [](IidcCameraInternal& c) {
             return c.WriteRegisterBlock(0xFFFF, 0xF0F01F80, entries, 1);
         }},
        {"GetVideoModeAndFrameRateInfo",
         [](IidcCameraInternal& c) {
             return c.GetVideoModeAndFrameRateInfo(VideoMode640x480Mono8, FrameRate30, &flagA);
         }},
        {"GetVideoModeAndFrameRate",
         [](IidcCameraInternal& c) { return c.GetVideoModeAndFrameRate(&mode, &rate); }},
        {"SetVideoModeAndFrameRate",
         [](IidcCameraInternal& c) {
             return c.SetVideoModeAndFrameRate(VideoMode640x480Mono8, FrameRate30);
         }},
        {"GetFormat7Info",
         [](IidcCameraInternal& c) { return c.GetFormat7Info(&format7Info, &flagA); }},
        {"ValidateFormat7Settings",
         [](IidcCameraInternal& c) {
             return c.ValidateFormat7Settings(&format7, &flagA, &packetInfo);
         }},
        {"GetFormat7Configuration",
         [](IidcCameraInternal& c) {
             return c.GetFormat7Configuration(&format7, &number, &percentage);
         }},
        {"SetFormat7Configuration",
         [](IidcCameraInternal& c) { return c.SetFormat7Configuration(&format7, 1024u); }},
        {"SetFormat7ConfigurationPercent",
         [](IidcCameraInternal& c) { return c.SetFormat7ConfigurationPercent(&format7, 100.0f); }},
        {"GetCameraInfo",
         [](IidcCameraInternal& c) {
             Vantrel2::CameraInfo info;
             return c.GetCameraInfo(&info);
         }},
    };
}

TEST(CameraInternalOperationsTest, ANeverConnectedObjectPassesTheGenerationErrorOn) {
    sim::IsolatedState state;
    IidcCameraInternal camera;
    for (const NamedOperation& operation : GuardedOperations()) {
        SCOPED_TRACE(operation.name);
        const Error error = operation.run(camera);
        EXPECT_EQ(error, ErrorInvalidGeneration);
        EXPECT_EQ(Text(error), "Generation count is incorrect.");
        EXPECT_EQ(error.GetCause().GetType(), ErrorInvalidGeneration);
    }
}

TEST(CameraInternalOperationsTest, TheTriggerDelayRecordsAreTouchedOnlyPastTheCheck) {
    sim::IsolatedState state;
    IidcCameraInternal disconnected;
    EXPECT_EQ(disconnected.GetCameraInfo(nullptr), ErrorInvalidParameter);
    EXPECT_EQ(Text(disconnected.GetCameraInfo(nullptr)), "Invalid camera info parameter.");
    PropertyInfo info;
    info.type = PropertyTypeBrightness;
    Property delay;
    delay.type = PropertyTypeBrightness;
    EXPECT_EQ(disconnected.GetTriggerDelayInfo(&info), ErrorInvalidGeneration);
    EXPECT_EQ(disconnected.GetTriggerDelay(&delay), ErrorInvalidGeneration);
    EXPECT_EQ(info.type, PropertyTypeBrightness);
    EXPECT_EQ(delay.type, PropertyTypeBrightness);

    RegistryRig registry(sim::IidcPreset::kSorvane3, RigBus::kIeee1394Camera);
    ASSERT_TRUE(registry.started);
    IidcCameraInternal camera;
    HVNGuid guid = registry.Guid();
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    EXPECT_EQ(camera.GetTriggerDelayInfo(&info), ErrorOk);
    EXPECT_EQ(info.type, PropertyTypeTriggerDelay);
    ASSERT_TRUE(info.present);
    EXPECT_EQ(camera.GetTriggerDelay(&delay), ErrorOk);
    EXPECT_EQ(delay.type, PropertyTypeTriggerDelay);

    Property request = delay;
    request.type = PropertyTypeBrightness;
    request.onOff = true;
    request.valueA = 3;
    const Property before = request;
    registry.rig.Registers().ClearAccessLog();
    ASSERT_EQ(camera.SetTriggerDelay(&request), ErrorOk);
    EXPECT_EQ(std::memcmp(&request, &before, sizeof request), 0);
    EXPECT_EQ(registry.rig.Registers().WriteCount(registry.rig.Address(kBrightness)), 0u);
    EXPECT_GE(registry.rig.Registers().WriteCount(registry.rig.Address(kTriggerDelay)), 1u);
    Property read;
    ASSERT_EQ(camera.GetTriggerDelay(&read), ErrorOk);
    EXPECT_EQ(read.valueA, 3u);
}

TEST(CameraInternalOperationsTest, RegisterAccessReachesTheCommandBasePlusTheOffset) {
    RegistryRig registry(sim::IidcPreset::kPimlet2, RigBus::kUsb2);
    ASSERT_TRUE(registry.started);
    IidcCameraInternal camera;
    HVNGuid guid = registry.Guid();
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);
    sim::RegisterStore& store = registry.rig.Registers();

    store.ClearAccessLog();
    ASSERT_EQ(camera.WriteRegister(kSoftwareTrigger, 0x80000000u), ErrorOk);
    unsigned int value = 0;
    ASSERT_EQ(camera.ReadRegister(kBrightness, &value), ErrorOk);
    EXPECT_EQ(value, registry.rig.Stored(kBrightness));
    const std::vector<sim::RegisterAccess> log = store.AccessLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].address, registry.rig.Address(kSoftwareTrigger));
    EXPECT_EQ(log[1].address, registry.rig.Address(kBrightness));

    // Blocks are full addresses: the command base is not added.
    const uint64_t first = registry.rig.Address(kBrightness);
    unsigned int block[2] = {};
    ASSERT_EQ(camera.ReadRegisterBlock(static_cast<unsigned short>(first >> 32),
                                       static_cast<unsigned int>(first), block, 2),
              ErrorOk);
    EXPECT_EQ(block[0], registry.rig.Stored(kBrightness));
    EXPECT_EQ(block[1], registry.rig.Stored(kBrightness + 4));

    // A failing feature's error is passed on with its text.
    store.FailNext(registry.rig.Address(kBrightness), ~0u, 1);
    const Error failed = camera.ReadRegister(kBrightness, &value);
    EXPECT_NE(failed, ErrorOk);
    EXPECT_EQ(failed.GetCause().GetType(), failed.GetType());
    EXPECT_EQ(Text(failed), Text(failed.GetCause()));
}

}  // namespace
