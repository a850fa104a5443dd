/*
 * Tests GigECameraInternal's transport and capture work against a simulated GigE Vision camera on
 * loopback: connecting, GVCP registers and memory, stream channel settings, properties, resend and
 * image retrieval. The fixture builds the rig and stream channel but leaves connecting to the
 * tests, so that a second controller can take the camera first. Calls are judged by the request
 * log and by register values; captures are judged by Retrieve, which compares complete images with
 * the pattern of their frame. Retrieval settings go on the stream object before StartCapture.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "TestNetwork.h"
#include "camera/GigECameraInternal.h"
#include "platform/ByteOrder.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimController.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/iidc/IidcRegisters.h"
#include "sim/stream/FramePattern.h"
#include "tests/camera/CameraRegistryRig.h"
#include "tests/support/WaitUntil.h"

using namespace Vantrel2;
using cameratest::RegistryRig;
using cameratest::Text;
using testsupport::RigBus;
using testsupport::WaitUntil;

namespace {

constexpr uint32_t kCols = 1288;
constexpr uint32_t kRows = 964;
// 1288 * 964 pixels at one byte each; kRaw12Bytes is the same count at 12 bits a pixel, 1241632 *
// 3 / 2.
constexpr uint32_t kRaw8Bytes = 1241632;
constexpr uint32_t kRaw12Bytes = 1862448;
constexpr uint32_t kRawCoding12 = 12;
constexpr uint32_t kBlock0 = sim::kFormat7Blocks;
constexpr uint32_t kIidcWindow = 0xF0F00000;
constexpr uint32_t kCameraIp = 0x7F000009;  // where the rig puts its GigE camera
constexpr uint32_t kOtherHostIp = 0x7F000001;
constexpr uint16_t kReadReg = 0x0080;
constexpr uint16_t kWriteReg = 0x0082;
constexpr uint32_t kMulticastGroup = 0xEF010203;  // 239.1.2.3
constexpr uint32_t kOtherHostPort = 9300;

// The colour GigE camera with a Format 7 region of 1288 x 964 in Raw8 (units of 8 x 4).
sim::IidcPresetDescription Camera1288() {
    sim::IidcPresetDescription d = sim::DescribePreset(sim::IidcPreset::kNimbett);
    // Width goes in the upper half and height in the lower: 1288 and 964 give 0x050803C4. The
    // maximum and the current size are set alike, so the region covers the whole image, and both
    // numbers are multiples of the 8 x 4 unit.
    d.Set(kBlock0 + sim::kF7MaxImageSizeInq, (kCols << 16) | kRows);
    d.Set(kBlock0 + sim::kF7UnitSizeInq, 0x00080004);
    d.Set(kBlock0 + sim::kF7ImageSize, (kCols << 16) | kRows);
    return d;
}

// The implementation with its stream object in reach, as the capture tests need.
class TestCamera : public GigECameraInternal {
  public:
    // The stream object belongs to the camera object, so the reference ends with it.
    Iso& Stream() { return *m_iso; }
};

// Address and port are in network byte order, as socket addresses need; 3956 is the standard GVCP
// port.
sockaddr_in CameraControlPort() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(kCameraIp);
    address.sin_port = htons(3956);
    return address;
}

// The range spans the blocks of several stream channels, so it catches a request meant for channel
// 1 as well as one for channel 0.
bool IsStreamChannelRegister(uint32_t address) {
    return address >= 0x0D00 && address < 0x0E00;
}

// A GigE Vision camera of the maker on loopback, listed by the registry, with its stream
// channel.
class GigECameraTest : public ::testing::Test {
  protected:
    // Ends with the GUID and no camera object: tests connect when they need to. ChannelOptions is
    // virtual and called here rather than in a constructor, so a derived fixture's override takes
    // effect before the stream channel is built.
    void SetUp() override {
        VT2_REQUIRE_PRIVATE_NETWORK();
        registry = std::make_unique<RegistryRig>(Camera1288(), RigBus::kGigE);
        ASSERT_TRUE(registry->started);
        gige = registry->rig.GigECamera();
        ASSERT_NE(gige, nullptr);
        const sim::GvspStreamChannel::Options options = ChannelOptions();
        channel = registry->rig.GigEStreamChannel(&options);
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(registry->master->GetCameraFromIndex(0, &guid), ErrorOk);
    }
    void TearDown() override {
        // Releases the camera object while the device is still there to take its last requests.
        camera.reset();
        registry.reset();
    }

    virtual sim::GvspStreamChannel::Options ChannelOptions() {
        sim::GvspStreamChannel::Options options;
        options.bitRate = 1000000000;
        return options;
    }
    void Connect() {
        // A second call makes a new object and destroys the old one before the new one connects.
        // To connect the same object again, a test calls the object's own Connect.
        camera = std::make_unique<TestCamera>();
        ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    }
    void Poke(uint32_t offset, uint32_t value) {
        registry->rig.Registers().Poke(registry->rig.Address(offset), value);
    }
    // The GVCP requests the camera took from `host` (any host when 0) since the log was cleared.
    std::vector<sim::GigESimLogEntry> Requests(uint16_t code, uint16_t port = 0) {
        // The sender's port is the filter here: two controllers on loopback are told apart by it,
        // and 0 takes requests from both.
        std::vector<sim::GigESimLogEntry> out;
        for (const auto& entry : gige->Log().Requests()) {
            if (entry.protocol == sim::GigESimLogEntry::Protocol::kGvcp && entry.code == code &&
                (port == 0 || ntohs(entry.peer.sin_port) == port)) {
                out.push_back(entry);
            }
        }
        return out;
    }
    // True if the write was requested at any time since the log was last cleared, by any sender;
    // it tells nothing of count or order.
    bool Wrote(uint32_t address, uint32_t value) {
        for (const auto& entry : Requests(kWriteReg)) {
            if (entry.address == address && entry.value == value) {
                return true;
            }
        }
        return false;
    }
    // Another application takes the camera and streams it to `destination`.
    void TakeCameraElsewhere(uint32_t destination) {
        // Claiming comes first, because the camera takes settings from the application that
        // controls it; the destination and the port then point its stream away from the library.
        ASSERT_TRUE(other.Open(htonl(kOtherHostIp), CameraControlPort()));
        ASSERT_TRUE(other.Claim());
        // Long enough for the whole test without beats of its own.
        ASSERT_EQ(other.WriteRegister(0x0938, 60000), 0);
        ASSERT_EQ(other.WriteRegister(0x0D18, destination), 0);
        ASSERT_EQ(other.WriteRegister(0x0D00, kOtherHostPort), 0);
    }
    uint16_t OtherPort() { return ntohs(other.LocalAddress().sin_port); }

    // Declared first and so destroyed last: the controller and the camera object below both talk
    // to devices this owns.
    std::unique_ptr<RegistryRig> registry;
    sim::GigESimCamera* gige = nullptr;
    sim::GvspStreamChannel* channel = nullptr;
    sim::GigESimController other;
    HVNGuid guid;
    std::unique_ptr<TestCamera> camera;
};

TEST(GigECameraInternalTest, MulticastAddressesAreThoseOf224To239) {
    const struct {
        IPAddress address;
        bool multicast;
    } cases[] = {
        {{{224, 0, 0, 0}}, true},  {{{239, 255, 255, 255}}, true}, {{{223, 255, 255, 255}}, false},
        {{{240, 0, 0, 0}}, false}, {{{0, 0, 0, 0}}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GigECameraInternal::IsMulticastAddress(c.address), c.multicast)
            << int(c.address.octets[0]) << "." << int(c.address.octets[3]);
    }
}

TEST(GigECameraInternalTest, TheTransportRecordsKeepTheirLayout) {
    // A flag before a 4-byte field leaves padding that callers' layouts must share: in GigEConfig
    // the flag takes byte 0 and the next field starts at 4. In GigEProperty two flags sit at 4 and
    // 5, and min follows at 8.
    EXPECT_EQ(sizeof(GigEPropertyType), 4u);
    EXPECT_EQ(offsetof(GigEConfig, registerTimeoutRetries), 4u);
    EXPECT_EQ(offsetof(GigEConfig, registerTimeout), 8u);
    EXPECT_EQ(sizeof(GigEConfig), 12u);
    EXPECT_EQ(offsetof(GigEProperty, readable), 4u);
    EXPECT_EQ(offsetof(GigEProperty, writable), 5u);
    EXPECT_EQ(offsetof(GigEProperty, min), 8u);
    EXPECT_EQ(offsetof(GigEProperty, value), 16u);
    EXPECT_EQ(sizeof(GigEProperty), 20u);
    EXPECT_EQ(offsetof(GigEStreamChannel, doNotFragment), 8u);
    EXPECT_EQ(offsetof(GigEStreamChannel, packetSize), 12u);
    EXPECT_EQ(offsetof(GigEStreamChannel, destinationAddress), 20u);
    EXPECT_EQ(offsetof(GigEStreamChannel, sourcePort), 24u);
    EXPECT_EQ(sizeof(GigEStreamChannel), 28u);

    // A new channel record reads as all zeros.
    alignas(GigEStreamChannel) unsigned char storage[sizeof(GigEStreamChannel)];
    // The storage is filled with a pattern and the object made without parentheses, so the zeros
    // must come from the record's own initialisation and not from fresh memory.
    std::memset(storage, 0xA5, sizeof storage);
    auto* channel = new (storage) GigEStreamChannel;
    EXPECT_EQ(channel->networkInterfaceIndex | channel->hostPort | channel->packetSize |
                  channel->interPacketDelay | channel->sourcePort,
              0u);
    EXPECT_FALSE(channel->doNotFragment);
    EXPECT_EQ(channel->destinationAddress.octets[0] | channel->destinationAddress.octets[3], 0);
}

TEST(GigECameraInternalTest, OnlyAGigEVisionCameraIsConnected) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    struct Case {
        sim::IidcPreset preset;
        RigBus bus;
    };
    for (const Case& c : {Case{sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera},
                          Case{sim::IidcPreset::kTessal, RigBus::kGigELegacy}}) {
        RegistryRig registry(c.preset, c.bus);
        ASSERT_TRUE(registry.started);
        GigECameraInternal camera;
        const Error error = camera.Connect(nullptr);
        EXPECT_EQ(error, ErrorInvalidParameter) << testsupport::RigBusName(c.bus);
        EXPECT_EQ(Text(error), "Specified camera is not a GigE Vision camera!");
        EXPECT_FALSE(camera.IsConnected());
        if (c.bus == RigBus::kGigELegacy) {
            // Nothing was claimed on the camera of the older protocol.
            for (const auto& entry : registry.rig.GigECamera()->Log().Requests()) {
                EXPECT_NE(entry.address, 0x0A00u);
            }
        }
    }
}

TEST_F(GigECameraTest, ConnectClaimsTheControlChannelAndDisconnectGivesItBack) {
    Connect();
    EXPECT_TRUE(camera->IsConnected());
    EXPECT_TRUE(WaitUntil([&] { return gige->Controlled(); }));
    // Writing 2 to this register claims control and 0 gives it back. The check that no 0 was
    // written yet ties the later one to Disconnect.
    EXPECT_TRUE(Wrote(0x0A00, 2));
    EXPECT_FALSE(Wrote(0x0A00, 0));
    ASSERT_EQ(camera->Disconnect(), ErrorOk);
    EXPECT_TRUE(Wrote(0x0A00, 0));
    EXPECT_FALSE(gige->Controlled());
}

TEST_F(GigECameraTest, AnUnconnectedCameraRefusesEveryTransportOperation) {
    GigECameraInternal fresh;
    unsigned int value = 0;
    unsigned char bytes[4] = {};
    GigEConfig config{};
    GigEProperty property{};
    property.type = GigEPropertyTypePacketSize;
    GigEStreamChannel stream;
    // The calls run in this order as the array is filled, so the index printed on a failure names
    // the call.
    const Error results[] = {
        fresh.ReadGVCPRegister(0x0934, &value),
        fresh.WriteGVCPRegister(0x0938, 3000),
        fresh.ReadGVCPRegisterBlock(0x0934, &value, 1),
        fresh.WriteGVCPRegisterBlock(0x0938, &value, 1),
        fresh.ReadGVCPMemory(0x0048, bytes, 1),
        fresh.WriteGVCPMemory(0x00E8, bytes, 1),
        fresh.GetGigEConfig(&config),
        fresh.SetGigEConfig(&config),
        fresh.GetGigEProperty(&property),
        fresh.SetGigEProperty(&property),
        fresh.GetNumStreamChannels(&value),
        fresh.GetGigEStreamChannelInfo(0, &stream),
        fresh.SetGigEStreamChannelInfo(0, &stream),
        fresh.DiscoverGigEPacketSize(&value),
        fresh.StartCapture(nullptr, nullptr),
    };
    for (size_t i = 0; i < sizeof results / sizeof results[0]; ++i) {
        EXPECT_EQ(results[i], ErrorInvalidGeneration) << i;
        EXPECT_EQ(Text(results[i]), "Generation count is incorrect.") << i;
    }
    EXPECT_FALSE(fresh.IsPacketResendSupported());

    // The heartbeat question is answered: no.
    GigEProperty heartbeat{};
    heartbeat.type = GigEPropertyTypeHeartbeat;
    // Set beforehand, so the false below must have been written by the call.
    heartbeat.readable = true;
    EXPECT_EQ(fresh.GetGigEProperty(&heartbeat), ErrorOk);
    EXPECT_FALSE(heartbeat.readable);

    // A GigE camera has no cycle time, connected or not.
    TimeStamp stamp{};
    stamp.cycleCount = 77;
    // The null entry stands for the connected camera, which is made when its turn comes; both
    // rounds must leave the 77 in place.
    for (GigECameraInternal* object : {&fresh, static_cast<GigECameraInternal*>(nullptr)}) {
        if (object == nullptr) {
            Connect();
            object = camera.get();
        }
        const Error error = object->GetCycleTime(&stamp);
        EXPECT_EQ(error, ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "This function is only valid for IEEE1394 cameras.");
        EXPECT_EQ(stamp.cycleCount, 77u);
    }
}

TEST_F(GigECameraTest, StreamChannelsAreNumberedFromZeroAndWrittenWhole) {
    Connect();
    unsigned int channels = 0;
    ASSERT_EQ(camera->GetNumStreamChannels(&channels), ErrorOk);
    ASSERT_EQ(channels, 1u);

    // Channel 1 is refused before any of its registers (or channel 0's) is touched.
    gige->Log().Clear();
    GigEStreamChannel info;
    for (const Error& error :
         {camera->GetGigEStreamChannelInfo(1, &info), camera->SetGigEStreamChannelInfo(1, &info)}) {
        EXPECT_EQ(error, ErrorInvalidParameter);
        EXPECT_EQ(Text(error), "Specified channel is larger than number of channels");
    }
    // None of the logged requests may fall in the stream channel registers; looking up the number
    // of channels first is allowed.
    for (const auto& entry : gige->Log().Requests()) {
        EXPECT_FALSE(IsStreamChannelRegister(entry.address)) << std::hex << entry.address;
    }

    GigEStreamChannel written;
    written.networkInterfaceIndex = 5;  // two bits of it fit
    written.hostPort = 0x12345;         // sixteen bits of it fit
    written.doNotFragment = true;
    written.packetSize = 9000;
    written.interPacketDelay = 700;
    written.destinationAddress = {{127, 0, 0, 1}};
    ASSERT_EQ(camera->SetGigEStreamChannelInfo(0, &written), ErrorOk);
    // Interface 5 keeps its low two bits, 1, and lands above the port, of which 0x2345 is left: 1
    // << 16 | 0x2345 = 0x00012345. In the next register bit 30 is do not fragment and 9000 is
    // 0x2328.
    EXPECT_EQ(gige->Register(0x0D00), 0x00012345u);
    EXPECT_EQ(gige->Register(0x0D04), 0x40002328u);
    EXPECT_EQ(gige->Register(0x0D08), 700u);
    EXPECT_EQ(gige->Register(0x0D18), 0x7F000001u);
    const uint32_t sourcePort = ntohs(channel->SourceAddress().sin_port);
    // The setter also fills in the caller's record with the source port the camera sends from.
    EXPECT_EQ(written.sourcePort, sourcePort);

    GigEStreamChannel read;
    ASSERT_EQ(camera->GetGigEStreamChannelInfo(0, &read), ErrorOk);
    EXPECT_EQ(read.networkInterfaceIndex, 1u);
    EXPECT_EQ(read.hostPort, 0x2345u);
    EXPECT_TRUE(read.doNotFragment);
    EXPECT_EQ(read.packetSize, 9000u);
    EXPECT_EQ(read.interPacketDelay, 700u);
    EXPECT_EQ(std::memcmp(read.destinationAddress.octets, written.destinationAddress.octets, 4), 0);
    EXPECT_EQ(read.sourcePort, sourcePort);

    // A camera without source-port registers: none is read, and the port is 0.
    gige->SetRegister(0x092C, 0);
    gige->Log().Clear();
    ASSERT_EQ(camera->GetGigEStreamChannelInfo(0, &read), ErrorOk);
    EXPECT_EQ(read.sourcePort, 0u);
    for (const auto& entry : Requests(kReadReg)) {
        EXPECT_NE(entry.address, 0x0D1Cu);
    }
}

TEST_F(GigECameraTest, PropertyWritesReachTheirRegistersOrAreRefused) {
    Connect();
    // Each case gives the register's value before the call, then either the refusal text or the
    // value that must be written. Packet size replaces the low 16 bits and keeps the rest:
    // 0xC0002328 with 1500 becomes 0xC00005DC. The heartbeat switch changes bit 0 alone, and 2
    // clears it as it is not 1. A timeout of 100 fails although the record's own minimum is 0,
    // whereas the delay of 250 passes with a range of 0 to 0.
    const struct Case {
        GigEPropertyType type;
        unsigned int value, min, max;
        uint32_t reg, before;
        const char* refusal;  // null: written
        uint32_t written;
    } cases[] = {
        {GigEPropertyTypePacketSize, 1500, 576, 9000, 0x0D04, 0xC0002328, nullptr, 0xC00005DC},
        {GigEPropertyTypePacketSize, 0x10000, 576, 9000, 0x0D04, 0xC0002328,
         "Packet size does not fit in the SCPS0 register.", 0},
        {GigEPropertyTypeHeartbeat, 1, 0, 1, 0x0954, 0x80000002, nullptr, 0x80000003},
        {GigEPropertyTypeHeartbeat, 2, 0, 1, 0x0954, 0x80000003, nullptr, 0x80000002},
        {GigEPropertyTypeHeartbeatTimeout, 400, 500, 10000, 0x0938, 3000,
         "Heartbeat Timeout is outside of min/max range", 0},
        {GigEPropertyTypeHeartbeatTimeout, 100, 0, 10000, 0x0938, 3000,
         "Heartbeat Timeout is outside of min/max range", 0},
        {GigEPropertyTypeHeartbeatTimeout, 12000, 500, 10000, 0x0938, 3000,
         "Heartbeat Timeout is outside of min/max range", 0},
        {GigEPropertyTypeHeartbeatTimeout, 3000, 500, 10000, 0x0938, 2000, nullptr, 3000},
        {GigEPropertyTypePacketDelay, 250, 0, 0, 0x0D08, 0, nullptr, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.value);
        gige->SetRegister(c.reg, c.before);
        gige->Log().Clear();
        GigEProperty property{};
        property.type = c.type;
        property.value = c.value;
        property.min = c.min;
        property.max = c.max;
        const Error error = camera->SetGigEProperty(&property);
        if (c.refusal != nullptr) {
            EXPECT_EQ(error, ErrorInvalidParameter);
            EXPECT_EQ(Text(error), c.refusal);
            EXPECT_TRUE(Requests(kWriteReg).empty());
            EXPECT_EQ(gige->Register(c.reg), c.before);
        } else {
            EXPECT_EQ(error, ErrorOk) << Text(error);
            EXPECT_TRUE(Wrote(c.reg, c.written));
        }
    }
    // A type outside the handled ones is accepted without an error; a null record is refused.
    GigEProperty other{};
    other.type = static_cast<GigEPropertyType>(7);
    EXPECT_EQ(camera->SetGigEProperty(&other), ErrorOk);
    EXPECT_EQ(camera->SetGigEProperty(nullptr), ErrorInvalidParameter);
}

TEST_F(GigECameraTest, PropertyReadsReportTheirRangesAndRegisters) {
    Connect();
    gige->SetRegister(0x0D04, 0x40001F40);  // do not fragment, 8000 bytes
    gige->SetRegister(0x0D08, 120);
    gige->SetRegister(0x0938, 4500);
    gige->SetRegister(0x0954, 0x00000001);
    const uint32_t capability = gige->Register(0x0934);

    // Each reading starts from a zeroed record, so fields set by the call stand out from those it
    // left alone.
    auto read = [&](GigEPropertyType type) {
        GigEProperty property{};
        property.type = type;
        EXPECT_EQ(camera->GetGigEProperty(&property), ErrorOk) << type;
        return property;
    };
    GigEProperty p = read(GigEPropertyTypePacketSize);
    EXPECT_TRUE(p.readable && p.writable);
    EXPECT_EQ(p.min, 576u);
    EXPECT_EQ(p.max, 9000u);
    EXPECT_EQ(p.value, 8000u);
    p = read(GigEPropertyTypeHeartbeatTimeout);
    EXPECT_TRUE(p.readable && p.writable);
    EXPECT_EQ(p.min, 500u);
    EXPECT_EQ(p.max, 10000u);
    EXPECT_EQ(p.value, 4500u);

    // The heartbeat switch exists only where the capability says so.
    gige->SetRegister(0x0934, capability & ~sim::GigESimCamera::kCapabilityHeartbeatDisable);
    p = read(GigEPropertyTypeHeartbeat);
    EXPECT_FALSE(p.readable);
    EXPECT_EQ(p.max, 0u);
    // Only the capability bit differs between the two readings; the switch register holds 1
    // throughout, which shows as the value once the property is readable.
    gige->SetRegister(0x0934, capability | sim::GigESimCamera::kCapabilityHeartbeatDisable);
    p = read(GigEPropertyTypeHeartbeat);
    EXPECT_TRUE(p.readable && p.writable);
    EXPECT_EQ(p.min, 0u);
    EXPECT_EQ(p.max, 1u);
    EXPECT_EQ(p.value, 1u);

    // Without the maker's limit registers the delay gets the usual range; with them, theirs.
    for (uint32_t offset : {0x4040u, 0x4044u}) {
        sim::GigESimFaultRule absent;
        absent.fault = sim::GigESimFault::kStatus;
        absent.status = 0x8003;  // invalid address
        absent.command = kReadReg;
        absent.address = kIidcWindow + offset;
        absent.times = -1;
        gige->Faults().Add(absent);
    }
    p = read(GigEPropertyTypePacketDelay);
    EXPECT_TRUE(p.readable && p.writable);
    EXPECT_EQ(p.min, 0u);
    EXPECT_EQ(p.max, 6250u);
    EXPECT_EQ(p.value, 120u);
    // The fault rules made both limit registers look absent, which gave the range 0 to 6250. They
    // must go before the registers are defined with 40 and 5000, or they would still answer the
    // reads.
    gige->Faults().Clear();
    registry->rig.Registers().DefineRange(registry->rig.Address(0x4040), 1, 40, false);
    registry->rig.Registers().DefineRange(registry->rig.Address(0x4044), 1, 5000, false);
    p = read(GigEPropertyTypePacketDelay);
    EXPECT_EQ(p.min, 40u);
    EXPECT_EQ(p.max, 5000u);

    // Another type reads nothing and leaves the record as it was.
    GigEProperty other;
    std::memset(&other, 0x5A, sizeof other);
    other.type = static_cast<GigEPropertyType>(7);
    GigEProperty copy = other;
    gige->Log().Clear();
    EXPECT_EQ(camera->GetGigEProperty(&other), ErrorOk);
    EXPECT_EQ(std::memcmp(&other, &copy, sizeof other), 0);
    EXPECT_TRUE(Requests(kReadReg).empty());
    EXPECT_EQ(camera->GetGigEProperty(nullptr), ErrorInvalidParameter);
}

TEST_F(GigECameraTest, TransportSettingsRoundTripAndResendNeedsTheCamerasSupport) {
    Connect();
    GigEConfig config{};
    config.packetResendEnabled = false;
    // 2500 cut down to whole milliseconds is 2, read back as 2000, so up to 999 of the given time
    // is lost.
    config.registerTimeout = 2500;  // kept in whole milliseconds
    config.registerTimeoutRetries = 4;
    ASSERT_EQ(camera->SetGigEConfig(&config), ErrorOk);
    GigEConfig read{};
    ASSERT_EQ(camera->GetGigEConfig(&read), ErrorOk);
    EXPECT_FALSE(read.packetResendEnabled);
    EXPECT_EQ(read.registerTimeout, 2000u);
    EXPECT_EQ(read.registerTimeoutRetries, 4u);

    config.packetResendEnabled = true;
    ASSERT_EQ(camera->SetGigEConfig(&config), ErrorOk);
    ASSERT_EQ(camera->GetGigEConfig(&read), ErrorOk);
    EXPECT_TRUE(read.packetResendEnabled);

    // A camera that cannot resend: refused, and nothing changes.
    EXPECT_TRUE(camera->IsPacketResendSupported());
    // Bit 2 of this register is the camera's resend capability; the answer follows the register as
    // it stands now and is not remembered from connecting.
    gige->SetRegister(0x0934, gige->Register(0x0934) & ~0x4u);
    EXPECT_FALSE(camera->IsPacketResendSupported());
    GigEConfig wanted{};
    wanted.packetResendEnabled = true;
    // Differs from the stored 2000 and 4, so the readings afterwards prove that the resend check
    // comes before any setting is applied.
    wanted.registerTimeout = 9000;
    wanted.registerTimeoutRetries = 1;
    const Error refused = camera->SetGigEConfig(&wanted);
    EXPECT_EQ(refused, ErrorInvalidParameter);
    EXPECT_EQ(Text(refused), "Packet resend is not supported.");
    GigEConfig after{};
    ASSERT_EQ(camera->GetGigEConfig(&after), ErrorOk);
    EXPECT_TRUE(after.packetResendEnabled);
    EXPECT_EQ(after.registerTimeout, 2000u);
    EXPECT_EQ(after.registerTimeoutRetries, 4u);

    for (const Error& error : {camera->GetGigEConfig(nullptr), camera->SetGigEConfig(nullptr)}) {
        EXPECT_EQ(error, ErrorFailed);
        EXPECT_EQ(Text(error), "Invalid argument == NULL.");
    }
}

TEST_F(GigECameraTest, MemoryAccessMovesWholeQuadlets) {
    Connect();
    unsigned char buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    gige->Log().Clear();
    // The count is in quadlets: 3 ask for 12 bytes, sent as one request. Byte 12 keeps its 0xEE,
    // so nothing is written past the end.
    ASSERT_EQ(camera->ReadGVCPMemory(0x0048, buffer, 3), ErrorOk);
    const std::vector<uint8_t> expected = gige->Memory(0x0048, 12);
    EXPECT_EQ(std::memcmp(buffer, expected.data(), 12), 0);
    EXPECT_EQ(buffer[12], 0xEE);
    const auto reads = Requests(0x0084);
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].count, 12u);

    const unsigned char name[8] = {'L', 'i', 'n', 'e', '-', '9', 0, 0};
    // Two quadlets make 8 bytes, and they arrive in the order given: the text is not byte-swapped
    // on the way.
    ASSERT_EQ(camera->WriteGVCPMemory(0x00E8, name, 2), ErrorOk);
    EXPECT_EQ(gige->Memory(0x00E8, 8), std::vector<uint8_t>(name, name + 8));

    unsigned int value = 0;
    ASSERT_EQ(camera->ReadGVCPRegister(0x0938, &value), ErrorOk);
    ASSERT_EQ(camera->WriteGVCPRegister(0x0938, value + 1000, true), ErrorOk);
    EXPECT_EQ(gige->Register(0x0938), value + 1000);
}

// The images a capture hands out, checked against the frames the camera sent.
struct Received {
    uint32_t images = 0;
    uint32_t incomplete = 0;  // reported as such
    uint32_t wrong = 0;       // complete, yet not its frame byte for byte
    uint32_t skipped = 0;     // frames sent between two images and never handed out
};

Received Retrieve(GigECameraInternal& camera, uint32_t count, uint32_t imageSize) {
    Received received;
    // The frame number the next image should carry, or -1 while there is none to expect: at the
    // start, and after an incomplete image, whose own number is not looked at.
    int expectedFrame = -1;
    for (uint32_t i = 0; i < count; ++i) {
        Image image;
        const Error error = camera.RetrieveBuffer(&image);
        // An incomplete image uses up one of the count turns, so images can end below count. Any
        // other error ends the loop and fails the test.
        if (error == ErrorImageConsistency) {
            ++received.incomplete;
            expectedFrame = -1;
            continue;
        }
        if (error != ErrorOk) {
            ADD_FAILURE() << "image " << i << ": " << Text(error);
            break;
        }
        ++received.images;
        const uint8_t* data = image.GetData();
        // The pattern carries its frame number in the fourth byte of the image, hence the shift;
        // it runs from 0 to 255 and wraps.
        const uint32_t frame = platform::LoadLe32(data) >> 24;
        // A gap adds one, however many frames it spans.
        if (expectedFrame >= 0 && frame != static_cast<uint32_t>(expectedFrame)) {
            ++received.skipped;
        }
        // The size is compared first, so the pattern check runs over imageSize bytes only when
        // that many arrived. It returns imageSize when no byte differs.
        if (image.GetReceivedDataSize() != imageSize ||
            sim::FirstPatternMismatch(data, frame, 0, imageSize) != imageSize) {
            ++received.wrong;
        }
        expectedFrame = static_cast<int>((frame + 1) & 0xFF);
    }
    return received;
}

// Called before StartCapture in the tests that retrieve images. Sixteen buffers give a slow reader
// some slack, and the timeout turns a silent stream into an error instead of an endless wait.
void PrepareRetrieval(TestCamera& camera) {
    camera.Stream().SetGrabMode(GrabModeBufferFrames);
    camera.Stream().SetNumBuffers(16);
    camera.Stream().SetGrabTimeout(5000);
}

TEST_F(GigECameraTest, CaptureStartsOnlyFromFormat7) {
    Connect();
    Poke(sim::kCurVFormat, 0x00000000);  // Format 0
    Poke(sim::kCurVMode, 0x20000000);    // mode 1
    const Error error = camera->StartCapture(nullptr, nullptr);
    EXPECT_EQ(error, ErrorInvalidMode);
    EXPECT_EQ(Text(error), "Camera does not appear to be set in the correct mode");
    EXPECT_EQ(error.GetCause().GetType(), ErrorUninitialized);  // no cause
    // The format is checked before the stream starts, so a refused call leaves nothing to stop.
    EXPECT_FALSE(camera->Stream().IsIsochStarted());
}

TEST_F(GigECameraTest, TheImageSizeFollowsTheFormat7RegionAndPixelFormat) {
    Connect();
    // Coding IDs 9 and 12 go in the register's top byte. The image size is worked out at each
    // start, so the stream is stopped before the next case.
    const struct {
        uint32_t coding;
        uint32_t bytes;
    } cases[] = {{9, kRaw8Bytes}, {kRawCoding12, kRaw12Bytes}};
    for (const auto& c : cases) {
        Poke(kBlock0 + sim::kF7ColorCodingId, c.coding << 24);
        ASSERT_EQ(camera->StartCapture(nullptr, nullptr), ErrorOk) << c.coding;
        unsigned int size = 0;
        ASSERT_EQ(camera->Stream().GetActualImageSize(&size), ErrorOk);
        EXPECT_EQ(size, c.bytes);
        ASSERT_EQ(camera->StopCapture(), ErrorOk);
    }

    // A camera that reports no packet size gets the smallest the stream takes.
    Poke(kBlock0 + sim::kF7BytePerPacket, 0);
    // The packet size alone is judged, whether or not this start succeeds.
    camera->StartCapture(nullptr, nullptr);
    unsigned int packet = 0;
    ASSERT_EQ(camera->Stream().GetPacketSize(&packet), ErrorOk);
    EXPECT_EQ(packet, 8u);
}

TEST_F(GigECameraTest, AThousandFramesArriveByteForByte) {
    Connect();
    PrepareRetrieval(*camera);
    // Loopback drops what a busy receiver cannot take in time; the camera sends it again.
    GigEConfig config{};
    ASSERT_EQ(camera->GetGigEConfig(&config), ErrorOk);
    config.packetResendEnabled = true;
    ASSERT_EQ(camera->SetGigEConfig(&config), ErrorOk);
    ASSERT_EQ(camera->StartCapture(nullptr, nullptr), ErrorOk);
    ASSERT_TRUE(WaitUntil([&] { return channel->Streaming(); }));
    // One image first proves that the stream runs before the calls that must not disturb it; the
    // remaining 999 follow after them.
    Received first = Retrieve(*camera, 1, kRaw8Bytes);
    ASSERT_EQ(first.images, 1u);

    // Neither a second start nor a packet-size discovery disturbs the stream.
    const Error again = camera->StartCapture(nullptr, nullptr);
    EXPECT_EQ(again, ErrorIsochAlreadyStarted);
    EXPECT_EQ(Text(again), "Isoch has already been started.");
    unsigned int size = 0;
    const Error discovery = camera->DiscoverGigEPacketSize(&size);
    EXPECT_EQ(discovery, ErrorIsochAlreadyStarted);
    EXPECT_EQ(Text(discovery), "Unable to discover packet size if camera is already streaming.");
    EXPECT_TRUE(camera->Stream().IsIsochStarted());

    // A receiver kept off the processor longer than its socket buffer lasts can lose more than
    // resend brings back; such an image is reported incomplete, never handed out as whole.
    Received rest;
    // Each turn asks for what is still missing. Incomplete images use up part of a request, so 999
    // asked with 3 incomplete leaves 996 received and a next request for 3. Twenty incomplete
    // images end the loop and fail the test.
    while (first.images + rest.images < 1000 && rest.incomplete < 20) {
        const Received more = Retrieve(*camera, 1000 - first.images - rest.images, kRaw8Bytes);
        rest.images += more.images;
        rest.incomplete += more.incomplete;
        rest.wrong += more.wrong;
        rest.skipped += more.skipped;
        // Retrieve got nothing but an error; without this break the loop could repeat it for ever.
        if (more.images == 0 && more.incomplete == 0) {
            break;
        }
    }
    EXPECT_EQ(first.wrong + rest.wrong, 0u);
    EXPECT_LT(rest.incomplete, 20u);
    EXPECT_EQ(first.images + rest.images, 1000u);
    // Frames go by only while every buffer waits for this (slower, instrumented) reader.
    RecordProperty("skipped", static_cast<int>(rest.skipped));
    ASSERT_EQ(camera->StopCapture(), ErrorOk);
    EXPECT_TRUE(Wrote(kIidcWindow + sim::kIsoEn, 0));
}

TEST_F(GigECameraTest, DestroyingAStreamingCameraStopsItAndGivesControlBack) {
    Connect();
    PrepareRetrieval(*camera);
    ASSERT_EQ(camera->StartCapture(nullptr, nullptr), ErrorOk);
    ASSERT_TRUE(WaitUntil([&] { return channel->Streaming(); }));
    ASSERT_EQ(Retrieve(*camera, 2, kRaw8Bytes).wrong, 0u);
    camera.reset();
    // Transmission is switched off and control released by the destructor alone; neither
    // StopCapture nor Disconnect was called.
    EXPECT_TRUE(Wrote(kIidcWindow + sim::kIsoEn, 0));
    EXPECT_TRUE(Wrote(0x0A00, 0));
    EXPECT_FALSE(gige->Controlled());
    // The channel may still be sending when the write returns, hence a wait instead of a plain
    // check.
    EXPECT_TRUE(WaitUntil([&] { return !channel->Streaming(); }));
}

TEST_F(GigECameraTest, AControlledCameraStreamingToAGroupIsOnlyListenedTo) {
    TakeCameraElsewhere(kMulticastGroup);
    ASSERT_EQ(other.WriteRegister(kIidcWindow + sim::kIsoEn, 0x80000000), 0);
    ASSERT_TRUE(WaitUntil([&] { return channel->Streaming(); }));
    // Drops the other application's start of the stream, so that a later write of 0x80000000 to
    // kIsoEn can be credited to the library.
    gige->Log().Clear();

    Connect();                                       // the claim is refused, and that is no failure
    EXPECT_EQ(gige->Register(0x0A04), OtherPort());  // still the other application's
    PrepareRetrieval(*camera);
    ASSERT_EQ(camera->StartCapture(nullptr, nullptr), ErrorOk);
    // Listening starts in the middle of a frame, and a listener cannot ask for what a busy
    // loopback drops: most images arrive whole, and none with wrong bytes.
    const Received received = Retrieve(*camera, 20, kRaw8Bytes);
    EXPECT_GE(received.images, 10u);
    EXPECT_EQ(received.wrong, 0u);
    ASSERT_EQ(camera->StopCapture(), ErrorOk);
    // Transmission and power belong to the application that controls the camera.
    for (const auto& entry : Requests(kWriteReg)) {
        // Both senders share the log, so the other application's requests are skipped by port.
        if (ntohs(entry.peer.sin_port) != OtherPort()) {
            EXPECT_NE(entry.address, kIidcWindow + sim::kIsoEn);
            EXPECT_NE(entry.address, kIidcWindow + sim::kCameraPower);
        }
    }
    EXPECT_TRUE(channel->Streaming());
    EXPECT_EQ(gige->Register(0x0D18), kMulticastGroup);

    // The other application leaves; the same object, connected again, runs the camera itself.
    ASSERT_EQ(other.WriteRegister(kIidcWindow + sim::kIsoEn, 0), 0);
    // Control is given up last, after transmission was stopped with it.
    ASSERT_EQ(other.WriteRegister(0x0A00, 0), 0);
    ASSERT_TRUE(WaitUntil([&] { return !channel->Streaming(); }));
    // Connected again without a Disconnect in between: whether to listen or to control is decided
    // anew on each connection.
    ASSERT_EQ(camera->Connect(&guid), ErrorOk);
    EXPECT_TRUE(WaitUntil([&] { return gige->Controlled(); }));
    ASSERT_EQ(camera->StartCapture(nullptr, nullptr), ErrorOk);
    EXPECT_TRUE(Wrote(kIidcWindow + sim::kIsoEn, 0x80000000));
    const Received own = Retrieve(*camera, 20, kRaw8Bytes);
    EXPECT_EQ(own.images + own.incomplete, 20u);
    EXPECT_GE(own.images, 10u);
    EXPECT_EQ(own.wrong, 0u);
    // The library has put its own destination in place of the group, which it left alone while
    // listening.
    EXPECT_NE(gige->Register(0x0D18), kMulticastGroup);
}

TEST_F(GigECameraTest, AControlledCameraStreamingToOneHostIsNotListenedTo) {
    for (uint32_t destination : {0xC0A80114u /* 192.168.1.20 */, 0u}) {
        SCOPED_TRACE(destination);
        // In the second round the other application still holds control from the first, so it
        // changes just the destination; 0 names no host at all.
        if (destination == 0xC0A80114u) {
            TakeCameraElsewhere(destination);
        } else {
            ASSERT_EQ(other.WriteRegister(0x0D18, destination), 0);
        }
        Connect();
        gige->Log().Clear();
        // A camera object that does not only listen sets the camera up for its stream (the
        // first write is the stream speed), which the controlled camera refuses.
        const Error refused = camera->StartCapture(nullptr, nullptr);
        EXPECT_EQ(refused, ErrorFailed);
        EXPECT_EQ(Text(refused), "Failed to set bus speed to BUSSPEED_S_FASTEST.");
        bool triedToWrite = false;
        // Refused writes are logged too, so an attempt from the library's port on an IIDC register
        // shows that it tried to run the camera instead of listening.
        for (const auto& entry : Requests(kWriteReg)) {
            triedToWrite = triedToWrite || (entry.address >= kIidcWindow &&
                                            ntohs(entry.peer.sin_port) != OtherPort());
        }
        EXPECT_TRUE(triedToWrite);
    }
}

// A link that loses packets now and then, by a seeded script.
class GigELossyCameraTest : public GigECameraTest {
  protected:
    sim::GvspStreamChannel::Options ChannelOptions() override {
        sim::GvspStreamChannel::Options options = GigECameraTest::ChannelOptions();
        // Slow enough that the receiver's socket buffer, not resend, never runs short; a
        // sanitized receiver is several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        options.bitRate = 100000000;
#else
        options.bitRate = 400000000;
#endif
        // The fixed seed makes the loss script repeatable; about 3 packets in 1000 are dropped.
        options.randomFaults = true;
        options.random.seed = 7;
        options.random.drop = 0.003;
        return options;
    }
};

TEST_F(GigELossyCameraTest, WithResendOnLostPacketsAreAskedForAndNoImageIsCorrupt) {
    Connect();
    PrepareRetrieval(*camera);
    GigEConfig config{};
    ASSERT_EQ(camera->GetGigEConfig(&config), ErrorOk);
    config.packetResendEnabled = true;
    ASSERT_EQ(camera->SetGigEConfig(&config), ErrorOk);
    ASSERT_EQ(camera->StartCapture(nullptr, nullptr), ErrorOk);
    const Received received = Retrieve(*camera, 30, kRaw8Bytes);
    EXPECT_EQ(received.images, 30u);
    EXPECT_EQ(received.incomplete, 0u);
    EXPECT_EQ(received.wrong, 0u);
    // Resends asked for and received must be above zero, or the run could pass without a single
    // loss to repair.
    EXPECT_GT(camera->Stream().GetNumResendPacketsRequested(), 0u);
    EXPECT_GT(camera->Stream().GetNumResendPacketsReceived(), 0u);
    EXPECT_EQ(camera->Stream().GetCorruptImageCount(), 0u);
    EXPECT_FALSE(channel->ResendLog().empty());
}

}  // namespace
