/*
 * Tests the register operations of IOBase on a ScriptedInterface, which records calls and hands
 * out queued HAL codes by slot name. The operations share one path: a check of the binding, the
 * handle and both bases, then the interface call, then the translation of its code into an Error.
 * Failed register and block transfers also raise the read or write counter. A test calls Bind
 * before it expects any call to arrive, and Bind brings a new device while io stays the same for
 * the whole test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/bus/IOBase.h"
#include "tests/core/bus/ScriptedInterface.h"

using namespace Vantrel2;

namespace {

constexpr uint32_t kRegisterBase = 0xF0F00000;
constexpr uint32_t kCsrBase = 0xF0000000;

// The members are public because the arrange functions further down receive the fixture as an
// argument and change it from outside.
class IOBaseRegisterTest : public ::testing::Test {
  public:
    void Bind(InterfaceType type = InterfaceIeee1394, uint32_t registerBase = kRegisterBase,
              uint32_t csrBase = kCsrBase) {
        // A new device starts with an empty log and no queued answers, so calls made before a
        // second Bind are no longer seen through this pointer.
        device = std::make_shared<ScriptedInterface>(type);
        io.SetHardwareInterface(device, registerBase, csrBase);
    }

    IOBase io;
    std::shared_ptr<ScriptedInterface> device;
};

// Every register operation that runs the precondition, called with harmless arguments.
std::vector<std::pair<const char*, std::function<Error(IOBase&)>>> CheckedOperations() {
    // The functions take the IOBase as an argument, so one list serves every arrangement. A new
    // operation that runs the precondition belongs here too, or its refusal goes untested.
    return {
        {"ReadRegister",
         [](IOBase& io) {
             uint32_t v = 0;
             return io.ReadRegister(0x600, &v);
         }},
        {"WriteRegister", [](IOBase& io) { return io.WriteRegister(0x600, 1, false); }},
        {"ReadCSRRegister",
         [](IOBase& io) {
             uint32_t v = 0;
             return io.ReadCSRRegister(0x600, &v);
         }},
        {"WriteCSRRegister", [](IOBase& io) { return io.WriteCSRRegister(0x600, 1); }},
        {"ReadRegisterBlock",
         [](IOBase& io) {
             uint32_t v[2];
             return io.ReadRegisterBlock(0xFFFF, 0xF0F00600, v, 2);
         }},
        {"WriteRegisterBlock",
         [](IOBase& io) {
             const uint32_t v[2] = {};
             return io.WriteRegisterBlock(0xFFFF, 0xF0F00600, v, 2);
         }},
        {"GetConfigInfo",
         [](IOBase& io) {
             uint32_t a = 0, b = 0, c = 0, d = 0, e = 0, vs = 8, ms = 8;
             char vn[8], mn[8];
             return io.GetConfigInfo(&a, &b, &c, &d, &e, vn, mn, &vs, &ms);
         }},
        {"ReadPhyRegister",
         [](IOBase& io) {
             uint32_t sum = 0;
             return io.ReadPhyRegister(&sum);
         }},
    };
}

TEST_F(IOBaseRegisterTest, PreconditionsInOrderArePassedOnWithTheCheckAsCause) {
    struct Case {
        const char* name;
        std::function<void(IOBaseRegisterTest&)> arrange;
        ErrorType type;
        const char* text;
    };
    const Case cases[] = {
        {"unbound", [](IOBaseRegisterTest&) {}, ErrorNotConnected,
         "Camera object is not connected to a camera."},
        {"closed record, bases unset too",
         [](IOBaseRegisterTest& t) {
             // Handle and bases are both at fault here, and the expected text is that of the
             // handle, which shows that the handle is checked before the bases.
             t.Bind(InterfaceIeee1394, IOBase::kUnsetBase, IOBase::kUnsetBase);
             t.device->SetValid(false);
         },
         ErrorNotConnected, "Hardware Interface does not have a valid device handle."},
        {"register base unset",
         [](IOBaseRegisterTest& t) { t.Bind(InterfaceIeee1394, IOBase::kUnsetBase, kCsrBase); },
         ErrorInvalidParameter, "Invalid value parameter."},
        {"CSR base unset",
         [](IOBaseRegisterTest& t) {
             t.Bind(InterfaceIeee1394, kRegisterBase, IOBase::kUnsetBase);
         },
         ErrorInvalidParameter, "Invalid value parameter."},
        {"cleared after binding",
         [](IOBaseRegisterTest& t) {
             t.Bind();
             t.io.ClearHardwareInterface();
         },
         ErrorNotConnected, "Camera object is not connected to a camera."},
    };
    for (const Case& c : cases) {
        IOBaseRegisterTest& self = *this;
        // Each case starts unbound, so the first one needs no arrangement and later ones inherit
        // nothing.
        io.ClearHardwareInterface();
        device.reset();
        c.arrange(self);
        const Error check = io.CheckHardwareInterface();
        EXPECT_EQ(check.GetType(), c.type) << c.name;
        EXPECT_STREQ(check.GetDescription(), c.text) << c.name;
        for (const auto& operation : CheckedOperations()) {
            const Error error = operation.second(io);
            EXPECT_EQ(error.GetType(), c.type) << c.name << ": " << operation.first;
            EXPECT_STREQ(error.GetDescription(), c.text) << c.name << ": " << operation.first;
            // The operation wraps the error of the check: type and text are repeated on the
            // outside, and the original can be reached as the cause.
            EXPECT_STREQ(error.GetCause().GetDescription(), c.text)
                << c.name << ": " << operation.first;
        }
        // The unbound case has no device and so no log. In the cleared case the fixture still
        // holds the device, so its log can be read.
        if (device) {
            EXPECT_TRUE(device->Calls().empty()) << c.name;
        }
        // A refused precondition is not a failed transfer, so neither counter moves.
        EXPECT_EQ(io.GetReadFailureCount() + io.GetWriteFailureCount(), 0u) << c.name;
    }
}

TEST_F(IOBaseRegisterTest, QuadletsGoToBasePlusOffsetInTheRegisterSpace) {
    Bind(InterfaceIeee1394, 0xFFFFFFF0, kCsrBase);
    device->SetReadValue(0xCAFE0001);
    uint32_t value = 0;
    // 0xFFFFFFF0 + 0x14 is 0x100000004, of which the low 32 bits are kept.
    ASSERT_EQ(io.ReadRegister(0x14, &value), ErrorOk);  // wraps around to 4
    EXPECT_EQ(value, 0xCAFE0001u);
    ASSERT_EQ(io.WriteRegister(0x600, 7, true), ErrorOk);
    ASSERT_EQ(io.ReadCSRRegister(0x200, &value), ErrorOk);
    ASSERT_EQ(io.WriteCSRRegister(0x204, 9), ErrorOk);
    const auto calls = device->Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].address, 0x4u);
    // This sum wraps as well, in the test just as in IOBase, and comes to 0x5F0.
    EXPECT_EQ(calls[1].address, 0xFFFFFFF0u + 0x600);
    EXPECT_TRUE(calls[1].broadcast);
    EXPECT_EQ(calls[2].address, kCsrBase + 0x200);
    EXPECT_EQ(calls[3].address, kCsrBase + 0x204);
    // The CSR write takes no broadcast argument and goes out as a plain write.
    EXPECT_FALSE(calls[3].broadcast);
    for (const auto& call : calls) {
        // The high half stays 0xFFFF even where the low half wraps, so the carry is dropped and
        // not passed on.
        EXPECT_EQ(call.addressHigh, 0xFFFF);
    }
}

TEST_F(IOBaseRegisterTest, ANullValuePointerIsRefusedWithoutACountedFailure) {
    Bind();
    const Error error = io.ReadRegister(0x600, nullptr);
    EXPECT_EQ(error.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(error.GetDescription(), "Invalid value parameter.");
    // A null pointer is the caller's mistake, found before the interface is called, so it does not
    // count as a read failure.
    EXPECT_EQ(io.GetReadFailureCount(), 0u);
    EXPECT_TRUE(device->Calls().empty());
}

TEST_F(IOBaseRegisterTest, QuadletFailuresByCode) {
    struct Case {
        HALError code;
        ErrorType type;
        const char* read;
        const char* write;
    };
    const Case cases[] = {
        {HalTimeout, ErrorTimeout, "Timeout reading register 0x614. Error: 0xb.",
         "Timeout writing register 0x614 with value 0x80000000. Error: 0xb."},
        {HalFailed, ErrorLowLevelFailure, "Low level failure reading register 0x614. Error: 0x1.",
         "Low level failure writing register 0x614 with value 0x80000000. Error: 0x1."},
        {HalDriverFailure, ErrorLowLevelFailure,
         "Low level failure reading register 0x614. Error: 0x15.",
         "Low level failure writing register 0x614 with value 0x80000000. Error: 0x15."},
        {HalBusResetDuringAccess, ErrorLowLevelFailure,
         "Low level failure reading register 0x614. Error: 0x1f.",
         "Low level failure writing register 0x614 with value 0x80000000. Error: 0x1f."},
    };
    Bind();
    uint32_t expectedFailures = 0;
    for (const Case& c : cases) {
        // Two codes are queued because the plain and the CSR access use the same slot, one after
        // the other.
        device->Answer("ReadRegister", {c.code, c.code});
        device->Answer("WriteRegister", {c.code, c.code});
        for (bool csr : {false, true}) {
            uint32_t value = 0x5A5A5A5A;
            const Error read =
                csr ? io.ReadCSRRegister(0x614, &value) : io.ReadRegister(0x614, &value);
            EXPECT_EQ(read.GetType(), c.type) << c.code;
            EXPECT_STREQ(read.GetDescription(), c.read);
            EXPECT_EQ(value, 0x5A5A5A5Au) << "written on failure";
            const Error write = csr ? io.WriteCSRRegister(0x614, 0x80000000)
                                    : io.WriteRegister(0x614, 0x80000000, false);
            EXPECT_EQ(write.GetType(), c.type) << c.code;
            EXPECT_STREQ(write.GetDescription(), c.write);
            // Each pass fails one read and one write, so both counters equal the number of passes:
            // four codes for two register spaces end at 8.
            ++expectedFailures;
            EXPECT_EQ(io.GetReadFailureCount(), expectedFailures);
            EXPECT_EQ(io.GetWriteFailureCount(), expectedFailures);
        }
    }
    io.ResetReadFailureCount();
    EXPECT_EQ(io.GetReadFailureCount(), 0u);
    // The counters are independent, so resetting the reads leaves the writes at 8.
    EXPECT_EQ(io.GetWriteFailureCount(), expectedFailures);
    io.ResetWriteFailureCount();
    EXPECT_EQ(io.GetWriteFailureCount(), 0u);
}

TEST_F(IOBaseRegisterTest, BlockFailuresByCodeAndInterface) {
    struct Case {
        InterfaceType type;
        HALError code;
        ErrorType errorType;
        const char* read;
        const char* write;
    };
    // The same time-out code is judged by interface: on IEEE 1394 it is a time-out, on USB 2 a
    // low-level failure. The code in the text is 0xb in both cases, so the type alone does not
    // tell a USB caller that time ran out.
    const Case cases[] = {
        {InterfaceIeee1394, HalTimeout, ErrorTimeout,
         "Timeout during block register read. Error: 0xb.",
         "Timeout during block register write. Error: 0xb."},
        {InterfaceGigE, HalDriverFailure, ErrorLowLevelFailure,
         "Block register read failed. Error: 0x15.", "Block register write failed. Error: 0x15."},
        {InterfaceUsb2, HalTimeout, ErrorLowLevelFailure, "Block register read failed. Error: 0xb.",
         "Block register write failed. Error: 0xb."},
        {InterfaceUsb3, HalFailed, ErrorLowLevelFailure, "Block register read failed. Error: 0x1.",
         "Block register write failed. Error: 0x1."},
    };
    for (const Case& c : cases) {
        Bind(c.type);
        // One code is enough even for USB, where 130 quadlets would take three pieces, because no
        // piece follows the failed one.
        device->Answer("ReadRegisterBlock", {c.code});
        device->Answer("WriteRegisterBlock", {c.code});
        uint32_t buffer[130] = {};
        const Error read = io.ReadRegisterBlock(0xFFFF, 0xF0F01000, buffer, 130);
        EXPECT_EQ(read.GetType(), c.errorType) << c.type;
        EXPECT_STREQ(read.GetDescription(), c.read);
        const Error write = io.WriteRegisterBlock(0xFFFF, 0xF0F01000, buffer, 130);
        EXPECT_EQ(write.GetType(), c.errorType) << c.type;
        EXPECT_STREQ(write.GetDescription(), c.write);
        // The first failing piece ends the transfer.
        EXPECT_EQ(device->Calls().size(), 2u) << c.type;
        EXPECT_EQ(io.GetReadFailureCount(), 1u);
        EXPECT_EQ(io.GetWriteFailureCount(), 1u);
        // io is shared by the cases, so its counters go back to 0 and the next case can expect
        // exactly 1.
        io.ResetReadFailureCount();
        io.ResetWriteFailureCount();
    }
}

TEST_F(IOBaseRegisterTest, UsbBlocksGoInPiecesOf64QuadletsAndOthersInOne) {
    Bind(InterfaceUsb2);
    uint32_t buffer[130] = {};
    ASSERT_EQ(io.ReadRegisterBlock(0x0001, 0x1000, buffer, 130), ErrorOk);
    auto calls = device->Calls();
    ASSERT_EQ(calls.size(), 3u);
    // A full piece of 64 quadlets moves the address by 64 * 4 = 0x100, and 130 quadlets leave 2
    // for the third piece.
    const uint32_t addresses[3] = {0x1000, 0x1100, 0x1200};
    const uint32_t counts[3] = {64, 64, 2};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(calls[i].address, addresses[i]) << i;
        EXPECT_EQ(calls[i].addressHigh, 0x0001) << i;
        EXPECT_EQ(calls[i].count, counts[i]) << i;
        // The buffer pointer counts in quadlets, so it moves by 64 where the address moves by 256.
        EXPECT_EQ(calls[i].buffer, buffer + 64 * i) << i;
    }
    device->ClearCalls();
    // On USB an empty block makes no piece and so no call, yet it succeeds.
    EXPECT_EQ(io.WriteRegisterBlock(0x0001, 0x1000, buffer, 0), ErrorOk);
    EXPECT_TRUE(device->Calls().empty());
    // A failing second piece keeps the first one done and sends no third.
    device->Answer("WriteRegisterBlock", {HalOk, HalDriverFailure});
    // The error does not tell how far the transfer got: the first 64 quadlets are already written.
    EXPECT_EQ(io.WriteRegisterBlock(0x0001, 0x1000, buffer, 130), ErrorLowLevelFailure);
    EXPECT_EQ(device->Calls().size(), 2u);

    Bind(InterfaceIeee1394);
    ASSERT_EQ(io.ReadRegisterBlock(0xFFFF, 0x1000, buffer, 130), ErrorOk);
    // Without pieces an empty block is still passed on, so the interface sees a call with a count
    // of 0.
    EXPECT_EQ(io.ReadRegisterBlock(0xFFFF, 0x1000, buffer, 0), ErrorOk);
    calls = device->Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].count, 130u);
    EXPECT_EQ(calls[1].count, 0u);
}

TEST_F(IOBaseRegisterTest, ConfigurationInformationArgumentsAndCodes) {
    Bind();
    uint32_t base = 0, vendor = 0, chip = 0, sw = 0, subSw = 0, vendorSize = 8, modelSize = 8;
    char vendorName[8], modelName[8];
    // The outer variables are captured by reference, so the sizes one call writes are what the
    // next call passes in and what the checks below read.
    auto call = [&](uint32_t* unitSw, uint32_t* unitSubSw) {
        return io.GetConfigInfo(&base, &vendor, &chip, unitSw, unitSubSw, vendorName, modelName,
                                &vendorSize, &modelSize);
    };
    // The chip pointer is required, so leaving it out is refused before the interface is called.
    const Error missing = io.GetConfigInfo(&base, &vendor, nullptr, &sw, &subSw, vendorName,
                                           modelName, &vendorSize, &modelSize);
    EXPECT_EQ(missing.GetType(), ErrorInvalidParameter);
    EXPECT_STREQ(missing.GetDescription(), "Invalid parameter.");
    EXPECT_TRUE(device->Calls().empty());

    ASSERT_EQ(call(nullptr, nullptr), ErrorOk);
    ASSERT_EQ(device->Calls().size(), 1u);
    // The two unit version pointers may be null for the caller, but the interface is still given
    // real ones, so IOBase has to supply its own.
    EXPECT_TRUE(device->Calls()[0].unitVersionsGiven);

    // The codes are handed out in order, the time-out to the first call and the small array to the
    // second.
    device->Answer("GetConfigInfo", {HalTimeout, HalArrayTooSmall});
    const Error timeout = call(&sw, &subSw);
    EXPECT_EQ(timeout.GetType(), ErrorTimeout);
    EXPECT_STREQ(timeout.GetDescription(),
                 "Timeout getting configuration information. Error: 0xb.");
    const Error small = call(&sw, &subSw);
    EXPECT_EQ(small.GetType(), ErrorLowLevelFailure);
    EXPECT_STREQ(small.GetDescription(),
                 "Low level failure getting configuration information. Error: 0x17.");
    // The sizes 40 and 60 come from the device and reach the caller although the call failed, so
    // the caller can get larger buffers and try again.
    EXPECT_EQ(vendorSize, 40u);
    EXPECT_EQ(modelSize, 60u);
    // Neither failure counts as a read failure, unlike those of register and block reads.
    EXPECT_EQ(io.GetReadFailureCount(), 0u);
}

}  // namespace
