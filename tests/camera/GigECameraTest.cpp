// The public GigE Vision camera class as an application sees it: only the public API, on a
// simulated machine.
#include <vantrel2/BusManager.h>
#include <vantrel2/Error.h>
#include <vantrel2/GigECamera.h>
#include <vantrel2/Image.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "TestNetwork.h"
#include "sim/1394/Ieee1394Driver.h"
#include "sim/CameraMachine.h"
#include "sim/IsolatedState.h"
#include "sim/gige/GigESimMachine.h"
#include "sim/iidc/IidcPresets.h"
#include "tests/support/ThreadCount.h"
#include "tests/support/WaitUntil.h"

namespace {

using testsupport::ThreadCount;
using testsupport::WaitUntil;
using Vantrel2::Error;
using Vantrel2::GigECamera;
using Vantrel2::HVNGuid;

// These are compared with the code, address and value of logged requests in Wrote. 0x0082 is the
// GVCP register write command, so a read of the same address does not match.
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint32_t kControlChannelPrivilege = 0x0A00;
// The low part, 0x614, is the offset that GetRegisterString names "ISO_EN" below. The streaming
// test expects 0x80000000, the top bit alone, to be written here on start and 0 on stop.
constexpr uint32_t kIsoEnable = 0xF0F00614;

std::string Text(const Error& error) {
    return error.GetDescription();
}

TEST(PublicGigECameraTest, AnUnconnectedCameraAnswersLikeTheGigEImplementation) {
    sim::IsolatedState state;
    // Declared after the state, so it is destroyed before it; the other tests keep the same order.
    GigECamera camera;
    EXPECT_FALSE(camera.IsConnected());
    // Unlike a Camera, the implementation is asked even when nothing is connected.
    const Error disconnect = camera.Disconnect();
    EXPECT_EQ(disconnect, Vantrel2::ErrorNotConnected);
    EXPECT_EQ(Text(disconnect), "Camera object is not connected to a camera.");

    // A real TimeStamp is passed so that ErrorInvalidParameter cannot be put down to a null
    // pointer; the text ties the refusal to the camera's interface.
    Vantrel2::TimeStamp stamp{};
    const Error cycle = camera.GetCycleTime(&stamp);
    EXPECT_EQ(cycle, Vantrel2::ErrorInvalidParameter);
    EXPECT_EQ(Text(cycle), "This function is only valid for IEEE1394 cameras.");

    Vantrel2::Mode mode = Vantrel2::Mode0;
    // Here and for the channel count it matters that the call fails, not which error it gives.
    EXPECT_NE(camera.GetGigEImagingMode(&mode), Vantrel2::ErrorOk);
    unsigned int count = 0;
    EXPECT_NE(camera.GetNumStreamChannels(&count), Vantrel2::ErrorOk);
}

TEST(PublicGigECameraTest, SyncStartAndRegisterNamesNeedNoCamera) {
    const char* const refusal =
        "StartSyncCapture() with GigE Cameras is not supported. This function has been "
        "deprecated and will be removed in a future version of Vantrel.";
    // The count claims two cameras while the array is null, so an implementation that walked the
    // array would crash instead of returning the refusal.
    const Error withNulls = GigECamera::StartSyncCapture(2, nullptr, nullptr, nullptr);
    EXPECT_EQ(withNulls, Vantrel2::ErrorNotSupported);
    EXPECT_EQ(Text(withNulls), refusal);
    // Nothing of what it is given is looked at.
    sim::IsolatedState state;
    GigECamera camera;
    const GigECamera* cameras[] = {&camera};
    // With a valid array the code and text must be the same as with nulls, and the camera must
    // stay unconnected.
    const Error withCamera = GigECamera::StartSyncCapture(1, cameras, nullptr, nullptr);
    EXPECT_EQ(withCamera, Vantrel2::ErrorNotSupported);
    EXPECT_EQ(Text(withCamera), refusal);
    EXPECT_FALSE(camera.IsConnected());

    // Three outcomes are told apart: 0x614 has a name, 0x615 is not a multiple of four and gives
    // "Invalid", and 0x1FFC is a multiple of four but gives "Unknown".
    EXPECT_STREQ(GigECamera::GetRegisterString(0x614), "ISO_EN");
    EXPECT_STREQ(GigECamera::GetRegisterString(0x615), "Invalid");
    EXPECT_STREQ(GigECamera::GetRegisterString(0x1FFC), "Unknown");
}

// The entry of a virtual member in the class's table of virtual functions, under the
// platform's C++ ABI: a pointer to a virtual member holds one more than the entry's byte offset.
template <typename Member>
size_t TableEntry(Member member) {
    // Mirrors the two words of a pointer to member. The adjustment is there for size and layout;
    // the result does not use it.
    struct {
        uintptr_t pointer;
        ptrdiff_t adjustment;
    } raw;
    static_assert(sizeof(member) == sizeof(raw), "a pointer to member is two words");
    // A pointer to member cannot be cast to an integer, so its bytes are copied out.
    std::memcpy(&raw, &member, sizeof(raw));
    // With 8-byte pointers, Connect in slot 1 sits at entry 2, byte offset 16, and is held as 17:
    // (17 - 1) / 8 = 2. For a member that is not virtual the word is a function address and the
    // result means nothing, so pass virtual members only.
    return (raw.pointer - 1) / sizeof(void*);
}

// Applications compiled against the header call through these entries: the order is fixed.
// The destructor's two entries come first, so slot n is entry n + 1.
TEST(PublicGigECameraTest, TheVirtualSlotsKeepTheirOrder) {
    // The list has gaps, for example between slots 12 and 45. A virtual member inserted in a gap
    // still shows, because each listed entry after it moves up by one. Add new virtual members
    // after the existing ones and extend the list with their slots.
    const struct {
        const char* name;
        size_t entry;
        size_t slot;
    } slots[] = {
        {"Connect", TableEntry(&GigECamera::Connect), 1},
        {"Disconnect", TableEntry(&GigECamera::Disconnect), 2},
        {"IsConnected", TableEntry(&GigECamera::IsConnected), 3},
        {"StartCapture", TableEntry(&GigECamera::StartCapture), 5},
        {"GetConfiguration", TableEntry(&GigECamera::GetConfiguration), 10},
        {"GetCameraInfo", TableEntry(&GigECamera::GetCameraInfo), 12},
        {"GetCycleTime", TableEntry(&GigECamera::GetCycleTime), 45},
        {"GetStats", TableEntry(&GigECamera::GetStats), 46},
        {"DeregisterAllEvents", TableEntry(&GigECamera::DeregisterAllEvents), 51},
        {"WriteGVCPRegister", TableEntry(&GigECamera::WriteGVCPRegister), 52},
        {"ReadGVCPRegister", TableEntry(&GigECamera::ReadGVCPRegister), 53},
        {"WriteGVCPRegisterBlock", TableEntry(&GigECamera::WriteGVCPRegisterBlock), 54},
        {"ReadGVCPRegisterBlock", TableEntry(&GigECamera::ReadGVCPRegisterBlock), 55},
        {"WriteGVCPMemory", TableEntry(&GigECamera::WriteGVCPMemory), 56},
        {"ReadGVCPMemory", TableEntry(&GigECamera::ReadGVCPMemory), 57},
        {"GetGigEProperty", TableEntry(&GigECamera::GetGigEProperty), 58},
        {"SetGigEProperty", TableEntry(&GigECamera::SetGigEProperty), 59},
        {"DiscoverGigEPacketSize", TableEntry(&GigECamera::DiscoverGigEPacketSize), 60},
        {"QueryGigEImagingMode", TableEntry(&GigECamera::QueryGigEImagingMode), 61},
        {"GetGigEImagingMode", TableEntry(&GigECamera::GetGigEImagingMode), 62},
        {"SetGigEImagingMode", TableEntry(&GigECamera::SetGigEImagingMode), 63},
        {"GetGigEImageSettingsInfo", TableEntry(&GigECamera::GetGigEImageSettingsInfo), 64},
        {"GetGigEImageSettings", TableEntry(&GigECamera::GetGigEImageSettings), 65},
        {"SetGigEImageSettings", TableEntry(&GigECamera::SetGigEImageSettings), 66},
        {"GetGigEImageBinningSettings", TableEntry(&GigECamera::GetGigEImageBinningSettings), 67},
        {"SetGigEImageBinningSettings", TableEntry(&GigECamera::SetGigEImageBinningSettings), 68},
        {"GetNumStreamChannels", TableEntry(&GigECamera::GetNumStreamChannels), 69},
        {"GetGigEStreamChannelInfo", TableEntry(&GigECamera::GetGigEStreamChannelInfo), 70},
        {"SetGigEStreamChannelInfo", TableEntry(&GigECamera::SetGigEStreamChannelInfo), 71},
        {"GetGigEConfig", TableEntry(&GigECamera::GetGigEConfig), 72},
        {"SetGigEConfig", TableEntry(&GigECamera::SetGigEConfig), 73},
    };
    for (const auto& s : slots) {
        // Entries 0 and 1 belong to the destructor, so slot 1 is entry 2 and slot 73 is entry 74.
        // The name is printed because the numbers alone would not say which member moved.
        EXPECT_EQ(s.entry, s.slot + 1) << s.name;
    }
}

TEST(PublicGigECameraTest, AnIeee1394CameraFirstIsRefusedWithoutADriverCheck) {
    sim::IsolatedState state;
    sim::CameraMachine machine;
    machine.AddIeee1394Camera(sim::MakePresetCamera(sim::IidcPreset::kPimlet2));
    // A driver the check would refuse: the refusal must not be what Connect answers.
    std::static_pointer_cast<sim::CameraDriver1394>(machine.DriverAt(0))
        ->Handshake()
        .SetMode(sim::HandshakeMode::WrongAnswer);

    GigECamera camera;
    // A null guid names no particular camera, so the first one is taken, here the IEEE 1394 camera
    // added above.
    const Error error = camera.Connect(nullptr);
    EXPECT_EQ(Text(error), "Specified camera is not a GigE Vision camera!");
    EXPECT_FALSE(camera.IsConnected());
}

// A GigE Vision camera on loopback, found by discovery.
class PublicGigECameraStreamTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VT2_REQUIRE_PRIVATE_NETWORK();
        gige =
            std::make_unique<sim::GigESimMachine>(sim::DescribePreset(sim::IidcPreset::kNimbett));
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // started machine and a filled guid. TearDown still runs, and resetting an empty pointer
        // there does nothing.
        ASSERT_TRUE(gige->Started());
        busManager = std::make_unique<Vantrel2::BusManager>();
        ASSERT_EQ(busManager->GetCameraFromIndex(0, &guid), Vantrel2::ErrorOk);
    }
    void TearDown() override {
        // The bus manager goes before the machine it discovered the camera on. The cameras are
        // locals of the test bodies, so they are already gone by now.
        busManager.reset();
        gige.reset();
    }

    // Searches the whole log, so it tells that a write happened at some time, not when, how often
    // or whether it was the last one. Clear the log first when an earlier write of the same value
    // could match.
    bool Wrote(uint32_t address, uint32_t value) {
        for (const auto& entry : gige->Camera().Log().Requests()) {
            if (entry.protocol == sim::GigESimLogEntry::Protocol::kGvcp &&
                entry.code == kWriteReg && entry.address == address && entry.value == value) {
                return true;
            }
        }
        return false;
    }

    // Declared first so that it is destroyed last, after the machine and the bus manager.
    sim::IsolatedState state;
    std::unique_ptr<sim::GigESimMachine> gige;
    std::unique_ptr<Vantrel2::BusManager> busManager;
    HVNGuid guid;
};

TEST_F(PublicGigECameraStreamTest, TheSharedSlotsReachTheCameraOperations) {
    GigECamera camera;
    ASSERT_EQ(camera.Connect(&guid), Vantrel2::ErrorOk);
    ASSERT_TRUE(camera.IsConnected());

    Vantrel2::CameraInfo info;
    ASSERT_EQ(camera.GetCameraInfo(&info), Vantrel2::ErrorOk);
    EXPECT_EQ(info.interfaceType, Vantrel2::InterfaceGigE);
    // Compared with the simulated model's own identity, so the test does not depend on which
    // preset SetUp picks.
    EXPECT_STREQ(info.modelName, gige->Model()->Identity().modelName.c_str());
    EXPECT_EQ(camera.GetCameraInfo(nullptr), Vantrel2::ErrorInvalidParameter);

    // Connected or not, there is no cycle time.
    Vantrel2::TimeStamp stamp{};
    EXPECT_EQ(Text(camera.GetCycleTime(&stamp)),
              "This function is only valid for IEEE1394 cameras.");

    // Mode, region and buffering are all set before StartCapture; once the stream runs, the region
    // is refused, as checked further down.
    ASSERT_EQ(camera.SetGigEImagingMode(Vantrel2::Mode1), Vantrel2::ErrorOk);
    Vantrel2::GigEImageSettings settings{};
    settings.width = 320;
    settings.height = 240;
    settings.pixelFormat = Vantrel2::Raw8;
    ASSERT_EQ(camera.SetGigEImageSettings(&settings), Vantrel2::ErrorOk);
    Vantrel2::VT2Config config;
    // The configuration is read first and then changed, so the fields not set here keep their
    // current values.
    ASSERT_EQ(camera.GetConfiguration(&config), Vantrel2::ErrorOk);
    config.numBuffers = 8;
    config.grabMode = Vantrel2::GrabModeBufferFrames;
    config.grabTimeout = 5000;
    ASSERT_EQ(camera.SetConfiguration(&config), Vantrel2::ErrorOk);
    // Reset before the stream starts, so the zero counts expected below cover the images of this
    // capture.
    ASSERT_EQ(camera.ResetStats(), Vantrel2::ErrorOk);
    ASSERT_EQ(camera.StartCapture(), Vantrel2::ErrorOk);
    EXPECT_TRUE(Wrote(kIsoEnable, 0x80000000u));
    {
        // The image lives in its own block and is destroyed while the camera is still connected
        // and streaming.
        Vantrel2::Image image;
        for (int i = 0; i < 3; ++i) {
            ASSERT_EQ(camera.RetrieveBuffer(&image), Vantrel2::ErrorOk);
            EXPECT_EQ(image.GetCols(), 320u);
            EXPECT_EQ(image.GetRows(), 240u);
            EXPECT_EQ(image.GetPixelFormat(), Vantrel2::Raw8);
        }
    }
    // The region cannot change under the stream.
    EXPECT_EQ(camera.SetGigEImageSettings(&settings), Vantrel2::ErrorIsochAlreadyStarted);
    Vantrel2::CameraStats stats{};
    ASSERT_EQ(camera.GetStats(&stats), Vantrel2::ErrorOk);
    EXPECT_EQ(stats.corruptImageCount, 0u);
    EXPECT_EQ(stats.portErrorCount, 0u);
    ASSERT_EQ(camera.StopCapture(), Vantrel2::ErrorOk);
    EXPECT_TRUE(Wrote(kIsoEnable, 0));
    ASSERT_EQ(camera.Disconnect(), Vantrel2::ErrorOk);
    EXPECT_FALSE(camera.IsConnected());
    // Writing zero to the control channel privilege register gives up control of the camera, which
    // leaves it free for another application.
    EXPECT_TRUE(Wrote(kControlChannelPrivilege, 0));
}

TEST_F(PublicGigECameraStreamTest, DestroyingAStreamingCameraStopsItAndGivesTheCameraBack) {
    // Counted after SetUp, so the threads of the simulation are already in the baseline, and
    // before the camera exists, so its own threads are not.
    const size_t threadsBefore = ThreadCount();
    {
        auto camera = std::make_unique<GigECamera>();
        ASSERT_EQ(camera->Connect(&guid), Vantrel2::ErrorOk);
        ASSERT_EQ(camera->StartCapture(), Vantrel2::ErrorOk);
        {
            Vantrel2::Image image;
            ASSERT_EQ(camera->RetrieveBuffer(&image), Vantrel2::ErrorOk);
        }
        // Without a stream that is really running, the checks after the destructor would prove
        // nothing.
        ASSERT_TRUE(gige->Channel().Streaming());
        // Emptied just before the destructor, so the zero writes found below cannot stem from
        // connecting or starting.
        gige->Camera().Log().Clear();
        camera.reset();
    }
    // Both writes are checked without waiting: they must be in the log by the time the destructor
    // has returned. The end of the stream and of the threads may show a little later, so those are
    // polled.
    EXPECT_TRUE(Wrote(kIsoEnable, 0));
    EXPECT_TRUE(Wrote(kControlChannelPrivilege, 0));
    EXPECT_TRUE(WaitUntil([&] { return !gige->Channel().Streaming(); }));
    // At most, not exactly, the earlier count: a thread from the baseline may have ended in the
    // meantime.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threadsBefore; }));
}

}  // namespace
