/*
 * Checks how Iso turns an image size and a packet size into buffer, piece and transfer sizes; no
 * test here starts a stream. Each test binds an Iso to a simulated camera, whose bus decides the
 * expected rounding, and then sets the sizes. The calls build on each other: the required size is
 * computed, then applied, and piece count, piece size and notification pieces follow in that
 * order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "camera/Iso.h"
#include "sim/1394/Ieee1394Driver.h"
#include "sim/u3v/U3VHostDriver.h"
#include "tests/support/CameraRig.h"

using testsupport::CameraRig;
using testsupport::RigBus;
using namespace Vantrel2;

namespace {

enum class SizingBus { kIeee1394, kMakersUsb2, kU3VOnUsb2, kU3VOnUsb3, kGigE };

const char* Name(SizingBus bus) {
    switch (bus) {
        case SizingBus::kIeee1394:
            return "IEEE-1394";
        case SizingBus::kMakersUsb2:
            return "USB 2, maker's protocol";
        case SizingBus::kU3VOnUsb2:
            return "USB3 Vision at USB 2 speed";
        case SizingBus::kU3VOnUsb3:
            return "USB3 Vision at USB 3 speed";
        case SizingBus::kGigE:
            return "GigE";
    }
    return "";
}

std::unique_ptr<CameraRig> MakeRig(SizingBus bus) {
    switch (bus) {
        case SizingBus::kIeee1394:
            return std::make_unique<CameraRig>(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
        case SizingBus::kMakersUsb2:
            return std::make_unique<CameraRig>(sim::IidcPreset::kSorvane3, RigBus::kUsb2);
        case SizingBus::kU3VOnUsb2: {
            auto rig = std::make_unique<CameraRig>(sim::IidcPreset::kSorvane3, RigBus::kUsb3Vision);
            // This flag is the only difference from kU3VOnUsb3. It is set before an Iso is bound,
            // and the sizing test then expects InterfaceUsb2 instead of InterfaceUsb3.
            std::dynamic_pointer_cast<sim::U3VHostDriver>(rig->Driver())->SetSpeedFlag(4096);
            return rig;
        }
        case SizingBus::kU3VOnUsb3:
            return std::make_unique<CameraRig>(sim::IidcPreset::kSorvane3, RigBus::kUsb3Vision);
        case SizingBus::kGigE:
            return std::make_unique<CameraRig>(sim::IidcPreset::kNimbett, RigBus::kGigE);
    }
    return nullptr;
}

std::shared_ptr<Iso> BoundIso(const CameraRig& rig) {
    auto iso = std::make_shared<Iso>();
    rig.Bind(*iso);
    return iso;
}

}  // namespace

TEST(IsoSizingTest, RequiredBufferSizeOnEveryBus) {
    struct Case {
        SizingBus bus;
        uint32_t packetSize;
        uint32_t required;
        InterfaceType type;
    };
    // An image of 1000000 bytes fills 976.56 packets of 1024, so it takes 977 of them, or 1000448
    // bytes. The row with packets of 1000 expects 1000448 too, although 1000000 is a whole number
    // of such packets: the packet size is not the rounding unit there. GigE keeps the exact image
    // size.
    const Case cases[] = {
        {SizingBus::kIeee1394, 1024, 1000448, InterfaceIeee1394},
        {SizingBus::kMakersUsb2, 1024, 1000448, InterfaceUsb2},
        {SizingBus::kMakersUsb2, 1000, 1000448, InterfaceUsb2},
        {SizingBus::kU3VOnUsb2, 1024, 1000448, InterfaceUsb2},
        {SizingBus::kU3VOnUsb3, 1024, 1000448, InterfaceUsb3},
        {SizingBus::kGigE, 1024, 1000000, InterfaceGigE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c.bus));
        // The bus name alone does not tell the two kMakersUsb2 rows apart.
        SCOPED_TRACE(c.packetSize);
        std::unique_ptr<CameraRig> rig = MakeRig(c.bus);
        if (!rig->Interface()) {
            GTEST_SKIP() << "no interface object for " << Name(c.bus);
        }
        ASSERT_EQ(rig->Interface()->GetInterfaceType(), c.type);
        auto iso = BoundIso(*rig);
        iso->SetActualImageSize(1000000);
        iso->SetPacketSize(c.packetSize);
        uint32_t required = 0;
        ASSERT_EQ(iso->ComputeRequiredBufferSize(&required), ErrorOk);
        EXPECT_EQ(required, c.required);
        ASSERT_EQ(iso->ApplyBufferSize(required), ErrorOk);
        EXPECT_EQ(iso->GetIsoSettings().bufferSize, c.required);
    }
}

TEST(IsoSizingTest, CallerBuffersOnUsb3AreCheckedForTheirUnitFirst) {
    CameraRig rig(sim::IidcPreset::kSorvane3, RigBus::kUsb3Vision);
    auto iso = BoundIso(rig);
    std::vector<unsigned char> memory(4 * 1000);
    // Both rules are broken here: 1000 is no multiple of 1024, and 4 * 1000 bytes cannot hold
    // 1000000. The description below shows which check comes first. Setting the buffers succeeds;
    // it is ApplyBufferSize that refuses them.
    ASSERT_EQ(iso->SetUserBuffers(memory.data(), 1000, 4), ErrorOk);
    iso->SetActualImageSize(1000000);
    iso->SetPacketSize(1024);
    uint32_t required = 0;
    ASSERT_EQ(iso->ComputeRequiredBufferSize(&required), ErrorOk);
    const Error unit = iso->ApplyBufferSize(required);
    EXPECT_EQ(unit, ErrorInvalidSettings);
    EXPECT_STREQ(unit.GetDescription(),
                 "User-specified image buffer not rounded to 1024 bytes required for USB3.");

    // 3 * 1024 = 3072 bytes stay within the 4000 of memory and meet the unit, which leaves the
    // size check to fail.
    ASSERT_EQ(iso->SetUserBuffers(memory.data(), 1024, 3), ErrorOk);
    EXPECT_STREQ(iso->ApplyBufferSize(required).GetDescription(),
                 "User-specified image buffers are too small for given image size.");
}

namespace {

// Rows with a failure text end after the error check, so their pieces and notificationPieces are
// not read.
struct PieceCase {
    const char* name;
    uint32_t notifications;
    uint32_t packetSize;
    // The buffer in units of the driver's largest transfer, plus bytes.
    uint32_t transfers;
    uint32_t extraBytes;
    const char* failure;  // null: success
    uint32_t pieces;
    std::vector<uint32_t> notificationPieces;
};

}  // namespace

// The piece layout of split IEEE-1394 buffers. The driver's largest transfer decides how
// many pieces a buffer needs, so the buffers are given in its units.
TEST(IsoSizingTest, PiecesAndNotificationPointsOfSplitBuffers) {
    // The first two rows give 8 * 0xFC000 + 4096 = 8261632 bytes. The last notification falls on
    // the last piece, 9, and four of them lie 3 apart. 2048 bytes are 2 packets, too few for 3
    // notifications. The last row has 4 packets for 4 notifications and passes that check, but two
    // packets of 0x80000 already exceed one transfer of 0xFC000.
    const PieceCase cases[] = {
        {"4 notifications over 10 pieces", 4, 1024, 8, 4096, nullptr, 10, {0, 3, 6, 9}},
        {"1 notification over 10 pieces", 1, 1024, 8, 4096, nullptr, 10, {9}},
        {"3 notifications in 2 packets",
         3,
         1024,
         0,
         2048,
         "Number of image notifications exceeds the number of packets.",
         0,
         {}},
        {"pieces of one packet cannot respect the limit",
         4,
         0x80000,
         0,
         0x200000,
         "Number of image notifications can not be safely distributed among each image buffer.",
         0,
         {}},
    };
    for (const PieceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CameraRig rig(sim::IidcPreset::kPimlet2, RigBus::kIeee1394Camera);
        std::dynamic_pointer_cast<sim::Ieee1394Driver>(rig.Driver())
            ->SetMaxTransferSize(0xFC000, 0);
        auto iso = BoundIso(rig);
        uint64_t maxTransfer = 0;
        ASSERT_EQ(rig.Interface()->GetMaxTransferSize(&maxTransfer), HalOk);
        ASSERT_EQ(maxTransfer, 0xFC000u);
        ASSERT_EQ(iso->SetNumImageNotifications(c.notifications), ErrorOk);
        iso->SetPacketSize(c.packetSize);
        iso->SetActualImageSize(static_cast<uint32_t>(c.transfers * maxTransfer) + c.extraBytes);
        uint32_t required = 0;
        ASSERT_EQ(iso->ComputeRequiredBufferSize(&required), ErrorOk);
        ASSERT_EQ(iso->ApplyBufferSize(required), ErrorOk);
        iso->ComputePiecesPerImage();
        const Error pieces = iso->ComputePieceSize();
        if (c.failure != nullptr) {
            EXPECT_EQ(pieces, ErrorInvalidParameter);
            EXPECT_STREQ(pieces.GetDescription(), c.failure);
            continue;
        }
        ASSERT_EQ(pieces, ErrorOk) << pieces.GetDescription();
        iso->ComputeNotificationPieces();
        const IsoSettings settings = iso->GetIsoSettings();
        EXPECT_EQ(settings.piecesPerImage, c.pieces);
        // The last two pieces together must fit into one largest transfer: what eight pieces leave
        // of the 8261632 bytes may be at most 1032192.
        EXPECT_LE(settings.bufferSize - (settings.piecesPerImage - 2) * settings.pieceSize,
                  maxTransfer);
        EXPECT_EQ(iso->GetNotificationPieces(), c.notificationPieces);
    }
}

// A camera of the maker's own USB protocol at USB 3 speed reads its images in chunks chosen so
// that the last transfer carries image data.
TEST(IsoSizingTest, ChunkSizeOfTheMakersUsbCameraAtUsb3Speed) {
    CameraRig rig(sim::IidcPreset::kSorvane3, RigBus::kUsb3Host);
    ASSERT_NE(rig.Interface(), nullptr);
    ASSERT_EQ(rig.Interface()->GetInterfaceType(), InterfaceUsb3);
    auto iso = BoundIso(rig);
    ASSERT_TRUE(iso->IsNonU3VUsbCamera());
    iso->SetPacketSize(1024);
    iso->SetActualImageSize(3u << 20);
    // 3 MiB is exactly three chunks of 0x100000. With one packet more per chunk, 3145728 - 2 *
    // 1049600 = 1046528 bytes remain for the third transfer, which therefore ends short of a full
    // chunk.
    EXPECT_EQ(iso->GetTransferChunkSize(), 0x100400u);
    EXPECT_EQ(iso->GetNumTransfersPerImage(3u << 20), 3u);
    iso->SetActualImageSize(1000000);
    // 1000000 bytes are less than 0x100000 (1048576), so a single short transfer takes the image
    // and the chunk needs no extra packet.
    EXPECT_EQ(iso->GetTransferChunkSize(), 0x100000u);
    EXPECT_EQ(iso->GetNumTransfersPerImage(1000000), 1u);

    CameraRig u3v(sim::IidcPreset::kSorvane3, RigBus::kUsb3Vision);
    auto other = BoundIso(u3v);
    EXPECT_FALSE(other->IsNonU3VUsbCamera());
}
