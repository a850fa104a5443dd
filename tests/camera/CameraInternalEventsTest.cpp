/*
 * Follows camera events from registration to teardown on a simulated USB3 Vision camera. An events
 * table installed for the camera's model names the events, and registering one switches on its
 * notification register and starts a thread that delivers it. The tests watch that register and
 * the process's thread count to see whether Disconnect, Connect or destruction removed everything,
 * including when the request comes from inside the event callback. Cameras on other buses must
 * refuse all event calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "camera/IidcCameraInternal.h"
#include "platform/Registry.h"
#include "platform/WindowsPaths.h"
#include "sim/stream/FrameSource.h"
#include "sim/u3v/U3VHostDriver.h"
#include "tests/camera/CameraRegistryRig.h"
#include "tests/support/WaitUntil.h"

using namespace Vantrel2;
using cameratest::RegistryRig;
using cameratest::Text;
using cameratest::ThreadCount;
using testsupport::RigBus;
using testsupport::WaitUntil;

namespace {

namespace fs = std::filesystem;

const char* const kInstallDir = "C:\\Program Files\\Halvorn\\Vantrel2";
constexpr uint32_t kSelector = 0x1F80;
constexpr uint32_t kNotification = 0x1F84;
constexpr uint16_t kExposureEnd = 0x9001;

// Registers an install directory and writes a two-row, tab-separated table beneath it. The rows
// carry the model name of the simulated camera, so SetUp calls this once the rig exists and before
// the camera connects.
void InstallEventsTable(const std::string& model) {
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey::Create(
                  platform::RegistryHive::LocalMachine, "SOFTWARE\\Halvorn, Inc.\\Vantrel2",
                  platform::kKeyAllAccess | platform::kKeyWow64_64Key, &key),
              0u);
    ASSERT_EQ(key.SetString("InstallDir", kInstallDir), 0u);
    const fs::path table =
        fs::path(platform::MapWindowsPath(kInstallDir)) / "bin" / "hvn_events_table.dat";
    // An output stream creates the file but not its directories, so these have to exist first.
    fs::create_directories(table.parent_path());
    std::ofstream out(table, std::ios::binary);
    char rows[512];
    // Both rows must fit in 512 bytes, because snprintf cuts off whatever is longer.
    std::snprintf(
        rows, sizeof rows,
        "%s\tExposureEnd\t0x%X\t0x%X\t1\t0x%X\t1\t0\n%s\tTrigger\t0x9002\t0x%X\t2\t0x%X\t1\t0\n",
        model.c_str(), kExposureEnd, kSelector, kNotification, model.c_str(), kSelector,
        kNotification);
    out << rows;
    ASSERT_TRUE(out.good());
}

// A connected USB3 Vision camera whose model offers two events.
class CameraEventsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(registry.started);
        driver = std::dynamic_pointer_cast<sim::U3VHostDriver>(registry.rig.Driver());
        ASSERT_NE(driver, nullptr);
        // The two registers the table rows point at must exist in the camera before an event is
        // registered, since registration writes to them.
        registry.rig.Registers().Define(registry.rig.Address(kSelector), {});
        registry.rig.Registers().Define(registry.rig.Address(kNotification), {});
        InstallEventsTable(registry.rig.Model().Identity().modelName);
        guid = registry.Guid();
        camera = std::make_unique<IidcCameraInternal>();
        ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    }
    // Destroys the camera while the registry and the driver it uses are still there, and before
    // the next test installs its own.
    void TearDown() override { camera.reset(); }

    EventOptions Options(const char* name, EventCallback callback) {
        return {callback, name, this, 0};
    }

    RegistryRig registry{sim::IidcPreset::kSorvane3, RigBus::kUsb3Vision};
    std::shared_ptr<sim::U3VHostDriver> driver;
    HVNGuid guid;
    std::unique_ptr<IidcCameraInternal> camera;
};

// Serves the tests that only need a registration and never look at a delivered event.
void Ignore(EventCallbackData*) {}

TEST_F(CameraEventsTest, RegistrationsReachTheEventListAndItsRefusalsComeBackAsTexts) {
    EventOptions exposure = Options("ExposureEnd", Ignore);
    ASSERT_EQ(camera->RegisterEvent(&exposure), ErrorOk);
    EXPECT_EQ(registry.rig.Stored(kNotification), 1u);

    // A second registration of the same event is refused and leaves the first in place, which is
    // why the single DeregisterEvent below succeeds.
    Error error = camera->RegisterEvent(&exposure);
    EXPECT_EQ(error, ErrorFailed);
    EXPECT_EQ(Text(error),
              "Could not register event, likely due to it already being registered. De-register "
              "it first, and try again.");
    EXPECT_EQ(error.GetCause().GetType(), ErrorUninitialized);

    // Registering all events does not skip those already present: one existing registration fails
    // the whole call.
    error = camera->RegisterAllEvents(&exposure);
    EXPECT_EQ(error, ErrorFailed);
    EXPECT_EQ(Text(error),
              "Could not register all events, likely due to at least one already being "
              "registered. De-register all events and try again.");

    EventOptions trigger = Options("Trigger", Ignore);
    error = camera->DeregisterEvent(&trigger);
    EXPECT_EQ(error, ErrorFailed);
    EXPECT_EQ(Text(error), "Could not de-register event, likely due to it not being registered.");

    EXPECT_EQ(camera->DeregisterEvent(&exposure), ErrorOk);
    EXPECT_EQ(registry.rig.Stored(kNotification), 0u);
    // Succeeds only because the single registration is gone by now.
    EXPECT_EQ(camera->RegisterAllEvents(&exposure), ErrorOk);
    EXPECT_EQ(camera->DeregisterAllEvents(), ErrorOk);
}

void ExpectEventsRefused(IidcCameraInternal& object) {
    EventOptions exposure = {Ignore, "ExposureEnd", nullptr, 0};
    // The list is built before the loop starts, so all four calls are made in this order and their
    // errors are kept as copies.
    for (const Error& error : {object.RegisterEvent(&exposure), object.DeregisterEvent(&exposure),
                               object.RegisterAllEvents(&exposure), object.DeregisterAllEvents()}) {
        EXPECT_EQ(error, ErrorNotImplemented);
        EXPECT_EQ(Text(error), "Interface does not support events.");
    }
}

TEST_F(CameraEventsTest, ADisconnectedCameraHasNoEventChannel) {
    ASSERT_EQ(camera->Disconnect(), ErrorOk);
    ExpectEventsRefused(*camera);
}

TEST(CameraInternalEventsTest, Ieee1394AndUsb2CamerasHaveNoEventChannel) {
    for (RigBus bus : {RigBus::kIeee1394Camera, RigBus::kUsb2}) {
        SCOPED_TRACE(testsupport::RigBusName(bus));
        RegistryRig registry(sim::IidcPreset::kPimlet2, bus);
        ASSERT_TRUE(registry.started);
        IidcCameraInternal camera;
        // Refused both before a connection and after it, with the same answer: the first has no
        // bus yet, the second has one without events.
        ExpectEventsRefused(camera);
        HVNGuid guid = registry.Guid();
        ASSERT_EQ(camera.Connect(&guid), ErrorOk);
        ExpectEventsRefused(camera);
    }
}

// What a callback does with the camera it belongs to, and what came of it.
struct CallbackScene {
    // Set by the test before it registers the event, since the action may run as soon as an event
    // is emitted.
    CameraEventsTest* test = nullptr;
    std::function<void()> action;
    // Set after the action has finished. A test that sees it true may read what the action stored
    // from the other thread.
    std::atomic<bool> done{false};
};
// How RunScene finds the running test's scene. Each test sets it before registering and clears it
// once done is seen, because the scene lives on the test's stack.
CallbackScene* g_scene = nullptr;

void RunScene(EventCallbackData*) {
    // The check of done makes the action run once, even if the event is delivered again.
    if (g_scene != nullptr && !g_scene->done.load()) {
        g_scene->action();
        g_scene->done = true;
    }
}

TEST_F(CameraEventsTest, TheEventCallbackCannotTakeItsCameraDown) {
    CallbackScene scene;
    g_scene = &scene;
    // Written on the event thread and read by the test only after done is seen.
    Error disconnect, reconnect, deregister;
    EventOptions exposure = Options("ExposureEnd", RunScene);
    scene.action = [&] {
        // All three calls would have to wait for the very thread they run on, so they must be
        // refused at once instead of hanging.
        disconnect = camera->Disconnect();
        reconnect = camera->Connect(&guid);
        deregister = camera->DeregisterEvent(&exposure);
    };
    ASSERT_EQ(camera->RegisterEvent(&exposure), ErrorOk);
    driver->Events().Emit(kExposureEnd, 0);
    ASSERT_TRUE(WaitUntil([&] { return scene.done.load(); }));
    g_scene = nullptr;
    for (const Error* error : {&disconnect, &reconnect}) {
        EXPECT_EQ(*error, ErrorNotSupported);
        EXPECT_EQ(Text(*error), "The camera cannot be disconnected from within its own callback.");
    }
    EXPECT_EQ(deregister, ErrorNotSupported);
    EXPECT_EQ(Text(deregister),
              "The last event cannot be de-registered from within its own event callback.");
    EXPECT_TRUE(camera->IsConnected());
    EXPECT_EQ(camera->CheckConnection(), ErrorOk);
    // The refused calls left the registration intact, and from outside the callback the same call
    // goes through.
    EXPECT_EQ(camera->DeregisterEvent(&exposure), ErrorOk);
}

TEST_F(CameraEventsTest, TheCameraMayBeDestroyedFromItsOwnEventCallback) {
    const size_t threadsBefore = ThreadCount();
    CallbackScene scene;
    g_scene = &scene;
    // Unlike Disconnect, destruction cannot be refused. The object goes away at once, and the rest
    // of the cleanup finishes after the callback has returned, which is why the checks below wait
    // instead of testing immediately.
    scene.action = [&] { camera.reset(); };
    EventOptions exposure = Options("ExposureEnd", RunScene);
    ASSERT_EQ(camera->RegisterEvent(&exposure), ErrorOk);
    driver->Events().Emit(kExposureEnd, 0);
    ASSERT_TRUE(WaitUntil([&] { return scene.done.load(); }));
    g_scene = nullptr;
    // The event thread and the one that waited for it are gone, and the camera was told.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
    EXPECT_TRUE(WaitUntil([&] { return registry.rig.Stored(kNotification) == 0u; }));
    EXPECT_TRUE(WaitUntil([&] { return driver->Events().PostedReads() == 0; }));
}

TEST_F(CameraEventsTest, DisconnectAfterABusChangeStillRemovesTheRegistrations) {
    const size_t threadsBefore = ThreadCount();
    EventOptions exposure = Options("ExposureEnd", Ignore);
    ASSERT_EQ(camera->RegisterEvent(&exposure), ErrorOk);
    ASSERT_GT(ThreadCount(), threadsBefore);
    // Makes the connection stale without touching the device, so the registers still answer and
    // the cleanup can be observed.
    registry.master->IncrementGenerationCount(registry.Serial());
    EXPECT_EQ(Text(camera->CheckConnection()), "Generation count is incorrect.");

    EXPECT_EQ(camera->Disconnect(), ErrorOk);
    EXPECT_FALSE(camera->IsConnected());
    // Disconnect has to get past the generation check that blocks other operations, or the camera
    // would go on sending events nobody receives.
    EXPECT_EQ(registry.rig.Stored(kNotification), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));

    // Connecting again repairs the object.
    ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    EXPECT_EQ(camera->CheckConnection(), ErrorOk);
    EXPECT_EQ(camera->RegisterEvent(&exposure), ErrorOk);
}

TEST_F(CameraEventsTest, ConnectOnAConnectedObjectRemovesTheOldRegistrationsFirst) {
    const size_t threadsBefore = ThreadCount();
    EventOptions exposure = Options("ExposureEnd", Ignore);
    ASSERT_EQ(camera->RegisterEvent(&exposure), ErrorOk);
    ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    EXPECT_EQ(registry.rig.Stored(kNotification), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
    // The new binding knows the events again, none of them registered.
    EXPECT_EQ(camera->RegisterEvent(&exposure), ErrorOk);
}

// Starts its stream through the stream object it holds, as a capture start would.
class StreamingCamera : public IidcCameraInternal {
  public:
    Error StartStream(uint32_t rows, uint32_t cols) {
        // Size, packet and timeout settings must be in place before the stream starts. Mono8 takes
        // one byte per pixel, so rows * cols is the image size in bytes: 48 * 64 = 3072, or three
        // packets of 1024.
        m_iso->SetCurrentImageSettings(rows, cols, 8, Mono8, BayerNone);
        m_iso->SetActualImageSize(rows * cols);
        m_iso->SetPacketSize(1024);
        m_iso->SetGrabTimeout(5000);
        return m_iso->StartIsochronous(nullptr, nullptr, m_iso);
    }
    bool Streaming() { return m_iso->IsIsochStarted(); }
};

TEST_F(CameraEventsTest, ConnectOnAStreamingObjectWithEventsStopsBothBeforeRebinding) {
    // The fixture's own camera gives up the device first, so that its threads are not part of the
    // count taken below.
    camera.reset();
    constexpr uint32_t kRows = 48, kCols = 64;
    sim::FrameSourceConfig config;
    // Must match the size StartStream announces, or the frames would not fit the image the stream
    // expects.
    config.frameBytes = kRows * kCols;
    config.periodMicroseconds = 2000;
    registry.rig.Source()->Configure(config);
    const size_t threadsBefore = ThreadCount();
    StreamingCamera streaming;
    ASSERT_EQ(streaming.Connect(&guid), ErrorOk);
    EventOptions exposure = Options("ExposureEnd", Ignore);
    ASSERT_EQ(streaming.RegisterEvent(&exposure), ErrorOk);
    const Error started = streaming.StartStream(kRows, kCols);
    ASSERT_EQ(started, ErrorOk) << Text(started);
    {
        Image image;
        const Error retrieved = streaming.RetrieveBuffer(&image);
        // A retrieved image proves that the stream was really running. The inner block ends the
        // image's life before the object connects again.
        ASSERT_EQ(retrieved, ErrorOk) << Text(retrieved);
    }

    // Nothing stops the stream or removes the event beforehand, so Connect has to do both itself.
    ASSERT_EQ(streaming.Connect(&guid), ErrorOk);
    EXPECT_FALSE(streaming.Streaming());
    EXPECT_EQ(registry.rig.Stored(kNotification), 0u);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
    EXPECT_EQ(streaming.RegisterEvent(&exposure), ErrorOk);
}

}  // namespace
