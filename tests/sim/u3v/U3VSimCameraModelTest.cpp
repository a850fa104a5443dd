/*
 * Exercises the simulated U3V camera with and without an attached IIDC camera model. With a model,
 * commands in the command window reach the model's registers, and a refused access becomes an
 * acknowledge status; without one, the window stores bytes itself. AnswerRead carries a read
 * through command building, the camera and acknowledge parsing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sim/iidc/IidcPresets.h"
#include "sim/u3v/U3VSimCamera.h"
#include "src/u3v/U3VFrames.h"

namespace {

constexpr uint64_t kCommandBase = 0x0000FFFFF0F00000ull;

// The final acknowledge the camera gives to one read command.
U3VAck AnswerRead(sim::U3VSimCamera& camera, uint64_t address, uint16_t size,
                  std::vector<uint8_t>* frame) {
    uint8_t command[24];
    hal::U3VBuildReadCommand(command, 9, address, size);
    // One command can yield several steps, and only the last frame is parsed. It goes out through
    // the caller's vector, which keeps the bytes alive after steps is gone.
    std::deque<sim::U3VAckItem> steps = camera.OnCommand(command, sizeof(command));
    *frame = steps.back().frame;
    U3VAck ack;
    EXPECT_TRUE(hal::U3VParseAck(frame->data(), frame->size(), &ack));
    return ack;
}

}  // namespace

TEST(U3VSimCameraModelTest, AnAttachedModelServesTheIidcSpaceLittleEndian) {
    sim::U3VSimCamera camera;
    auto model = sim::MakePresetCamera(sim::IidcPreset::kSorvane3);
    camera.AttachModel(model);

    // V_MODE_INQ_0 and V_MODE_INQ_1 (0x5E000000, 0xFF000000), least significant byte first.
    std::vector<uint8_t> frame;
    U3VAck ack = AnswerRead(camera, kCommandBase + 0x180, 8, &frame);
    EXPECT_EQ(ack.status, 0);
    ASSERT_EQ(ack.payloadSize, 8u);
    const std::vector<uint8_t> golden = {0x00, 0x00, 0x00, 0x5E, 0x00, 0x00, 0x00, 0xFF};
    EXPECT_EQ(std::vector<uint8_t>(ack.payload, ack.payload + 8), golden);

    // Little-endian on the wire: the last byte, 0x20, becomes the top byte of the stored
    // 0x20000000.
    const uint8_t format1[4] = {0x00, 0x00, 0x00, 0x20};
    std::vector<uint8_t> write = hal::U3VBuildWriteCommand(10, kCommandBase + 0x608, format1, 4);
    camera.OnCommand(write.data(), write.size());
    uint32_t stored = 0;
    ASSERT_TRUE(model->Registers().Peek(model->CsrAddress(0x608), &stored));
    EXPECT_EQ(stored, 0x20000000u);

    // What the model does not acknowledge is an invalid address.
    model->Registers().FailNext(model->CsrAddress(0x604), sim::kReads, 1);
    // The injected failure covers one read only, so the same address answers with status 0 the
    // second time; 0x4000 fails without any injection.
    ack = AnswerRead(camera, kCommandBase + 0x604, 4, &frame);
    EXPECT_EQ(ack.status, sim::U3VSimCamera::kStatusInvalidAddress);
    ack = AnswerRead(camera, kCommandBase + 0x604, 4, &frame);
    EXPECT_EQ(ack.status, 0);
    ack = AnswerRead(camera, kCommandBase + 0x4000, 4, &frame);
    EXPECT_EQ(ack.status, sim::U3VSimCamera::kStatusInvalidAddress);

    EXPECT_EQ(camera.ConfigRom(), model->ConfigRomQuadlets());
    EXPECT_EQ(camera.ReadU32(0x0000), 0x00010000u);  // the bootstrap stays the camera's own
}

TEST(U3VSimCameraModelTest, WithoutAModelTheIidcWindowIsPlainMemory) {
    sim::U3VSimCamera camera;
    uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_TRUE(camera.WriteMemory(kCommandBase + 0x100, bytes, 4));
    EXPECT_EQ(camera.ReadU32(kCommandBase + 0x100), 0x04030201u);
    // This address lies below the command window, and the read is refused instead of returning
    // zeros.
    EXPECT_FALSE(camera.ReadMemory(0x0000FFFFF0000400ull, bytes, 4));
}
