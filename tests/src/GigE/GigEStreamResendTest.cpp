#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <set>

#include "GigEStreamTestKit.h"
#include "WaitUntil.h"
#include "sim/UdpCounters.h"
#include "src/GigE/GigEStreamSettings.h"
#include "src/GigE/transport/AdapterCameraInfo.h"

namespace {

using testsupport::WaitUntil;
using vt2test::GigEStreamFixture;
using vt2test::StreamBuffers;

constexpr uint32_t kRegScps = 0x0D04;
constexpr uint16_t kPacketResend = 0x0040;

class GigEStreamResend : public GigEStreamFixture {
  protected:
    // The settings belong to the host interface, shared by every test on loopback.
    void EnableResend() {
        PacketResendInfo info;
        ASSERT_EQ(gige_get_packet_resend_info(record.get(), &info), HalOk);
        m_saved = info;
        m_restore = true;
        info.enabled = 1;
        ASSERT_EQ(gige_set_packet_resend_info(record.get(), &info), HalOk);
    }
    void TearDown() override {
        if (m_restore && record) {
            gige_set_packet_resend_info(record.get(), &m_saved);
        }
        GigEStreamFixture::TearDown();
    }

    struct Outcome {
        size_t whole = 0;
        size_t incomplete = 0;
        uint64_t askedPackets = 0;  // by the simulator's log
        uint32_t requested = 0;
        uint32_t received = 0;
        size_t resendCommands = 0;  // PACKETRESEND the camera's control port saw
        uint64_t kernelDrops = 0;   // datagrams the full socket buffer lost
    };

    // Streams `frames` frames of 300 kB through a fresh stream and waits for all of them.
    Outcome Run(sim::GvspStreamChannel::Options options, uint32_t frames) {
        Outcome outcome;
        options.imageSize = 300 * 1000;
        options.frames = frames;
        OpenChannel(options);
        camera->SetRegister(kRegScps, 1500);
        EXPECT_EQ(InitStream(options.imageSize, 8), HalOk);
        StreamBuffers buffers(record.get(), 8, options.imageSize);
        EXPECT_EQ(HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete,
                                      &buffers),
                  HalOk);
        const uint64_t dropsBefore = sim::ReadUdpCounters().receiveBufferErrors;
        EnableIso(true);
        WaitUntil([&] { return buffers.Count() >= frames; }, std::chrono::milliseconds(30000));
        outcome.kernelDrops = sim::ReadUdpCounters().receiveBufferErrors - dropsBefore;
        EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
        std::set<int> seen;
        for (const auto& completion : buffers.Completions()) {
            if (completion.status == 0) {
                // Complete images hold exactly their frame, each once; one completed from
                // resent packets may come after a later one.
                EXPECT_GE(completion.frame, 0);
                EXPECT_TRUE(seen.insert(completion.frame).second) << completion.frame;
                ++outcome.whole;
            } else {
                ++outcome.incomplete;
            }
        }
        for (const auto& entry : channel->ResendLog()) {
            outcome.askedPackets += entry.last - entry.first + 1;
        }
        EXPECT_EQ(HAL_GigEGetResendRequestedCount(record.get(), &outcome.requested), HalOk);
        EXPECT_EQ(HAL_GigEGetResendReceivedCount(record.get(), &outcome.received), HalOk);
        for (const auto& entry : Requests()) {
            outcome.resendCommands += entry.code == kPacketResend ? 1 : 0;
        }
        return outcome;
    }

    PacketResendInfo m_saved;
    bool m_restore = false;
};

// An eighth of a gigabit: a frame every 20 ms, so that a resend has the two frames' time it
// gets before its block is abandoned, as a camera at a modest frame rate gives it, even on a
// host slowed down by a sanitizer.
sim::GvspStreamChannel::Options Lossy() {
    sim::GvspStreamChannel::Options options;
    options.bitRate = 125000000;
    options.randomFaults = true;
    options.random.seed = 7;
    options.random.drop = 0.01;
    return options;
}

TEST_F(GigEStreamResend, AtOnePercentLossResendCompletesTheImages) {
    EnableResend();
    const Outcome outcome = Run(Lossy(), 150);
    // A loaded machine may hold the receive threads off until the kernel drops datagrams:
    // a dropped resent packet is not asked for again and costs its frame.
    EXPECT_GE(outcome.whole + outcome.kernelDrops, 149u);
    EXPECT_EQ(outcome.whole + outcome.incomplete, 150u);
    EXPECT_GT(outcome.askedPackets, 0u);
    // The counters agree with what the camera was asked and answered.
    EXPECT_EQ(outcome.requested, outcome.askedPackets);
    EXPECT_LE(outcome.received, channel->ResentPackets());
    EXPECT_GT(outcome.received, 0u);
    // The stream took the camera's limits: all of an image, 2 s, 2 blocks.
    PacketResendInfo info;
    ASSERT_EQ(gige_get_packet_resend_info(record.get(), &info), HalOk);
    EXPECT_EQ(info.maxPackets, 205u);
    EXPECT_EQ(info.timeoutMs, 2000u);
    EXPECT_EQ(info.maxBlockAge, 2u);
    // The counters are reset one by one.
    uint32_t count = 1;
    EXPECT_EQ(HAL_GigEResetResendRequestedCount(record.get()), HalOk);
    EXPECT_EQ(HAL_GigEGetResendRequestedCount(record.get(), &count), HalOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(HAL_GigEGetResendReceivedCount(record.get(), &count), HalOk);
    EXPECT_EQ(count, outcome.received);
    EXPECT_EQ(HAL_GigEResetResendReceivedCount(record.get()), HalOk);
    EXPECT_EQ(HAL_GigEGetResendReceivedCount(record.get(), &count), HalOk);
    EXPECT_EQ(count, 0u);
}

TEST_F(GigEStreamResend, ResendsWithStatusZeroCompleteTheImages) {
    EnableResend();
    sim::GvspStreamChannel::Options options = Lossy();
    options.resend.status = 0;
    const Outcome outcome = Run(options, 60);
    EXPECT_GE(outcome.whole + outcome.kernelDrops, 59u);
    EXPECT_GT(outcome.received, 0u);
}

TEST_F(GigEStreamResend, ACameraWithoutTheCapabilityIsNeverAsked) {
    sim::GigESimCamera::Identity identity;
    identity.packetResend = false;
    StartCamera(identity);
    EnableResend();
    const Outcome outcome = Run(Lossy(), 30);
    EXPECT_EQ(outcome.resendCommands, 0u);
    EXPECT_TRUE(channel->ResendLog().empty());
    EXPECT_GT(outcome.incomplete, 0u);
    EXPECT_EQ(outcome.requested, 0u);
    // The interface's settings were left as they were.
    PacketResendInfo info;
    ASSERT_EQ(gige_get_packet_resend_info(record.get(), &info), HalOk);
    EXPECT_EQ(info.maxPackets, m_saved.maxPackets);
}

// A captured packet is kept from its image, which then asks for it again and completes.
TEST_F(GigEStreamResend, CapturedPacketsAreCopiedOutAndResent) {
    EnableResend();
    auto list = std::make_shared<std::list<OriginalPacket>>();
    const std::vector<uint32_t> ids = {5};
    ASSERT_EQ(HAL_GigESetPacketCapture(record.get(), list, &ids), HalOk);
    sim::GvspStreamChannel::Options options = Lossy();
    options.randomFaults = false;
    const Outcome outcome = Run(options, 10);
    EXPECT_EQ(outcome.whole + outcome.kernelDrops, 10u);
    ASSERT_GE(list->size(), 10u - outcome.kernelDrops);
    for (const OriginalPacket& packet : *list) {
        EXPECT_EQ(packet.packetId, 5u);
        EXPECT_EQ(packet.payloadLength, 1464u);
    }
    EXPECT_EQ(outcome.requested, list->size());
    // An empty filter ends the capture and leaves the list.
    const std::vector<uint32_t> none;
    ASSERT_EQ(HAL_GigESetPacketCapture(record.get(), nullptr, &none), HalOk);
    EXPECT_FALSE(record->stream.captureSet);
}

// Stops land while requests are open and resent packets are on their way: nothing of one
// stream reaches the next, and no buffer is delivered after its stream stopped.
TEST_F(GigEStreamResend, StopStartCyclesUnderLoss) {
    EnableResend();
    sim::GvspStreamChannel::Options options = Lossy();
    options.random.drop = 0.05;
    options.resend.delayMs = 1;
    options.imageSize = 300 * 1000;
    OpenChannel(options);
    camera->SetRegister(kRegScps, 1500);
    for (int cycle = 0; cycle < 4; ++cycle) {
        SCOPED_TRACE(cycle);
        ASSERT_EQ(InitStream(options.imageSize, 4), HalOk);
        StreamBuffers buffers(record.get(), 4, options.imageSize);
        ASSERT_EQ(HAL_GigEStreamStart(record.get(), buffers.Array(), &StreamBuffers::OnComplete,
                                      &buffers),
                  HalOk);
        EnableIso(true);
        EXPECT_TRUE(WaitUntil([&] { return buffers.Count() >= 5; }));
        EXPECT_EQ(HAL_GigEStreamStop(record.get()), HalOk);
        const size_t atStop = buffers.Count();
        {
            platform::MutexLock hold(record->stream.resendLock);
            EXPECT_TRUE(record->stream.outstandingResends.empty());
        }
        EnableIso(false);
        channel->Stop();
        EXPECT_EQ(buffers.Count(), atStop);
    }
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A stream of 1,000,000-byte images in 684 packets against the camera's maximum frame rate.
TEST_F(GigEStreamResend, LimitsFollowTheCamerasShareOfTheLink) {
    struct Case {
        const char* name;
        bool registers;
        uint32_t q;
        float maximum;
        uint32_t maxPackets;
    } cases[] = {
        {"60 % of a gigabit gets 30 % of the packets", true, 2, 75.0f, 205},
        {"an odd offset reads the maximum, not the minimum", true, 3, 75.0f, 205},
        {"below half a gigabit: every packet", true, 2, 50.0f, 684},
        {"more than the link: one packet", true, 2, 200.0f, 1},
        {"no frame-rate registers: every packet", false, 0, 0.0f, 684},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartCamera();
        camera->MapRange(0xF0000000, 0x1000);
        if (c.registers) {
            camera->SetRegister(0xF0F0073C, c.q);
            camera->SetRegister(0xF0000000 + c.q * 4, FloatBits(1.0f));  // the minimum
            camera->SetRegister(0xF0000004 + c.q * 4, FloatBits(c.maximum));
        } else {
            sim::GigESimFaultRule refused;  // as a camera without the register answers
            refused.fault = sim::GigESimFault::kStatus;
            refused.command = 0x0080;
            refused.address = 0xF0F0073C;
            refused.times = -1;
            refused.status = 0x8003;
            Faults().Add(refused);
        }
        record->stream.imageSize = 1000000;
        record->stream.packetsPerImage = 684;
        PacketResendInfo info{1, 10, 100, 5};
        ASSERT_EQ(gige_get_resend_timing(record.get(), &info), HalOk);
        EXPECT_EQ(info.maxPackets, c.maxPackets);
        EXPECT_EQ(info.timeoutMs, 2000u);
        EXPECT_EQ(info.maxBlockAge, 2u);
        EXPECT_EQ(info.enabled, 1u);
    }
}

TEST(GigEResendEntryPoints, NullAndAdapterCameras) {
    uint32_t count = 7;
    EXPECT_EQ(HAL_GigEGetResendRequestedCount(nullptr, &count), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEGetResendReceivedCount(nullptr, &count), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEResetResendRequestedCount(nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_GigEResetResendReceivedCount(nullptr), HalInvalidArgument);
    EXPECT_EQ(HAL_GigESetPacketCapture(nullptr, nullptr, nullptr), HalInvalidArgument);
    AdapterCameraInfo adapter;
    EXPECT_EQ(HAL_GigEGetResendRequestedCount(&adapter, &count), HalOk);
    EXPECT_EQ(count, 0u);
    count = 7;
    EXPECT_EQ(HAL_GigEGetResendReceivedCount(&adapter, &count), HalOk);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(HAL_GigEResetResendReceivedCount(&adapter), HalOk);
    const std::vector<uint32_t> ids = {2};
    EXPECT_EQ(HAL_GigESetPacketCapture(&adapter, nullptr, &ids), HalNotImplemented);
}

}  // namespace
