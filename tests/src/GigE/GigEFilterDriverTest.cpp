/*
 * Exercises the SRVX calls that receive a stream through a filter driver, with simulated drivers
 * of both flavours installed at device paths of a simulated world. A test opens a stream from a
 * record built as the stream set-up builds it, hands image buffers to the driver, feeds generated
 * packets straight into it and waits for the token of a finished buffer. The stream calls return 1
 * or 0, and the reason for a 0 is then read from a last error kept per thread. Driver detection
 * and the decoding of the control privilege word are checked beside them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/ByteOrder.h"
#include "sim/World.h"
#include "sim/gige/GigESimFilterDriver.h"
#include "sim/gige/GvspGenerator.h"
#include "sim/stream/FramePattern.h"
#include "src/GigE/GigECameraQueries.h"
#include "src/GigE/GigEFilterDriver.h"
#include "src/GigE/GigEFilterDriverObject.h"
#include "src/GigE/GigEFilterDriverRecords.h"
#include "src/GigE/GigEFilterStream.h"
#include "src/GigE/transport/GigECameraInfo.h"
#include "src/gvcp/gvcp.h"

namespace {

using Flavour = sim::GigESimFilterDriver::Flavour;

constexpr uint32_t kPacketSize = 1500;
// A packet of 1500 bytes carries 1464 of image after 36 bytes of headers, so this is 14740 bytes:
// ten full packets and one of 100.
constexpr uint32_t kImage = 10 * 1464 + 100;  // 11 packets, the last short

class GigEFilterDriver : public ::testing::Test {
  protected:
    // The host tells the flavours apart by the device path it finds, so the path has to match the
    // flavour the driver is made with.
    std::shared_ptr<sim::GigESimFilterDriver> Install(Flavour flavour) {
        auto driver = world.MakeDriver<sim::GigESimFilterDriver>(flavour);
        EXPECT_TRUE(world.AddDevicePath(
            flavour == Flavour::kLwf ? hal::kFilterDriverLwfPath : hal::kFilterDriverOlderPath,
            driver));
        return driver;
    }
    // The record of a stream from 127.0.0.2 to 127.0.0.1, as the stream set-up fills it.
    static std::vector<uint8_t> Record() {
        // Addresses and ports are stored in network order. A camera info filled by hand is enough
        // here, as building the record needs no connection.
        GigECameraInfo camera;
        camera.cameraAddress.sin_addr.s_addr = htonl(0x7F000002);
        camera.localAddress.sin_addr.s_addr = htonl(0x7F000001);
        camera.localAddress.sin_port = htons(4210);
        camera.stream.streamLocalAddress.sin_port = htons(8881);
        camera.stream.packetSize = kPacketSize;
        camera.stream.packetsPerImage = 11;
        const uint8_t cameraMac[6] = {0, 0xC0, 0xDE, 0x12, 0x34, 0x56};
        const uint8_t hostMac[6] = {2, 0, 0, 0, 0, 1};
        // 14 bytes of Ethernet header, 20 of IPv4, 8 of UDP and 20 of resend command.
        uint8_t frame[62];
        gvcp_build_resend_frame(cameraMac, hostMac, camera.cameraAddress.sin_addr.s_addr,
                                camera.localAddress.sin_addr.s_addr, camera.localAddress.sin_port,
                                0, frame);
        return hal::BuildStreamOpenRecord(&camera, frame, 100);
    }
    // The packets of one frame (block 1) into the driver.
    static void Feed(sim::GigESimFilterDriver& driver, uint32_t frames = 1) {
        // No socket is involved: the generator's datagrams go straight to the driver. Blocks are
        // numbered from 1 and advance with each further frame.
        sim::GvspGenerator generator(kPacketSize, kImage);
        std::vector<sim::GvspDatagram> datagrams;
        for (uint32_t f = 0; f < frames; ++f) {
            generator.NextFrame(&datagrams);
            for (const auto& datagram : datagrams) {
                driver.OnPacket(datagram.bytes.data(), datagram.bytes.size());
            }
        }
    }

    sim::World world;
};

TEST_F(GigEFilterDriver, PresenceFlavourAndDriverTypeFollowTheInstalledDrivers) {
    struct Case {
        bool lwf, older;
        int present, isLwf;
        uint32_t lastError, driverType;
    };
    // With both drivers installed the LWF one wins. With none, presence is 0, the last error is 1
    // and the type is 9.
    const Case cases[] = {
        {false, false, 0, 0, 1, 9},
        {false, true, 1, 0, 0, 10},
        {true, false, 1, 1, 0, 12},
        {true, true, 1, 1, 0, 12},
    };
    GigECameraInfo gvcp;
    gvcp.gigEVisionCamera = true;
    GigECameraInfo legacy;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lwf << c.older);
        // A world of its own for each case, so that no driver of the case before is still found.
        sim::World installed;
        if (c.lwf) {
            installed.AddDevicePath(hal::kFilterDriverLwfPath,
                                    installed.MakeDriver<sim::GigESimFilterDriver>(Flavour::kLwf));
        }
        if (c.older) {
            installed.AddDevicePath(
                hal::kFilterDriverOlderPath,
                installed.MakeDriver<sim::GigESimFilterDriver>(Flavour::kOlder));
        }
        EXPECT_EQ(SRVXIsDriverPresent(), c.present);
        EXPECT_EQ(SRVXIsLwfDriver(), c.isLwf);
        EXPECT_EQ(SRVXGetLastError(), c.lastError);
        uint32_t type = 0;
        EXPECT_EQ(HAL_GigEGetDriverType(&gvcp, &type), HalOk);
        EXPECT_EQ(type, c.driverType);
        // A camera that is not a GigE Vision one gets type 9 whatever is installed.
        EXPECT_EQ(HAL_GigEGetDriverType(&legacy, &type), HalOk);
        EXPECT_EQ(type, 9u);
    }
}

TEST(GigEControlPrivilege, BitsOneAndTwoOrZeroAndOneOfTheHostOrderWord) {
    // Bit 1 has to be set together with bit 0 or bit 2: 0x0003 and 0x0006 pass, 0x0005 does not.
    // 0x0300 is 0x0003 with its bytes swapped and catches a missing conversion from network order.
    const struct {
        uint16_t word;
        bool privileged;
    } cases[] = {
        {0x0000, false}, {0x0001, false}, {0x0002, false}, {0x0003, true},  {0x0004, false},
        {0x0005, false}, {0x0006, true},  {0x0007, true},  {0xFFF9, false}, {0x0300, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gige_is_control_privilege(htons(c.word)), c.privileged) << std::hex << c.word;
    }
}

TEST_F(GigEFilterDriver, ATimedOutWaitLeavesItsRequestForTheNextWait) {
    auto driver = Install(Flavour::kLwf);
    const std::vector<uint8_t> record = Record();
    void* stream = nullptr;
    ASSERT_EQ(SRVXOpenStream(record.data(), &stream), 1);
    EXPECT_EQ(driver->RecordProblem(), "");
    std::vector<uint8_t> image(kImage, 0);
    ASSERT_EQ(SRVXPutBuffer(stream, image.data(), kImage), 1);

    uint32_t token = 0, status = 0;
    uint8_t info[124];
    // No packet has been fed yet, so the wait runs out with last error 8. Its request stays
    // pending with the driver, and the wait after the feed picks up that same request.
    EXPECT_EQ(SRVXWaitBuffer(stream, 20, &token, &status, info), 0);
    EXPECT_EQ(SRVXGetLastError(), 8u);
    EXPECT_EQ(driver->RequestCount(hal::kFilterWaitBuffer), 1u);

    Feed(*driver);
    ASSERT_EQ(SRVXWaitBuffer(stream, 2000, &token, &status, info), 1);
    EXPECT_EQ(SRVXGetLastError(), 0u);
    EXPECT_EQ(driver->RequestCount(hal::kFilterWaitBuffer), 1u);  // no second request
    // The stream handle is the driver object itself, which turns a token back into the address of
    // the buffer that was put in.
    auto* object = static_cast<hal::GigEFilterDriverObject*>(stream);
    EXPECT_EQ(object->BufferOf(token), image.data());
    EXPECT_EQ(status, 0u);
    // The info block mixes byte orders: the received byte count at offset 60 is little-endian, the
    // status word at offset 12 big-endian.
    EXPECT_EQ(platform::LoadLe32(info + 60), kImage);
    EXPECT_EQ(platform::LoadBe16(info + 12), 0x0006);
    // The return value is the offset of the first wrong byte, so the full image size means that
    // there is none.
    EXPECT_EQ(sim::FirstPatternMismatch(image.data(), 0, 0, kImage), kImage);

    // Given back, the buffer takes the next image.
    ASSERT_EQ(SRVXReleaseBuffer(stream, token), 1);
    EXPECT_EQ(SRVXReleaseBuffer(stream, token), 0);  // not the driver's to give back twice
    EXPECT_EQ(SRVXGetLastError(), 9u);
    ASSERT_EQ(SRVXCloseStream(stream), 1);
    // The released buffer had gone back to the driver as a new request; closing the stream must
    // take it back.
    EXPECT_EQ(driver->Outstanding(), 0u);
    EXPECT_FALSE(driver->StreamOpen());
}

TEST_F(GigEFilterDriver, QueueRequestsEndedByAStopAreSkippedByTheWait) {
    auto driver = Install(Flavour::kOlder);
    const std::vector<uint8_t> record = Record();
    void* stream = nullptr;
    ASSERT_EQ(SRVXOpenStream(record.data(), &stream), 1);
    std::vector<uint8_t> first(kImage), second(kImage);
    ASSERT_EQ(SRVXPutBuffer(stream, first.data(), kImage), 1);
    ASSERT_EQ(SRVXPutBuffer(stream, second.data(), kImage), 1);
    auto* object = static_cast<hal::GigEFilterDriverObject*>(stream);
    EXPECT_EQ(object->OutstandingRecords(), 2u);

    // The stop ends both queue requests without an image, and their completions come before
    // anything the wait could be looking for.
    ASSERT_EQ(SRVXSendControlCode(stream, hal::kFilterStopStream), 1);
    uint32_t token = 0, status = 0;
    uint8_t info[124];
    // Both ended requests are passed over; no image came, so the wait runs out.
    EXPECT_EQ(SRVXWaitBuffer(stream, 50, &token, &status, info), 0);
    EXPECT_EQ(SRVXGetLastError(), 8u);
    EXPECT_EQ(object->OutstandingRecords(), 1u);  // only the completion request
    EXPECT_EQ(driver->QueuedBuffers(), 0u);

    // The older driver has no LWF statistics; its own ones come whole.
    uint8_t statistics[257];
    EXPECT_EQ(SRVXGetLwfStatistics(stream, statistics), 0);
    EXPECT_EQ(SRVXGetLastError(), 7u);
    EXPECT_EQ(SRVXGetStatistics(stream, statistics), 1);
    // 200 bytes instead of the full 257: a short answer counts as a failure with the same last
    // error 7 as an unsupported request.
    driver->ShortenNext(hal::kFilterStatistics, 1, 200);  // short of the whole record
    EXPECT_EQ(SRVXGetStatistics(stream, statistics), 0);
    EXPECT_EQ(SRVXGetLastError(), 7u);
    // A driver that fails on demand.
    driver->FailNext(hal::kFilterStopStream, 1, 31);
    EXPECT_EQ(SRVXSendControlCode(stream, hal::kFilterStopStream), 0);
    EXPECT_EQ(SRVXGetLastError(), 100u);
    // Closing has to work after a failed stop too, and must leave no request behind.
    ASSERT_EQ(SRVXCloseStream(stream), 1);
    EXPECT_EQ(driver->Outstanding(), 0u);
}

TEST_F(GigEFilterDriver, OpenFailuresAndLastErrorsPerThread) {
    void* stream = nullptr;
    const std::vector<uint8_t> record = Record();
    EXPECT_EQ(SRVXOpenStream(record.data(), &stream), 0);
    EXPECT_EQ(SRVXGetLastError(), 1u);  // no driver

    auto driver = Install(Flavour::kLwf);
    std::vector<uint8_t> bad = record;
    // Byte 95 lies in the tail behind the last field of the record, which the driver checks for
    // zeros.
    bad[95] = 1;  // a byte that must stay zero
    EXPECT_EQ(SRVXOpenStream(bad.data(), &stream), 0);
    EXPECT_EQ(SRVXGetLastError(), 2u);
    EXPECT_EQ(driver->RecordProblem(), "unused bytes");
    driver->ClearLog();
    // The refused open leaves nothing in the way of a proper one, and success sets the last error
    // back to 0.
    ASSERT_EQ(SRVXOpenStream(record.data(), &stream), 1);
    EXPECT_EQ(SRVXGetLastError(), 0u);

    uint32_t errorThere = 0;
    // The null stream fails with error 1 on the other thread, while this thread must still read
    // the 0 of its own successful open.
    std::thread other([&] {
        SRVXWaitBuffer(nullptr, 10, nullptr, nullptr, nullptr);
        errorThere = SRVXGetLastError();
    });
    other.join();
    EXPECT_EQ(errorThere, 1u);
    EXPECT_EQ(SRVXGetLastError(), 0u);
    EXPECT_EQ(SRVXQueryDriver(0x2A), 0x2A);
    SRVXCloseStream(stream);
}

}  // namespace
