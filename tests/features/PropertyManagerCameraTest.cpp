/*
 * Runs PropertyManager against simulated cameras and compares the exact register reads and writes
 * of each call with an expected list. A test picks a preset and bus through Use, may change
 * registers behind the library's back with Poke, makes a call and then takes the log. A property
 * spans an inquiry register, a value register and, where it has absolute values, a register that
 * points to a block with minimum, maximum and value. The log is cleared between steps, since a
 * list covers everything since the last clearing.
 */
#include <gtest/gtest.h>

#include "TestNetwork.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "features/PropertyManager.h"
#include "features/PropertyTable.h"
#include "sim/iidc/IidcPropertyBehaviour.h"
#include "tests/features/RigLog.h"
#include "tests/support/CameraRig.h"

using namespace Vantrel2;
using riglog::Access;
using riglog::CauseText;
using riglog::Log;
using riglog::Read;
using riglog::Text;
using riglog::Write;
using testsupport::CameraRig;
using testsupport::RigBus;

namespace {

// Copies the object representation, so a float can be compared with a register word bit for bit:
// 0.015625f gives 0x3C800000.
uint32_t BitsOf(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// An error without a cause still returns one from GetCause, of type ErrorUninitialized.
bool HasCause(const Error& error) {
    return error.GetCause().GetType() != ErrorUninitialized;
}

// The other fields keep their defaults, so a set made straight from this record clears all flags
// and writes value 0.
Property PropertyOf(PropertyType type) {
    Property prop;
    prop.type = type;
    return prop;
}

// Feature registers of the presets, by offset from the command base.
constexpr uint32_t kSharpnessInq = 0x508;
// A property's value register lies 0x300 above its inquiry register and its absolute-offset
// register 0x200 above it: shutter has 0x51C, 0x81C and 0x71C.
constexpr uint32_t kWhiteBalance = 0x80C;
constexpr uint32_t kShutter = 0x81C;
constexpr uint32_t kShutterAbs = 0x71C;
// The pointer counts quadlets: 0x003C0244 times 4 is 0x00F00910, which is 0x910 past the command
// base at 0x00F00000. Minimum, maximum and value follow at +0, +4 and +8.
constexpr uint32_t kShutterBlock = 0x910;  // the presets' q 0x003C0244
constexpr uint32_t kGain = 0x820;
constexpr uint32_t kTemperature = 0x82C;
constexpr uint32_t kTriggerMode = 0x830;
constexpr uint32_t kBrightness = 0x800;
constexpr uint32_t kBrightnessAbs = 0x700;
constexpr uint32_t kBrightnessInq = 0x500;

// There is no SetUp here, so `rig` is null until a test calls Use or one of its shortcuts.
// Registers, Poke and TakeLog all go through `rig` and must come after that.
class PropertyManagerCameraTest : public ::testing::Test {
  protected:
    // The manager lets go of the old rig before the rig is destroyed. Clearing the log last keeps
    // accesses made while binding out of the first list a test compares.
    void Use(sim::IidcPreset preset, RigBus bus) {
        properties.ClearHardwareInterface();
        rig.reset();  // one simulated machine at a time
        rig = std::make_unique<CameraRig>(preset, bus);
        ASSERT_NE(rig->Interface(), nullptr);
        rig->Bind(properties);
        Registers().ClearAccessLog();
    }
    void UseColourUsb3() { Use(sim::IidcPreset::kSorvane3, RigBus::kUsb3Host); }
    void UseMono1394() { Use(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera); }

    sim::RegisterStore& Registers() { return rig->Registers(); }
    // Changes the register directly, without an entry in the access log, so a test can poke and
    // then compare the log without clearing it first.
    void Poke(uint32_t offset, uint32_t value) {
        ASSERT_TRUE(Registers().Poke(rig->Address(offset), value)) << std::hex << offset;
    }
    // Reading also clears, so consecutive calls split the traffic into one list per operation.
    std::vector<Access> TakeLog() {
        std::vector<Access> log = Log(rig->Model());
        Registers().ClearAccessLog();
        return log;
    }

    std::unique_ptr<CameraRig> rig;
    // Declared after `rig`, so it is destroyed first and does not outlive the camera it is bound
    // to.
    PropertyManager properties;
};

// Both presets on their own buses, for the paths they share.
class PropertyManagerBothPresetsTest : public PropertyManagerCameraTest,
                                       public ::testing::WithParamInterface<bool> {
  protected:
    // Tests on this fixture start with a bound rig. The parameter chooses the preset and the bus
    // together, not each on its own.
    void SetUp() override {
        if (GetParam()) {
            UseColourUsb3();
        } else {
            UseMono1394();
        }
    }
};

INSTANTIATE_TEST_SUITE_P(Presets, PropertyManagerBothPresetsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             // Without this the two instances would be named by their index, and a
                             // failure would not say which camera it was on.
                             return info.param ? "ColourUsb3" : "Mono1394";
                         });

}  // namespace

// Every row on a camera whose every property has absolute values and registers of its own, so
// a row that named another property's register would read another property's numbers.
TEST_F(PropertyManagerCameraTest, EachTypeReadsItsOwnRegistersAndReportsItsUnits) {
    UseMono1394();
    sim::MakeEveryPropertyAbsolute(rig->Model());
    const struct {
        PropertyType type;
        uint32_t inquiry;
        uint32_t value;
        uint32_t absOffset;
        const char* unit;
        const char* unitAbbr;
        float scale;
    } rows[] = {
        {PropertyTypeBrightness, 0x500, 0x800, 0x700, "Percent", "%", 1.0f},
        {PropertyTypeAutoExposure, 0x504, 0x804, 0x704, "Exposure Value", "EV", 1.0f},
        {PropertyTypeSharpness, 0x508, 0x808, 0x708, "", "", 1.0f},
        {PropertyTypeWhiteBalance, 0x50C, 0x80C, 0x70C, "Kelvin", "K", 1.0f},
        {PropertyTypeHue, 0x510, 0x810, 0x710, "Degree", "deg", 1.0f},
        {PropertyTypeSaturation, 0x514, 0x814, 0x714, "Percent", "%", 1.0f},
        {PropertyTypeGamma, 0x518, 0x818, 0x718, "", "", 1.0f},
        {PropertyTypeShutter, 0x51C, 0x81C, 0x71C, "Milliseconds", "ms", 1000.0f},
        {PropertyTypeGain, 0x520, 0x820, 0x720, "Decibels", "dB", 1.0f},
        {PropertyTypeIris, 0x524, 0x824, 0x724, "F Number", "F", 1.0f},
        {PropertyTypeFocus, 0x528, 0x828, 0x728, "Meters", "m", 1.0f},
        {PropertyTypeTemperature, 0x52C, 0x82C, 0x72C, "Celcius", "C", 0.01f},
        {PropertyTypeTriggerMode, 0x530, 0x830, 0x730, "Times", "t", 1.0f},
        {PropertyTypeTriggerDelay, 0x534, 0x834, 0x734, "Seconds", "s", 1.0f},
        {PropertyTypeFrameRate, 0x53C, 0x83C, 0x73C, "Frames Per Second", "fps", 1.0f},
        {PropertyTypeZoom, 0x580, 0x880, 0x780, "Power", "X", 1.0f},
        {PropertyTypePan, 0x584, 0x884, 0x784, "Degrees", "deg", 1.0f},
        {PropertyTypeTilt, 0x588, 0x888, 0x788, "Degrees", "deg", 1.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.type);
        // The register's position serves as the number that tells properties apart. Shutter is
        // (0x51C - 0x500) / 4 = 7, so its minimum is 7, its maximum 0x107 and its block starts
        // 0x70 into the area; tilt is 34.
        const uint32_t index = (row.inquiry - 0x500) / 4;
        const uint32_t block = sim::kEveryPropertyBlocks + 0x10 * index;
        const float n = static_cast<float>(index);

        // The table row is checked on its own as well, because the scale in it is what turns
        // camera units into the reported ones.
        const PropertyTableEntry* entry = nullptr;
        ASSERT_TRUE(LookupPropertyTableEntry(row.type, &entry));
        EXPECT_EQ(entry->type, static_cast<uint32_t>(row.type));
        EXPECT_EQ(entry->scale, row.scale);

        PropertyInfo info;
        info.type = row.type;
        ASSERT_EQ(properties.GetPropertyInfo(&info), ErrorOk);
        EXPECT_TRUE(info.present && info.absValSupported && info.autoSupported &&
                    info.manualSupported);
        EXPECT_FALSE(info.onOffSupported || info.onePushSupported || info.readOutSupported);
        EXPECT_EQ(info.min, index);
        EXPECT_EQ(info.max, 0x100 + index);
        // Both limits are scaled like the value: shutter's 7 and 107 seconds come out as 7000 and
        // 107000 milliseconds.
        EXPECT_FLOAT_EQ(info.absMin, n * row.scale);
        EXPECT_FLOAT_EQ(info.absMax, (100.0f + n) * row.scale);
        EXPECT_STREQ(info.unit, row.unit);
        EXPECT_STREQ(info.unitAbbr, row.unitAbbr);
        // The minimum is in bits 12 to 23 of the inquiry word and the maximum in bits 0 to 11, so
        // shutter reads 0xC3007107. The order is fixed too: the pointer is read only after the
        // inquiry has announced absolute values.
        EXPECT_EQ(TakeLog(), (std::vector<Access>{
                                 Read(row.inquiry, 0xC3000000u | index << 12 | (0x100 + index)),
                                 Read(row.absOffset, 0x003C0000u + block / 4),
                                 Read(block, BitsOf(n)), Read(block + 4, BitsOf(100.0f + n))}));

        Property prop = PropertyOf(row.type);
        ASSERT_EQ(properties.GetProperty(&prop), ErrorOk);
        EXPECT_TRUE(prop.present);
        EXPECT_EQ(prop.valueA, index);
        std::vector<Access> expected{Read(row.value, 0x80000000u | index)};
        // White balance is the exception: even on a camera that gives it a block, its absolute
        // value stays 0 and neither the pointer nor the block is read.
        if (row.type == PropertyTypeWhiteBalance) {
            EXPECT_EQ(prop.absValue, 0.0f);
        } else {
            EXPECT_FLOAT_EQ(prop.absValue, (n + 0.5f) * row.scale);
            expected.push_back(Read(row.absOffset, 0x003C0000u + block / 4));
            expected.push_back(Read(block + 8, BitsOf(n + 0.5f)));
        }
        EXPECT_EQ(TakeLog(), expected);
    }
}

TEST_F(PropertyManagerCameraTest, TypesWithoutARowFailBeforeAnyAccess) {
    UseColourUsb3();
    for (const uint32_t type : {18u, 19u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(type);
        const auto t = static_cast<PropertyType>(type);
        // Starting from a non-null pointer shows that a failed lookup sets it to null and does not
        // just leave it alone.
        const PropertyTableEntry stale{};
        const PropertyTableEntry* entry = &stale;
        EXPECT_FALSE(LookupPropertyTableEntry(t, &entry));
        EXPECT_EQ(entry, nullptr);

        PropertyInfo info;
        info.type = t;
        Error error = properties.GetPropertyInfo(&info);
        EXPECT_EQ(error.GetType(), ErrorFailed);
        EXPECT_EQ(Text(error), "Feature lookup failed.");
        Property prop = PropertyOf(t);
        error = properties.GetProperty(&prop);
        EXPECT_EQ(error.GetType(), ErrorFailed);
        EXPECT_EQ(Text(error), "Feature lookup failed.");
        // The set has a text of its own for the same failure, so the two messages are not
        // interchangeable.
        error = properties.SetProperty(&prop);
        EXPECT_EQ(error.GetType(), ErrorFailed);
        EXPECT_EQ(Text(error), "Property lookup failed.");
    }
    // Covers all the calls of the loop: the table is consulted before the camera.
    EXPECT_TRUE(Log(rig->Model()).empty());

    EXPECT_EQ(Text(properties.GetPropertyInfo(nullptr)), "Invalid PropertyInfo parameter.");
    EXPECT_EQ(Text(properties.GetProperty(nullptr)), "Invalid property parameter.");
    EXPECT_EQ(Text(properties.SetProperty(nullptr)), "Invalid property parameter.");
    EXPECT_EQ(properties.SetProperty(nullptr).GetType(), ErrorInvalidParameter);
}

TEST_P(PropertyManagerBothPresetsTest, AnAbsentPropertyReadsAsFoundAndIsNeverWritten) {
    Poke(kShutter, 0x47ABC123);  // presence clear, every flag and both values set
    Property prop = PropertyOf(PropertyTypeShutter);
    // Stale values, to show that a read of an absent property zeroes both fields. The register
    // does hold 0xABC in bits 12 to 23, but it is not passed on.
    prop.valueB = 7;
    prop.absValue = 3.0f;
    ASSERT_EQ(properties.GetProperty(&prop), ErrorOk);
    EXPECT_FALSE(prop.present);
    EXPECT_TRUE(prop.absControl && prop.onePush && prop.onOff && prop.autoManualMode);
    EXPECT_EQ(prop.valueA, 0x123u);
    EXPECT_EQ(prop.valueB, 0u);
    EXPECT_EQ(prop.absValue, 0.0f);
    // A single read: with the presence bit clear the absolute pointer is not followed, although
    // the absolute-control bit is set.
    EXPECT_EQ(TakeLog(), (std::vector<Access>{Read(kShutter, 0x47ABC123)}));

    prop.valueA = 1;
    // The flag is also passed as the second argument, broadcast, so the refusal is checked for a
    // plain integer set and for a broadcast absolute one.
    for (const bool absolute : {false, true}) {
        prop.absControl = absolute;
        const Error error = properties.SetProperty(&prop, absolute);
        EXPECT_EQ(error.GetType(), ErrorPropertyNotPresent);
        EXPECT_EQ(Text(error), "Property not present.");
    }
    EXPECT_TRUE(riglog::Writes(rig->Model()).empty());
}

// The maker's GigE Vision camera reaches the same registers through GVCP.
TEST_F(PropertyManagerCameraTest, AShutterReadAndSetOnTheGigEVisionCamera) {
    VT2_REQUIRE_PRIVATE_NETWORK();
    Use(sim::IidcPreset::kNimbett, RigBus::kGigE);
    Poke(kShutter, 0x82ABC1E0);
    Property prop = PropertyOf(PropertyTypeShutter);
    ASSERT_EQ(properties.GetProperty(&prop), ErrorOk);
    EXPECT_EQ(prop.valueA, 0x1E0u);
    EXPECT_EQ(prop.valueB, 0xABCu);
    prop.absControl = false;
    prop.valueA = 0x0FF;
    ASSERT_EQ(properties.SetProperty(&prop), ErrorOk);
    // Only the low 12 bits are compared, which hold the first value; the flags and the second
    // value above them are left out here.
    EXPECT_EQ(rig->Stored(kShutter) & 0xFFF, 0x0FFu);
}

TEST_F(PropertyManagerCameraTest, WhiteBalanceCarriesTwoValuesAndNoAbsoluteOne) {
    UseColourUsb3();
    Property prop = PropertyOf(PropertyTypeWhiteBalance);
    ASSERT_EQ(properties.GetProperty(&prop), ErrorOk);
    EXPECT_EQ(prop.valueA, 0x200u);
    EXPECT_EQ(prop.valueB, 0x300u);
    // Both values come from this one word: 0x200 from bits 0 to 11 and 0x300 from bits 12 to 23.
    EXPECT_EQ(TakeLog(), (std::vector<Access>{Read(kWhiteBalance, 0x82300200)}));

    prop.onOff = true;
    prop.autoManualMode = false;
    prop.valueA = 0x123;
    prop.valueB = 0x1456;  // keeps its low 12 bits
    ASSERT_EQ(properties.SetProperty(&prop), ErrorOk);
    EXPECT_EQ(rig->Stored(kWhiteBalance), 0x82456123u);

    Registers().ClearAccessLog();
    prop.absControl = true;
    const Error error = properties.SetProperty(&prop);
    EXPECT_EQ(error.GetType(), ErrorPropertyNotPresent);
    EXPECT_EQ(Text(error), "Absolute value for white balance is not available.");
    // The refusal comes after the presence check, which needs the read, and before any write, so
    // the register keeps 0x82456123.
    EXPECT_EQ(TakeLog(), (std::vector<Access>{Read(kWhiteBalance, 0x82456123)}));
}

TEST_P(PropertyManagerBothPresetsTest, ShutterIsInMillisecondsAndHasASecondValue) {
    Poke(kShutter, 0x82ABC1E0);
    Property prop = PropertyOf(PropertyTypeShutter);
    ASSERT_EQ(properties.GetProperty(&prop), ErrorOk);
    EXPECT_EQ(prop.valueA, 0x1E0u);
    EXPECT_EQ(prop.valueB, 0xABCu);
    EXPECT_FLOAT_EQ(prop.absValue, 15.625f);  // the camera's 0.015625 s
    // q 0x003C0244: the value is 8 bytes into the block at 0xF0F00910, offset 0x918.
    EXPECT_EQ(TakeLog(),
              (std::vector<Access>{Read(kShutter, 0x82ABC1E0), Read(kShutterAbs, 0x003C0244),
                                   Read(kShutterBlock + 8, 0x3C800000)}));

    PropertyInfo info;
    info.type = PropertyTypeShutter;
    ASSERT_EQ(properties.GetPropertyInfo(&info), ErrorOk);
    // 0.0625 ms is 0.0000625 s, which a float cannot hold exactly, hence the tolerance. The
    // maximum, 0.03125 s, is a power of two.
    EXPECT_NEAR(info.absMin, 0.0625f, 1e-6f);
    EXPECT_FLOAT_EQ(info.absMax, 31.25f);
    EXPECT_STREQ(info.unit, "Milliseconds");
    EXPECT_STREQ(info.unitAbbr, "ms");
    Registers().ClearAccessLog();

    prop.valueA = 0x0FF;
    prop.valueB = 0x012;
    prop.onOff = true;
    ASSERT_EQ(properties.SetProperty(&prop), ErrorOk);
    // On/off is bit 25, the second value 0x012 fills bits 12 to 23 and the first value 0x0FF the
    // rest, which makes 0x820120FF.
    EXPECT_EQ(riglog::Writes(rig->Model()), (std::vector<Access>{Write(kShutter, 0x820120FF)}));
    Registers().ClearAccessLog();

    prop.absControl = true;
    // The value is given in milliseconds and divided by the scale before it is written, so the
    // block receives 0.03125. The control bit, bit 30, goes out first and the value second.
    prop.absValue = 31.25f;
    ASSERT_EQ(properties.SetProperty(&prop), ErrorOk);
    // Absolute control leaves both integer values as the camera holds them.
    EXPECT_EQ(riglog::Writes(rig->Model()),
              (std::vector<Access>{Write(kShutter, 0xC20120FF),
                                   Write(kShutterBlock + 8, BitsOf(31.25f / 1000.0f))}));
    EXPECT_EQ(rig->Stored(kShutterBlock + 8), 0x3D000000u);  // 0.03125 s
}

TEST_P(PropertyManagerBothPresetsTest, TemperatureIsScaledAndKeepsItsTarget) {
    Property prop = PropertyOf(PropertyTypeTemperature);
    ASSERT_EQ(properties.GetProperty(&prop), ErrorOk);
    EXPECT_NEAR(prop.absValue, 41.5f, 1e-4f);  // 4150 x 0.01
    PropertyInfo info;
    info.type = PropertyTypeTemperature;
    ASSERT_EQ(properties.GetPropertyInfo(&info), ErrorOk);
    EXPECT_FLOAT_EQ(info.absMin, 0.0f);
    EXPECT_NEAR(info.absMax, 100.0f, 1e-4f);
    EXPECT_STREQ(info.unit, "Celcius");

    // Bits 12-23 hold the target temperature; an integer set writes back what the camera holds
    // there, as it does for the trigger source and mode of the trigger-mode row.
    Poke(kTemperature, 0x8207D19F);
    Poke(kTriggerMode, 0x80A30000);
    Registers().ClearAccessLog();
    prop.valueA = 0x1A0;
    prop.valueB = 0xFFF;
    prop.onOff = true;
    ASSERT_EQ(properties.SetProperty(&prop), ErrorOk);
    Property trigger = PropertyOf(PropertyTypeTriggerMode);
    // Bits 12 to 23 stay 0xA30. The on/off bit turns 0x80 into 0x82, and the value 5 lands in the
    // low bits.
    trigger.valueA = 0x005;
    trigger.valueB = 0xFFF;
    trigger.onOff = true;
    ASSERT_EQ(properties.SetProperty(&trigger), ErrorOk);
    EXPECT_EQ(riglog::Writes(rig->Model()), (std::vector<Access>{Write(kTemperature, 0x8207D1A0),
                                                                 Write(kTriggerMode, 0x82A30005)}));
}

TEST_P(PropertyManagerBothPresetsTest, IntegerSetsKeepWhatTheRecordDoesNotCarry) {
    Poke(kGain, 0xB8ABC010);  // presence, reserved bits 27-29, a second value
    Property prop = PropertyOf(PropertyTypeGain);
    prop.valueA = 0x1234;  // keeps 0x234
    prop.valueB = 0xABC;   // gain has no second value: bits 12-23 go out as 0
    // One-push is bit 26 and auto bit 24. Added to presence and the reserved bits, 0xB8, they make
    // the 0xBD of the expected word.
    prop.onePush = true;
    prop.autoManualMode = true;
    ASSERT_EQ(properties.SetProperty(&prop, false), ErrorOk);
    EXPECT_EQ(riglog::Writes(rig->Model()), (std::vector<Access>{Write(kGain, 0xBD000234)}));

    // Clearing every flag leaves presence and the reserved bits.
    Registers().ClearAccessLog();
    // A fresh record, since the old one still carries flags and values.
    prop = PropertyOf(PropertyTypeGain);
    ASSERT_EQ(properties.SetProperty(&prop), ErrorOk);
    EXPECT_EQ(riglog::Writes(rig->Model()), (std::vector<Access>{Write(kGain, 0xB8000000)}));
}

TEST_P(PropertyManagerBothPresetsTest, APresentPropertyWithoutAbsoluteValuesHasNoUnits) {
    PropertyInfo info;
    info.type = PropertyTypeSharpness;
    // Old contents, to show that the call empties the unit strings and the minimum and does not
    // only skip them.
    std::strcpy(info.unit, "stale");
    std::strcpy(info.unitAbbr, "x");
    info.absMin = 5.0f;
    ASSERT_EQ(properties.GetPropertyInfo(&info), ErrorOk);
    EXPECT_TRUE(info.present && info.readOutSupported && info.onOffSupported &&
                info.autoSupported && info.manualSupported);
    EXPECT_FALSE(info.absValSupported || info.onePushSupported);
    EXPECT_EQ(info.min, 0u);
    EXPECT_EQ(info.max, 0xFFFu);
    EXPECT_STREQ(info.unit, "");
    EXPECT_STREQ(info.unitAbbr, "");
    EXPECT_EQ(info.absMin, 0.0f);
    // Bit 30 is clear in 0x8F000FFF, so the call ends after the inquiry and touches no pointer
    // register.
    EXPECT_EQ(TakeLog(), (std::vector<Access>{Read(kSharpnessInq, 0x8F000FFF)}));
}

TEST_P(PropertyManagerBothPresetsTest, AnAbsoluteOffsetOfZeroMeansNoBlock) {
    Poke(kBrightnessAbs, 0);  // the inquiry still announces absolute values
    Property prop = PropertyOf(PropertyTypeBrightness);
    // Reading tolerates the missing block and reports 0, while the info call below fails, because
    // the inquiry has promised absolute limits that cannot be found.
    ASSERT_EQ(properties.GetProperty(&prop), ErrorOk);
    EXPECT_EQ(prop.absValue, 0.0f);
    EXPECT_EQ(TakeLog(),
              (std::vector<Access>{Read(kBrightness, 0x82000010), Read(kBrightnessAbs, 0)}));

    PropertyInfo info;
    info.type = PropertyTypeBrightness;
    Error error = properties.GetPropertyInfo(&info);
    EXPECT_EQ(error.GetType(), ErrorPropertyNotPresent);
    EXPECT_EQ(Text(error), "Absolute value CSR offset not supported.");
    // The change from before is bit 30, now clear. The zero pointer is still in place, so success
    // shows that it is not consulted.
    Poke(kBrightnessInq, 0x890000FF);  // no absolute values: the offset is not read
    EXPECT_EQ(properties.GetPropertyInfo(&info), ErrorOk);
    Registers().ClearAccessLog();

    prop.absControl = true;
    prop.absValue = 2.0f;
    error = properties.SetProperty(&prop);
    EXPECT_EQ(error.GetType(), ErrorPropertyNotPresent);
    EXPECT_EQ(Text(error), "Property absolute value not supported.");
    // Switched to absolute control, and the same word once more before the failure.
    EXPECT_EQ(riglog::Writes(rig->Model()), (std::vector<Access>{Write(kBrightness, 0xC2000010),
                                                                 Write(kBrightness, 0xC2000010)}));
    // The failed set does not undo the switch: the camera is left under absolute control with its
    // integer value unchanged.
    EXPECT_EQ(rig->Stored(kBrightness), 0xC2000010u);
}

TEST_F(PropertyManagerCameraTest, ABlockBelowTheCommandRegistersIsReachedThroughAWrappedOffset) {
    UseMono1394();
    // q 0x400: the block at 0xFFFF F0001000, 0xFF101000 past the command base modulo 2^32.
    sim::PlaceAbsoluteBlock(rig->Model(), 7, 0x00000400, BitsOf(0.0f), BitsOf(0.5f), BitsOf(0.25f));
    Property prop = PropertyOf(PropertyTypeShutter);
    ASSERT_EQ(properties.GetProperty(&prop), ErrorOk);
    EXPECT_FLOAT_EQ(prop.absValue, 250.0f);
    const std::vector<sim::RegisterAccess> log = Registers().AccessLog();
    ASSERT_EQ(log.size(), 3u);
    // The third access is the value itself, 8 bytes into the block; the value register and the
    // pointer are read before it.
    EXPECT_EQ(log[2].address, 0xFFFFF0001008ull);
    EXPECT_EQ(Log(rig->Model())[2].offset, 0xFF101008u);

    // The relative offset is what the library asked for, as its failure text shows.
    Registers().FailNext(0xFFFFF0001008ull, sim::kReads, 1);
    const Error error = properties.GetProperty(&prop);
    EXPECT_EQ(Text(error), "Property register read failed.");
    // rfind with position 0 can match only at the start, so this is a prefix test and the text
    // after it may vary.
    EXPECT_EQ(CauseText(error).rfind("Low level failure reading register 0xff101008.", 0), 0u)
        << CauseText(error);
}

TEST_F(PropertyManagerCameraTest, EachFailedAccessHasItsOwnText) {
    UseColourUsb3();
    enum Operation { kInfo, kGet, kSetInteger, kSetAbsolute };
    // One row for each access a call can fail on. Several texts are close to each other but not
    // equal, and an absolute set reports some failures without a cause, so both are fixed here.
    // The pointer, the minimum and the maximum share one text in the info call.
    const struct {
        Operation operation;
        uint32_t offset;
        uint32_t kinds;
        ErrorType type;
        const char* text;
        bool cause;
        // A failed write counts as well. An absolute set that fails after the switch to absolute
        // control writes the value register a second time, giving 2, whereas a successful one
        // writes it once.
        uint32_t valueWrites;  // writes of the value register the call made
    } cases[] = {
        {kInfo, 0x51C, sim::kReads, ErrorReadRegisterFailed,
         "Failed to read property info register.", true, 0},
        {kInfo, kShutterAbs, sim::kReads, ErrorReadRegisterFailed,
         "Failed to read property absolute value CSR offset register.", true, 0},
        {kInfo, kShutterBlock, sim::kReads, ErrorReadRegisterFailed,
         "Failed to read property absolute value CSR offset register.", true, 0},
        {kInfo, kShutterBlock + 4, sim::kReads, ErrorReadRegisterFailed,
         "Failed to read property absolute value CSR offset register.", true, 0},
        {kGet, kShutter, sim::kReads, ErrorReadRegisterFailed, "Feature register read failed.",
         true, 0},
        {kGet, kShutterAbs, sim::kReads, ErrorReadRegisterFailed,
         "Property absolute offset inquiry read failed.", true, 0},
        {kGet, kShutterBlock + 8, sim::kReads, ErrorReadRegisterFailed,
         "Property register read failed.", true, 0},
        {kSetInteger, kShutter, sim::kReads, ErrorReadRegisterFailed,
         "Property read register failed.", true, 0},
        {kSetInteger, kShutter, sim::kWrites, ErrorWriteRegisterFailed,
         "Failed to write IIDC register.", true, 1},
        {kSetAbsolute, kShutter, sim::kWrites, ErrorWriteRegisterFailed,
         "Property write register failed.", false, 1},
        {kSetAbsolute, kShutterAbs, sim::kReads, ErrorReadRegisterFailed,
         "Failed to read absolute value CSR offset register.", false, 2},
        {kSetAbsolute, kShutterBlock + 8, sim::kWrites, ErrorWriteRegisterFailed,
         "Failed to write absolute value register.", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Registers().ClearAccessLog();
        // Only the next access of the given kind fails. For the write rows the read of the same
        // register that comes before it succeeds, so the call gets as far as writing.
        Registers().FailNext(rig->Address(c.offset), c.kinds, 1);
        Error error;
        if (c.operation == kInfo) {
            PropertyInfo info;
            info.type = PropertyTypeShutter;
            error = properties.GetPropertyInfo(&info);
        } else {
            Property prop = PropertyOf(PropertyTypeShutter);
            prop.absControl = c.operation == kSetAbsolute;
            prop.absValue = 1.0f;
            error =
                c.operation == kGet ? properties.GetProperty(&prop) : properties.SetProperty(&prop);
        }
        EXPECT_EQ(error.GetType(), c.type);
        EXPECT_EQ(Text(error), c.text);
        // Compared both ways, so a cause that appears where none is expected fails the test too.
        EXPECT_EQ(HasCause(error), c.cause);
        if (c.cause) {
            EXPECT_EQ(error.GetCause().GetType(), ErrorLowLevelFailure);
        }
        uint32_t writes = 0;
        for (const Access& access : Log(rig->Model())) {
            writes += access.write && access.offset == kShutter ? 1 : 0;
        }
        EXPECT_EQ(writes, c.valueWrites);
    }
}

// Broadcast writes reach every camera on the bus; the reads still ask the addressed one.
TEST_F(PropertyManagerCameraTest, ABroadcastSetReachesEveryCameraOfTheBus) {
    Use(sim::IidcPreset::kSorvane3, RigBus::kIeee1394Bus);
    sim::IidcCamera& peer = *rig->Peer();
    // Use clears only the addressed camera's log; without this the peer's earlier traffic would be
    // in the lists below.
    peer.Registers().ClearAccessLog();
    Property prop = PropertyOf(PropertyTypeShutter);
    prop.absControl = true;
    prop.absValue = 2.5f;
    ASSERT_EQ(properties.SetProperty(&prop, true), ErrorOk);

    // Built from the addressed camera's register: bit 30 is set, on/off is cleared because the
    // record leaves it false, and the integer value 0x1E0 is kept. The peer receives this same
    // word.
    const uint32_t word = 0xC00001E0;
    // The bits are compared exactly, so the division has to be the same one the library does;
    // multiplying by 0.001f could round differently.
    const uint32_t seconds = BitsOf(2.5f / 1000.0f);
    for (sim::IidcCamera* camera : {&rig->Model(), &peer}) {
        EXPECT_EQ(riglog::Writes(*camera),
                  (std::vector<Access>{Write(kShutter, word, true),
                                       Write(kShutterBlock + 8, seconds, true)}));
        uint32_t stored = 0;
        // Peek leaves no read in the log, otherwise the check below that the peer was not read
        // would fail.
        camera->Registers().Peek(camera->CsrAddress(kShutterBlock + 8), &stored);
        EXPECT_EQ(stored, seconds);
    }
    EXPECT_TRUE(riglog::Offsets(peer, false).empty());
    // The value register and then the pointer, once each. The block address found this way is used
    // for both cameras, so the peer needs its block at the same offset.
    EXPECT_EQ(riglog::Offsets(rig->Model(), false), (std::vector<uint32_t>{kShutter, kShutterAbs}));
}
