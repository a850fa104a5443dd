/*
 * Checks the demosaic entry point BayerToColor and the reference-counted BayerImageView. The
 * entry-point tests build a fresh Buffers for each call: its mosaic goes in, its marker-filled
 * destination comes out, and Untouched tells a refusal that wrote nothing from a run that produced
 * pixels. They cover which algorithm, source, output and tile values are accepted, and how
 * red-first output relates to blue-first output through MirrorBayerTile. Whether the colours are
 * right is not judged here. The view tests stand apart from Buffers and follow a memory block
 * through allocation, sharing, release and failed allocation.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <vector>

#include "MosaicKit.h"
#include "demosaic/BayerImageView.h"
#include "demosaic/BayerToColor.h"

namespace {

// The refusal and mirroring tests loop over this list, so an algorithm left out of it goes
// unchecked there.
constexpr BayerAlgorithm kAllAlgorithms[] = {BayerAlgorithm0, BayerAlgorithm1, BayerAlgorithm2,
                                             BayerAlgorithm3, BayerAlgorithm4, BayerAlgorithm5};

// A mosaic large enough for every algorithm's size needs, with a destination of the largest
// pixel (4 x 16 bits) filled with a marker, so a refusal can be seen to write nothing.
struct Buffers {
    static constexpr unsigned int kRows = 16, kCols = 16;
    std::vector<std::uint16_t> source16;
    std::vector<std::uint8_t> source8;
    std::vector<std::uint8_t> destination;

    // The destination takes 16 x 16 x 8 = 2048 bytes. A three-byte pixel fills only the first 768
    // of them, and the marker stays in the rest.
    Buffers() : destination(std::size_t(kRows) * kCols * 8, 0xA5) {
        const vt2test::ColourImage scene = vt2test::MakeSyntheticScene(kRows, kCols, 8, 7);
        // The mosaic is laid out as RGGB even for tests that pass another tile. That is enough
        // here, because they compare result codes or two outputs with each other, not a colour
        // with the scene.
        source8 = vt2test::MakeMosaic8(scene, BayerTileRggb);
        source16.assign(source8.begin(), source8.end());
        for (std::uint16_t& sample : source16) {
            // Multiplying by 257 copies the byte into both halves: 0x12 becomes 0x1212 and 255
            // becomes 65535, so the 16-bit samples can reach the top of their range.
            sample = std::uint16_t(sample * 257);
        }
    }

    // A kind that names neither width falls through to the 8-bit samples, so a refused call still
    // gets a real pointer and its refusal cannot be put down to a null source.
    const void* Source(BayerSourceKind kind) const {
        return kind == BayerSource16Bit ? static_cast<const void*>(source16.data())
                                        : static_cast<const void*>(source8.data());
    }

    bool Untouched() const {
        for (std::uint8_t byte : destination) {
            if (byte != 0xA5) {
                return false;
            }
        }
        return true;
    }
};

}  // namespace

TEST(BayerToColor, AlgorithmsOutsideTheSixAreRefusedWithoutWriting) {
    // 6 lies just past the list, while -1 and 0x80000000, the smallest int, would slip through a
    // signed check of the upper bound alone.
    for (int algorithm : {6, -1, 100, int(0x80000000)}) {
        Buffers buffers;
        EXPECT_EQ(BayerToColor(BayerSource8Bit, buffers.Source(BayerSource8Bit), Buffers::kRows,
                               Buffers::kCols, BayerOutputBgr8, buffers.destination.data(),
                               static_cast<BayerAlgorithm>(algorithm), BayerTileRggb),
                  BayerResultUnsupported)
            << algorithm;
        EXPECT_TRUE(buffers.Untouched()) << algorithm;
    }
}

// Every algorithm serves the same six source and output combinations; every other one is
// refused before anything is written.
TEST(BayerToColor, UnservedCombinationsAreRefusedByEveryAlgorithm) {
    struct Case {
        int sourceKind;
        unsigned int outputKind;
    };
    // Plain integers let the table hold values such as -1 and 0xFFFFFFFF; they are cast to the
    // enumerations only at the call.
    const Case kRefused[] = {{0, 4}, {0, 5}, {0, 8},  {0, 9}, {2, 2},          {-1, 2},
                             {1, 0}, {1, 1}, {1, 10}, {0, 0}, {0, 0xFFFFFFFFu}};
    for (BayerAlgorithm algorithm : kAllAlgorithms) {
        for (const Case& refused : kRefused) {
            // A new destination for each case keeps a stray write by one case from being reported
            // against the next.
            Buffers buffers;
            const auto sourceKind = static_cast<BayerSourceKind>(refused.sourceKind);
            EXPECT_EQ(BayerToColor(sourceKind, buffers.Source(sourceKind), Buffers::kRows,
                                   Buffers::kCols, static_cast<BayerOutputKind>(refused.outputKind),
                                   buffers.destination.data(), algorithm, BayerTileRggb),
                      BayerResultUnsupported)
                << "algorithm " << algorithm << " source " << refused.sourceKind << " output "
                << refused.outputKind;
            EXPECT_TRUE(buffers.Untouched());
        }
    }
}

TEST(BayerToColor, BlockReplicationServesEveryListedCombination) {
    struct Case {
        BayerSourceKind sourceKind;
        BayerOutputKind outputKind;
    };
    // Four pairs read 8-bit samples and eight read 16-bit ones. An 8-bit source is paired only
    // with 8-bit outputs, while a 16-bit source may keep its width or be narrowed.
    const Case kServed[] = {
        {BayerSource8Bit, BayerOutputBgr8},    {BayerSource8Bit, BayerOutputRgb8},
        {BayerSource8Bit, BayerOutputBgru8},   {BayerSource8Bit, BayerOutputRgbu8},
        {BayerSource16Bit, BayerOutputBgr8},   {BayerSource16Bit, BayerOutputRgb8},
        {BayerSource16Bit, BayerOutputBgru8},  {BayerSource16Bit, BayerOutputRgbu8},
        {BayerSource16Bit, BayerOutputBgr16},  {BayerSource16Bit, BayerOutputRgb16},
        {BayerSource16Bit, BayerOutputBgru16}, {BayerSource16Bit, BayerOutputRgbu16},
    };
    for (const Case& served : kServed) {
        Buffers buffers;
        EXPECT_EQ(BayerToColor(served.sourceKind, buffers.Source(served.sourceKind), Buffers::kRows,
                               Buffers::kCols, served.outputKind, buffers.destination.data(),
                               BayerAlgorithm0, BayerTileGbrg),
                  BayerResultSuccess)
            << served.sourceKind << " " << served.outputKind;
        // Catches a call that reports success without producing anything.
        EXPECT_FALSE(buffers.Untouched());
    }
}

TEST(BayerToColor, MirroringExchangesTheRedAndBlueSites) {
    // For the four valid tiles the mirror is 3 - index, so applying it twice gives the tile back.
    // Whatever lies outside 0 to 3 must come out as BayerTileInvalid, not as some wrapped number.
    const BayerTileIndex kCases[][2] = {{0, 3},
                                        {1, 2},
                                        {2, 1},
                                        {3, 0},
                                        {4, BayerTileInvalid},
                                        {7, BayerTileInvalid},
                                        {BayerTileInvalid, BayerTileInvalid}};
    for (const auto& testCase : kCases) {
        EXPECT_EQ(MirrorBayerTile(testCase[0]), testCase[1]) << testCase[0];
    }
}

// A red-first kind runs the blue-first member with the mirrored tile, so it writes exactly
// the same bytes; this holds for every algorithm, every tile and both sample widths.
TEST(BayerToColor, RedFirstKindWritesWhatTheBlueFirstKindWritesForTheMirroredTile) {
    const BayerOutputKind kPairs[][2] = {{BayerOutputRgb8, BayerOutputBgr8},
                                         {BayerOutputRgbu8, BayerOutputBgru8},
                                         {BayerOutputRgb16, BayerOutputBgr16},
                                         {BayerOutputRgbu16, BayerOutputBgru16}};
    for (BayerAlgorithm algorithm : kAllAlgorithms) {
        for (const auto& pair : kPairs) {
            for (BayerTileIndex tile = 0; tile < 4; ++tile) {
                // Both objects start with equal mosaics and equal markers, so the output kind and
                // the tile are the only differences between the two runs.
                Buffers redFirst, blueFirst;
                const BayerResult first = BayerToColor(
                    BayerSource16Bit, redFirst.Source(BayerSource16Bit), Buffers::kRows,
                    Buffers::kCols, pair[0], redFirst.destination.data(), algorithm, tile);
                const BayerResult second =
                    BayerToColor(BayerSource16Bit, blueFirst.Source(BayerSource16Bit),
                                 Buffers::kRows, Buffers::kCols, pair[1],
                                 blueFirst.destination.data(), algorithm, MirrorBayerTile(tile));
                EXPECT_EQ(first, second) << algorithm << " " << pair[0] << " " << tile;
                // The whole destination is compared, including bytes that no pixel covers and
                // fourth samples left unwritten; these match because both sides began with the
                // same marker.
                EXPECT_EQ(redFirst.destination, blueFirst.destination)
                    << algorithm << " " << pair[0] << " " << tile;
            }
        }
    }
}

TEST(BayerToColor, BlockReplicationRefusesAnInvalidTileAfterMirroring) {
    // Bgr8 hands the tile on as it is and Rgb8 mirrors it first. Both routes must end in the same
    // refusal, so mirroring must not turn a bad index into a valid one.
    for (BayerOutputKind kind : {BayerOutputBgr8, BayerOutputRgb8}) {
        for (BayerTileIndex tile : {4u, 7u, BayerTileInvalid}) {
            Buffers buffers;
            EXPECT_EQ(BayerToColor(BayerSource8Bit, buffers.Source(BayerSource8Bit), Buffers::kRows,
                                   Buffers::kCols, kind, buffers.destination.data(),
                                   BayerAlgorithm0, tile),
                      BayerResultInvalidTile);
            EXPECT_TRUE(buffers.Untouched());
        }
    }
}

TEST(BayerImageView, WrappingNullAllocatesAndTheLastReleaseFrees) {
    BayerImageView<BayerPixel4x16> view(3, 5, nullptr);
    ASSERT_NE(view.Data(), nullptr);
    ASSERT_NE(view.Block(), nullptr);
    EXPECT_TRUE(view.Block()->OwnsMemory());
    // 3 rows of 5 pixels make 15 elements, and the stride counts elements, not bytes. Index 14
    // with sample 3 is therefore the very last sample of the plane.
    EXPECT_EQ(view.Block()->GetElementCount(), 15u);
    EXPECT_EQ(view.Stride(), 5u);
    view.Data()[14].sample[3] = 1;  // the whole plane is there (the address sanitizer checks)
    {
        BayerImageView<BayerPixel4x16> copy(view);
        EXPECT_EQ(copy.Data(), view.Data());
        // The copy shares the block and raises its count to 2; leaving the scope drops it to 1,
        // with the plane still held by the first view.
        EXPECT_EQ(view.Block()->GetReferenceCount(), 2);
    }
    EXPECT_EQ(view.Block()->GetReferenceCount(), 1);
    view.Release();  // the leak checker sees the block and plane go here
    EXPECT_EQ(view.Data(), nullptr);
    EXPECT_EQ(view.Block(), nullptr);
    EXPECT_EQ(view.Stride(), 0u);
    view.Release();  // a second release changes nothing
}

TEST(BayerImageView, WrappingCallerMemoryNeverFreesIt) {
    std::vector<std::uint16_t> memory(12, 9);
    {
        BayerImageView<std::uint16_t> view(3, 4, memory.data());
        EXPECT_EQ(view.Data(), memory.data());
        // Caller memory gets a counting block too, only marked as not owning the plane.
        EXPECT_FALSE(view.Block()->OwnsMemory());
        // Row 2, column 3 with a stride of 4 is element 2 x 4 + 3 = 11. Finding 42 there after the
        // view is gone shows that the view wrote straight into the vector.
        view.Row(2)[3] = 42;
    }
    EXPECT_EQ(memory[11], 42);
    memory.assign(12, 0);  // still the caller's, still alive
}

// Both sizes would wrap to 0 in 32-bit arithmetic: 2^15 x 2^15 x 8 is 2^33, and 2^16 x 2^16 is
// 2^32. An unchecked product would thus ask for an empty plane and appear to succeed.
TEST(BayerImageView, APlaneBeyondThirtyTwoBitsIsAnAllocationFailure) {
    // 2^30 elements of 8 bytes: the byte count needs 33 bits.
    EXPECT_THROW((BayerImageView<BayerPixel4x16>(1u << 15, 1u << 15)), std::bad_alloc);
    // rows x cols itself beyond 32 bits.
    EXPECT_THROW((BayerImageView<std::uint8_t>(1u << 16, 1u << 16)), std::bad_alloc);
}
