/*
 * Checks how a camera object turns the video mode held in the simulated camera's registers into
 * stream settings, and what starting, stopping and destroying it does to the stream. The tests
 * mostly write registers straight into the simulator, connect and start through the camera object,
 * then compare the stream's settings or the images that arrive with worked-out values. The
 * connection comes before the start, and a configuration or embedded-item change is made while no
 * capture runs. Two starts that are refused for their format are also checked to leave the
 * stream's buffer size as it was.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <vantrel2/Image.h>

#include "core/bus/HardwareInterface.h"
#include "sim/iidc/IidcRegisters.h"
#include "sim/stream/IsoTransmitter.h"
#include "tests/camera/ConnectedCamera.h"

using namespace Vantrel2;
using cameratest::ConnectedCamera;
using cameratest::Text;
using testsupport::RigBus;

namespace {

// Changes the simulated camera directly, without going through the camera object under test. The
// assertion ends only this helper when it fails, not the test that called it; the failure is still
// recorded, with the register offset.
void Poke(ConnectedCamera& scene, uint32_t offset, uint32_t value) {
    ASSERT_TRUE(scene.Registers().Poke(scene.registry.rig.Address(offset), value)) << offset;
}

// The camera in fixed (format, IIDC mode) at a rate code, as the registers hold them.
void UseFixedMode(ConnectedCamera& scene, uint32_t format, uint32_t mode, uint32_t rate) {
    // All three fields sit in the top three bits of their register: mode 2 is stored as 0x40000000
    // and rate 4 as 0x80000000.
    Poke(scene, sim::kCurVFormat, format << 29);
    Poke(scene, sim::kCurVMode, mode << 29);
    Poke(scene, sim::kCurVFrmRate, rate << 29);
}

// The camera in Format 7 mode 0 with a region, a colour coding and a packet size.
void UseFormat7(ConnectedCamera& scene, uint32_t width, uint32_t height, uint32_t coding,
                uint32_t bytesPerPacket) {
    Poke(scene, sim::kCurVFormat, 7u << 29);
    Poke(scene, sim::kCurVMode, 0);
    // Width goes in the upper half and height in the lower: 1280 by 1024 becomes 0x05000400.
    Poke(scene, sim::kFormat7Blocks + sim::kF7ImageSize, (width << 16) | height);
    Poke(scene, sim::kFormat7Blocks + sim::kF7ColorCodingId, coding << 24);
    // The packet size takes the upper half, so 2048 gives 0x08001000. The lower half stays 0x1000
    // even when the packet size is 0.
    Poke(scene, sim::kFormat7Blocks + sim::kF7BytePerPacket, (bytesPerPacket << 16) | 0x1000);
}

// Counts reads of the Bayer tile register since the log was last cleared, adding 0 or 1 per logged
// access; writes to it are left out.
size_t TileReads(ConnectedCamera& scene) {
    size_t reads = 0;
    for (const sim::RegisterAccess& access : scene.Registers().AccessLog()) {
        reads +=
            !access.write && access.address == scene.registry.rig.Address(sim::kBayerTileMapping);
    }
    return reads;
}

TEST(IidcCameraCaptureStartTest, TheStreamIsSizedFromTheCurrentFormat) {
    // The expected sizes follow from the mode: 640 x 480 pixels at 12 bits is 460800 bytes, and
    // 1280 x 1024 at 12 bits is 1966080. In the fixed modes at 30 fps a frame takes 240 packets,
    // so Yuv411 needs 460800 / 240 = 1920 bytes per packet and Rgb8 921600 / 240 = 3840.
    const struct {
        const char* name;
        sim::IidcPreset preset;
        std::function<void(ConnectedCamera&)> use;
        uint32_t columns, rows, bitsPerPixel;
        PixelFormat pixelFormat;
        // Fixed-mode Mono8 on the colour camera is expected as Raw8 with a tile, but Format 7 with
        // coding 0 on the same camera stays Mono8 without one.
        BayerTileFormat tile;
        uint32_t packetSize, imageSize;
    } cases[] = {
        {"640x480 Yuv411 at 30 fps", sim::IidcPreset::kPimlet2,
         [](ConnectedCamera& s) { UseFixedMode(s, 0, 2, 4); }, 640, 480, 12, Yuv411, BayerNone,
         1920, 460800},
        {"Mono8 on a colour camera", sim::IidcPreset::kSorvane3,
         [](ConnectedCamera& s) { UseFixedMode(s, 0, 5, 4); }, 640, 480, 8, Raw8, BayerRggb, 1280,
         307200},
        {"Mono8 on a mono camera", sim::IidcPreset::kPimlet2,
         [](ConnectedCamera& s) { UseFixedMode(s, 0, 5, 4); }, 640, 480, 8, Mono8, BayerNone, 1280,
         307200},
        {"Rgb8", sim::IidcPreset::kSorvane3, [](ConnectedCamera& s) { UseFixedMode(s, 0, 4, 4); },
         640, 480, 24, Rgb8, BayerRggb, 3840, 921600},
        {"Format 7 1280x1024 Raw12", sim::IidcPreset::kSorvane3,
         [](ConnectedCamera& s) { UseFormat7(s, 1280, 1024, 12, 2048); }, 1280, 1024, 12, Raw12,
         BayerRggb, 2048, 1966080},
        {"Format 7 without a packet size", sim::IidcPreset::kSorvane3,
         [](ConnectedCamera& s) { UseFormat7(s, 640, 480, 0, 0); }, 640, 480, 8, Mono8, BayerNone,
         0, 307200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectedCamera scene(c.preset, RigBus::kIeee1394Camera);
        ASSERT_TRUE(scene.Connect());
        c.use(scene);
        // Done after connecting, so that register reads made by the connection cannot add to the
        // tile count checked below.
        scene.Registers().ClearAccessLog();

        CaptureFormat format;
        ASSERT_EQ(scene.camera.ComputeFormat(&format), ErrorOk);
        EXPECT_EQ(format.columns, c.columns);
        EXPECT_EQ(format.rows, c.rows);
        EXPECT_EQ(format.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(format.pixelFormat, c.pixelFormat);
        EXPECT_EQ(format.bayerTileFormat, c.tile);
        EXPECT_EQ(format.packetSize, c.packetSize);
        EXPECT_EQ(format.imageSize, c.imageSize);
        // The tile register is expected to be read once for the raw formats and Rgb8 and not at
        // all for Mono8 and Yuv411, so an extra read fails the test just as a missing one does.
        const bool tileRead = c.pixelFormat == Raw8 || c.pixelFormat == Raw12 ||
                              c.pixelFormat == Raw16 || c.pixelFormat == Rgb8;
        EXPECT_EQ(TileReads(scene), tileRead ? 1u : 0u);

        // The start hands the same values to the stream, a missing packet size as 8.
        const Error start = scene.camera.StartCapture(nullptr, nullptr);
        ASSERT_EQ(start, ErrorOk) << Text(start) << " / " << Text(start.GetCause());
        const IsoSettings settings = scene.camera.Stream().GetIsoSettings();
        EXPECT_EQ(settings.imageSize, c.imageSize);
        EXPECT_GE(settings.bufferSize, c.imageSize);
        EXPECT_EQ(settings.packetSize, c.packetSize == 0 ? 8u : c.packetSize);
        ASSERT_EQ(scene.camera.StopCapture(), ErrorOk);
    }
}

TEST(IidcCameraCaptureStartTest, ARateTheModeCannotRunFailsBeforeTheStreamIsTouched) {
    ConnectedCamera scene(sim::IidcPreset::kSorvane3, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    UseFixedMode(scene, 1, 0, 0);  // 800x600 Yuv422 runs from 3.75 fps on
    const IsoSettings before = scene.camera.Stream().GetIsoSettings();

    const Error error = scene.camera.StartCapture(nullptr, nullptr);
    EXPECT_EQ(error, ErrorInvalidPacketSize);
    // The 7 in this text is not Format 7: the registers hold format 1, mode 0.
    EXPECT_EQ(Text(error), "Could not calculate packet size for the specified DCAM format (7, 0).");
    EXPECT_EQ(error.GetCause().GetType(), Error().GetType());  // no cause
    const IsoSettings after = scene.camera.Stream().GetIsoSettings();
    EXPECT_EQ(after.bufferSize, before.bufferSize);
    EXPECT_EQ(after.imageSize, before.imageSize);
    EXPECT_EQ(after.packetSize, before.packetSize);
    EXPECT_EQ(after.isochSpeed, before.isochSpeed);
    EXPECT_FALSE(scene.camera.Stream().IsIsochStarted());
}

TEST(IidcCameraCaptureStartTest, AnImageTooLargeForThirtyTwoBitsIsRefused) {
    ConnectedCamera scene(sim::IidcPreset::kSorvane3, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    // 65535 x 65535 is 4294836225 pixels, which still fits in 32 bits; at 6 bytes per pixel the
    // image is 25769017350 bytes, which does not. The check therefore has to cover the
    // multiplication by the pixel size too.
    UseFormat7(scene, 0xFFFF, 0xFFFF, 6, 8192);  // RGB16: 48 bits per pixel
    const IsoSettings before = scene.camera.Stream().GetIsoSettings();
    const Error error = scene.camera.StartCapture(nullptr, nullptr);
    EXPECT_EQ(error, ErrorInvalidSettings);
    EXPECT_EQ(Text(error), "The image size of the current mode is too large.");
    EXPECT_EQ(scene.camera.Stream().GetIsoSettings().bufferSize, before.bufferSize);
}

TEST(IidcCameraCaptureStartTest, AnUnconfiguredSpeedStartsAtTheFastestAtEveryStart) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    UseFixedMode(scene, 0, 5, 4);
    uint32_t fastest = 0;
    ASSERT_EQ(scene.registry.RegistryInterface()->GetMaxBusSpeed(&fastest), HalOk);

    ASSERT_EQ(scene.camera.StartCapture(nullptr, nullptr), ErrorOk);
    EXPECT_EQ(scene.camera.Stream().GetIsoSettings().isochSpeed, fastest);
    // A second start without a stop must be refused and must leave the running stream alone, which
    // the check on IsIsochStarted confirms.
    const Error again = scene.camera.StartCapture(nullptr, nullptr);
    EXPECT_EQ(again, ErrorIsochAlreadyStarted);
    EXPECT_EQ(Text(again), "Isoch has already been started.");
    EXPECT_TRUE(scene.camera.Stream().IsIsochStarted());
    ASSERT_EQ(scene.camera.StopCapture(), ErrorOk);

    VT2Config config;
    config.isochBusSpeed = BusSpeedS200;
    ASSERT_EQ(scene.camera.SetConfiguration(&config), ErrorOk);
    ASSERT_EQ(scene.camera.StartCapture(nullptr, nullptr), ErrorOk);
    EXPECT_EQ(scene.camera.Stream().GetIsoSettings().isochSpeed, 1u);
    ASSERT_EQ(scene.camera.StopCapture(), ErrorOk);

    // The stop forgot the chosen speed: the next start is at the fastest again.
    ASSERT_EQ(scene.camera.StartCapture(nullptr, nullptr), ErrorOk);
    EXPECT_EQ(scene.camera.Stream().GetIsoSettings().isochSpeed, fastest);
    ASSERT_EQ(scene.camera.StopCapture(), ErrorOk);
}

// Has no members; it carries the bus as the parameter, so the test body runs once for each bus
// listed below.
class StreamingOnEveryBusTest : public ::testing::TestWithParam<RigBus> {};

TEST_P(StreamingOnEveryBusTest, AHundredFixedModeFramesArriveAsTheStartSizedThem) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, GetParam());
    ASSERT_TRUE(scene.Connect());
    UseFixedMode(scene, 0, 2, 4);  // 640x480 Yuv411 at 30 fps
    VT2Config config;
    config.grabMode = GrabModeBufferFrames;
    config.grabTimeout = 5000;
    ASSERT_EQ(scene.camera.SetConfiguration(&config), ErrorOk);

    ASSERT_EQ(scene.camera.StartCapture(nullptr, nullptr), ErrorOk);
    // The assertions in this loop are fatal: the first bad frame ends the test and its number is
    // printed, instead of up to a hundred repeated failures.
    for (int i = 0; i < 100; ++i) {
        Image image;
        const Error error = scene.camera.RetrieveBuffer(&image);
        ASSERT_EQ(error, ErrorOk) << i << ": " << Text(error);
        ASSERT_EQ(image.GetReceivedDataSize(), 460800u) << i;
        ASSERT_EQ(image.GetPixelFormat(), Yuv411);
        ASSERT_EQ(image.GetBayerTileFormat(), BayerNone);
        ASSERT_EQ(image.GetCols(), 640u);
        ASSERT_EQ(image.GetRows(), 480u);
    }
    CameraStats stats;
    ASSERT_EQ(scene.camera.GetStats(&stats), ErrorOk);
    EXPECT_EQ(stats.corruptImageCount, 0u);
    ASSERT_EQ(scene.camera.StopCapture(), ErrorOk);
    ASSERT_EQ(scene.camera.Disconnect(), ErrorOk);
    EXPECT_FALSE(scene.registry.rig.Transmitter()->Transmitting());
}

INSTANTIATE_TEST_SUITE_P(Buses, StreamingOnEveryBusTest,
                         ::testing::Values(RigBus::kIeee1394Camera, RigBus::kUsb2),
                         [](const auto& info) { return testsupport::RigBusName(info.param); });

TEST(IidcCameraCaptureStartTest, Format7FramesArriveFromAUsb3VisionCamera) {
    ConnectedCamera scene(sim::IidcPreset::kSorvane3, RigBus::kUsb3Vision);
    ASSERT_TRUE(scene.Connect());
    Format7ImageSettings settings;
    settings.mode = Mode0;
    settings.width = 1280;
    settings.height = 1024;
    settings.pixelFormat = Raw12;
    // Sets the format through the camera's own call where the table test writes the registers. The
    // size and pixel format match that table's Raw12 row, hence the same 1966080 bytes per image.
    ASSERT_EQ(scene.camera.SetFormat7Configuration(&settings, 0), ErrorOk);
    VT2Config config;
    config.grabTimeout = 5000;
    ASSERT_EQ(scene.camera.SetConfiguration(&config), ErrorOk);

    ASSERT_EQ(scene.camera.StartCapture(nullptr, nullptr), ErrorOk);
    for (int i = 0; i < 10; ++i) {
        Image image;
        const Error error = scene.camera.RetrieveBuffer(&image);
        ASSERT_EQ(error, ErrorOk) << i << ": " << Text(error);
        ASSERT_EQ(image.GetReceivedDataSize(), 1966080u) << i;
        ASSERT_EQ(image.GetPixelFormat(), Raw12);
        ASSERT_EQ(image.GetBayerTileFormat(), BayerRggb);
        ASSERT_EQ(image.GetCols(), 1280u);
        ASSERT_EQ(image.GetRows(), 1024u);
    }
    ASSERT_EQ(scene.camera.StopCapture(), ErrorOk);
}

TEST(IidcCameraCaptureStartTest, DestroyingAStreamingCameraObjectStopsTheStream) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    const std::shared_ptr<sim::IsoTransmitter> transmitter = scene.registry.rig.Transmitter();
    ASSERT_NE(transmitter, nullptr);
    const size_t threadsBefore = cameratest::ThreadCount();
    {
        // A second camera object in its own block; scene.camera is never connected here. The
        // closing brace runs the destructor with no StopCapture or Disconnect before it, which is
        // the case under test.
        cameratest::ProbedCamera camera;
        HVNGuid guid = scene.registry.Guid();
        ASSERT_EQ(camera.Connect(&guid), ErrorOk);
        ASSERT_EQ(camera.StartCapture(nullptr, nullptr), ErrorOk);
        Image image;
        ASSERT_EQ(camera.RetrieveBuffer(&image), ErrorOk);
        // Without this check the test could pass with a stream that never ran.
        EXPECT_TRUE(transmitter->Transmitting());
    }
    EXPECT_FALSE(transmitter->Transmitting());
    EXPECT_LE(cameratest::ThreadCount(), threadsBefore);
}

TEST(IidcCameraCaptureStartTest, ImagesAreDecodedWithTheEmbeddedItemsLastSet) {
    ConnectedCamera scene(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
    ASSERT_TRUE(scene.Connect());
    // Starts with the top bit and the ten low bits set, so items not chosen later have to be
    // switched off by SetEmbeddedImageInfo.
    Poke(scene, sim::kFrameInfo, 0x800003FFu);
    UseFixedMode(scene, 0, 5, 5);  // Mono8 at 60 fps
    sim::FrameSourceConfig frames;
    frames.frameBytes = 640 * 480;
    frames.embedFrameInfo = true;
    scene.registry.rig.Source()->Configure(frames);
    VT2Config config;
    config.grabTimeout = 5000;
    config.highPerformanceRetrieveBuffer = true;  // decode with the cached mask
    ASSERT_EQ(scene.camera.SetConfiguration(&config), ErrorOk);

    EmbeddedImageInfo info = {};
    info.item[0].onOff = true;
    info.item[sim::kFrameNumberItem].onOff = true;
    ASSERT_EQ(scene.camera.SetEmbeddedImageInfo(&info), ErrorOk);
    ASSERT_EQ(scene.camera.StartCapture(nullptr, nullptr), ErrorOk);
    Image image;
    ASSERT_EQ(scene.camera.RetrieveBuffer(&image), ErrorOk);
    ImageMetadata metadata = image.GetMetadata();
    EXPECT_NE(metadata.embeddedValue[0], 0u);  // the cycle word
    // Item 1 was left off, so its value is 0 although the register began with all ten low bits
    // set.
    EXPECT_EQ(metadata.embeddedValue[1], 0u);
    ASSERT_EQ(scene.camera.StopCapture(), ErrorOk);

    for (auto& item : info.item) {
        item.onOff = false;
    }
    ASSERT_EQ(scene.camera.SetEmbeddedImageInfo(&info), ErrorOk);
    // Only the top bit is left: the ten low bits have been cleared.
    EXPECT_EQ(scene.Stored(sim::kFrameInfo), 0x80000000u);
    ASSERT_EQ(scene.camera.StartCapture(nullptr, nullptr), ErrorOk);
    // Reuses the image from the first capture, so the zeros checked next also show that its old
    // metadata did not remain.
    ASSERT_EQ(scene.camera.RetrieveBuffer(&image), ErrorOk);
    metadata = image.GetMetadata();
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(metadata.embeddedValue[k], 0u) << k;
    }
    ASSERT_EQ(scene.camera.StopCapture(), ErrorOk);
}

}  // namespace
