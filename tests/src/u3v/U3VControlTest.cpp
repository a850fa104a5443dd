/*
 * Tests the USB3 Vision control channel and the frame parsers against simulated cameras. Register
 * reads and writes go through the cross-process mutex, open the device, send a command and wait
 * for its acknowledge; the simulated camera records the commands, and its driver records when each
 * transaction ran. Tests script the next acknowledge or make the driver fail, then check the
 * returned code together with the request id, which shows how far the transaction got. The last
 * tests need no camera and compare frames with bytes written out by hand.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/ByteOrder.h"
#include "platform/NamedObjects.h"
#include "platform/WinError.h"
#include "src/u3v/U3VControl.h"
#include "src/u3v/U3VFrames.h"
#include "tests/src/u3v/U3VTestWorld.h"

namespace {

using sim::U3VAckScript;

// Holds one camera for each test. Tests that add more keep using this pointer, so machine must
// keep earlier cameras in place when it grows.
class U3VControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        camera = &machine.Add();
        record = camera->record.get();
    }

    U3VTestWorld machine;
    U3VTestWorld::Camera* camera = nullptr;
    CameraInfo* record = nullptr;
};

TEST_F(U3VControlTest, ReadAndWriteGoOutAsExactFrames) {
    const uint8_t value[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The address is passed as low word and then high word: 0xF0F00614 and 0xFFFF become
    // 0x0000FFFFF0F00614 in the frame.
    ASSERT_EQ(U3VWriteMemory(record, 0xF0F00614, 0xFFFF, value, sizeof(value)), HalOk);
    uint8_t back[8] = {};
    ASSERT_EQ(U3VReadMemory(record, 0xF0F00614, 0xFFFF, back, sizeof(back)), HalOk);
    EXPECT_EQ(0, std::memcmp(value, back, sizeof(value)));

    const auto commands = camera->camera->Commands();
    ASSERT_EQ(commands.size(), 2u);
    for (const auto& command : commands) {
        EXPECT_TRUE(command.parsed);
        EXPECT_EQ(command.prefix, U3VMakePrefix("U3VC"));
        EXPECT_EQ(command.flags, 0x4000);
        EXPECT_EQ(command.address, 0x0000FFFFF0F00614ull);
    }
    EXPECT_EQ(commands[0].commandId, 0x0802);
    EXPECT_EQ(commands[0].length, 16);  // data + 8
    // The length field leaves out the 12-byte header: 8 data bytes and the 8-byte address make 16,
    // and 12 more make 28.
    EXPECT_EQ(commands[0].frameSize, 28u);
    EXPECT_EQ(commands[0].requestId, 0);
    EXPECT_EQ(commands[0].data, std::vector<uint8_t>(value, value + 8));
    EXPECT_EQ(commands[1].commandId, 0x0800);
    // For a read the length describes the request, not the answer, so it is 12 whatever the size
    // asked for; the 8 bytes wanted travel in the read length field.
    EXPECT_EQ(commands[1].length, 12);
    EXPECT_EQ(commands[1].frameSize, 24u);
    EXPECT_EQ(commands[1].readLength, 8);
    EXPECT_EQ(commands[1].requestId, 1);
    EXPECT_EQ(record->u3vRequestId, 2);
    // One handle per transaction, closed again.
    EXPECT_EQ(camera->driver->OpenHandles(), 0u);
    // Two intervals for two transactions: the command and its acknowledge are recorded as one
    // stretch.
    EXPECT_EQ(camera->driver->ControlIntervals().size(), 2u);
}

TEST_F(U3VControlTest, RequestIdWrapsAfterFfff) {
    // The counter is 16 bits wide. 0xFFFF is still sent, the next command uses 0, and the record
    // is left holding 1 for the one after.
    record->u3vRequestId = 0xFFFF;
    uint8_t data[4];
    ASSERT_EQ(U3VReadMemory(record, 0, 0, data, 4), HalOk);
    ASSERT_EQ(U3VReadMemory(record, 0, 0, data, 4), HalOk);
    const auto commands = camera->camera->Commands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].requestId, 0xFFFF);
    EXPECT_EQ(commands[1].requestId, 0);
    EXPECT_EQ(record->u3vRequestId, 1);
}

// One row of the acknowledge table: what the camera answers, the transfer that provokes it and the
// code the caller must see.
struct AckCase {
    const char* name;
    U3VAckScript script;
    // Chooses between U3VWriteMemory and U3VReadMemory, since the two report the same mismatch
    // with different codes.
    bool write;
    uint32_t size;
    HALError expected;
};

// The camera answers first with a pending acknowledge announcing ms, and then the given number of
// acknowledge reads time out before the real answer.
U3VAckScript Pending(uint16_t ms, uint32_t silent) {
    U3VAckScript script;
    script.pendingMs = ms;
    script.silentReads = silent;
    return script;
}

// Starts from the default answer and lets the caller change only the fields its row is about.
template <typename F>
U3VAckScript Script(F change) {
    U3VAckScript script;
    change(script);
    return script;
}

TEST_F(U3VControlTest, AcknowledgeEdgeCases) {
    // The pending rows fit one second for each driver time-out: 3000 ms outlasts two of them,
    // while 1500 ms is used up at the second. A request for 60000 ms is cut to 10000, so nine
    // time-outs pass and the tenth fails. The status rows show that 0x8001 is an error and 0x0001
    // is not. Mismatched ids, commands or written byte counts give the unexpected-acknowledge code
    // of the transfer's own direction, and a length that disagrees with the bytes received is a
    // protocol error.
    const AckCase cases[] = {
        {"pending 3000 then two driver time-outs", Pending(3000, 2), false, 4, HalOk},
        {"pending 1500 fails at the second time-out", Pending(1500, 2), false, 4, HalTimeout},
        {"pending on a 64-byte read", Pending(3000, 2), false, 64, HalOk},
        {"pending on an 8-byte write", Pending(2000, 1), true, 8, HalOk},
        {"pending time-out capped at 10 s (9 time-outs pass)", Pending(60000, 9), false, 4, HalOk},
        {"pending time-out capped at 10 s (10th fails)", Pending(60000, 10), false, 4, HalTimeout},
        {"no answer", Script([](auto& s) { s.noAnswer = true; }), false, 4, HalTimeout},
        {"request id one lower", Script([](auto& s) { s.requestIdDelta = -1; }), false, 4,
         HalUnexpectedReadAck},
        {"write request id one lower", Script([](auto& s) { s.requestIdDelta = -1; }), true, 4,
         HalUnexpectedWriteAck},
        {"status 0x8001", Script([](auto& s) { s.status = 0x8001; }), false, 4, HalProtocolError},
        {"status 0x8001 without data", Script([](auto& s) {
             // The failing answer carries no read data, so the status has to be judged before the
             // missing payload is, or the caller would get a different code.
             s.status = 0x8001;
             s.headerOnly = true;
         }),
         false, 4, HalProtocolError},
        {"status 0x0001 accepted", Script([](auto& s) { s.status = 0x0001; }), false, 4, HalOk},
        {"write status 0x8001", Script([](auto& s) { s.status = 0x8001; }), true, 4,
         HalProtocolError},
        {"write of 8 acknowledged as 4", Script([](auto& s) { s.bytesWritten = 4; }), true, 8,
         HalUnexpectedWriteAck},
        {"read answered by a write acknowledge",
         Script([](auto& s) { s.commandId = kU3VWriteMemAck; }), false, 4, HalUnexpectedReadAck},
        {"write answered by a read acknowledge",
         Script([](auto& s) { s.commandId = kU3VReadMemAck; }), true, 4, HalUnexpectedWriteAck},
        {"length field disagrees with the bytes that arrived",
         Script([](auto& s) { s.length = 8; }), false, 4, HalProtocolError},
    };
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The script covers the next command only, so a row's fault does not spill into the next
        // row.
        camera->camera->ScriptNext(c.script);
        const uint16_t idBefore = record->u3vRequestId;
        // Sized for the largest row, the 64-byte read, and filled so that the write rows send
        // known data.
        uint8_t data[64] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        const HALError result = c.write ? U3VWriteMemory(record, 0x20004, 0, data, c.size)
                                        : U3VReadMemory(record, 0x0000, 0, data, c.size);
        // The loop goes on after a failed row. Each row therefore also shows that the channel
        // still works after the failure before it.
        EXPECT_EQ(result, c.expected);
        // Every transaction that reached the driver takes a fresh id, failed or not.
        EXPECT_EQ(record->u3vRequestId, static_cast<uint16_t>(idBefore + 1));
        const auto commands = camera->camera->Commands();
        ASSERT_FALSE(commands.empty());
        EXPECT_EQ(commands.back().requestId, idBefore);
    }
}

TEST_F(U3VControlTest, ReadDataLandsOnlyOnSuccess) {
    // The pattern differs from what the register holds, so a failed read that wrote into the
    // caller's buffer would show.
    uint8_t data[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    camera->camera->ScriptNext(Script([](auto& s) { s.status = 0x8001; }));
    EXPECT_EQ(U3VReadMemory(record, 0, 0, data, 4), HalProtocolError);
    EXPECT_EQ(data[0], 0xAA);
    ASSERT_EQ(U3VReadMemory(record, 0, 0, data, 4), HalOk);
    EXPECT_EQ(platform::LoadLe32(data), 0x00010000u);  // the protocol version at address 0
}

TEST_F(U3VControlTest, FailuresBeforeTheDriverLeaveTheIdAlone) {
    uint8_t data[4];
    EXPECT_EQ(U3VReadMemory(nullptr, 0, 0, data, 4), HalInvalidArgument);
    EXPECT_EQ(U3VReadMemory(record, 0, 0, nullptr, 4), HalInvalidArgument);
    EXPECT_EQ(U3VWriteMemory(record, 0, 0, nullptr, 4), HalInvalidArgument);

    // The refused open must not use up an id. That fixes the order: the id is taken after the
    // device has been opened.
    camera->driver->SetOpenRefusal(platform::kErrorAccessDenied);
    EXPECT_EQ(U3VReadMemory(record, 0, 0, data, 4), HalInvalidHandle);
    camera->driver->SetOpenRefusal(0);
    EXPECT_EQ(record->u3vRequestId, 0);

    // Without the mutex a transaction has to stop before it opens the device, which the open log
    // at the end of this test confirms.
    HAL_CloseU3VMutex();
    EXPECT_EQ(U3VReadMemory(record, 0, 0, data, 4), HalMutexNotAcquired);
    EXPECT_EQ(record->u3vRequestId, 0);
    EXPECT_TRUE(camera->camera->Commands().empty());

    // A mutex that could not be created at attach.
    platform::SetNamedObjectFault("MS_U3V_CAMERA_MUTEX", platform::kErrorAccessDenied);
    // A failed creation leaves no usable mutex behind. Clearing the fault afterwards does not help
    // the write below, because creation is not retried during a transaction.
    EXPECT_EQ(HAL_CreateU3VMutex(), HalMutexCreateFailed);
    platform::SetNamedObjectFault("MS_U3V_CAMERA_MUTEX", 0);
    EXPECT_EQ(U3VWriteMemory(record, 0, 0, data, 4), HalMutexNotAcquired);
    EXPECT_EQ(camera->driver->OpenLog().size(), 1u);  // only the refused open above
}

TEST_F(U3VControlTest, DriverFailuresOfTheCommandAndTheAcknowledge) {
    uint8_t data[4];
    // The failure is injected by control code, so the rows can tell the command step from the
    // acknowledge step. A CRC error while sending is reported as a time-out, a general failure as
    // a driver failure.
    struct Case {
        uint32_t code;
        uint32_t error;
        HALError expected;
    } cases[] = {
        {kIoctlU3VSendCommand, platform::kErrorCrc, HalTimeout},
        {kIoctlU3VSendCommand, platform::kErrorGenFailure, HalDriverFailure},
        {kIoctlU3VReadAck, platform::kErrorGenFailure, HalDriverFailure},
    };
    for (const Case& c : cases) {
        camera->driver->FailNext(c.code, 1, c.error);
        const uint16_t before = record->u3vRequestId;
        EXPECT_EQ(U3VReadMemory(record, 0, 0, data, 4), c.expected);
        // Failures inside the driver still use up an id, unlike those before it, so a late answer
        // to the failed command can't match the next one.
        EXPECT_EQ(record->u3vRequestId, static_cast<uint16_t>(before + 1));
    }
    // An acknowledge cut below its header is a driver failure, not a parse of garbage.
    camera->driver->ShortenNext(kIoctlU3VReadAck, 1, 6);
    EXPECT_EQ(U3VReadMemory(record, 0, 0, data, 4), HalDriverFailure);
    // Transfers the 16-bit length fields cannot describe are refused before any frame.
    std::vector<uint8_t> big(0x10000);
    EXPECT_EQ(U3VReadMemory(record, 0, 0, big.data(), 0x10000), HalUnexpectedReadAck);
    EXPECT_EQ(U3VWriteMemory(record, 0, 0, big.data(), 0x10000), HalUnexpectedWriteAck);
}

// After sorting by start it is enough to compare neighbours: if an interval reaches into a later
// one, it also reaches into the one directly after it. Touching ends are allowed, so (0,5) and
// (5,9) pass while (0,5) and (4,9) overlap. An empty list or a single interval gives false.
bool Overlap(std::vector<std::pair<int64_t, int64_t>> intervals) {
    std::sort(intervals.begin(), intervals.end());
    for (size_t i = 1; i < intervals.size(); ++i) {
        if (intervals[i].first < intervals[i - 1].second) {
            return true;
        }
    }
    return false;
}

TEST_F(U3VControlTest, TwoThreadsNeverOverlapAtTheCamera) {
    U3VTestWorld::Camera& second = machine.Add();
    // The delay stretches each transaction, so threads that were not kept apart would very likely
    // overlap.
    camera->driver->SetAckDelay(1);
    second.driver->SetAckDelay(1);
    auto run = [](CameraInfo* r, int* failures) {
        for (int i = 0; i < 40; ++i) {
            uint8_t data[4];
            if (U3VReadMemory(r, 0, 0, data, 4) != HalOk) {
                ++*failures;
            }
        }
    };
    // One counter for each thread, so the counters need no locking.
    int failures[3] = {};
    // Two threads share a record and the third uses another camera, which tests exclusion both on
    // one device and between devices.
    std::thread a(run, record, &failures[0]);
    std::thread b(run, record, &failures[1]);
    std::thread c(run, second.record.get(), &failures[2]);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(failures[0] + failures[1] + failures[2], 0);
    // Two threads of 40 reads on one record must leave exactly 80; a lower number would mean that
    // two transactions took the same id.
    EXPECT_EQ(record->u3vRequestId, 80);
    auto intervals = camera->driver->ControlIntervals();
    const auto other = second.driver->ControlIntervals();
    // The intervals of both cameras are judged together, because the mutex covers the whole
    // control channel and not one device.
    intervals.insert(intervals.end(), other.begin(), other.end());
    EXPECT_EQ(intervals.size(), 120u);
    EXPECT_FALSE(Overlap(intervals));
}

TEST_F(U3VControlTest, TwoProcessesNeverOverlapAtTheCamera) {
    camera->driver->SetAckDelay(2);
    constexpr int kReads = 25;
    int pipes[2][2];
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(pipe(pipes[i]), 0);
        // Each child works on its own copy of the record and the simulated driver. The named mutex
        // is what can still keep them apart, and each must send its own intervals back to the
        // parent.
        children[i] = fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            close(pipes[i][0]);
            int failures = 0;
            for (int n = 0; n < kReads; ++n) {
                uint8_t data[4];
                // The comparison adds 1 for each failed read and 0 otherwise.
                failures += U3VReadMemory(record, 0, 0, data, 4) != HalOk;
            }
            const auto intervals = camera->driver->ControlIntervals();
            // The count goes first so the parent knows how many pairs to read. A child writes 16
            // bytes of header and 25 pairs of 16, 416 bytes in all, which fits in a pipe, so it
            // need not wait for the parent to start reading.
            const int64_t header[2] = {failures, static_cast<int64_t>(intervals.size())};
            bool ok = write(pipes[i][1], header, sizeof(header)) == sizeof(header);
            for (const auto& interval : intervals) {
                const int64_t pair[2] = {interval.first, interval.second};
                ok = ok && write(pipes[i][1], pair, sizeof(pair)) == sizeof(pair);
            }
            // Skips the test program's own exit work in the child, and turns a short write into a
            // nonzero status for the parent to see.
            _exit(ok ? 0 : 1);
        }
        // With the parent's copy of the write end closed, a child that dies early ends the read
        // below instead of leaving it waiting.
        close(pipes[i][1]);
    }
    std::vector<std::pair<int64_t, int64_t>> all;
    for (int i = 0; i < 2; ++i) {
        int64_t header[2] = {-1, 0};
        ASSERT_EQ(read(pipes[i][0], header, sizeof(header)), static_cast<ssize_t>(sizeof(header)));
        EXPECT_EQ(header[0], 0);
        EXPECT_EQ(header[1], kReads);
        for (int64_t n = 0; n < header[1]; ++n) {
            int64_t pair[2];
            ASSERT_EQ(read(pipes[i][0], pair, sizeof(pair)), static_cast<ssize_t>(sizeof(pair)));
            all.emplace_back(pair[0], pair[1]);
        }
        close(pipes[i][0]);
        int status = 0;
        waitpid(children[i], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(all.size(), 2u * kReads);
    // Times from different processes are compared directly, so the driver has to take them from a
    // clock that both children share.
    EXPECT_FALSE(Overlap(all));
}

TEST_F(U3VControlTest, BootstrapAddressesAreCachedPerRecord) {
    U3VTestWorld::Camera& second = machine.Add();
    // A different address for the second camera, so a cache shared between records would return
    // the wrong one.
    second.camera->SetSirmAddress(0x00024000);
    second.camera->WriteU32(0x00024000, 0);
    uint64_t sirm = 0;
    ASSERT_EQ(U3VGetSirmAddress(record, &sirm), HalOk);
    EXPECT_EQ(sirm, sim::U3VSimCamera::kSirm);
    ASSERT_EQ(U3VGetSirmAddress(second.record.get(), &sirm), HalOk);
    EXPECT_EQ(sirm, 0x00024000u);
    const size_t reads = camera->camera->Commands().size();
    uint64_t eirm = 0;
    ASSERT_EQ(U3VGetEirmAddress(record, &eirm), HalOk);
    EXPECT_EQ(eirm, sim::U3VSimCamera::kEirm);
    ASSERT_EQ(U3VGetSirmAddress(record, &sirm), HalOk);
    ASSERT_EQ(U3VGetEirmAddress(record, &eirm), HalOk);
    // The first EIRM query costs one command and the repeated SIRM and EIRM queries cost none.
    EXPECT_EQ(camera->camera->Commands().size(), reads + 1);  // SBRM was cached already

    // A camera that reports SBRM 0 is asked again each time.
    U3VTestWorld::Camera& third = machine.Add();
    third.camera->SetSbrmAddress(0);
    // Starts at 1 so that the 0 expected below must have been written by the call.
    uint64_t sbrm = 1;
    ASSERT_EQ(U3VGetSbrmAddress(third.record.get(), &sbrm), HalOk);
    ASSERT_EQ(U3VGetSbrmAddress(third.record.get(), &sbrm), HalOk);
    EXPECT_EQ(sbrm, 0u);
    // Zero also marks an address not yet cached, so a camera that really reports 0 costs one
    // command for each query.
    EXPECT_EQ(third.camera->Commands().size(), 2u);
}

TEST_F(U3VControlTest, EventChannelSupportAndStreamEnable) {
    EXPECT_TRUE(U3VIsEventChannelSupported(record));
    // The capability is switched on the same record and the new answer is seen at once, so the
    // support flag is not cached with the addresses.
    camera->camera->SetEventCapability(false);
    EXPECT_FALSE(U3VIsEventChannelSupported(record));
    // Capability unreadable: false, not an error.
    camera->camera->ScriptNext(Script([](auto& s) { s.status = 0x8006; }));
    EXPECT_FALSE(U3VIsEventChannelSupported(record));

    ASSERT_EQ(U3VSetStreamEnable(record, true), HalOk);
    EXPECT_TRUE(camera->camera->StreamEnabled());
    ASSERT_EQ(U3VSetStreamEnable(record, false), HalOk);
    EXPECT_FALSE(camera->camera->StreamEnabled());
}

TEST_F(U3VControlTest, ConfigInfoFromTheBootstrapRegisters) {
    struct Case {
        // The chip id is the number at the start of the serial text: 42abc gives 42, A123 has no
        // leading digit and gives 0, and a number too large for 32 bits stops at 0xFFFFFFFF
        // instead of wrapping.
        const char* serial;
        uint32_t chipId;
    } serials[] = {{"12345678", 12345678u},
                   {"A123", 0u},
                   {"42abc", 42u},
                   {"99999999999", 0xFFFFFFFFu},
                   {"", 0u}};
    for (const Case& c : serials) {
        SCOPED_TRACE(c.serial);
        camera->camera->SetBootstrapText(kU3VAbrmSerialNumber, c.serial);
        // The chip id starts at 1 so that a result of 0 is known to have been written.
        uint32_t base = 0, vendor = 0, chip = 1, sw = 0, subSw = 0;
        char vendorName[64], modelName[100];
        // The sizes go in as buffer capacity and come back as text length without the terminator,
        // so they have to be set again before each call.
        uint32_t vendorSize = sizeof(vendorName), modelSize = sizeof(modelName);
        ASSERT_EQ(U3VGetConfigInfo(record, &base, &vendor, &chip, &sw, &subSw, vendorName,
                                   modelName, &vendorSize, &modelSize),
                  HalOk);
        EXPECT_EQ(chip, c.chipId);
        EXPECT_EQ(base, 0xF00000u);
        EXPECT_EQ(vendor, 0x2D1Fu);
        EXPECT_EQ(sw, 0x102u);
        EXPECT_EQ(subSw, 0x20u);
        EXPECT_STREQ(vendorName, "Halvorn");
        EXPECT_EQ(vendorSize, 7u);
        EXPECT_STREQ(modelName, "U3 Sim Camera");
        EXPECT_EQ(modelSize, 13u);
    }

    // A name that fills all 64 bytes still comes back terminated.
    const std::string full(64, 'M');
    camera->camera->SetBootstrapText(kU3VAbrmManufacturerName, full);
    camera->camera->SetBootstrapText(kU3VAbrmModelName, full);
    uint32_t base, vendor, chip, sw, subSw;
    char vendorName[64], modelName[100];
    uint32_t vendorSize = sizeof(vendorName), modelSize = sizeof(modelName);
    ASSERT_EQ(U3VGetConfigInfo(record, &base, &vendor, &chip, &sw, &subSw, vendorName, modelName,
                               &vendorSize, &modelSize),
              HalOk);
    // The vendor buffer has 64 bytes, so 63 characters and the terminator fit. The model buffer
    // has 100 and takes all 64 characters.
    EXPECT_EQ(std::string(vendorName), full.substr(0, 63));
    EXPECT_EQ(vendorSize, 63u);
    EXPECT_EQ(std::string(modelName), full);
    EXPECT_EQ(modelSize, 64u);

    // One byte less than the vendor name needs; the call is refused instead of cutting the name
    // further.
    vendorSize = 63;
    EXPECT_EQ(U3VGetConfigInfo(record, &base, &vendor, &chip, &sw, &subSw, vendorName, modelName,
                               &vendorSize, &modelSize),
              HalInvalidArgument);
    EXPECT_EQ(U3VGetConfigInfo(record, &base, &vendor, nullptr, &sw, &subSw, vendorName, modelName,
                               &vendorSize, &modelSize),
              HalInvalidArgument);
}

// An image leader and trailer written out byte by byte from the USB3 Vision stream layout
// (little-endian): both the parser and the builder the simulated camera uses must agree with
// them, not only with each other.
TEST(U3VFrames, ImageLeaderAndTrailerMatchTheirGoldenBytes) {
    const std::vector<uint8_t> leaderBytes = {
        0x55, 0x33, 0x56, 0x4C,                          // "U3VL"
        0x00, 0x00,                                      // reserved
        0x34, 0x00,                                      // leader size 52
        0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00,  // block id 0x01020304050607
        0x00, 0x00,                                      // reserved
        0x01, 0x00,                                      // payload type: image
        0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,  // time stamp
        0x01, 0x00, 0x08, 0x01,                          // pixel format Mono8 0x01080001
        0x80, 0x02, 0x00, 0x00,                          // size x 640
        0xE0, 0x01, 0x00, 0x00,                          // size y 480
        0x10, 0x00, 0x00, 0x00,                          // offset x 16
        0x20, 0x00, 0x00, 0x00,                          // offset y 32
        0x04, 0x00,                                      // padding x 4
        0x00, 0x00,                                      // reserved
    };
    const std::vector<uint8_t> trailerBytes = {
        0x55, 0x33, 0x56, 0x54,                          // "U3VT"
        0x00, 0x00,                                      // reserved
        0x20, 0x00,                                      // trailer size 32
        0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00,  // block id
        0x00, 0x00,                                      // status
        0x00, 0x00,                                      // reserved
        0x00, 0xB0, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00,  // valid payload size 307200
        0xE0, 0x01, 0x00, 0x00,                          // size y 480
    };
    U3VLeader leader;
    ASSERT_TRUE(hal::U3VParseLeader(leaderBytes.data(), leaderBytes.size(), &leader));
    EXPECT_EQ(leader.leaderSize, 52u);
    EXPECT_EQ(leader.blockId, 0x01020304050607ull);
    EXPECT_EQ(leader.payloadType, kU3VPayloadImage);
    ASSERT_TRUE(leader.hasImageInfo);
    EXPECT_EQ(leader.timestamp, 0x1122334455667788ull);
    EXPECT_EQ(leader.pixelFormat, 0x01080001u);
    EXPECT_EQ(leader.sizeX, 640u);
    EXPECT_EQ(leader.sizeY, 480u);
    EXPECT_EQ(leader.offsetX, 16u);
    EXPECT_EQ(leader.offsetY, 32u);
    EXPECT_EQ(leader.paddingX, 4u);
    // Building from the parsed values must give back the same bytes, including the reserved ones,
    // which the struct does not carry.
    EXPECT_EQ(hal::U3VBuildImageLeader(leader), leaderBytes);

    U3VTrailer trailer;
    ASSERT_TRUE(hal::U3VParseTrailer(trailerBytes.data(), trailerBytes.size(), &trailer));
    EXPECT_EQ(trailer.trailerSize, 32u);
    EXPECT_EQ(trailer.blockId, 0x01020304050607ull);
    EXPECT_EQ(trailer.status, 0u);
    EXPECT_EQ(trailer.validPayloadSize, 307200u);
    ASSERT_TRUE(trailer.hasSizeY);
    EXPECT_EQ(trailer.sizeY, 480u);
    EXPECT_EQ(hal::U3VBuildImageTrailer(trailer), trailerBytes);

    // The generic trailer alone (28 bytes) carries no size y.
    std::vector<uint8_t> generic(trailerBytes.begin(), trailerBytes.begin() + 28);
    // Offset 6 is the low byte of the trailer's size field. It is lowered to match the shortened
    // frame, since one that still claimed 32 bytes would be refused as cut short.
    generic[6] = 28;
    ASSERT_TRUE(hal::U3VParseTrailer(generic.data(), generic.size(), &trailer));
    // The same struct was filled with a size y just before, so the parser has to reset the flag
    // and not merely leave it unset.
    EXPECT_FALSE(trailer.hasSizeY);
}

TEST(U3VFrames, PrefixAndParsers) {
    // The first character goes into the lowest byte: U, 3, V and C are 0x55, 0x33, 0x56 and 0x43.
    // Characters after the fourth are ignored, and a shorter text leaves the upper bytes 0, so AB
    // gives 0x4241.
    EXPECT_EQ(U3VMakePrefix("U3VC"), 0x43563355u);
    EXPECT_EQ(U3VMakePrefix("U3VCXYZ"), 0x43563355u);
    EXPECT_EQ(U3VMakePrefix("AB"), 0x4241u);
    EXPECT_EQ(U3VMakePrefix(nullptr), 0u);

    U3VLeader leader;
    leader.blockId = 7;
    leader.timestamp = 0x1122334455667788ull;
    leader.sizeX = 640;
    leader.sizeY = 480;
    const auto bytes = hal::U3VBuildImageLeader(leader);
    U3VLeader parsed;
    ASSERT_TRUE(hal::U3VParseLeader(bytes.data(), bytes.size(), &parsed));
    EXPECT_TRUE(parsed.hasImageInfo);
    EXPECT_EQ(parsed.timestamp, leader.timestamp);
    EXPECT_EQ(parsed.sizeY, 480u);
    // Cut short of its own size field, or below the generic part: refused.
    EXPECT_FALSE(hal::U3VParseLeader(bytes.data(), bytes.size() - 1, &parsed));
    EXPECT_FALSE(hal::U3VParseLeader(bytes.data(), 19, &parsed));

    U3VTrailer trailer;
    trailer.validPayloadSize = 3000000;
    const auto tail = hal::U3VBuildImageTrailer(trailer);
    U3VTrailer parsedTrailer;
    ASSERT_TRUE(hal::U3VParseTrailer(tail.data(), tail.size(), &parsedTrailer));
    EXPECT_EQ(parsedTrailer.validPayloadSize, 3000000u);
    // A complete and valid frame, but with the leader's prefix, so the trailer parser must refuse
    // it by kind and not by length.
    EXPECT_FALSE(hal::U3VParseTrailer(bytes.data(), bytes.size(), &parsedTrailer));  // a leader

    U3VAck ack;
    // Eleven bytes, one short of the acknowledge header, are refused before the prefix matters.
    EXPECT_FALSE(hal::U3VParseAck(tail.data(), 11, &ack));
    // A pending acknowledge carries one short value, here the 3000 ms to wait, for request id 9.
    const auto shortAck = hal::U3VBuildShortAck(0, kU3VPendingAck, 9, 3000);
    ASSERT_TRUE(hal::U3VParseAck(shortAck.data(), shortAck.size(), &ack));
    EXPECT_TRUE(ack.hasShortValue);
    EXPECT_EQ(ack.shortValue, 3000);
    // The parser keeps the length the frame claims apart from the bytes that really followed the
    // header, so a caller can compare the two as the length row of the acknowledge table requires.
    EXPECT_EQ(ack.length, ack.payloadSize);
}

}  // namespace
