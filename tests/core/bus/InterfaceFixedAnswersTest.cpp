/*
 * Runs three device object classes through one table of calls and checks which calls answer with a
 * fixed code, which reach the device, and what is left after Close. Slots() supplies the rows;
 * ExpectFixedAnswers walks them on an open object and skips the forwarding ones, while
 * ExpectClosedAnswers walks them all on a closed one. Both compare the fixture's request count
 * after each call with a count taken at the start, so a right code that costs device traffic still
 * fails. Each class's main test makes one real register read between the two passes, and Close has
 * to come last because nothing here reopens an object.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "sim/1394/Ieee1394Driver.h"
#include "tests/core/bus/InterfaceTestWorld.h"

using namespace Vantrel2;

namespace {

// Negative so that it cannot equal a code in the table. A row with this value is skipped while the
// object is open and must answer HalInvalidHandle once it is closed.
constexpr int kForwards = -1;
// The values index Slot::answer directly, so their order must match the last three arguments of
// add in Slots().
enum Column { k1394 = 0, kUsb = 1, kGigE = 2 };

// One slot of the table: how to call it, and per class its fixed answer or kForwards.
struct Slot {
    // Printed on failure; all rows share the same assertion lines, so the name is the only way to
    // tell which row failed.
    const char* name;
    // Takes the common base, so one row serves all three classes. Each lambda supplies its own
    // arguments and output storage, which lets the table be run repeatedly.
    std::function<HALError(HardwareInterface&)> call;
    // Held as int so that kForwards fits beside the codes; the expectations cast back to HALError
    // only after ruling the marker out.
    int answer[3];
};

// Only fills the callback argument of the IsoInit row, which forwards in every column and so is
// called on closed objects only.
void IgnoreAbort(std::weak_ptr<Iso>) {}

// The table is built once, by a lambda run on first use, and the same instance is returned
// afterwards, so the open and closed passes read identical expectations.
const std::vector<Slot>& Slots() {
    static const std::vector<Slot> slots = [] {
        std::vector<Slot> table;
        auto add = [&](const char* name, std::function<HALError(HardwareInterface&)> call,
                       int a1394, int usb, int gige) {
            table.push_back({name, std::move(call), {a1394, usb, gige}});
        };
        // An F makes no claim about the open object, because the open pass skips it; real
        // forwarding is shown by the register reads in the tests below.
        const int F = kForwards;
        add(
            "CheckDriverCompatibility",
            [](HardwareInterface& o) {
                std::string message;
                return o.CheckDriverCompatibility(VT2Version{2, 11, 0, 3}, message);
            },
            F, F, F);
        // Worked row: after Close the 1394 and USB objects must answer HalInvalidHandle here,
        // while the GigE object still answers 20, as it did when open.
        add(
            "GetDriverDeviceName",
            [](HardwareInterface& o) {
                std::string name;
                return o.GetDriverDeviceName(name);
            },
            F, F, 20);
        // On 1394 this call really closes the object, so the F also keeps the open pass from
        // closing what it is still testing. The USB and GigE objects answer 5 and stay usable, as
        // their later reads show.
        add(
            "CloseDevice", [](HardwareInterface& o) { return o.CloseDevice(); }, F, 5, 5);
        add(
            "GetConfigInfo",
            [](HardwareInterface& o) {
                // vSize and mSize must match the lengths of the two name arrays below; change them
                // together.
                uint32_t base = 0, vendor = 0, chip = 0, sw = 0, subSw = 0, vSize = 64, mSize = 64;
                char vendorName[64], modelName[64];
                return o.GetConfigInfo(&base, &vendor, &chip, &sw, &subSw, vendorName, modelName,
                                       &vSize, &mSize);
            },
            F, F, F);
        add(
            "ReadUsbTopology",
            [](HardwareInterface& o) {
                uint32_t node = 0, bus = 0, count = 0;
                // The null last argument is never put to an open USB object, since that column
                // forwards; the other two columns must give their fixed answer in spite of it.
                return o.ReadUsbTopology(&node, &bus, &count, nullptr);
            },
            20, F, 20);
        add(
            "ReadTopologyMap",
            [](HardwareInterface& o) {
                uint32_t node = 0, bus = 0, count = 0;
                return o.ReadTopologyMap(&node, &bus, &count, nullptr);
            },
            F, 20, 20);
        add(
            "ReadNodeGuids",
            [](HardwareInterface& o) {
                std::vector<uint32_t> values;
                return o.ReadNodeGuids(values);
            },
            F, 20, 20);
        add(
            "GetBusNodeInfo",
            [](HardwareInterface& o) {
                uint32_t index = 0, value = 0, node = 0;
                return o.GetBusNodeInfo(&index, &value, &node);
            },
            F, 20, 20);
        add(
            "GetAsyncTimeoutAndRetries",
            [](HardwareInterface& o) {
                uint32_t timeout = 0, retries = 0;
                return o.GetAsyncTimeoutAndRetries(&timeout, &retries);
            },
            F, F, F);
        add(
            "SetAsyncTimeoutAndRetries",
            [](HardwareInterface& o) { return o.SetAsyncTimeoutAndRetries(100000, 2); }, F, F, F);
        add(
            "WriteRegister",
            [](HardwareInterface& o) { return o.WriteRegister(0xF0F00600, 0xFFFF, 0, false); }, F,
            F, F);
        add(
            "ReadRegister",
            [](HardwareInterface& o) {
                uint32_t value = 0;
                return o.ReadRegister(0xF0F00600, 0xFFFF, &value);
            },
            F, F, F);
        add(
            "WriteRegisterBlock",
            [](HardwareInterface& o) {
                const uint32_t values[2] = {0, 0};
                return o.WriteRegisterBlock(0xF0F00600, 0xFFFF, values, 2);
            },
            F, F, F);
        add(
            "ReadRegisterBlock",
            [](HardwareInterface& o) {
                // Left uninitialised because only the returned code is compared; the count passed
                // below must match the array length.
                uint32_t values[2];
                return o.ReadRegisterBlock(0xF0F00600, 0xFFFF, values, 2);
            },
            F, F, F);
        add(
            "IsoInit",
            [](HardwareInterface& o) {
                IsoSettings settings;
                return o.IsoInit(&settings, &IgnoreAbort, std::weak_ptr<Iso>());
            },
            F, F, F);
        add(
            "IsoCleanup", [](HardwareInterface& o) { return o.IsoCleanup(IsoSettings()); }, F, F,
            F);
        add(
            "IsoStart",
            [](HardwareInterface& o) {
                // An empty array and null callbacks are enough, as no column runs this row on an
                // open object and so no stream is started.
                HALBufferArray buffers;
                return o.IsoStart(&buffers, nullptr, nullptr);
            },
            F, F, F);
        add(
            "IsoCancel", [](HardwareInterface& o) { return o.IsoCancel(); }, F, F, 20);
        add(
            "IsoStop", [](HardwareInterface& o) { return o.IsoStop(); }, F, F, F);
        add(
            "RequeueBuffer",
            [](HardwareInterface& o) {
                // The buffer dies when the lambda returns. With F in all three columns it is only
                // ever offered to a closed object, which must refuse it.
                HALBuffer buffer;
                return o.RequeueBuffer(&buffer);
            },
            F, F, F);
        // The reverse of most bus rows: 1394 has the fixed answer, and the other two classes
        // forward.
        add(
            "RegisterEvent",
            [](HardwareInterface& o) {
                void* handle = nullptr;
                return o.RegisterEvent(&handle);
            },
            5, F, F);
        add(
            "DeregisterEvent",
            [](HardwareInterface& o) {
                void* handle = nullptr;
                return o.DeregisterEvent(&handle);
            },
            5, F, F);
        add(
            "GetDriverType",
            [](HardwareInterface& o) {
                uint32_t type = 0;
                return o.GetDriverType(&type);
            },
            F, F, F);
        // On 1394 and GigE the answer is 0 both before and after Close, so this result cannot tell
        // a caller that the object is closed.
        add(
            "LockStream", [](HardwareInterface& o) { return o.LockStream(true); }, 0, F, 0);
        add(
            "ReservedOperation1", [](HardwareInterface& o) { return o.ReservedOperation1(); }, 0, F,
            0);
        add(
            "ReservedOperation2", [](HardwareInterface& o) { return o.ReservedOperation2(); }, 0, F,
            0);
        add(
            "GetPCIeBusSpeed",
            [](HardwareInterface& o) {
                uint32_t speed = 0;
                return o.GetPCIeBusSpeed(&speed);
            },
            F, F, F);
        add(
            "ReadPhyRegister",
            [](HardwareInterface& o) {
                uint32_t value = 0;
                return o.ReadPhyRegister(0, 0, 2, &value);
            },
            F, 5, 5);
        add(
            "WritePhyRegister", [](HardwareInterface& o) { return o.WritePhyRegister(0, 0, 1, 0); },
            F, 5, 5);
        add(
            "ReadCardRegister",
            [](HardwareInterface& o) {
                uint32_t value = 0;
                return o.ReadCardRegister(0x480, &value);
            },
            20, F, 20);
        add(
            "SetBandwidthAllocation",
            [](HardwareInterface& o) { return o.SetBandwidthAllocation(true); }, F, 20, 20);
        add(
            "GetBandwidthAllocation",
            [](HardwareInterface& o) {
                bool on = false;
                return o.GetBandwidthAllocation(&on);
            },
            F, 20, 20);
        add(
            "GetMaxBusSpeed",
            [](HardwareInterface& o) {
                uint32_t speed = 0;
                return o.GetMaxBusSpeed(&speed);
            },
            F, F, 0);
        add(
            "SetAsyncBusSpeed", [](HardwareInterface& o) { return o.SetAsyncBusSpeed(2); }, F, 20,
            20);
        add(
            "FireBusReset", [](HardwareInterface& o) { return o.FireBusReset(); }, F, 5, 5);
        add(
            "GetBusStatistics",
            [](HardwareInterface& o) {
                BusStatistics statistics;
                return o.GetBusStatistics(&statistics);
            },
            F, 5, 5);
        add(
            "GetCycleTime",
            [](HardwareInterface& o) {
                TimeStamp stamp;
                return o.GetCycleTime(&stamp);
            },
            F, 5, 5);
        // No column forwards, so this row is checked for its code and for zero requests in both
        // passes of every class.
        add(
            "ResetBusEventCounters", [](HardwareInterface& o) { return o.ResetBusEventCounters(); },
            0, 5, 5);
        add(
            "SetHeartbeat", [](HardwareInterface& o) { return o.SetHeartbeat(true); }, 20, 20, F);
        add(
            "SetPacketCapture",
            [](HardwareInterface& o) {
                const std::vector<uint32_t> filter = {1};
                return o.SetPacketCapture(std::make_shared<std::list<OriginalPacket>>(), &filter);
            },
            20, 20, F);
        add(
            "GetMaxTransferSize",
            [](HardwareInterface& o) {
                uint64_t size = 0;
                return o.GetMaxTransferSize(&size);
            },
            F, 20, 20);
        return table;
    }();
    return slots;
}

// Every fixed answer of the class's column, with no request reaching the device.
void ExpectFixedAnswers(HardwareInterface& object, Column column,
                        const std::function<size_t()>& requests) {
    // Taken once for the whole walk, so a single stray request fails its own row and every later
    // one; the first name reported is the culprit.
    const size_t before = requests();
    for (const Slot& slot : Slots()) {
        // A forwarding call would send requests and break the count, and its answer depends on the
        // device rather than on the class.
        if (slot.answer[column] == kForwards) {
            continue;
        }
        EXPECT_EQ(slot.call(object), static_cast<HALError>(slot.answer[column])) << slot.name;
        EXPECT_EQ(requests(), before) << slot.name;
    }
    // The 1394 answer is not pinned while the object is open; after Close all three classes must
    // answer false.
    if (column != k1394) {
        EXPECT_FALSE(object.IsLargeMemory64BitSystem());
    }
}

// After Close: every slot that reaches the record answers 25 without a request, the fixed ones
// keep their answers, and the type and flag queries give their closed answers.
void ExpectClosedAnswers(HardwareInterface& object, Column column,
                         const std::function<size_t()>& requests) {
    // The caller must have closed the object already. The baseline is taken after that, so
    // requests made by Close itself do not count.
    const size_t before = requests();
    for (const Slot& slot : Slots()) {
        // For example, GetMaxTransferSize has F, 20, 20: a closed 1394 object must answer
        // HalInvalidHandle, a closed USB or GigE object still 20.
        const HALError expected = slot.answer[column] == kForwards
                                      ? HalInvalidHandle
                                      : static_cast<HALError>(slot.answer[column]);
        EXPECT_EQ(slot.call(object), expected) << slot.name;
        EXPECT_EQ(requests(), before) << slot.name;
    }
    EXPECT_FALSE(object.HasValidHandle());
    EXPECT_FALSE(object.IsLargeMemory64BitSystem());
    // Only the 1394 object still knows its type without an open record; the other two fall back to
    // InterfaceUnknown.
    EXPECT_EQ(object.GetInterfaceType(), column == k1394 ? InterfaceIeee1394 : InterfaceUnknown);
    // A second Close must report the missing record, and the count below shows that it sends
    // nothing either.
    EXPECT_EQ(object.Close(), HalInvalidHandle);
    EXPECT_EQ(requests(), before);
}

using bustest::GigEInterfaceTest;
using bustest::Ieee1394InterfaceTest;
using bustest::UsbInterfaceTest;

TEST_F(Ieee1394InterfaceTest, FixedAnswersForwardingAndClosedAnswers) {
    auto requests = [this] { return Requests(); };
    ExpectFixedAnswers(*object, k1394, requests);
    EXPECT_EQ(object->GetInterfaceType(), InterfaceIeee1394);

    // The simulated camera uses full addresses: high part 0xFFFF and low part 0xF0F00600, as
    // passed to ReadRegister below, join to 0xFFFFF0F00600.
    driverCamera.camera->Registers().DefineRange(0xFFFFF0F00600ull, 1, 0x12345678);
    // Counts asynchronous reads alone, so the check below proves that one ReadRegister becomes
    // exactly one such request.
    const size_t reads = driverCamera.driver->RequestCount(sim::kIoctl1394AsyncRead);
    uint32_t value = 0;
    ASSERT_EQ(object->ReadRegister(0xF0F00600, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0x12345678u);
    EXPECT_EQ(driverCamera.driver->RequestCount(sim::kIoctl1394AsyncRead), reads + 1);

    ASSERT_EQ(object->Close(), HalOk);
    ExpectClosedAnswers(*object, k1394, requests);
    // The calls below have no row in Slots(), so their closed answers are checked here against a
    // new baseline.
    const size_t closed = requests();
    uint16_t number = 0;
    uint32_t raw = 0;
    EXPECT_EQ(object->GetNodeNumber(&number), HalInvalidHandle);
    EXPECT_EQ(object->GetBusNumber(&number), HalInvalidHandle);
    EXPECT_EQ(object->SetNodeNumber(1), HalInvalidHandle);
    EXPECT_EQ(object->SetBusNumber(1), HalInvalidHandle);
    EXPECT_EQ(object->ReadCycleTimeRegister(&raw), HalInvalidHandle);
    EXPECT_EQ(requests(), closed);
}

// CloseDevice and Close end the same record: whichever comes first succeeds, and both report
// HalInvalidHandle from then on.
TEST_F(Ieee1394InterfaceTest, CloseDeviceFreesTheRecordOnce) {
    ASSERT_EQ(object->CloseDevice(), HalOk);
    EXPECT_FALSE(object->HasValidHandle());
    EXPECT_EQ(object->CloseDevice(), HalInvalidHandle);
    EXPECT_EQ(object->Close(), HalInvalidHandle);
}

TEST_F(UsbInterfaceTest, FixedAnswersForwardingAndClosedAnswers) {
    auto requests = [this] { return Requests(); };
    ExpectFixedAnswers(*object, kUsb, requests);

    driver->Device().DefineRegister(0xFFFFF0F00600ull, 0x0BADCAFE);
    const size_t before = Requests();
    uint32_t value = 0;
    ASSERT_EQ(object->ReadRegister(0xF0F00600, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0x0BADCAFEu);
    // Only growth is required, not an exact number of requests per read, unlike in the 1394 and
    // GigE tests.
    EXPECT_GT(Requests(), before);

    ASSERT_EQ(object->Close(), HalOk);
    ExpectClosedAnswers(*object, kUsb, requests);
    uint32_t info = 0;
    EXPECT_EQ(object->GetUsbLinkInfo(&info), HalInvalidHandle);
    EXPECT_EQ(object->GetUsbPortStatus(&info), HalInvalidHandle);
    EXPECT_FALSE(object->IsU3VDevice());
}

TEST_F(GigEInterfaceTest, FixedAnswersForwardingAndClosedAnswers) {
    auto requests = [this] { return Requests().size(); };
    ExpectFixedAnswers(*object, kGigE, requests);

    camera->SetRegister(0xF0F00600, 0x600D0001);
    uint32_t value = 0;
    ASSERT_EQ(object->ReadRegister(0xF0F00600, 0xFFFF, &value), HalOk);
    EXPECT_EQ(value, 0x600D0001u);
    // An absolute count: the fixed-answer pass sent nothing, so this read is the only request
    // recorded so far.
    EXPECT_EQ(Requests().size(), 1u);

    ASSERT_EQ(object->Close(), HalOk);
    ExpectClosedAnswers(*object, kGigE, requests);
    uint32_t out = 0;
    const uint32_t values[1] = {0};
    uint8_t bytes[4] = {};
    PacketResendInfo resend;
    // The calls run in list order while the array is initialised and are judged afterwards by
    // index; a failure at operation 6, for instance, means DiscoverPacketSize.
    const HALError closed[] = {
        object->ReadGVCPRegister(0x0938, &out),
        object->WriteGVCPRegister(0x0938, 1, false),
        object->ReadGVCPRegisterBlock(0x0938, &out, 1),
        object->WriteGVCPRegisterBlock(0x0938, values, 1),
        object->ReadGVCPMemory(0x0048, bytes, 1),
        object->WriteGVCPMemory(0x0048, bytes, 1),
        object->DiscoverPacketSize(&out),
        object->GetLocalApplicationIPAddress(&out),
        object->GetLocalApplicationPort(&out),
        object->GetNumResendPacketsRequested(&out),
        object->GetNumResendPacketsReceived(&out),
        object->ResetNumResendPacketsRequested(),
        object->ResetNumResendPacketsReceived(),
        object->GetPacketResendInfo(&resend),
        object->SetPacketResendInfo(&resend),
        object->SetMulticastAddress(0xEF000001),
        object->SetReceiverMode(true),
    };
    for (size_t i = 0; i < sizeof(closed) / sizeof(closed[0]); ++i) {
        EXPECT_EQ(closed[i], HalInvalidHandle) << "GigE-only operation " << i;
    }
    EXPECT_FALSE(object->IsUpdaterMode());
    // Still the one read made before Close, so neither the closed pass nor the operations above
    // reached the camera.
    EXPECT_EQ(Requests().size(), 1u);
}

}  // namespace
