/*
 * Builds the descriptive record of a connected camera: identity, colour, sensor, bus, firmware,
 * network and driver. GetCameraInfo drives it and asks for the configuration first, because the
 * model name found there gives the camera type, and the type decides which registers tell colour
 * and sensor. GetSensorInfo picks a reader by type; the reader checks its registers through
 * TakeSteps, masks out an id and lets FindSensorName look it up in a table, while the resolution
 * comes from the camera itself. Many optional reads fall back to zeros or "Unknown", whereas a
 * failed configuration, bus or driver query ends the call with the earlier fields already written.
 */
#include "features/Info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <memory>

#include <vantrel2/BusManager.h>

#include "core/InternalError.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/IEEE1394Interface.h"
#include "platform/ByteOrder.h"
#include "src/SystemInfo.h"

namespace Vantrel2 {

namespace {

// Command-register offsets.
constexpr uint32_t kVModeInq0 = 0x180;
// The video-mode inquiries hold one bit per mode of formats 0, 1 and 2, with mode 0 in the most
// significant bit. The masks in the colour and resolution tests depend on that order.
constexpr uint32_t kVModeInq1 = 0x184;
constexpr uint32_t kVModeInq2 = 0x188;
// Gives the place of the Format 7 mode 0 block counted in quadlets, not bytes, so it has to be
// multiplied by 4 before it is used as an offset.
constexpr uint32_t kVCsrInq7Mode0 = 0x2E0;
constexpr uint32_t kBayerTileMapping = 0x1040;
// The top 12 bits name the board family that the readers check. For a few camera types the low
// bits are flags as well: bit 0 for colour, and bit 1 set for the lower resolution.
constexpr uint32_t kMainBoardInfo = 0x1F24;
constexpr uint32_t kSensorBoardInfo = 0x1F28;
constexpr uint32_t kSensorDescription = 0x5020;
// Read as 16 quadlets. It must stay a multiple of 4, since the array size and both loops in
// ReadSensorDescription divide by it.
constexpr uint32_t kSensorDescriptionBytes = 64;
// A maker quadlet outside the command registers that some older cameras fill with their tile
// code. Formed from the command base by wrapping arithmetic, as the cameras that carry it
// have their command registers at 0xF0F00000.
constexpr uint32_t kFallbackTileQuadlet = 0xFF100484;
constexpr uint32_t kFirmwareVersion = 0x1F60;
constexpr uint32_t kFirmwareBuildDate = 0x1F64;
// The address settings of a GigE camera of the older register protocol.
constexpr uint32_t kLegacyIpAddress = 0x1F30;
constexpr uint32_t kLegacyDefaultGateway = 0x1F34;
constexpr uint32_t kLegacySubnetMask = 0x1F38;

// GigE Vision bootstrap registers.
constexpr uint32_t kGvcpVersion = 0x0000;
constexpr uint32_t kGvcpMacHigh = 0x0008;
constexpr uint32_t kGvcpMacLow = 0x000C;
constexpr uint32_t kGvcpCurrentIp = 0x0024;
constexpr uint32_t kGvcpSubnetMask = 0x0034;
constexpr uint32_t kGvcpDefaultGateway = 0x0044;
constexpr uint32_t kGvcpUserName = 0x00E8;
constexpr uint32_t kGvcpUserNameBytes = 16;
constexpr uint32_t kGvcpFirstUrl = 0x0200;
constexpr uint32_t kGvcpSecondUrl = 0x0400;
// Also sizes the quadlet buffer that GetGigEInfo uses for its text reads, so a text longer than
// this would overrun that buffer.
constexpr uint32_t kGvcpUrlBytes = 512;
constexpr uint32_t kGvcpControlPrivilege = 0x0A00;
constexpr uint32_t kGvcpPrimaryPort = 0x0A04;
constexpr uint32_t kGvcpPrimaryAddress = 0x0A14;

// The work array of the updater-mode search: a camera being updated answers nothing but
// discovery, so its network settings come from there.
constexpr unsigned int kUpdaterDiscoveryRecords = 100;
// The control a camera in updater mode is taken to have granted us.
constexpr uint32_t kUpdaterControlPrivilege = 2;

// Where the PCI Express speed query leaves its output alone, this is what remains.
constexpr uint32_t kNoPCIeSpeed = 0xFFFFFFFF;

// The same value in the unsigned type of the camera type argument, so that it can stand as a case
// label in GetSensorInfo.
constexpr uint32_t kUnknownType = static_cast<uint32_t>(kUnknownCameraType);

// Tile codes: four ASCII letters, the first in the most significant byte.
bool IsBayerTile(uint32_t tile) {
    // The whole quadlet is compared. A register that reads 0 or holds other letters is neither
    // Bayer nor mono here, which makes the colour test go on to its next source.
    return tile == 0x52474742 /* RGGB */ || tile == 0x42474752 /* BGGR */ ||
           tile == 0x47425247 /* GBRG */ || tile == 0x47524247 /* GRBG */;
}

bool IsMonoTile(uint32_t tile) {
    return tile == 0x59383030 /* Y800 */ || tile == 0x59595959 /* YYYY */;
}

// The types whose colour comes from the tile register; the same set reads the video-mode
// inquiries for its resolution.
bool UsesTileRegister(uint32_t cameraType) {
    // For these types GetColorType cannot fail, because its failed reads count as 0, but
    // IsHighResolution still reports a failed inquiry. Adding a type here changes both tests at
    // once.
    switch (cameraType) {
        case 0:
        case 2:
        case 3:
        case 7:
        case 8:
        case 11:
            return true;
        default:
            return false;
    }
}

// Cuts the text to kTableTextSize - 1 characters and terminates it, so the target must have room
// for kTableTextSize bytes. The text goes in as an argument, not as the format, so a percent sign
// sent by a camera is copied literally.
void CopyText(char* out, const char* text) {
    std::snprintf(out, kTableTextSize, "%s", text);
}

void WriteBoth(char* info, char* resolution, const char* text) {
    CopyText(info, text);
    CopyText(resolution, text);
}

// What a sensor-name reader reads before its table lookup, in this order: the board (checked
// against the family's boards), the sensor, and the colour flag by the test of a camera type.
struct ReaderSteps {
    bool (*acceptBoard)(uint32_t board);  // null: the board is not read
    bool readSensor;
    int32_t colorOfType;  // kNoColorStep: the lookup takes either colour
};

// Lies outside the camera type numbers. 0 could not serve, as it is a type in its own right.
constexpr int32_t kNoColorStep = -1;

// The defaults are what a lookup gets for a skipped step: id bits of 0, and a colour flag that
// matches rows of either colour.
struct Readings {
    uint32_t board = 0;
    uint32_t sensor = 0;
    uint32_t color = kSensorEither;
};

// Makes TakeSteps read the board register without restricting the family, which a null acceptBoard
// would not do, since null skips the read.
bool AnyBoard(uint32_t) {
    return true;
}

// Compares the top 12 bits only, so board revisions within a family are ignored: 0x04212345
// shifted right by 20 is 0x42 and matches a list that holds 0x42.
bool BoardIn(uint32_t board, std::initializer_list<uint32_t> families) {
    for (uint32_t family : families) {
        if ((board >> 20) == family) {
            return true;
        }
    }
    return false;
}

// Fills in only the readings the steps ask for and stops at the first failure. The board comes
// first, so a camera of an unexpected family is turned away before its sensor id could be looked
// up in the wrong table.
Error TakeSteps(Info& info, const ReaderSteps& steps, Readings* readings) {
    if (steps.acceptBoard != nullptr) {
        const Error error = info.GetBoardVersion(&readings->board);
        if (error != ErrorOk) {
            return VT2_ERROR_PASS(error);
        }
        // A refused board is an ErrorNotSupported rather than a read failure. GetSensorInfo drops
        // this error for most types and passes it on for type 5.
        if (!steps.acceptBoard(readings->board)) {
            return VT2_ERROR(ErrorNotSupported, "Unsupported board version.");
        }
    }
    if (steps.readSensor) {
        const Error error = info.GetSensorType(&readings->sensor);
        if (error != ErrorOk) {
            return VT2_ERROR_PASS(error);
        }
    }
    // The number selects how GetColorType tests, not which camera is connected. Several readers
    // pass 14 merely to get the test on bit 0 of the sensor register.
    if (steps.colorOfType != kNoColorStep) {
        const Error error =
            info.GetColorType(static_cast<uint32_t>(steps.colorOfType), &readings->color);
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorFailed, error, "Could not get camera type.");
        }
    }
    return VT2_OK();
}

// The boards each family's reader accepts: the top 12 bits name the board.
bool KestrixBoard(uint32_t board) {
    // The mask form is the same test as BoardIn with a single family: 0x00A12345 masks to
    // 0x00A00000 and is accepted.
    return (board & 0xFFF00000) == 0x00A00000;
}
bool Orbisk3Board(uint32_t board) {
    return (board & 0xFFF00000) == 0x02500000;
}
bool TessalBoard(uint32_t board) {
    return (board & 0xFFF00000) == 0x02200000;
}
bool TSL2Board(uint32_t board) {
    return (board & 0xFFF00000) == 0x03600000;
}
bool TSL3Board(uint32_t board) {
    return (board & 0xFFF00000) == 0x04800000;
}
bool Sorvane3Board(uint32_t board) {
    return (board & 0xFFF00000) == 0x04100000;
}
bool Veltrix3Board(uint32_t board) {
    return BoardIn(board, {0x42, 0x46, 0x4C});
}
bool NimbettBoard(uint32_t board) {
    return BoardIn(board, {0x42, 0x46, 0x4B});
}
bool Orbisk5Board(uint32_t board) {
    return BoardIn(board, {0x3C, 0x58});
}
bool SorvaneBoard(uint32_t board) {
    return BoardIn(board, {0x1F, 0x37, 0x22, 0x27, 0x41});
}
bool Pimlet2Board(uint32_t board) {
    return BoardIn(board, {0x19, 0x21, 0x24, 0x50, 0x53, 0x2B});
}
bool Pimlet3Board(uint32_t board) {
    // Only says that the family is known. GetPimlet3SensorName then compares complete board values
    // to choose among three tables, so a new special board needs its family here and its full
    // value there.
    return BoardIn(board, {0x21, 0x24, 0x28, 0x29, 0x2A, 0x2B, 0x2F, 0x32, 0x34, 0x39, 0x3E, 0x3F,
                           0x40, 0x42, 0x52});
}

// The most significant byte becomes the first octet: 0x01020304 gives the octets 1, 2, 3, 4. The
// casts drop the higher bits left over from each shift.
IPAddress ToIPAddress(uint32_t value) {
    IPAddress ip;
    ip.octets[0] = static_cast<unsigned char>(value >> 24);
    ip.octets[1] = static_cast<unsigned char>(value >> 16);
    ip.octets[2] = static_cast<unsigned char>(value >> 8);
    ip.octets[3] = static_cast<unsigned char>(value);
    return ip;
}

// The camera's texts arrive as quadlets in host order; stored most significant byte first,
// the characters come out in register address order.
void QuadletsToText(const uint32_t* quadlets, uint32_t count, uint8_t* bytes) {
    // Writes 4 * count bytes and adds no terminator, so the caller has to provide the room and end
    // the text itself. The quadlet 0x41424344 comes out as "ABCD".
    for (uint32_t i = 0; i < count; ++i) {
        platform::StoreBe32(bytes + 4 * i, quadlets[i]);
    }
}

// The 24 bits a camera's chip id shares with the low end of its MAC address.
uint32_t MacLow24(const MACAddress& mac) {
    // Octets 3, 4 and 5 with the values 4, 5 and 6 give 0x040506. The top 8 bits of the result are
    // 0, so a chip id above 0xFFFFFF can never equal it.
    return (static_cast<uint32_t>(mac.octets[3]) << 16) |
           (static_cast<uint32_t>(mac.octets[4]) << 8) | mac.octets[5];
}

}  // namespace

Info::Info() = default;
Info::~Info() = default;

// Gives the raw quadlet; callers shift or mask out the family and flag bits themselves. The read
// error is kept as the cause under a single error code for all of them.
Error Info::GetBoardVersion(uint32_t* pValue) {
    const Error error = ReadRegister(kMainBoardInfo, pValue);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to get board version.");
    }
    return VT2_OK();
}

// Gives the raw quadlet too. Which of its bits form the sensor id differs by family, so each
// reader applies its own mask or shift before the lookup.
Error Info::GetSensorType(uint32_t* pValue) {
    const Error error = ReadRegister(kSensorBoardInfo, pValue);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to get sensor type.");
    }
    return VT2_OK();
}

// Tells colour from mono in one of three ways, chosen by type: the tile code with the video modes
// as fallback, bit 0 of the main board register, or bit 0 of the sensor board register. The flag
// is left unwritten when an error is returned.
Error Info::GetColorType(uint32_t cameraType, uint32_t* pColorFlag) {
    if (UsesTileRegister(cameraType)) {
        uint32_t tile = 0;
        // A camera without this register is not an error. A tile of 0 matches no known code, so
        // control reaches the video-mode test below.
        if (ReadRegister(kBayerTileMapping, &tile) != ErrorOk) {
            tile = 0;
        }
        if (IsBayerTile(tile)) {
            *pColorFlag = kSensorColor;
            return VT2_OK();
        }
        if (IsMonoTile(tile)) {
            *pColorFlag = kSensorMono;
            return VT2_OK();
        }
        return GetColorTypeFromVideoModes(pColorFlag);
    }

    uint32_t value = 0;
    // Types 1, 4 and 17 carry the flag in the main board register, the remaining ones in the
    // sensor register. Bit 0 is then handed out unchanged, so the numbering of kSensorMono and
    // kSensorColor has to agree with it.
    const bool boardFlag = cameraType == 1 || cameraType == 4 || cameraType == 17;
    const Error error = boardFlag ? GetBoardVersion(&value) : GetSensorType(&value);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    *pColorFlag = value & 1;
    return VT2_OK();
}

// The last resort of the colour test, which always reaches an answer: with no tile code and no
// colour mode announced, or with every read failed, the camera counts as mono.
Error Info::GetColorTypeFromVideoModes(uint32_t* pColorFlag) {
    // Every failed read counts as 0: an older camera may lack any of these registers.
    auto read = [this](uint32_t offset) {
        uint32_t value = 0;
        return ReadRegister(offset, &value) == ErrorOk ? value : 0u;
    };
    // Added to a command base of 0xF0F00000 in 32 bits, the offset wraps round to 0xF0000484. The
    // sum relies on unsigned overflow being well defined.
    const uint32_t tile = read(kFallbackTileQuadlet);
    if (IsBayerTile(tile)) {
        *pColorFlag = kSensorColor;
        return VT2_OK();
    }
    if (IsMonoTile(tile)) {
        *pColorFlag = kSensorMono;
        return VT2_OK();
    }
    // With mode 0 in the top bit, 0xF8000000 picks modes 0 to 4 of format 0, and 0xD8000000 picks
    // modes 0, 1, 3 and 4 of formats 1 and 2. The mono modes lie outside both masks, so a camera
    // that offers only those gives false.
    const uint32_t modes0 = read(kVModeInq0);
    const uint32_t modes1 = read(kVModeInq1);
    const uint32_t modes2 = read(kVModeInq2);
    // Any YUV or RGB mode in formats 0 to 2 means a colour camera.
    const bool color = (modes0 & 0xF8000000) != 0 || ((modes1 | modes2) & 0xD8000000) != 0;
    *pColorFlag = color ? kSensorColor : kSensorMono;
    return VT2_OK();
}

Error Info::GetCameraTypeFromModelName(const char* modelName, int32_t* pCameraType) {
    return CameraTypeFromModelName(modelName, pCameraType);
}

void Info::ToLowerCase(char* text) {
    ToLowerCaseAscii(text);
}

// Fills both texts from the best source for the type: the camera's own description, a fixed text,
// or a reader with its table. Both buffers must hold kTableTextSize bytes. Success does not prove
// that they were written, since a dropped reader failure leaves them as the caller passed them.
Error Info::GetSensorInfo(uint32_t cameraType, char* pSensorInfo, char* pSensorResolution,
                          uint32_t interfaceType) {
    if (pSensorInfo == nullptr || pSensorResolution == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter set to NULL.");
    }

    // Only these types are asked to describe their own sensor, and type 22 only when it is not on
    // IEEE-1394. A failed description read is not reported; the type then goes to its reader like
    // the others.
    const bool describes = cameraType == 15 || cameraType == 18 || cameraType == 21 ||
                           cameraType == 23 ||
                           (cameraType == 22 && interfaceType != InterfaceIeee1394);
    if (describes) {
        std::string text;
        // A block of zeros is a camera that left it blank: the tables still know its sensor.
        if (ReadSensorDescription(&text) == ErrorOk && !text.empty()) {
            CopyText(pSensorInfo, text.c_str());
            return GetFormat7Mode0Resolution(pSensorResolution);
        }
    }

    // Answered before the sensor register is touched, so these two types succeed even where that
    // register cannot be read.
    if (cameraType == 0 || cameraType == 2) {
        WriteBoth(pSensorInfo, pSensorResolution, "640x480");
        return VT2_OK();
    }

    // Every path below starts from a readable sensor register, whether it uses it or not.
    uint32_t sensor = 0;
    // A failure here ends the call even for types whose text is fixed further down, such as type
    // 13. The value itself is not used again, because the readers fetch the register anew.
    const Error sensorError = GetSensorType(&sensor);
    if (sensorError != ErrorOk) {
        return VT2_ERROR_PASS(sensorError);
    }

    // Connecting must not fail for a camera whose board this library does not know, so the
    // result of most readers is dropped; the texts then hold what the reader got to write.
    Error (Info::*ignoredReader)(char*, char*) = nullptr;
    // Cases either write the texts and return, or set ignoredReader and break to the shared call
    // at the end. A new case has to do one or the other, as a break with the pointer still null
    // would call through null.
    switch (cameraType) {
        // These two types pass a reader's failure on. A type 5 camera whose board is not of family
        // 0x00A therefore makes GetSensorInfo fail, and GetCameraInfo with it.
        case 1:
        case 5: {
            const Error error = cameraType == 1
                                    ? GetZarrowSensorName(pSensorInfo, pSensorResolution)
                                    : GetKestrixSensorName(pSensorInfo, pSensorResolution);
            if (error != ErrorOk) {
                return VT2_ERROR_CAUSE(ErrorFailed, error, "Could not get sensor name.");
            }
            return VT2_OK();
        }
        // No table exists for these: one resolution bit decides between two fixed texts, which
        // serve as sensor name and resolution alike. Type 4 takes the bit from the main board, the
        // other two from the sensor register.
        case 4:
        case 12:
        case kUnknownType: {
            bool high = false;
            const Error error = IsHighResolution(cameraType, &high);
            if (error != ErrorOk) {
                return VT2_ERROR_CAUSE(ErrorFailed, error,
                                       "Could not determine if camera is Hi Res.");
            }
            WriteBoth(pSensorInfo, pSensorResolution, high ? "1024x768" : "640x480");
            return VT2_OK();
        }
        case 3:
        case 8:
            WriteBoth(pSensorInfo, pSensorResolution, "");
            return VT2_OK();
        case 13:
            WriteBoth(pSensorInfo, pSensorResolution, "1280x960");
            return VT2_OK();
        case 6:
            ignoredReader = &Info::GetPimletSensorName;
            break;
        case 7:
            ignoredReader = &Info::GetZarrowQuillSensorName;
            break;
        case 9:
            ignoredReader = &Info::GetZarrow2SensorName;
            break;
        case 10:
            ignoredReader = &Info::GetPimlet2SensorName;
            break;
        case 11:
            ignoredReader = &Info::GetLumpetTkSensorName;
            break;
        case 14:
            ignoredReader = &Info::GetSorvaneSensorName;
            break;
        case 15:
            ignoredReader = &Info::GetSorvane3SensorName;
            break;
        case 16:
            ignoredReader = &Info::GetOrbisk3SensorName;
            break;
        case 17:
            ignoredReader = &Info::GetVeltrixSensorName;
            break;
        case 18:
            ignoredReader = &Info::GetVeltrix3SensorName;
            break;
        case 19:
            ignoredReader = &Info::GetTessalSensorName;
            break;
        case 20:
            ignoredReader = &Info::GetTSL2SensorName;
            break;
        case 21:
            ignoredReader = &Info::GetTSL3SensorName;
            break;
        case 22:
            ignoredReader = &Info::GetPimlet3SensorName;
            break;
        case 23:
            ignoredReader = &Info::GetNimbettSensorName;
            break;
        case 24:
            ignoredReader = &Info::GetOrbisk5SensorName;
            break;
        // Catches type numbers without a case of their own and still counts as success, so a newly
        // added type connects before it has a reader.
        default:
            WriteBoth(pSensorInfo, pSensorResolution, "Unknown sensor");
            return VT2_OK();
    }
    (this->*ignoredReader)(pSensorInfo, pSensorResolution);
    // Reached whether or not the reader succeeded. A refused board returns before the lookup, and
    // then neither text has been changed.
    return VT2_OK();
}

// Reads the block one quadlet at a time and gives up at the first failure, leaving pText
// untouched. An empty text with success means that the first byte was 0.
Error Info::ReadSensorDescription(std::string* pText) {
    uint8_t bytes[kSensorDescriptionBytes] = {};
    uint32_t quadlets[kSensorDescriptionBytes / 4] = {};
    for (uint32_t i = 0; i < kSensorDescriptionBytes / 4; ++i) {
        const Error error = ReadRegister(kSensorDescription + 4 * i, &quadlets[i]);
        if (error != ErrorOk) {
            return error;
        }
    }
    // GigE cameras send the text in reading order; the other buses deliver each quadlet
    // little-endian, so its first letter is in the least significant byte.
    const std::shared_ptr<HardwareInterface> bound = GetBinding().hardwareInterface;
    // With no interface bound any more, the text is taken in the little-endian order. The shared
    // pointer keeps the interface alive during the query.
    const bool gige = bound != nullptr && bound->GetInterfaceType() == InterfaceGigE;
    // Both branches yield the same bytes from what their bus delivers: "ABCD" arrives as
    // 0x41424344 on GigE and as 0x44434241 elsewhere. With the wrong branch, every group of four
    // letters would come out reversed.
    for (uint32_t i = 0; i < kSensorDescriptionBytes / 4; ++i) {
        if (gige) {
            platform::StoreBe32(bytes + 4 * i, quadlets[i]);
        } else {
            platform::StoreLe32(bytes + 4 * i, quadlets[i]);
        }
    }
    const char* text = reinterpret_cast<const char*>(bytes);
    if (pText != nullptr) {
        // strnlen bounds the search, because a description that fills all 64 bytes has no
        // terminator.
        pText->assign(text, strnlen(text, kSensorDescriptionBytes));
    }
    return VT2_OK();
}

// Looks the id up in a table and writes the name, but takes the resolution from the camera. Even
// an unknown sensor therefore gets a real size when Format 7 mode 0 is present. This cannot fail,
// as the resolution step always reports success.
Error Info::FindSensorName(uint32_t sensorId, uint32_t colorFlag, const SensorTableRow* table,
                           char* pName, char* pResolution) {
    const SensorTableRow* match = nullptr;
    // The table must end with a kSensorTableEnd row, the only thing that stops the loop. The first
    // match wins, so a kSensorIdAny row has to stand after the specific rows it would otherwise
    // hide.
    for (const SensorTableRow* row = table; row->sensorId != kSensorTableEnd; ++row) {
        const bool idMatches = row->sensorId == sensorId || row->sensorId == kSensorIdAny;
        // Either side may leave the colour open: a row that covers both variants, or a reader that
        // did not test the colour. In the second case the order of the rows alone decides which
        // variant is named.
        const bool colorMatches = row->colorFlag == colorFlag || row->colorFlag == kSensorEither ||
                                  colorFlag == kSensorEither;
        if (idMatches && colorMatches) {
            match = row;
            break;
        }
    }
    CopyText(pName, match != nullptr ? match->name : "Unknown");
    return GetFormat7Mode0Resolution(pResolution);
}

// Reads the maximum image size of Format 7 mode 0 in two steps, first the location of the block
// and then its first register. If either step gives nothing, the text is "0x0" and the result is
// still success.
Error Info::GetFormat7Mode0Resolution(char* pText) {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t blockQuadlet = 0;
    // 0 is a camera without Format 7 mode 0: the block would be the bus's own core registers.
    if (ReadRegister(kVCsrInq7Mode0, &blockQuadlet) == ErrorOk && blockQuadlet != 0) {
        uint32_t maxImageSize = 0;
        // The width is in the upper half and the height in the lower: 0x05000400 becomes
        // "1280x1024". The factor 4 turns the quadlet count into a byte offset.
        if (ReadCSRRegister(4 * blockQuadlet, &maxImageSize) == ErrorOk) {
            width = maxImageSize >> 16;
            height = maxImageSize & 0xFFFF;
        }
    }
    std::snprintf(pText, kTableTextSize, "%ux%u", width, height);
    return VT2_OK();
}

// Chooses its source by camera type much as GetColorType does, except that a failed read is an
// error here, because a guess would name the wrong resolution. The board register has to be
// readable for every type, even where it is not used.
Error Info::IsHighResolution(uint32_t cameraType, bool* pHighResolution) {
    uint32_t board = 0;
    const Error boardError = GetBoardVersion(&board);
    if (boardError != ErrorOk) {
        return VT2_ERROR_PASS(boardError);
    }
    // Bit 1 is inverted: set means the lower resolution, clear the higher. The sensor register
    // test at the end uses the same sense.
    if (cameraType == 1 || cameraType == 4) {
        *pHighResolution = (board & 2) == 0;
        return VT2_OK();
    }
    if (UsesTileRegister(cameraType)) {
        uint32_t modes1 = 0;
        uint32_t modes2 = 0;
        // The second read is tried only after the first succeeded, so that error holds the first
        // failure.
        Error error = ReadRegister(kVModeInq1, &modes1);
        if (error == ErrorOk) {
            error = ReadRegister(kVModeInq2, &modes2);
        }
        if (error != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Register read failure.");
        }
        *pHighResolution = (modes1 & 0x1D000000) != 0 || (modes2 & 0xFF000000) != 0;
        return VT2_OK();
    }
    // Every path below starts from a readable sensor register, whether it uses it or not.
    uint32_t sensor = 0;
    const Error sensorError = GetSensorType(&sensor);
    if (sensorError != ErrorOk) {
        return VT2_ERROR_PASS(sensorError);
    }
    *pHighResolution = (sensor & 2) == 0;
    return VT2_OK();
}

// The readers. A failed step returns before the lookup, so nothing is written then.

Error Info::GetZarrowSensorName(char* pName, char* pResolution) {
    // Identifies the sensor by the low four bits of the board register: 0x...3 looks up id 3. Any
    // board family is accepted and the colour is left open.
    Readings r;
    const Error error = TakeSteps(*this, {AnyBoard, false, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.board & 0xF, r.color, kZarrowSensorTable, pName, pResolution);
}

Error Info::GetZarrow2SensorName(char* pName, char* pResolution) {
    // Identifies the sensor by the low four bits of the sensor register, without reading a board.
    // Bit 0, the colour bit for most types, is part of the id here, so no separate colour test is
    // needed for the lookup.
    Readings r;
    const Error error = TakeSteps(*this, {nullptr, true, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor & 0xF, r.color, kZarrow2SensorTable, pName, pResolution);
}

Error Info::GetZarrowQuillSensorName(char* pName, char* pResolution) {
    // Reads no id at all. The lookup runs with id 0, so the colour from the tile register or the
    // video modes is what separates the rows.
    Readings r;
    const Error error = TakeSteps(*this, {nullptr, false, 7}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(0, r.color, kZarrowQuillSensorTable, pName, pResolution);
}

Error Info::GetLumpetTkSensorName(char* pName, char* pResolution) {
    // This family tells its sensor by the board alone, and tests the colour first.
    uint32_t color = 0;
    const Error colorError = GetColorType(11, &color);
    if (colorError != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, colorError, "Could not get color type.");
    }
    // The steps leave r.color at its default, so the lookup has to use the separate variable
    // color. Passing r.color instead would match the first row with the right id, whatever its
    // colour.
    Readings r;
    const Error error = TakeSteps(*this, {AnyBoard, false, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.board & 0xFFF, color, kLumpetTkSensorTable, pName, pResolution);
}

Error Info::GetVeltrixSensorName(char* pName, char* pResolution) {
    // Type 17 takes its colour from bit 0 of the main board register. The id is fixed at 0, so
    // only the colour selects the row.
    Readings r;
    const Error error = TakeSteps(*this, {nullptr, false, 17}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(0, r.color, kVeltrixSensorTable, pName, pResolution);
}

Error Info::GetVeltrix3SensorName(char* pName, char* pResolution) {
    // Drops the top four bits of the sensor register and uses the other 28 as the id, so
    // 0x10234567 is looked up as 0x00234567.
    Readings r;
    const Error error = TakeSteps(*this, {Veltrix3Board, true, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor & 0x0FFFFFFF, r.color, kVeltrix3SensorTable, pName, pResolution);
}

Error Info::GetPimletSensorName(char* pName, char* pResolution) {
    // Works like GetZarrow2SensorName with a table of its own: the low four bits of the sensor
    // register are the id, and the board is not checked.
    Readings r;
    const Error error = TakeSteps(*this, {nullptr, true, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor & 0xF, r.color, kPimletSensorTable, pName, pResolution);
}

Error Info::GetPimlet2SensorName(char* pName, char* pResolution) {
    Readings r;
    const Error error = TakeSteps(*this, {Pimlet2Board, true, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    // The same register is cut differently by board, and each mask belongs to its table. A sensor
    // value of 0x12345678 gives the id 0x00345678 on a 0x2B board and 0x12300008 on the others.
    if ((r.board >> 20) == 0x2B) {
        return FindSensorName(r.sensor & 0x00FFFFFF, r.color, kPimlet2Board2BSensorTable, pName,
                              pResolution);
    }
    return FindSensorName(r.sensor & 0xFFF0000F, r.color, kPimlet2SensorTable, pName, pResolution);
}

Error Info::GetPimlet3SensorName(char* pName, char* pResolution) {
    Readings r;
    const Error error = TakeSteps(*this, {Pimlet3Board, true, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    // Complete board values are compared here, not families. A 0x34 board with any other low bits
    // passes Pimlet3Board but takes the default table.
    switch (r.board) {
        case 0x02918FFF:
        case 0x02F08FFF:
        case 0x03E08FFF:
        case 0x03F08FFF:
            return FindSensorName(r.sensor & 0x0FFFFFFF, r.color, kPimlet3CcdSensorTable, pName,
                                  pResolution);
        case 0x03416FFF:
        case 0x03426FFF:
        case 0x03436FFF:
            // This table is keyed by the unmasked register, unlike the two others, so its ids
            // include the top byte.
            return FindSensorName(r.sensor, r.color, kPimlet3CmosSensorTable, pName, pResolution);
        default:
            return FindSensorName(r.sensor & 0x00FFFFFF, r.color, kPimlet3SensorTable, pName,
                                  pResolution);
    }
}

Error Info::GetKestrixSensorName(char* pName, char* pResolution) {
    // The shift keeps the top 12 bits as id and drops bit 0, which the colour step has read
    // separately: 0x12300001 gives the id 0x123 and a colour flag of 1. Both variants of a sensor
    // thus share an id, and the flag tells them apart.
    Readings r;
    const Error error = TakeSteps(*this, {KestrixBoard, true, 5}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor >> 20, r.color, kKestrixSensorTable, pName, pResolution);
}

Error Info::GetOrbisk3SensorName(char* pName, char* pResolution) {
    // Type 16 is neither a tile type nor one of the board-flag types, so its colour is bit 0 of
    // the sensor register. The id is again the top 12 bits.
    Readings r;
    const Error error = TakeSteps(*this, {Orbisk3Board, true, 16}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor >> 20, r.color, kOrbisk3SensorTable, pName, pResolution);
}

Error Info::GetOrbisk5SensorName(char* pName, char* pResolution) {
    // Accepts two board families but looks both up in one table by the top 12 bits of the sensor
    // register, with the colour tested for type 24.
    Readings r;
    const Error error = TakeSteps(*this, {Orbisk5Board, true, 24}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor >> 20, r.color, kOrbisk5SensorTable, pName, pResolution);
}

Error Info::GetSorvaneSensorName(char* pName, char* pResolution) {
    Readings r;
    const Error error = TakeSteps(*this, {SorvaneBoard, true, 14}, &r);
    if (error != ErrorOk) {
        return error;
    }
    // The family accepted by SorvaneBoard also selects the table and the form of the id. Boards
    // 0x22, 0x27 and 0x41 use the full sensor register, while the two left over, 0x1F and 0x37,
    // use its top 12 bits.
    switch (r.board >> 20) {
        case 0x22:
            return FindSensorName(r.sensor, r.color, kSorvaneTSLSensorTable, pName, pResolution);
        case 0x27:
            return FindSensorName(r.sensor, r.color, kSorvaneBoard27SensorTable, pName,
                                  pResolution);
        case 0x41:
            return FindSensorName(r.sensor, r.color, kSorvaneBoard41SensorTable, pName,
                                  pResolution);
        default:
            return FindSensorName(r.sensor >> 20, r.color, kSorvaneTessalSensorTable, pName,
                                  pResolution);
    }
}

Error Info::GetSorvane3SensorName(char* pName, char* pResolution) {
    // Has no colour step, so the 28-bit id must tell colour and mono variants apart by itself, or
    // the first matching row is used.
    Readings r;
    const Error error = TakeSteps(*this, {Sorvane3Board, true, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor & 0x0FFFFFFF, r.color, kSorvane3SensorTable, pName, pResolution);
}

Error Info::GetTessalSensorName(char* pName, char* pResolution) {
    // Passes type 14 for the colour, which selects bit 0 of the sensor register, the same source
    // that GetColorType uses for type 19.
    Readings r;
    const Error error = TakeSteps(*this, {TessalBoard, true, 14}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor >> 20, r.color, kSorvaneTessalSensorTable, pName, pResolution);
}

Error Info::GetTSL2SensorName(char* pName, char* pResolution) {
    // The id is the full sensor register with the colour bit still in it, so a row has to agree
    // with that bit in its id as well as in its colour flag.
    Readings r;
    const Error error = TakeSteps(*this, {TSL2Board, true, 14}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor, r.color, kSorvaneTSLSensorTable, pName, pResolution);
}

Error Info::GetTSL3SensorName(char* pName, char* pResolution) {
    // Shares the table and the full-width id of GetTSL2SensorName; only the accepted board family
    // differs.
    Readings r;
    const Error error = TakeSteps(*this, {TSL3Board, true, 14}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor, r.color, kSorvaneTSLSensorTable, pName, pResolution);
}

Error Info::GetNimbettSensorName(char* pName, char* pResolution) {
    // Uses the 28-bit id like the Veltrix3 and Sorvane3 readers. A changed mask would no longer
    // fit the ids in the table.
    Readings r;
    const Error error = TakeSteps(*this, {NimbettBoard, true, kNoColorStep}, &r);
    if (error != ErrorOk) {
        return error;
    }
    return FindSensorName(r.sensor & 0x0FFFFFFF, r.color, kNimbettSensorTable, pName, pResolution);
}

// The record.

Error Info::GetCameraInfo(CameraInfo* pCameraInfo) {
    if (pCameraInfo == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter set to NULL.");
    }
    CameraInfo& info = *pCameraInfo;

    uint32_t registerBase = 0;
    uint32_t vendorId = 0;
    uint32_t chipId = 0;
    uint32_t unitSwVersion = 0;
    uint32_t unitSubSwVersion = 0;
    // The sizes go in as the capacity of the two text fields of the record, into which the names
    // are written directly.
    uint32_t vendorSize = sizeof(info.vendorName);
    uint32_t modelSize = sizeof(info.modelName);
    const Error configError =
        GetConfigInfo(&registerBase, &vendorId, &chipId, &unitSwVersion, &unitSubSwVersion,
                      info.vendorName, info.modelName, &vendorSize, &modelSize);
    if (configError != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, configError, "Could not get config info.");
    }
    // One copy of the binding for every step, so that an unbind on another thread cannot pull
    // the interface away half-way.
    const std::shared_ptr<HardwareInterface> bound = GetBinding().hardwareInterface;
    // The configuration may have been read just before the camera was unbound, so the pointer is
    // checked again before it is used.
    if (bound == nullptr) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, CheckHardwareInterface(),
                               "Could not get config info.");
    }
    info.serialNumber = chipId;
    // Clears the whole ROM record first, so that the fields not set below read as 0 instead of
    // keeping the caller's values.
    info.configROM = ConfigROM{};
    info.configROM.nodeVendorId = vendorId;
    info.configROM.chipIdLo = chipId;
    info.configROM.unitSWVer = unitSwVersion;
    info.configROM.unitSubSWVer = unitSubSwVersion;

    int32_t cameraType = kUnknownCameraType;
    const Error typeError = GetCameraTypeFromModelName(info.modelName, &cameraType);
    if (typeError != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, typeError, "Could not get camera type.");
    }

    // Stays null for other interfaces. The raw pointer is valid as long as bound holds the
    // interface.
    GigEInterface* const gigE = dynamic_cast<GigEInterface*>(bound.get());
    // A camera being updated answers nothing about its sensor.
    const bool updater = gigE != nullptr && gigE->IsUpdaterMode();
    // For an unknown type or a camera in updater mode the colour flag and both sensor texts are
    // not written at all, so a caller who wants defaults has to set them beforehand.
    if (cameraType != kUnknownCameraType && !updater) {
        const uint32_t type = static_cast<uint32_t>(cameraType);
        uint32_t colorFlag = kSensorMono;
        const Error colorError = GetColorType(type, &colorFlag);
        if (colorError != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, colorError, "Could not get color type.");
        }
        info.isColorCamera = colorFlag == kSensorColor;
        const Error sensorError = GetSensorInfo(type, info.sensorInfo, info.sensorResolution,
                                                static_cast<uint32_t>(bound->GetInterfaceType()));
        if (sensorError != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorSettingFailed, sensorError,
                                   "Could not get sensor information.");
        }
    }

    // Bus and node are set to 0 up front, as only a true IEEE-1394 interface replaces them.
    info.interfaceType = bound->GetInterfaceType();
    info.busNumber = 0;
    info.nodeNumber = 0;
    // A GigE camera of the older protocol reports the IEEE-1394 type too, but has no bus.
    IEEE1394Interface* const ieee1394 = dynamic_cast<IEEE1394Interface*>(bound.get());
    // Both conditions are needed: the reported type alone would also let in a GigE camera of the
    // older protocol, which has no bus or node to ask for.
    if (info.interfaceType == InterfaceIeee1394 && ieee1394 != nullptr) {
        uint16_t busNumber = 0;
        if (ieee1394->GetBusNumber(&busNumber) != HalOk) {
            return VT2_ERROR(ErrorSettingFailed, "Could not get bus number.");
        }
        info.busNumber = busNumber;
        uint16_t nodeNumber = 0;
        if (ieee1394->GetNodeNumber(&nodeNumber) != HalOk) {
            return VT2_ERROR(ErrorSettingFailed, "Could not get node number.");
        }
        info.nodeNumber = nodeNumber;
    }

    uint32_t halSpeed = 0;
    if (bound->GetMaxBusSpeed(&halSpeed) != HalOk) {
        return VT2_ERROR(ErrorSettingFailed, "Could not get maximum bus speed.");
    }
    info.maximumBusSpeed = BusSpeedFromHalSpeed(halSpeed);

    // The results of these three calls are dropped because they fail only for a null pointer.
    // Registers that cannot be read give "Unknown" and do not stop the record.
    GetIidcVersion(&info.configROM, &info.iidcVersion);
    FormatFirmwareVersion(info.firmwareVersion);
    FormatBuildTime(info.firmwareBuildTime);

    // The two ways exclude each other. The older protocol has its address settings in camera
    // registers, while a GigE Vision camera is asked through its bootstrap registers or through
    // discovery.
    if (gigE != nullptr && info.interfaceType == InterfaceIeee1394) {
        GetTessalInfo(pCameraInfo);
    } else if (info.interfaceType == InterfaceGigE) {
        const Error gigEError = GetGigEInfo(pCameraInfo);
        if (gigEError != ErrorOk) {
            gigEError.PrintErrorTrace();
            return VT2_ERROR_CAUSE(ErrorSettingFailed, gigEError,
                                   "Could not get GigE specific information.");
        }
    }

    // Unlike the version texts, an unreadable driver type fails the whole call, although almost
    // all of the record has been filled by then.
    const Error driverError = GetDriverInfo(pCameraInfo);
    if (driverError != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorSettingFailed, driverError,
                               "Could not get specific driver information.");
    }

    // The layer succeeds without writing for link speeds it has no code for.
    uint32_t pcieSpeed = kNoPCIeSpeed;
    // Starts from a value that is no known speed, so success without an answer cannot be taken for
    // a speed. A failed query and an unlisted speed both end as unknown, never as an error.
    const HALError pcieResult = bound->GetPCIeBusSpeed(&pcieSpeed);
    if (pcieResult == HalOk && pcieSpeed == PCIeBusSpeed2_5) {
        info.pcieBusSpeed = PCIeBusSpeed2_5;
    } else if (pcieResult == HalOk && pcieSpeed == PCIeBusSpeed5_0) {
        info.pcieBusSpeed = PCIeBusSpeed5_0;
    } else {
        info.pcieBusSpeed = PCIeBusSpeedUnknown;
    }
    return VT2_OK();
}

// Turns the unit software version into the IIDC version times 100. 0x102 needs the sub-version
// too: 0x10 gives 131, 0x20 gives 132 and anything else 130. An unlisted version gives 0 with
// success.
Error Info::GetIidcVersion(const ConfigROM* pRom, uint32_t* pVersion) {
    if (pRom == nullptr || pVersion == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter set to NULL.");
    }
    switch (pRom->unitSWVer) {
        case 0x100:
            *pVersion = 104;
            break;
        case 0x101:
            *pVersion = 120;
            break;
        case 0x102:
            *pVersion = pRom->unitSubSWVer == 0x10 ? 131 : pRom->unitSubSWVer == 0x20 ? 132 : 130;
            break;
        default:
            *pVersion = 0;
            break;
    }
    return VT2_OK();
}

Error Info::FormatFirmwareVersion(char* pText) {
    if (pText == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter set to NULL.");
    }
    uint32_t v = 0;
    if (ReadRegister(kFirmwareVersion, &v) != ErrorOk) {
        CopyText(pText, "Unknown");
        return VT2_OK();
    }
    // The third part is four bits wide, the fourth twelve.
    std::snprintf(pText, kTableTextSize, "%u.%u.%u.%u", v >> 24, (v >> 16) & 0xFF, (v >> 12) & 0xF,
                  v & 0xFFF);
    return VT2_OK();
}

// Treats the register as seconds since the Unix epoch and prints them in UTC, so the text does not
// depend on the host's time zone. A read or conversion failure gives "Unknown" with success.
Error Info::FormatBuildTime(char* pText) {
    if (pText == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter set to NULL.");
    }
    uint32_t seconds = 0;
    if (ReadRegister(kFirmwareBuildDate, &seconds) != ErrorOk) {
        CopyText(pText, "Unknown");
        return VT2_OK();
    }
    // Widened before the conversion, so that builds after 2038 keep their date.
    const std::time_t built = static_cast<std::time_t>(static_cast<int64_t>(seconds));
    std::tm utc{};
    // The reentrant form writes to the local record, so calls on several threads do not share the
    // static buffer of gmtime.
    if (gmtime_r(&built, &utc) == nullptr) {
        CopyText(pText, "Unknown");
        return VT2_OK();
    }
    // By hand rather than through the C library, whose layout pads the day with a blank and
    // whose names follow the locale.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_mon counts from 0 and fits the table directly, while tm_year counts from 1900 and needs
    // the sum. The remainders keep both table indexes in range.
    std::snprintf(pText, kTableTextSize, "%s %s %02d %02d:%02d:%02d %d", kDays[utc.tm_wday % 7],
                  kMonths[utc.tm_mon % 12], utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  utc.tm_year + 1900);
    return VT2_OK();
}

// Sets the driver type and a text of the form "label - a.b.c.d". Only the driver type is
// essential; a missing file version merely shortens the text to the label.
Error Info::GetDriverInfo(CameraInfo* pCameraInfo) {
    if (pCameraInfo == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter set to NULL.");
    }
    const std::shared_ptr<HardwareInterface> bound = GetBinding().hardwareInterface;
    if (bound == nullptr) {
        return CheckHardwareInterface();
    }
    uint32_t driverKind = 0;
    if (bound->GetDriverType(&driverKind) != HalOk) {
        pCameraInfo->driverType = DriverTypeUnknown;
        return VT2_ERROR(ErrorLowLevelFailure, "Can't read the Driver Type from HAL.");
    }
    uint32_t version[4] = {};
    if (HAL_GetDriverFileVersion(driverKind, version) != HalOk) {
        // The failed call may have filled part of the array. Clearing it all makes the test for
        // four zeros below choose the plain label.
        std::fill(std::begin(version), std::end(version), 0u);
    }
    const char* label = nullptr;
    // Both branches below print the label, so DriverTypeFromKind has to set it for each kind it is
    // given.
    pCameraInfo->driverType = DriverTypeFromKind(driverKind, &label);
    if (version[0] == 0 && version[1] == 0 && version[2] == 0 && version[3] == 0) {
        CopyText(pCameraInfo->driverName, label);
    } else {
        std::snprintf(pCameraInfo->driverName, sizeof(pCameraInfo->driverName), "%s - %u.%u.%u.%u",
                      label, version[0], version[1], version[2], version[3]);
    }
    return VT2_OK();
}

// Has two sources: the discovery records for a camera in updater mode, otherwise the bootstrap
// registers. After the interface check neither way reports a failed read, so success does not mean
// that every field was answered.
Error Info::GetGigEInfo(CameraInfo* pCameraInfo) {
    if (pCameraInfo == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter set to NULL.");
    }
    CameraInfo& info = *pCameraInfo;
    const std::shared_ptr<HardwareInterface> bound = GetBinding().hardwareInterface;
    // The cast of a null pointer is null again, so one test covers a camera that is not bound as
    // well as one on another bus.
    GigEInterface* const gigE = dynamic_cast<GigEInterface*>(bound.get());
    if (gigE == nullptr) {
        return VT2_ERROR(ErrorFailed, "Camera is not a GigE camera.");
    }

    if (gigE->IsUpdaterMode()) {
        std::unique_ptr<CameraInfo[]> found(new CameraInfo[kUpdaterDiscoveryRecords]);
        // Goes in as the capacity of the array and comes back as the number of cameras that
        // answered, which can be larger.
        unsigned int count = kUpdaterDiscoveryRecords;
        // Whatever the discovery answers, what it found is in the records.
        BusManager::DiscoverGigECameras(found.get(), &count);
        uint32_t registerBase = 0;
        uint32_t vendorId = 0;
        uint32_t chipId = 0;
        uint32_t unitSwVersion = 0;
        uint32_t unitSubSwVersion = 0;
        char vendor[kTableTextSize] = {};
        char model[kTableTextSize] = {};
        uint32_t vendorSize = sizeof(vendor);
        uint32_t modelSize = sizeof(model);
        if (bound->GetConfigInfo(&registerBase, &vendorId, &chipId, &unitSwVersion,
                                 &unitSubSwVersion, vendor, model, &vendorSize,
                                 &modelSize) != HalOk) {
            chipId = 0;
        }
        // A discovery that ran out of room reports how many answered, not how many it kept.
        const unsigned int searched = std::min(count, kUpdaterDiscoveryRecords);
        for (unsigned int i = 0; i < searched; ++i) {
            const CameraInfo& other = found[i];
            // The chip id is the only key shared by the configuration and the discovery records,
            // so the camera is recognised by the low 24 bits of its MAC address.
            if (MacLow24(other.macAddress) != chipId) {
                continue;
            }
            info.gigEMajorVersion = other.gigEMajorVersion;
            info.gigEMinorVersion = other.gigEMinorVersion;
            std::memcpy(info.userDefinedName, other.userDefinedName, sizeof(info.userDefinedName));
            std::memcpy(info.xmlURL1, other.xmlURL1, sizeof(info.xmlURL1));
            std::memcpy(info.xmlURL2, other.xmlURL2, sizeof(info.xmlURL2));
            info.macAddress = other.macAddress;
            info.ipAddress = other.ipAddress;
            info.subnetMask = other.subnetMask;
            info.defaultGateway = other.defaultGateway;
            info.controlChannelPrivilege = kUpdaterControlPrivilege;
            // Discovery tells nothing about a controlling application, so its address and port are
            // cleared instead of keeping old values.
            info.applicationIPAddress = 0;
            info.applicationPort = 0;
            break;
        }
        // Also reached when no record matched. The network fields are then unchanged and the call
        // still succeeds.
        return VT2_OK();
    }

    // Every read is best effort: what the camera does not answer stays 0.
    auto read = [this](uint32_t address) {
        uint32_t value = 0;
        return ReadGVCPRegister(address, &value) == ErrorOk ? value : 0u;
    };
    auto readText = [this](uint32_t address, uint32_t bytes, uint8_t* text) {
        // Sized for the longest text, 128 quadlets. The byte count passed in must be a multiple of
        // 4 and at most kGvcpUrlBytes, and the target must hold that many bytes.
        uint32_t quadlets[kGvcpUrlBytes / 4] = {};
        if (ReadGVCPRegisterBlock(address, quadlets, bytes / 4) != ErrorOk) {
            // Clears whatever a failed block read left behind, so the caller gets an empty text
            // and not the beginning of one.
            std::fill(std::begin(quadlets), std::end(quadlets), 0u);
        }
        QuadletsToText(quadlets, bytes / 4, text);
    };

    const uint32_t version = read(kGvcpVersion);
    // The major version is the upper half and the minor the lower: 0x00010002 is version 1.2.
    info.gigEMajorVersion = version >> 16;
    info.gigEMinorVersion = version & 0xFFFF;

    uint8_t name[kGvcpUserNameBytes];
    readText(kGvcpUserName, kGvcpUserNameBytes, name);
    // A name of all 16 bytes has no terminator of its own; a longer name the record held
    // before must not show behind it.
    std::memcpy(info.userDefinedName, name, kGvcpUserNameBytes);
    // Needs a field longer than 16 bytes, since the terminator goes behind the last byte copied.
    info.userDefinedName[kGvcpUserNameBytes] = '\0';

    // The last byte stays a terminator even for a URL of all 512 bytes.
    uint8_t url[kGvcpUrlBytes];
    readText(kGvcpFirstUrl, kGvcpUrlBytes, url);
    // Copies as much as the field takes less one byte, which must not be more than the 512 bytes
    // of the local buffer. The next read can reuse that buffer because it overwrites all of it.
    std::memcpy(info.xmlURL1, url, sizeof(info.xmlURL1) - 1);
    info.xmlURL1[sizeof(info.xmlURL1) - 1] = '\0';
    readText(kGvcpSecondUrl, kGvcpUrlBytes, url);
    std::memcpy(info.xmlURL2, url, sizeof(info.xmlURL2) - 1);
    info.xmlURL2[sizeof(info.xmlURL2) - 1] = '\0';

    // Only the low 16 bits of the high register belong to the address. 0x00000102 and 0x03040506
    // give the octets 1 to 6 in order. If one read fails, its part becomes 0 and the other is
    // still used.
    const uint32_t macHigh = read(kGvcpMacHigh);
    const uint32_t macLow = read(kGvcpMacLow);
    info.macAddress.octets[0] = static_cast<unsigned char>(macHigh >> 8);
    info.macAddress.octets[1] = static_cast<unsigned char>(macHigh);
    info.macAddress.octets[2] = static_cast<unsigned char>(macLow >> 24);
    info.macAddress.octets[3] = static_cast<unsigned char>(macLow >> 16);
    info.macAddress.octets[4] = static_cast<unsigned char>(macLow >> 8);
    info.macAddress.octets[5] = static_cast<unsigned char>(macLow);

    info.ipAddress = ToIPAddress(read(kGvcpCurrentIp));
    info.subnetMask = ToIPAddress(read(kGvcpSubnetMask));
    info.defaultGateway = ToIPAddress(read(kGvcpDefaultGateway));

    info.controlChannelPrivilege = read(kGvcpControlPrivilege);
    info.applicationPort = read(kGvcpPrimaryPort);
    // Kept as a plain quadlet in the record, unlike the three addresses above, which are split
    // into octets.
    info.applicationIPAddress = read(kGvcpPrimaryAddress);
    return VT2_OK();
}

// Reads the three address settings through the ordinary command registers, as the older protocol
// has no bootstrap registers here. An unreadable one becomes an address of zeros, and the other
// GigE fields of the record are not touched.
Error Info::GetTessalInfo(CameraInfo* pCameraInfo) {
    if (pCameraInfo == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid parameter set to NULL.");
    }
    auto read = [this](uint32_t offset) {
        uint32_t value = 0;
        return ReadRegister(offset, &value) == ErrorOk ? value : 0u;
    };
    pCameraInfo->ipAddress = ToIPAddress(read(kLegacyIpAddress));
    pCameraInfo->subnetMask = ToIPAddress(read(kLegacySubnetMask));
    pCameraInfo->defaultGateway = ToIPAddress(read(kLegacyDefaultGateway));
    return VT2_OK();
}

}  // namespace Vantrel2
