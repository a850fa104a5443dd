/*
 * Exercises the internal camera object directly, first without any connection and then against a
 * simulated camera that the bus registry lists. The connected tests share one path: build the rig,
 * check that the registry started, fetch the camera's identifier, connect, then compare what the
 * object returns with the simulator's register store and access log. Errors are checked by type,
 * by text and by cause, since a wrapped error can differ from its cause in each.
 */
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
#include "tests/camera/GuardedOperations.h"

using namespace Vantrel2;
using cameratest::GuardedOperations;
using cameratest::NamedOperation;
using cameratest::RegistryRig;
using cameratest::Text;
using testsupport::RigBus;

namespace {

constexpr uint32_t kBrightness = 0x800;
constexpr uint32_t kTriggerDelay = 0x834;
constexpr uint32_t kSoftwareTrigger = 0x62C;

TEST(CameraInternalOperationsTest, ANeverConnectedObjectPassesTheGenerationErrorOn) {
    sim::IsolatedState state;
    IidcCameraInternal camera;
    // One object serves the whole loop, so an operation that left it looking connected would make
    // a later one fail here.
    for (const NamedOperation& operation : GuardedOperations()) {
        SCOPED_TRACE(operation.name);
        const Error error = operation.run(camera);
        EXPECT_EQ(error, ErrorInvalidGeneration);
        EXPECT_EQ(Text(error), "Generation count is incorrect.");
        // The cause has the same type as the error itself: the failed check is passed on, not
        // translated into another error.
        EXPECT_EQ(error.GetCause().GetType(), ErrorInvalidGeneration);
    }
}

TEST(CameraInternalOperationsTest, TheTriggerDelayRecordsAreTouchedOnlyPastTheCheck) {
    sim::IsolatedState state;
    IidcCameraInternal disconnected;
    // A null record is refused before the generation check, so even a disconnected object answers
    // with the parameter error.
    EXPECT_EQ(disconnected.GetCameraInfo(nullptr), ErrorInvalidParameter);
    EXPECT_EQ(Text(disconnected.GetCameraInfo(nullptr)), "Invalid camera info parameter.");
    PropertyInfo info;
    // Brightness is a deliberately wrong type for both records. If it is still there after a
    // refused call, the record was not touched; after a successful call it must have become the
    // trigger delay type.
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
    // The wrong type returns for the setter, which must write the trigger delay register whatever
    // type the caller's record names.
    request.type = PropertyTypeBrightness;
    request.onOff = true;
    request.valueA = 3;
    const Property before = request;
    // Cleared here so that the counts below cover SetTriggerDelay() alone and not the reads before
    // it.
    registry.rig.Registers().ClearAccessLog();
    ASSERT_EQ(camera.SetTriggerDelay(&request), ErrorOk);
    // Comparing all bytes shows that the setter did not correct the type, or anything else, in the
    // caller's record.
    EXPECT_EQ(std::memcmp(&request, &before, sizeof request), 0);
    EXPECT_EQ(registry.rig.Registers().WriteCount(registry.rig.Address(kBrightness)), 0u);
    // More than one write is accepted; what matters is that they go to 0x834 and none to 0x800.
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

    // Dropping earlier accesses, those of Connect() included, leaves the log with just the write
    // and the read that follow.
    store.ClearAccessLog();
    ASSERT_EQ(camera.WriteRegister(kSoftwareTrigger, 0x80000000u), ErrorOk);
    unsigned int value = 0;
    ASSERT_EQ(camera.ReadRegister(kBrightness, &value), ErrorOk);
    EXPECT_EQ(value, registry.rig.Stored(kBrightness));
    const std::vector<sim::RegisterAccess> log = store.AccessLog();
    // Two entries also prove that Stored(), called in between, reads the model without being
    // logged.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_TRUE(log[0].write);
    EXPECT_EQ(log[0].address, registry.rig.Address(kSoftwareTrigger));
    EXPECT_EQ(log[1].address, registry.rig.Address(kBrightness));

    // Blocks are full addresses: the command base is not added.
    const uint64_t first = registry.rig.Address(kBrightness);
    unsigned int block[2] = {};
    // The 64-bit address is passed in two parts: the shift by 32 yields the high part, and the
    // cast to unsigned int keeps the low 32 bits. The length 2 counts 32-bit values, not bytes, so
    // block[1] is the register four bytes on.
    ASSERT_EQ(camera.ReadRegisterBlock(static_cast<unsigned short>(first >> 32),
                                       static_cast<unsigned int>(first), block, 2),
              ErrorOk);
    EXPECT_EQ(block[0], registry.rig.Stored(kBrightness));
    EXPECT_EQ(block[1], registry.rig.Stored(kBrightness + 4));

    // A failing feature's error is passed on with its text.
    store.FailNext(registry.rig.Address(kBrightness), ~0u, 1);
    const Error failed = camera.ReadRegister(kBrightness, &value);
    EXPECT_NE(failed, ErrorOk);
    // The kind of failure is left open; the test requires only that the outer error repeats the
    // type and text of its cause.
    EXPECT_EQ(failed.GetCause().GetType(), failed.GetType());
    EXPECT_EQ(Text(failed), Text(failed.GetCause()));
}

TEST(CameraInternalOperationsTest, StreamOperationsWithoutAStream) {
    RegistryRig registry(sim::IidcPreset::kPimlet2, RigBus::kUsb2);
    ASSERT_TRUE(registry.started);
    IidcCameraInternal camera;
    HVNGuid guid = registry.Guid();
    ASSERT_EQ(camera.Connect(&guid), ErrorOk);

    const Error stop = camera.StopCapture();
    EXPECT_EQ(stop, ErrorIsochNotStarted);
    EXPECT_EQ(Text(stop), "Isoch has not been started.");
    // With no stream running, clearing the callback is accepted even though none was set.
    EXPECT_EQ(camera.SetCallback(nullptr, nullptr), ErrorOk);

    // Sizes and counts are refused before they could turn into huge unsigned values.
    static unsigned char memory[4096];
    struct BufferCase {
        unsigned char* buffers;
        int size;
        int count;
        const char* cause;  // null: accepted
    };
    // Each refused row breaks a single argument, so the cause names the check that caught it.
    // Taken as a 32-bit unsigned value, -1024 would be 4294966272.
    const BufferCase cases[] = {
        {memory, 0, 2, "Invalid user buffer size or count."},
        {memory, -1024, 2, "Invalid user buffer size or count."},
        {memory, 1024, 0, "Invalid user buffer size or count."},
        {memory, 1024, -3, "Invalid user buffer size or count."},
        {nullptr, 1024, 2, "ppMemBuffers parameter is not set."},
        {memory, 1024, 4, nullptr},
    };
    for (const BufferCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.count));
        const Error error = camera.SetUserBuffers(c.buffers, c.size, c.count);
        if (c.cause == nullptr) {
            EXPECT_EQ(error, ErrorOk);
            continue;
        }
        EXPECT_EQ(error, ErrorFailed);
        EXPECT_EQ(Text(error), "Failed setting user buffers.");
        // The outer text is the same for every refusal, so only the cause tells a bad size or
        // count from a missing buffer.
        EXPECT_EQ(cameratest::CauseText(error), c.cause);
    }
}

}  // namespace
