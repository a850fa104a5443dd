/*
 * Turns image size, packet size and driver limits into the buffer size, piece count, piece size
 * and notification positions of a stream. The buffer size is computed and applied to m_isoSettings
 * first; the piece count follows from it, the piece size from the count, and the notification
 * positions from the final count. The later steps read what the earlier ones left in
 * m_isoSettings, so the order matters. USB cameras that are not U3V take a path of their own, with
 * a transfer size found by search.
 */
#include <algorithm>

#include "camera/Iso.h"
#include "core/InternalError.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/UsbInterface.h"

namespace Vantrel2 {

namespace {

// The largest single transfer of an IEEE-1394 driver that cannot tell its own.
constexpr uint64_t kDefaultMaxTransfer = 0xFC000;
// As the largest 32-bit value it is at least as large as any byte count, so
// GetNumTransfersPerImage answers one transfer when the chunk size is not known.
constexpr uint32_t kChunkFailed = 0xFFFFFFFFu;
constexpr uint32_t kFirstChunk = 0x100000;
constexpr uint32_t kChunkStep = 0x400;
constexpr uint32_t kChunkLimit = 0x500000;
constexpr uint32_t kUsbUnit = 512;
constexpr uint32_t kUsb3Unit = 1024;

// Example: 1000 with unit 512 gives 1511 / 512 = 2, so 1024. A unit of 0 leaves the value as it is
// instead of dividing by zero, and 64-bit arithmetic keeps sizes near 4 GiB from wrapping.
uint64_t RoundUp(uint64_t value, uint64_t unit) {
    return unit == 0 ? value : (value + unit - 1) / unit * unit;
}

}  // namespace

bool Iso::IsNonU3VUsbCamera() {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    if (!hardware) {
        return false;
    }
    const InterfaceType type = hardware->GetInterfaceType();
    if (type != InterfaceUsb2 && type != InterfaceUsb3) {
        return false;
    }
    auto* usb = dynamic_cast<UsbInterface*>(hardware.get());
    return usb == nullptr || !usb->IsU3VDevice();
}

bool Iso::NeedsMultipleTransfers() {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    uint32_t kind = 0;
    if (!hardware || hardware->GetDriverType(&kind) != HalOk) {
        return false;
    }
    if (kind <= DriverType1394None) {
        uint64_t maxTransfer = 0;
        unsigned int bufferSize = 0;
        // With either size unreadable, the memory of the system decides instead.
        if (hardware->GetMaxTransferSize(&maxTransfer) != HalOk ||
            GetBufferSize(&bufferSize) != ErrorOk) {
            return hardware->IsLargeMemory64BitSystem();
        }
        return bufferSize >= maxTransfer;
    }
    if (kind == DriverTypeUsbCamera) {
        return false;
    }
    if (kind <= 12) {
        // This platform reports itself as 64-bit Linux, which splits images as 64-bit Windows.
        unsigned int bufferSize = 0;
        return IsNonU3VUsbCamera() && m_systemInfo.osType != OSLinux32Bit &&
               GetBufferSize(&bufferSize) == ErrorOk && GetNumTransfersPerImage(bufferSize) > 1;
    }
    return false;
}

uint32_t Iso::GetNumTransfersPerImage(uint32_t bytes) {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    if (!hardware) {
        return 1;
    }
    if (IsNonU3VUsbCamera()) {
        const uint32_t chunk = GetTransferChunkSize();
        if (chunk >= bytes) {
            return 1;
        }
        return static_cast<uint32_t>((static_cast<uint64_t>(bytes) + chunk - 1) / chunk);
    }
    uint64_t maxTransfer = 0;
    if (hardware->GetMaxTransferSize(&maxTransfer) != HalOk || maxTransfer == 0 ||
        maxTransfer >= bytes) {
        return 1;
    }
    // ComputePieceSize spreads the buffer over one piece fewer than this count, so the count has
    // to leave room. 3,000,000 bytes with a limit of 1,032,192 give 2 + 2 = 4, and a third of the
    // buffer, 1,000,000, stays under the limit.
    return static_cast<uint32_t>(bytes / maxTransfer + 2);
}

// Searches upwards from 1 MiB for the first chunk whose last transfer still holds image bytes. An
// image of 1,048,500 bytes with packets of 1000 and a unit of 1024 pads to 1,049,600, a fill of
// 1,100. A chunk of 1,048,576 leaves 1,024, not more than the fill, so the next one, 1,049,600, is
// returned and takes everything in one transfer.
uint32_t Iso::GetTransferChunkSize() {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    uint32_t speed = 0;
    unsigned int imageSize = 0;
    unsigned int packetSize = 0;
    if (!hardware || hardware->GetMaxBusSpeed(&speed) != HalOk ||
        GetActualImageSize(&imageSize) != ErrorOk || GetPacketSize(&packetSize) != ErrorOk ||
        packetSize == 0) {
        return kChunkFailed;
    }
    const uint64_t unit = speed >= 7 ? kUsb3Unit : kUsbUnit;
    const uint64_t total = RoundUp(RoundUp(imageSize, packetSize), unit);
    const int64_t fill = static_cast<int64_t>(total) - static_cast<int64_t>(imageSize);
    uint32_t chunk = kFirstChunk;
    for (; chunk < kChunkLimit; chunk += kChunkStep) {
        // The last transfer must carry image data, not fill bytes alone.
        if (total <= chunk || static_cast<int64_t>(total % chunk) > fill) {
            return chunk;
        }
    }
    // The loop ended at the limit itself, so this steps back to the last size tried, 0x4FFC00.
    return chunk - kChunkStep;
}

Error Iso::ComputeRequiredBufferSize(uint32_t* required) {
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    const uint32_t imageSize = m_isoSettings.imageSize;
    if (dynamic_cast<GigEInterface*>(hardware.get()) != nullptr) {
        *required = imageSize;
        return VT2_OK();
    }
    const InterfaceType type = hardware ? hardware->GetInterfaceType() : InterfaceUnknown;
    uint64_t unit = m_isoSettings.packetSize;
    bool makersUsb2 = false;
    if (type == InterfaceUsb3) {
        unit = kUsb3Unit;
    } else if (type == InterfaceUsb2) {
        auto* usb = dynamic_cast<UsbInterface*>(hardware.get());
        if (usb == nullptr) {
            return VT2_ERROR(ErrorInvalidParameter,
                             "Failed to determine if this is a USB interface.");
        }
        makersUsb2 = !usb->IsU3VDevice();
        unit = makersUsb2 ? m_isoSettings.packetSize : kUsbUnit;
    }
    uint64_t size = RoundUp(imageSize, unit);
    // Packets come first and the 512-byte unit second: 1,000,000 bytes in packets of 3000 become
    // 1,002,000, then 1,002,496.
    if (makersUsb2) {
        size = RoundUp(size, kUsbUnit);
    }
    *required = static_cast<uint32_t>(size);
    return VT2_OK();
}

// Library buffers take the required size. A caller's buffers keep their own size, which may be
// larger than required but is refused when smaller.
Error Iso::ApplyBufferSize(uint32_t required) {
    if (m_useLibraryBuffers) {
        m_isoSettings.bufferSize = required;
        return VT2_OK();
    }
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    if (hardware && hardware->GetInterfaceType() == InterfaceUsb3 &&
        m_isoSettings.bufferSize % kUsb3Unit != 0) {
        return VT2_ERROR(
            ErrorInvalidSettings,
            "User-specified image buffer not rounded to 1024 bytes required for USB3.");
    }
    if (m_isoSettings.bufferSize < required) {
        return VT2_ERROR(ErrorInvalidSettings,
                         "User-specified image buffers are too small for given image size.");
    }
    return VT2_OK();
}

// A notification is tied to a piece, so the notification count is the lower bound; a driver that
// must split the buffer can raise it.
void Iso::ComputePiecesPerImage() {
    const uint32_t notifications = m_numImageNotifications.load();
    m_isoSettings.piecesPerImage = notifications;
    if (NeedsMultipleTransfers()) {
        m_isoSettings.piecesPerImage =
            std::max(notifications, GetNumTransfersPerImage(m_isoSettings.bufferSize));
    }
}

Error Iso::ComputePieceSize() {
    IsoSettings& settings = m_isoSettings;
    if (settings.piecesPerImage <= 1) {
        return VT2_OK();
    }
    const std::shared_ptr<HardwareInterface> hardware = GetBinding().hardwareInterface;
    const bool makersUsb = IsNonU3VUsbCamera();
    uint64_t maxTransfer = kDefaultMaxTransfer;
    if (makersUsb) {
        maxTransfer = GetTransferChunkSize();
    } else if (!hardware || hardware->GetMaxTransferSize(&maxTransfer) != HalOk) {
        maxTransfer = kDefaultMaxTransfer;
    }
    const uint64_t unit = makersUsb ? kUsbUnit : settings.packetSize;
    const uint64_t packets = unit == 0 ? 0 : settings.bufferSize / unit;
    // Pieces are made of whole packets. A unit of 0 gives 0 packets and ends here too.
    if (settings.piecesPerImage > packets) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "Number of image notifications exceeds the number of packets.");
    }
    if (makersUsb) {
        settings.pieceSize = static_cast<uint32_t>(maxTransfer);
        return VT2_OK();
    }
    // Signed, so that a last piece that would be empty or negative shows as not fitting.
    auto lastPiece = [&settings]() {
        return static_cast<int64_t>(settings.bufferSize) -
               (static_cast<int64_t>(settings.piecesPerImage) - 2) *
                   static_cast<int64_t>(settings.pieceSize);
    };
    // Rounds to the nearest packet count. 1000 packets of 1000 bytes in 4 pieces give k = 333,
    // pieces of 333,000 bytes and a last one of 1,000,000 - 2 x 333,000 = 334,000.
    const uint64_t k = static_cast<uint64_t>(
        static_cast<double>(packets) / static_cast<double>(settings.piecesPerImage - 1) + 0.5);
    settings.pieceSize = static_cast<uint32_t>(k * unit);
    int64_t last = lastPiece();
    if (last > 0 && static_cast<uint64_t>(last) <= maxTransfer) {
        return VT2_OK();
    }
    if (k <= 1) {
        return VT2_ERROR(
            ErrorInvalidParameter,
            "Number of image notifications can not be safely distributed among each image buffer.");
    }
    // Rounding up can leave nothing for the last piece: 11 packets of 1000 bytes in 8 pieces give
    // k = 2 and a last piece of -1,000. One packet fewer makes pieces of 1,000 bytes, and the
    // count grows to 11 + 1 = 12 with a last piece of 1,000.
    settings.pieceSize = static_cast<uint32_t>((k - 1) * unit);
    settings.piecesPerImage = settings.bufferSize / settings.pieceSize +
                              (settings.bufferSize % settings.pieceSize == 0 ? 1 : 2);
    last = lastPiece();
    if (static_cast<uint64_t>(last) > maxTransfer && NeedsMultipleTransfers()) {
        return VT2_ERROR(
            ErrorInvalidParameter,
            "Number of image notifications can not be safely distributed among each image buffer.");
    }
    return VT2_OK();
}

// Spreads n notifications evenly from the first piece to the last: 12 pieces and n = 4 give 0, 4,
// 8 and 11. With n below 2 the last piece alone notifies.
void Iso::ComputeNotificationPieces() {
    const uint64_t lastPiece = m_isoSettings.piecesPerImage - 1;
    const uint64_t n = m_numImageNotifications.load();
    m_notificationPieces.clear();
    if (n >= 2) {
        m_notificationPieces.push_back(0);
        // ceil(i x (pieces - 1) / (n - 1)) in integers: exact where a running sum of doubles
        // would land a hair above a whole number.
        for (uint64_t i = 1; i + 1 < n; ++i) {
            m_notificationPieces.push_back(
                static_cast<uint32_t>((i * lastPiece + (n - 2)) / (n - 1)));
        }
    }
    m_notificationPieces.push_back(static_cast<uint32_t>(lastPiece));
}

}  // namespace Vantrel2
