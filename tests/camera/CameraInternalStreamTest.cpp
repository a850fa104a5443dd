/*
 * Streams simulated images through the internal camera object and checks which calls are allowed
 * meanwhile, from the test's thread and from within the image callback, and what each way of
 * stopping leaves behind. The fixture connects the camera, and each test then starts the stream
 * through a derived class that reaches the stream object directly. Work for the callback travels
 * in a shared Scene, whose atomic members the test polls. The camera's transmission register and
 * the process's thread count show whether a stop was complete.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "camera/IidcCameraInternal.h"
#include "sim/iidc/IidcRegisters.h"
#include "sim/stream/FrameSource.h"
#include "sim/stream/IsoTransmitter.h"
#include "tests/camera/CameraRegistryRig.h"
#include "tests/support/WaitUntil.h"

using namespace Vantrel2;
using cameratest::CauseText;
using cameratest::RegistryRig;
using cameratest::Text;
using cameratest::ThreadCount;
using testsupport::RigBus;
using testsupport::WaitUntil;

namespace {

constexpr uint32_t kRows = 48;
constexpr uint32_t kCols = 64;
// One byte per pixel in Mono8: 48 x 64 = 3072 bytes, which is three packets of the 1024 bytes set
// in StartStream().
constexpr uint32_t kFrameBytes = kRows * kCols;
constexpr uint32_t kCurVFormat = 0x608;

// Starts its stream through the stream object it holds, as a capture start would once the
// stream's settings are made.
class StreamingCamera : public IidcCameraInternal {
  public:
    Error StartStream(ImageEventCallback callback = nullptr, const void* data = nullptr) {
        // The image and packet settings must be in place before StartIsochronous(), because this
        // path bypasses the camera calls that would otherwise make them.
        m_iso->SetCurrentImageSettings(kRows, kCols, 8, Mono8, BayerNone);
        m_iso->SetActualImageSize(kFrameBytes);
        m_iso->SetPacketSize(1024);
        m_iso->SetGrabTimeout(5000);
        return m_iso->StartIsochronous(callback, data, m_iso);
    }
    bool Streaming() { return m_iso->IsIsochStarted(); }
};

// What the image callback does with its own camera, and what came of it.
struct Scene {
    std::function<void()> action;
    // Set only after the action has returned. Once the test reads true, it may also read the plain
    // variables that the action wrote.
    std::atomic<bool> done{false};
    std::atomic<uint32_t> images{0};
};

void OnImage(Image*, const void* data) {
    auto* scene = static_cast<Scene*>(const_cast<void*>(data));
    // The action runs for the first image only; later images are just counted.
    if (!scene->done.load() && scene->action) {
        scene->action();
        scene->done = true;
    }
    // Only the scene is touched from here on, because the action may have destroyed the camera.
    scene->images.fetch_add(1);
}

// A streaming IEEE-1394 camera, connected through the registry.
class CameraStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(registry.started);
        sim::FrameSourceConfig config;
        config.frameBytes = kFrameBytes;
        // A frame every 2 ms, or 500 a second, keeps the waits for images short.
        config.periodMicroseconds = 2000;
        registry.rig.Transmitter()->Source().Configure(config);
        guid = registry.Guid();
        // Counted while the registry already runs but before the camera exists, so returning to
        // this number means that the camera's own threads have ended.
        threadsBefore = ThreadCount();
        camera = std::make_unique<StreamingCamera>();
        ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    }
    // The camera goes while the registry is still up. If a test has already destroyed it, reset()
    // on the empty pointer does nothing.
    void TearDown() override { camera.reset(); }

    // Reads the model's register instead of asking the camera object, so it still answers after a
    // disconnect or when the object is gone.
    bool IsoEnabled() { return registry.rig.Stored(sim::kIsoEn) != 0; }

    RegistryRig registry{sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera};
    HVNGuid guid;
    size_t threadsBefore = 0;
    std::unique_ptr<StreamingCamera> camera;
};

TEST_F(CameraStreamTest, ImagesAreRetrievedThroughTheObjectUntilItStops) {
    ASSERT_EQ(camera->StartStream(), ErrorOk);
    Image image;
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(camera->RetrieveBuffer(&image), ErrorOk);
        EXPECT_EQ(image.GetReceivedDataSize(), kFrameBytes);
    }
    image.ReleaseBuffer();
    ASSERT_EQ(camera->StopCapture(), ErrorOk);
    EXPECT_FALSE(IsoEnabled());
    // A second stop finds no stream and says so, rather than succeeding quietly.
    EXPECT_EQ(Text(camera->StopCapture()), "Isoch has not been started.");
}

TEST_F(CameraStreamTest, TheImageCallbackCannotStopOrDisconnectItsCamera) {
    Scene scene;
    Error stop, disconnect, reconnect;
    // Assigned before the stream starts, since the first image may arrive at once. Connect() is
    // tried too because on a connected object it has to disconnect first.
    scene.action = [&] {
        stop = camera->StopCapture();
        disconnect = camera->Disconnect();
        reconnect = camera->Connect(&guid);
    };
    ASSERT_EQ(camera->StartStream(OnImage, &scene), ErrorOk);
    ASSERT_TRUE(WaitUntil([&] { return scene.done.load(); }));
    // StopCapture() wraps the refusal in an error of its own and keeps ErrorNotSupported as the
    // cause, whereas Disconnect() and Connect() return ErrorNotSupported directly.
    EXPECT_EQ(stop, ErrorIsochStopFailed);
    EXPECT_EQ(Text(stop), "Error stopping stream.");
    EXPECT_EQ(stop.GetCause().GetType(), ErrorNotSupported);
    for (const Error* error : {&disconnect, &reconnect}) {
        EXPECT_EQ(*error, ErrorNotSupported);
        EXPECT_EQ(Text(*error), "The camera cannot be disconnected from within its own callback.");
    }
    // The stream goes on into the same callback, which cannot be changed meanwhile.
    const uint32_t seen = scene.images.load();
    const Error change = camera->SetCallback(nullptr, nullptr);
    EXPECT_EQ(change, ErrorIsochAlreadyStarted);
    EXPECT_EQ(Text(change), "Isoch has already been started.");
    // Three more images than before, for example 4 after a count of 1, prove that the refused
    // calls did not disturb the stream.
    EXPECT_TRUE(WaitUntil([&] { return scene.images.load() >= seen + 3; }));
    EXPECT_TRUE(camera->IsConnected());
    // The call refused inside the callback succeeds from the test's thread.
    ASSERT_EQ(camera->StopCapture(), ErrorOk);
}

TEST_F(CameraStreamTest, Format7SettersWaitForTheStreamButVideoModesDoNot) {
    ASSERT_EQ(camera->StartStream(), ErrorOk);
    Format7ImageSettings settings;
    settings.mode = Mode0;
    settings.width = kCols;
    settings.height = kRows;
    settings.pixelFormat = Mono8;
    // Both setters run while the list is built, before the loop body checks either result.
    for (const Error& error : {camera->SetFormat7Configuration(&settings, 1024u),
                               camera->SetFormat7ConfigurationPercent(&settings, 50.0f)}) {
        EXPECT_EQ(error, ErrorIsochAlreadyStarted);
        EXPECT_EQ(Text(error), "Isoch has already been started.");
    }
    // Counted after the refused Format7 calls, so a higher number can only come from the video
    // mode call.
    const uint32_t writes = registry.rig.Registers().WriteCount(registry.rig.Address(kCurVFormat));
    EXPECT_EQ(camera->SetVideoModeAndFrameRate(VideoMode640x480Mono8, FrameRate15), ErrorOk);
    EXPECT_GT(registry.rig.Registers().WriteCount(registry.rig.Address(kCurVFormat)), writes);
    ASSERT_EQ(camera->StopCapture(), ErrorOk);
}

TEST_F(CameraStreamTest, DisconnectStopsTheStreamEvenAfterABusChange) {
    ASSERT_EQ(camera->StartStream(), ErrorOk);
    ASSERT_TRUE(IsoEnabled());
    // The generation that the camera object connected under is now out of date. StopCapture()
    // checks it and leaves the stream running; Disconnect() has to stop the stream regardless.
    registry.master->IncrementGenerationCount(registry.Serial());
    EXPECT_EQ(Text(camera->StopCapture()), "Generation count is incorrect.");
    EXPECT_TRUE(camera->Streaming());

    ASSERT_EQ(camera->Disconnect(), ErrorOk);
    EXPECT_FALSE(camera->IsConnected());
    EXPECT_FALSE(IsoEnabled());
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
    // Connecting again repairs the object, and a new stream starts.
    ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    ASSERT_EQ(camera->StartStream(), ErrorOk);
    Image image;
    EXPECT_EQ(camera->RetrieveBuffer(&image), ErrorOk);
}

TEST_F(CameraStreamTest, ConnectOnAStreamingObjectStopsTheStreamFirst) {
    ASSERT_EQ(camera->StartStream(), ErrorOk);
    ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    // Connect() ends the old stream and does not start another, so retrieving an image reports
    // that none was started.
    EXPECT_FALSE(camera->Streaming());
    EXPECT_FALSE(IsoEnabled());
    {
        Image image;  // images keep threads of their own while any exists
        EXPECT_EQ(camera->RetrieveBuffer(&image), ErrorIsochNotStarted);
    }
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
}

TEST_F(CameraStreamTest, DestroyingTheObjectFromItsOwnImageCallbackStopsTheStream) {
    Scene scene;
    // The object is destroyed inside a callback that it is still delivering, so part of the stop
    // may finish only after reset() returns. That is why the checks below wait instead of looking
    // once.
    scene.action = [&] { camera.reset(); };
    ASSERT_EQ(camera->StartStream(OnImage, &scene), ErrorOk);
    ASSERT_TRUE(WaitUntil([&] { return scene.done.load(); }));
    EXPECT_TRUE(WaitUntil([&] { return !IsoEnabled(); }));
    // The callback still counts its image after setting done, so waiting for the threads to end
    // also keeps the local scene alive until then.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
}

}  // namespace
