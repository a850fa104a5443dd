/*
 * Runs IOBase over interface objects backed by simulated GigE, IEEE 1394 and USB devices, to see
 * how low-level codes turn into Error types and texts and what requests arrive at the device. Each
 * fixture first lets its base set up the device and then binds io to the resulting object. Faults
 * are installed before the call under test and last until they are used up or cleared. Two tests
 * do without a fixture: one covers an IOBase with nothing bound, the other the bus-speed map, for
 * which a ScriptedInterface records the calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/bus/IOBase.h"
#include "sim/1394/Ieee1394Driver.h"
#include "src/shared/HalDevice.h"
#include "tests/core/bus/InterfaceTestWorld.h"
#include "tests/core/bus/ScriptedInterface.h"

using namespace Vantrel2;

namespace {

using sim::GigESimFault;
using sim::GigESimFaultRule;

constexpr uint32_t kCommandBase = 0xF0F00000;
constexpr uint32_t kCsrBase = 0xF0000000;
constexpr uint16_t kWriteRegCommand = 0x0082;
constexpr uint32_t kAsyncRead = 0x222008;

// A count of -1 keeps the rule in force for every request until the faults are cleared; a test
// that wants a single fault lowers it. The status only matters for the fault kind that answers
// with one.
GigESimFaultRule EveryRequest(GigESimFault fault, uint16_t status = 0) {
    GigESimFaultRule rule;
    rule.fault = fault;
    rule.times = -1;
    rule.status = status;
    return rule;
}

class IOBaseGigETest : public bustest::GigEInterfaceTest {
  protected:
    void SetUp() override {
        GigEInterfaceTest::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so control can arrive
        // here with no object.
        if (object) {
            // One transmission per transaction, 30 ms each.
            ASSERT_EQ(object->SetAsyncTimeoutAndRetries(30000, 0), HalOk);
            io.SetHardwareInterface(object, kCommandBase, kCsrBase);
        }
    }
    IOBase io;
};

TEST_F(IOBaseGigETest, ASilentCameraTimesOutWithTheOffsetAndOneCountedFailure) {
    Faults().Add(EveryRequest(GigESimFault::kSilence));
    uint32_t value = 0x5A5A5A5A;
    const Error error = io.ReadRegister(0x614, &value);
    EXPECT_EQ(error.GetType(), ErrorTimeout);
    EXPECT_STREQ(error.GetDescription(), "Timeout reading register 0x614. Error: 0xb.");
    EXPECT_EQ(value, 0x5A5A5A5Au);
    EXPECT_EQ(io.GetReadFailureCount(), 1u);
    ASSERT_EQ(Requests().size(), 1u);
    // The error text names the offset the caller passed, 0x614, while the request carries base
    // plus offset, 0xF0F00614.
    EXPECT_EQ(Requests()[0].address, kCommandBase + 0x614);
}

TEST_F(IOBaseGigETest, GvcpFailuresByOperation) {
    // Each call is made twice, once against a silent camera and once against one that answers with
    // an error status, and the two texts belong to those runs in that order. The texts are
    // compared to the letter, including wording that differs between operations, so a change of
    // wording in IOBase has to be matched here.
    struct Case {
        const char* name;
        std::function<Error(IOBase&)> call;
        const char* timeout;
        const char* failure;
    };
    uint32_t values[2] = {1, 2};
    uint8_t bytes[8] = {};
    const Case cases[] = {
        {"read register", [&](IOBase& io) { return io.ReadGVCPRegister(0x0938, values); },
         "Timeout reading GVCP register 0x938. Error: 0xb.",
         "Low level failure reading GVCP register 0x938. Error: 0x3."},
        {"write register", [&](IOBase& io) { return io.WriteGVCPRegister(0x0938, 7, false); },
         "Low level failure writing GVCP register 0x938 with value 0x7. Error: 0xb.",
         "Low level failure writing GVCP register 0x938 with value 0x7. Error: 0x3."},
        {"read block", [&](IOBase& io) { return io.ReadGVCPRegisterBlock(0x0938, values, 2); },
         "Timeout during GVCP block register read. Error: 0xb.",
         "GVCP block register read failed. Error: 0x3."},
        {"write block", [&](IOBase& io) { return io.WriteGVCPRegisterBlock(0x0938, values, 2); },
         "Timeout during GVCP block register write. Error: 0xb.",
         "GVCP block register write failed. Error: 0x3."},
        {"read memory", [&](IOBase& io) { return io.ReadGVCPMemory(0x4000, bytes, 2); },
         "Timeout during GVCP block register read. Error: 0xb.",
         "GVCP block register read failed. Error: 0x3."},
        {"write memory", [&](IOBase& io) { return io.WriteGVCPMemory(0x4000, bytes, 2); },
         "Timeout of GVCP block register write. Error: 0xb.",
         "GVCP block register write failed. Error: 0x3."},
    };
    for (const Case& c : cases) {
        Faults().Clear();
        Faults().Add(EveryRequest(GigESimFault::kSilence));
        const Error timeout = c.call(io);
        // A write that timed out twice is no longer a time-out.
        const bool write = std::string(c.name) == "write register";
        // The other five operations are not repeated and keep the time-out type. The register
        // write gives a low-level failure, yet its text still carries the time-out code 0xb.
        EXPECT_EQ(timeout.GetType(), write ? ErrorLowLevelFailure : ErrorTimeout) << c.name;
        EXPECT_STREQ(timeout.GetDescription(), c.timeout) << c.name;

        // The silence rule never runs out, so it has to go before the status rule is added, or the
        // camera would stay silent.
        Faults().Clear();
        Faults().Add(EveryRequest(GigESimFault::kStatus, 0x8001));
        const Error failure = c.call(io);
        EXPECT_EQ(failure.GetType(), ErrorLowLevelFailure) << c.name;
        EXPECT_STREQ(failure.GetDescription(), c.failure) << c.name;
    }
    // GVCP failures stay out of the read and write counters: after twelve failed calls the sum is
    // still 0, whereas an ordinary register read that fails is counted.
    EXPECT_EQ(io.GetReadFailureCount() + io.GetWriteFailureCount(), 0u);
}

TEST_F(IOBaseGigETest, AGvcpWriteIsMadeOnceMoreAfterATimeOut) {
    GigESimFaultRule rule = EveryRequest(GigESimFault::kSilence);
    // The single silence is spent on the first request, so the second one reaches the camera.
    rule.times = 1;
    Faults().Add(rule);
    ASSERT_EQ(io.WriteGVCPRegister(0x0938, 4000, true), ErrorOk);
    EXPECT_EQ(camera->Register(0x0938), 4000u);
    const auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The fixture allows no retries, so a second request must come from IOBase calling again. A
    // transaction of its own also has its own request ID, which is why the IDs are collected in a
    // set.
    std::set<uint16_t> ids;
    for (const auto& request : requests) {
        EXPECT_EQ(request.code, kWriteRegCommand);
        ids.insert(request.requestId);
    }
    EXPECT_EQ(ids.size(), 2u) << "two transactions, not one retried";
}

TEST_F(IOBaseGigETest, AnOlderProtocolCameraIsRefusedTheGigEOperations) {
    StartLegacyCamera();
    // io works on the interface it was last given, so it is bound again to the object that belongs
    // to the older camera.
    io.SetHardwareInterface(object, kCommandBase, kCsrBase);
    uint32_t value = 0;
    const Error error = io.ReadGVCPRegister(0x0938, &value);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "This function is only valid for GigE cameras.");
    EXPECT_EQ(io.DiscoverGigEPacketSize(&value), ErrorInvalidParameter);
    // Both refusals happen before anything is sent.
    EXPECT_TRUE(Requests().empty());
}

TEST_F(IOBaseGigETest, RetriesAndTimeOutKeepEachOther) {
    // The interface takes time-out and retries in one call, so setting one through IOBase has to
    // carry the other along. Both values differ from the 30000 and 0 of the fixture, so a value
    // put back to those would show.
    ASSERT_EQ(io.SetAsyncTimeout(250000), ErrorOk);
    ASSERT_EQ(io.SetAsyncRetries(5), ErrorOk);
    uint32_t timeout = 0;
    uint32_t retries = 0;
    ASSERT_EQ(io.GetAsyncTimeout(&timeout), ErrorOk);
    ASSERT_EQ(io.GetAsyncRetries(&retries), ErrorOk);
    EXPECT_EQ(timeout, 250000u);
    EXPECT_EQ(retries, 5u);
    // The reads above show that setting the retries kept the time-out; this second setting shows
    // the reverse.
    ASSERT_EQ(io.SetAsyncTimeout(120000), ErrorOk);
    ASSERT_EQ(io.GetAsyncRetries(&retries), ErrorOk);
    EXPECT_EQ(retries, 5u);

    TimeStamp stamp;
    const Error cycle = io.GetCycleTime(&stamp);
    EXPECT_EQ(cycle.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(cycle.GetDescription(), "This function is only valid for IEEE1394 cameras.");
}

TEST(IOBaseUnbound, GigETimeOutAndCycleOperationsAreNotConnected) {
    IOBase io;
    uint32_t value = 0;
    uint8_t bytes[4] = {};
    TimeStamp stamp;
    // The arguments are otherwise usable, so the error can only come from the missing interface. A
    // braced list is evaluated from left to right, so the index printed on failure is the position
    // in this list.
    const std::vector<Error> errors = {
        io.ReadGVCPRegister(0x0938, &value),
        io.WriteGVCPRegister(0x0938, 1, false),
        io.ReadGVCPRegisterBlock(0, &value, 1),
        io.WriteGVCPRegisterBlock(0, &value, 1),
        io.ReadGVCPMemory(0, bytes, 1),
        io.WriteGVCPMemory(0, bytes, 1),
        io.DiscoverGigEPacketSize(&value),
        io.GetAsyncTimeout(&value),
        io.GetAsyncRetries(&value),
        io.SetAsyncTimeout(1),
        io.SetAsyncRetries(1),
        io.GetCycleTime(&stamp),
    };
    for (size_t i = 0; i < errors.size(); ++i) {
        EXPECT_EQ(errors[i].GetType(), ErrorNotConnected) << i;
        EXPECT_STREQ(errors[i].GetDescription(), "Camera object is not connected to a camera.")
            << i;
    }
}

TEST(IOBaseBusSpeed, TheSpeedMapAndItsRefusals) {
    IOBase io;
    // The speed is judged before the interface is looked for: io is unbound here, and the answer
    // is still an invalid parameter.
    for (int invalid : {13, -1, 8, 9, 10, 11, 14}) {
        const Error error = io.SetBusSpeed(static_cast<BusSpeed>(invalid));
        EXPECT_EQ(error.GetType(), ErrorInvalidParameter) << invalid;
        EXPECT_STREQ(error.GetDescription(), "The 1394 speed is invalid.") << invalid;
    }
    // Unbound: a fixed speed changes nothing and succeeds; the fastest cannot be asked.
    EXPECT_EQ(io.SetBusSpeed(BusSpeedS400), ErrorOk);
    const Error fastest = io.SetBusSpeed(BusSpeedSFastest);
    EXPECT_EQ(fastest.GetType(), ErrorLowLevelFailure);
    EXPECT_STREQ(fastest.GetDescription(), "No Hardware Interface present.");

    auto device = std::make_shared<ScriptedInterface>();
    io.SetHardwareInterface(device, kCommandBase, kCsrBase);
    // The second number is what the interface receives. It does not rise with the speed: S480
    // becomes 6, while the faster S800 becomes 3.
    const std::pair<BusSpeed, uint32_t> map[] = {
        {BusSpeedS100, 0},  {BusSpeedS200, 1},  {BusSpeedS400, 2},
        {BusSpeedS480, 6},  {BusSpeedS800, 3},  {BusSpeedS1600, 4},
        {BusSpeedS3200, 5}, {BusSpeedS5000, 7}, {BusSpeedSFastest, 3},
    };
    for (const auto& entry : map) {
        // Each entry starts with an empty log, so the last call and the number of calls belong to
        // it alone.
        device->ClearCalls();
        ASSERT_EQ(io.SetBusSpeed(entry.first), ErrorOk) << entry.first;
        const auto calls = device->Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().slot, "SetAsyncBusSpeed");
        EXPECT_EQ(calls.back().value, entry.second) << entry.first;
        // The fastest speed costs one call more, because the device is first asked for its maximum
        // and that result is then set.
        EXPECT_EQ(calls.size(), entry.first == BusSpeedSFastest ? 2u : 1u);
    }
    // A failed query has a text of its own, so it can be told from having no interface at all.
    device->Answer("GetMaxBusSpeed", {HalFailed});
    const Error unread = io.SetBusSpeed(BusSpeedSFastest);
    EXPECT_STREQ(unread.GetDescription(), "Failed to read fastest Bus Speed.");
}

class IOBase1394Test : public bustest::Ieee1394InterfaceTest {
  protected:
    void SetUp() override {
        Ieee1394InterfaceTest::SetUp();
        io.SetHardwareInterface(object, kCommandBase, kCsrBase);
    }
    IOBase io;
};

TEST_F(IOBase1394Test, S480ReachesTheDriverWithItsSpeedFlag) {
    ASSERT_EQ(io.SetBusSpeed(BusSpeedS480), ErrorOk);
    // The 6 is the interface's number for S480; the driver is handed the flag made from it and not
    // the number.
    EXPECT_EQ(driverCamera.driver->AsyncSpeedFlag(), SpeedToSpeedFlag(6));
    // Starting from 7 proves that the 0 was written by the call and is not a leftover.
    uint32_t timeout = 7;
    ASSERT_EQ(io.GetAsyncTimeout(&timeout), ErrorOk);
    EXPECT_EQ(timeout, 0u);
}

TEST_F(IOBase1394Test, CycleTimeFieldsAndABusResetBetweenTheGenerationReads) {
    // The value is packed the way it is taken apart: seconds from bit 25, cycle count from bit 12,
    // offset in the low 12 bits.
    Bus().ScriptCycleTime((5u << 25) | (1234u << 12) | 77u);
    TimeStamp stamp;
    std::memset(&stamp, 0x5A, sizeof(stamp));
    ASSERT_EQ(io.GetCycleTime(&stamp), ErrorOk);
    EXPECT_EQ(stamp.seconds, 0);
    EXPECT_EQ(stamp.microSeconds, 0u);
    EXPECT_EQ(stamp.cycleSeconds, 5u);
    EXPECT_EQ(stamp.cycleCount, 1234u);
    EXPECT_EQ(stamp.cycleOffset, 77u);

    // The reset strikes after one more access, between the two generation reads. The generations
    // then differ, so the value read in between is given up with code 0x1f and the stamp stays as
    // it was.
    Bus().ResetAfterNextAccesses(1);
    TimeStamp untouched;
    std::memset(&untouched, 0x5A, sizeof(untouched));
    const TimeStamp before = untouched;
    const Error error = io.GetCycleTime(&untouched);
    EXPECT_EQ(error.GetType(), ErrorLowLevelFailure);
    EXPECT_STREQ(error.GetDescription(), "Unable to read the cycle time. Error: 0x1f.");
    EXPECT_EQ(std::memcmp(&untouched, &before, sizeof(before)), 0);
}

TEST_F(IOBase1394Test, PortErrorsOfConnectedPortsAreAddedUntilAReadFails) {
    // Three ports (the simulated PHY's), 0 and 2 connected.
    auto& phy = Bus().Phy();
    // Bit 0x04 of register 8 marks a connected port and register 12 holds its errors. Port 1 lacks
    // the bit, so its 900 is left out, and the extra bit 0x01 on port 2 makes no difference. The
    // errors are added to what the caller passed in: 100 + 5 + 7 = 112.
    phy.Set(0, 0, 0, 8, 0x04);
    phy.Set(0, 0, 0, 12, 5);
    phy.Set(0, 0, 1, 8, 0x00);
    phy.Set(0, 0, 1, 12, 900);
    phy.Set(0, 0, 2, 8, 0x04 | 0x01);
    phy.Set(0, 0, 2, 12, 7);
    uint32_t sum = 100;
    ASSERT_EQ(io.ReadPhyRegister(&sum), ErrorOk);
    EXPECT_EQ(sum, 112u);

    // Register 2, then port 0 (8, 12), port 1 (8), and port 2's register 8 fails.
    driverCamera.driver->FailAfter(sim::kIoctl1394PhyRegister, 4, 1, 31);
    sum = 100;
    const Error error = io.ReadPhyRegister(&sum);
    EXPECT_EQ(error.GetType(), ErrorLowLevelFailure);
    EXPECT_STREQ(error.GetDescription(), "Unable to read phy register. Error 0x1");
    // Port 0 had already been added when the read failed, so 100 + 5 remains. A caller cannot take
    // the sum as unchanged after an error.
    EXPECT_EQ(sum, 105u);
}

TEST_F(IOBase1394Test, NameBuffersTooSmallGiveTheSizesNeeded) {
    uint32_t base = 0, vendor = 0, chip = 0, sw = 0, subSw = 0;
    char vendorName[512], modelName[512];
    // The sizes go both ways: the room in the buffers on entry, and the sizes needed when the call
    // finds them too small.
    uint32_t vendorSize = 512, modelSize = 512;
    ASSERT_EQ(io.GetConfigInfo(&base, &vendor, &chip, &sw, &subSw, vendorName, modelName,
                               &vendorSize, &modelSize),
              ErrorOk);
    // The needed size counts the terminating zero, hence the 1 added to the length.
    const uint32_t vendorNeeded = static_cast<uint32_t>(std::strlen(vendorName)) + 1;
    const uint32_t modelNeeded = static_cast<uint32_t>(std::strlen(modelName)) + 1;
    // Both names must need more than 2 bytes, or the sizes used next would not be too small.
    ASSERT_GT(vendorNeeded, 2u);
    ASSERT_GT(modelNeeded, 2u);
    vendorSize = 2;
    modelSize = 2;
    const Error error = io.GetConfigInfo(&base, &vendor, &chip, nullptr, nullptr, vendorName,
                                         modelName, &vendorSize, &modelSize);
    EXPECT_EQ(error.GetType(), ErrorLowLevelFailure);
    EXPECT_STREQ(error.GetDescription(),
                 "Low level failure getting configuration information. Error: 0x17.");
    EXPECT_EQ(vendorSize, vendorNeeded);
    EXPECT_EQ(modelSize, modelNeeded);
}

class IOBaseUsbTest : public bustest::UsbInterfaceTest {
  protected:
    void SetUp() override {
        UsbInterfaceTest::SetUp();
        io.SetHardwareInterface(object, kCommandBase, kCsrBase);
    }
    IOBase io;
};

TEST_F(IOBaseUsbTest, ABlockOf130QuadletsGoesToTheDriverIn64_64And2) {
    // Each register holds its own index, so the value at 129 shows that the last piece was read
    // from the right address into the right place.
    for (uint32_t i = 0; i < 130; ++i) {
        driver->Device().DefineRegister(0xFFFFF0F01000ull + 4 * i, i);
    }
    uint32_t buffer[130] = {};
    ASSERT_EQ(io.ReadRegisterBlock(0xFFFF, 0xF0F01000, buffer, 130), ErrorOk);
    EXPECT_EQ(buffer[0], 0u);
    EXPECT_EQ(buffer[129], 129u);
    std::vector<std::pair<uint32_t, uint32_t>> reads;  // address, bytes
    for (const auto& request : driver->RequestLog()) {
        if (request.code == kAsyncRead) {
            uint32_t address = 0;
            uint32_t bytes = 0;
            // In the request the low address half lies at byte 16 and the byte count at byte 20.
            // They are copied out because the input is a plain byte buffer.
            std::memcpy(&address, request.input.data() + 16, 4);
            std::memcpy(&bytes, request.input.data() + 20, 4);
            reads.emplace_back(address, bytes);
        }
    }
    // A piece of 64 quadlets is 256 bytes, or 0x100, so the addresses step by 0x100 and the two
    // quadlets left over make 8 bytes.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0xF0F01000, 256}, {0xF0F01100, 256}, {0xF0F01200, 8}};
    EXPECT_EQ(reads, expected);
}

TEST_F(IOBaseUsbTest, GigEOnlyAndIeee1394OnlyOperationsAreRefused) {
    uint32_t value = 0;
    const Error gvcp = io.ReadGVCPRegister(0x0938, &value);
    EXPECT_EQ(gvcp.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(gvcp.GetDescription(), "This function is only valid for GigE cameras.");
    EXPECT_EQ(driver->RequestCount(kAsyncRead), 0u);

    // S400 is a valid speed, so it passes the check of the argument and is refused only by the
    // interface, which gives a different error from an invalid speed.
    const Error speed = io.SetBusSpeed(BusSpeedS400);
    EXPECT_EQ(speed.GetType(), ErrorLowLevelFailure);
    EXPECT_STREQ(speed.GetDescription(), "There was an error writing speed to the HAL.");
    uint32_t timeout = 7;
    ASSERT_EQ(io.GetAsyncTimeout(&timeout), ErrorOk);
    EXPECT_EQ(timeout, 0u);
    uint32_t sum = 3;
    const Error phy = io.ReadPhyRegister(&sum);
    EXPECT_STREQ(phy.GetDescription(), "Unable to read phy register. Error 0x5");
    // Here no port has been added when the error comes, so the caller's 3 is still there.
    EXPECT_EQ(sum, 3u);
}

}  // namespace
