/*
 * Checks that a simulated USB device passes register reads and writes to its camera model, while a
 * write to the isochronous channel address goes to the device's own transmitter and is logged
 * under that address.
 */
#include <gtest/gtest.h>

#include "sim/iidc/IidcPresets.h"
#include "sim/usb/UsbIidcDevice.h"

TEST(UsbIidcDeviceTest, ServesTheCameraModelsRegistersAndDrivesItsTransmitter) {
    auto camera = sim::MakePresetCamera(sim::IidcPreset::kPimlet2);
    sim::UsbIidcDevice device(std::make_shared<sim::IsoChannelBus>(), camera);
    uint32_t value = 0;
    ASSERT_TRUE(device.Read(camera->CsrAddress(sim::kVFormatInq), &value));
    EXPECT_EQ(value, 0x81000000u);
    ASSERT_TRUE(device.Write(camera->CsrAddress(sim::kCurVFormat), 0x20000000));
    ASSERT_TRUE(camera->Registers().Peek(camera->CsrAddress(sim::kCurVFormat), &value));
    EXPECT_EQ(value, 0x20000000u);
    // An inquiry register is read-only, so the write is refused rather than silently dropped.
    EXPECT_FALSE(device.Write(camera->CsrAddress(sim::kVFormatInq), 0));

    ASSERT_TRUE(device.Write(sim::UsbIidcDevice::kIsoChannelAddress, 0x05000000));
    EXPECT_EQ(device.Transmitter().ChannelRegister(), 0x05000000u);
    EXPECT_EQ(device.WrittenValues(sim::UsbIidcDevice::kIsoChannelAddress),
              std::vector<uint32_t>{0x05000000});
    EXPECT_EQ(device.WriteCount(sim::UsbIidcDevice::kIsoChannelAddress), 1u);

    // Defines a single quadlet: the neighbour four bytes on stays unanswered.
    device.DefineRegister(0xFFFFF0F0F000ull, 7);
    ASSERT_TRUE(device.Read(0xFFFFF0F0F000ull, &value));
    EXPECT_EQ(value, 7u);
    EXPECT_FALSE(device.Read(0xFFFFF0F0F004ull, &value));
}
