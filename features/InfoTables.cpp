/*
 * Turns raw values that a camera or its bus reports into what an application shows: a family
 * number from the model name, a bus speed, a driver type with its label, and the tables that give
 * a sensor's text. The sensor tables are plain data, grouped by family and in places by board; a
 * reader first picks a table, then looks for a row by sensor id and colour mark. The functions
 * keep nothing between calls and work on their arguments, on locals and on constant tables.
 * CameraTypeFromModelName is the one with steps that depend on each other: it lowers both sides
 * with ToLowerCaseAscii, then takes the first table row whose name occurs in the model name.
 */
#include "features/InfoTables.h"

#include <cstring>

#include "core/InternalError.h"

namespace Vantrel2 {

// Rows 6, 18, 20, 22, 29 and 30 are names that no other row and no model name of another
// family contains. The last is a prefix with its dash: the two digits alone would claim any
// unmatched model name that holds them (a resolution, a part number of another maker), give
// it a type whose colour test reads maker registers, and keep such a camera from connecting.
const CameraModelRow kCameraModelTable[kCameraModelRowCount + 1] = {
    {"Lumpet Tk", 11}, {"Lumpet", 0},       {"Zarrow Quill", 7},      {"Zarrow2", 9},
    {"Zarrow", 1},     {"Qyx", 2},          {"Orbisk3", 16},          {"Orbisk5", 24},
    {"Orbisk", 3},     {"Duostel QL3", 13}, {"Duostel3", 13},         {"Duostel2", 12},
    {"Duostel", 4},    {"Kestrix", 5},      {"Pimlet3", 22},          {"Pimlet2", 10},
    {"Pimlet", 6},     {"Fennix", 8},       {"Sorvane3", 15},         {"47-31052", 15},
    {"Sorvane", 14},   {"SRV", 14},         {"Veltrix3", 18},         {"Veltrix", 17},
    {"TSL3", 21},      {"TSL2", 20},        {"Tessal", 19},           {"Nimbett", 23},
    {"58-20419", 23},  {"58-", 25},         {"", kUnknownCameraType},
};

namespace {

// Closes each sensor table below. The tables have different lengths, and a plain SensorTableRow
// pointer does not carry one, so this row is what tells a reader where to stop. A new table must
// end with it, a new row must go above it, and no sensor row may use kSensorTableEnd as its id,
// since the rows after it would then be cut off.
constexpr SensorTableRow kEndRow = {kSensorTableEnd, kSensorEither, ""};

}  // namespace

// Zarrow.
const SensorTableRow kZarrowSensorTable[] = {
    {0x0000000A, kSensorEither, "Sony ICX084AK/ICX424AQ (1/3\" 640x480 CCD)"},
    {0x0000000E, kSensorEither, "Sony ICX084AK/ICX424AQ (1/3\" 640x480 CCD)"},
    {0x0000000B, kSensorEither, "Sony ICX084AL/ICX424AL (1/3\" 640x480 CCD)"},
    {0x0000000F, kSensorEither, "Sony ICX084AL/ICX424AL (1/3\" 640x480 CCD)"},
    {0x0000000C, kSensorEither, "Sony ICX204AK (1/3\" 1024x768 CCD)"},
    {0x0000000D, kSensorEither, "Sony ICX204AL (1/3\" 1024x768 CCD)"},
    kEndRow,
};

// Zarrow2.
const SensorTableRow kZarrow2SensorTable[] = {
    {0x0000000A, kSensorEither, "Sony ICX424AQ (1/3\" 640x480 CCD)"},
    {0x0000000B, kSensorEither, "Sony ICX424AL (1/3\" 640x480 CCD)"},
    {0x0000000C, kSensorEither, "Sony ICX204AK (1/3\" 1024x768 CCD)"},
    {0x0000000D, kSensorEither, "Sony ICX204AL (1/3\" 1024x768 CCD)"},
    {0x0000000E, kSensorEither, "Sony ICX445AQ (1/3\" 1296x964 CCD)"},
    {0x0000000F, kSensorEither, "Sony ICX445AL (1/3\" 1296x964 CCD)"},
    kEndRow,
};

// Zarrow Quill: one sensor, told apart by colour alone.
const SensorTableRow kZarrowQuillSensorTable[] = {
    {0x00000000, kSensorColor, "Kodak KAI-0340DC (1/3\" 640x480 CCD)"},
    {0x00000000, kSensorMono, "Kodak KAI-0340DM (1/3\" 640x480 CCD)"},
    kEndRow,
};

// Lumpet Tk, keyed by the low 12 bits of the board.
const SensorTableRow kLumpetTkSensorTable[] = {
    {0x00000FFC, kSensorColor, "Micron MT9V022177ATC (1/3\" 640x480 CMOS)"},
    {0x00000FFD, kSensorMono, "Micron MT9V022177ATM (1/3\" 640x480 CMOS)"},
    {0x00000FFE, kSensorColor, "Micron MT9V022177ATC (1/3\" 640x480 CMOS)"},
    {0x00000FFF, kSensorMono, "Micron MT9V022177ATM (1/3\" 640x480 CMOS)"},
    {0x00000EFE, kSensorColor, "Micron MT9V022177ATC (1/3\" 640x480 CMOS)"},
    {0x00000EFF, kSensorMono, "Micron MT9V022177ATM (1/3\" 640x480 CMOS)"},
    {0x00000EFC, kSensorColor, "Sony IMX035LQR-C (1/3\" 1328x1048 CMOS)"},
    kEndRow,
};

// Veltrix: one sensor, told apart by colour alone.
const SensorTableRow kVeltrixSensorTable[] = {
    {0x00000000, kSensorColor, "Sony ICX445AQ (1/3\" 1296x964 CCD)"},
    {0x00000000, kSensorMono, "Sony ICX445AL (1/3\" 1296x964 CCD)"},
    kEndRow,
};

// Veltrix3.
const SensorTableRow kVeltrix3SensorTable[] = {
    {0x0230FFF8, kSensorEither, "MT9P006  (1/2.5\" 2592x1944 CMOS)"},
    {0x0230FFF9, kSensorEither, "MT9P031  (1/2.5\" 2592x1944 CMOS)"},
    {0x0230FFFA, kSensorEither, "Aptina  AR0134 (1280x960 CMOS)"},
    {0x0230FFFB, kSensorEither, "Aptina  AR0134 (1280x960 CMOS)"},
    {0x0010FFFE, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x0010FFFF, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x01D0FFFE, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x01D0FFFF, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x0200FFFE, kSensorEither, "Sony ICX692 (1/3\" 1280x728 CCD)"},
    {0x0200FFFF, kSensorEither, "Sony ICX692 (1/3\" 1280x728 CCD)"},
    {0x0200FFFC, kSensorEither, "Sony ICX693 (1/3\" 808x608 CCD)"},
    {0x0200FFFD, kSensorEither, "Sony ICX693 (1/3\" 808x608 CCD)"},
    {0x01E0FFFC, kSensorEither, "Sony IMX104 (1/3\" 1296x1032 CMOS)"},
    {0x01E0FFFE, kSensorEither, "Sony IMX136 (1/2.8\" 1920x1200 CMOS)"},
    {0x0220FFFE, kSensorEither, "Sony ICX445AQ (1/3\" 1288x964 CCD)"},
    {0x0220FFFF, kSensorEither, "Sony ICX445AL (1/3\" 1288x964 CCD)"},
    {0x01D0FFFC, kSensorEither, "e2v EV76C570 (1/1.8\" 1600x1200 CMOS)"},
    {0x01D0FFFD, kSensorEither, "e2v EV76C570 (1/1.8\" 1600x1200 CMOS)"},
    {0x02B0FFFA, kSensorEither, "Sony ICX818 (1/1.8\" 1928x1448 CCD)"},
    {0x02B0FFFB, kSensorEither, "Sony ICX818 (1/1.8\" 1928x1448 CCD)"},
    {0x0320FFFE, kSensorEither, "Pithon 1300 (1/2\" 1280x1024 CMOS)"},
    {0x0320FFFF, kSensorEither, "Pithon 1300 (1/2\" 1280x1024 CMOS)"},
    kEndRow,
};

// Pimlet.
const SensorTableRow kPimletSensorTable[] = {
    {0x0000000A, kSensorEither, "Sony ICX424AQ (1/3\" 640x480 CCD)"},
    {0x0000000B, kSensorEither, "Sony ICX424AL (1/3\" 640x480 CCD)"},
    {0x0000000C, kSensorEither, "Sony ICX204AK (1/3\" 1024x768 CCD)"},
    {0x0000000D, kSensorEither, "Sony ICX204AL (1/3\" 1024x768 CCD)"},
    kEndRow,
};

// Kestrix.
const SensorTableRow kKestrixSensorTable[] = {
    {0x00000001, kSensorColor, "Symagery VCA1281C"},
    {0x00000001, kSensorMono, "Symagery VCA1281M"},
    {0x00000002, kSensorColor, "Kodak KAC-9628 (1/3\" 640x480 CMOS)"},
    {0x00000002, kSensorMono, "Kodak KAC-9618 (1/3\" 640x480 CMOS)"},
    {0x00000003, kSensorEither, "FillFactory IBIS5 (2/3\" 1280x1024 CMOS)"},
    {0x00000004, kSensorEither, "ASAP camera"},
    {0x00000005, kSensorColor, "Sony ICX274AQ (1/(1/8)\" 1600x1200 CCD)"},
    {0x00000005, kSensorMono, "Sony ICX274AL (1/(1/8)\" 1600x1200 CCD)"},
    {0x00000006, kSensorEither, "Kodak KAI 2093 (1920x1080 CCD)"},
    {0x00000007, kSensorEither, "Rockwell Scientific Procam 3530 (2/3\" 1936x1086 CMOS)"},
    {0x00000008, kSensorColor, "Sony ICX414AQ (1/2\" 640x480 CCD)"},
    {0x00000008, kSensorMono, "Sony ICX414AL (1/2\" 640x480 CCD)"},
    {0x00000009, kSensorColor, "Sony ICX267AK (1/2\" 1280x960 CCD)"},
    {0x00000009, kSensorMono, "Sony ICX267AL (1/2\" 1280x960 CCD)"},
    kEndRow,
};

// Orbisk3.
const SensorTableRow kOrbisk3SensorTable[] = {
    {0x00000005, kSensorColor, "Sony ICX274AQ (1/(1/8)\" 1600x1200 CCD)"},
    {0x00000005, kSensorMono, "Sony ICX274AL (1/(1/8)\" 1600x1200 CCD)"},
    kEndRow,
};

// Orbisk5.
const SensorTableRow kOrbisk5SensorTable[] = {
    {0x00000011, kSensorColor, "Sony ICX655 (2/3\" 2048x2448 CCD)"},
    {0x00000011, kSensorMono, "Sony ICX655 (2/3\" 2048x2448 CCD)"},
    {0x00000034, kSensorColor, "Sony IMX264LQR-C (2/3\" 2464x2056 CMOS)"},
    {0x00000034, kSensorMono, "Sony IMX264LQR-C (2/3\" 2464x2056 CMOS)"},
    kEndRow,
};

// Sorvane on boards 0x1F and 0x37, and Tessal.
const SensorTableRow kSorvaneTessalSensorTable[] = {
    {0x00000005, kSensorColor, "Sony ICX274AQ (1/1.8\" 1624x1224 CCD)"},
    {0x00000005, kSensorMono, "Sony ICX274AL (1/1.8\" 1624x1224 CCD)"},
    {0x00000008, kSensorColor, "Sony ICX414AQ (1/2\" 648x488 CCD)"},
    {0x00000008, kSensorMono, "Sony ICX414AL (1/2\" 648x488 CCD)"},
    {0x00000009, kSensorColor, "Sony ICX267AK (1/2\" 1384x1032 CCD)"},
    {0x00000009, kSensorMono, "Sony ICX267AL (1/2\" 1384x1032 CCD)"},
    {0x0000000F, kSensorColor, "Sony ICX445AQ (1/3\" 1288x964 CCD)"},
    {0x0000000F, kSensorMono, "Sony ICX445AL (1/3\" 1288x964 CCD)"},
    {0x00000010, kSensorColor, "Sony ICX285AQ (2/3\" 1384x1036 CCD)"},
    {0x00000010, kSensorMono, "Sony ICX285AL (2/3\" 1384x1036 CCD)"},
    {0x00000011, kSensorColor, "Sony ICX625AQ (2/3\" 2448x2048 CCD)"},
    {0x00000011, kSensorMono, "Sony ICX625AL (2/3\" 2448x2048 CCD)"},
    {0x00000012, kSensorColor, "Kodak KAI-0340DC (1/3\" 640x480 CCD)"},
    {0x00000012, kSensorMono, "Kodak KAI-0340DM (1/3\" 640x480 CCD)"},
    {0x00000013, kSensorColor, "Kodak KAI-01050DC (1/2\" 1024x1024 CCD)"},
    {0x00000013, kSensorMono, "Kodak KAI-01050DM (1/2\" 1024x1024 CCD)"},
    kEndRow,
};

// Sorvane on board 0x22, TSL2 and TSL3.
const SensorTableRow kSorvaneTSLSensorTable[] = {
    {0x0000FFFA, kSensorColor, "Kodak KAI-02050DC (2/3\" 1600x1200 CCD)"},
    {0x0000FFFB, kSensorMono, "Kodak KAI-02050DM (2/3\" 1600x1200 CCD)"},
    {0x0000FFFC, kSensorColor, "Kodak KAI-02150DC (2/3\" 1920x1080 CCD)"},
    {0x0000FFFD, kSensorMono, "Kodak KAI-02150DM (2/3\" 1920x1080 CCD)"},
    {0x0000FFFE, kSensorColor, "Kodak KAI-01050DC (1/2\" 1024x1024 CCD)"},
    {0x0000FFFF, kSensorMono, "Kodak KAI-01050DM (1/2\" 1024x1024 CCD)"},
    {0x0051FFFE, kSensorColor, "Sony ICX274AQ (1/1.8\" 1624x1224 CCD)"},
    {0x0051FFFF, kSensorMono, "Sony ICX274AL (1/1.8\" 1624x1224 CCD)"},
    {0x0112FFFE, kSensorColor, "Sony ICX625AQ (2/3\" 2448x2048 CCD)"},
    {0x0112FFFF, kSensorMono, "Sony ICX625AL (2/3\" 2448x2048 CCD)"},
    {0x0103FFFE, kSensorColor, "Sony ICX285AQ (2/3\" 1384x1036 CCD)"},
    {0x0103FFFF, kSensorMono, "Sony ICX285AL (2/3\" 1384x1036 CCD)"},
    {0x0114FFFE, kSensorColor, "Sony ICX655AQ (2/3\" 2448x2048 CCD)"},
    {0x0114FFFF, kSensorMono, "Sony ICX655AL (2/3\" 2448x2048 CCD)"},
    {0x01C0FFFE, kSensorColor, "Sony ICX687AQ (1/1.8\" 1928x1448 CCD)"},
    {0x01C0FFFF, kSensorMono, "Sony ICX687AL (1/1.8\" 1928x1448 CCD)"},
    kEndRow,
};

// Sorvane on board 0x27.
const SensorTableRow kSorvaneBoard27SensorTable[] = {
    {0x01A1FFFF, kSensorMono, "Sony ICX674 (2/3\" 1920x1440 CCD)"},
    {0x01A1FFFE, kSensorColor, "Sony ICX674 (2/3\" 1920x1440 CCD)"},
    {0x01A1FFFD, kSensorMono, "Sony ICX694 (1\" 2736x2192 CCD)"},
    {0x01A1FFFC, kSensorColor, "Sony ICX694 (1\" 2736x2192 CCD)"},
    {0x0131FFFE, kSensorEither, "Sony ICX694 (1\" 2736x2192 CCD)"},
    {0x01C0FFFE, kSensorEither, "Sony ICX687AQ (1/1.8\" 1928x1448 CCD)"},
    {0x01C0FFFF, kSensorEither, "Sony ICX687AL (1/1.8\" 1928x1448 CCD)"},
    kEndRow,
};

// Sorvane3.
const SensorTableRow kSorvane3SensorTable[] = {
    {0x01A1FFFF, kSensorEither, "Sony ICX674 (2/3\" 1920x1440 CCD)"},
    {0x01A1FFFE, kSensorEither, "Sony ICX674 (2/3\" 1920x1440 CCD)"},
    {0x01A1FFFD, kSensorEither, "Sony ICX694 (1\" 2736x2192 CCD)"},
    {0x01A1FFFC, kSensorEither, "Sony ICX694 (1\" 2736x2192 CCD)"},
    {0x01A1FFFB, kSensorEither, "Sony ICX814 (3380 x 2704 CCD)"},
    {0x01A1FFFA, kSensorEither, "Sony ICX814 (3380 x 2704 CCD)"},
    {0x01C0FFFE, kSensorEither, "Sony ICX687AQ (1/1.8\" 1928x1448 CCD)"},
    {0x01C0FFFF, kSensorEither, "Sony ICX687AL (1/1.8\" 1928x1448 CCD)"},
    {0x0170FFFF, kSensorEither, "CMOSIS CMV4000 (1\" 2048x2048 CMOS)"},
    {0x0170FFFE, kSensorEither, "CMOSIS CMV4000 (1\" 2048x2048 CMOS)"},
    {0x0170FFFD, kSensorEither, "CMOSIS CMV4000-E12M1PP (2048x2048 CMOS)"},
    {0x0110FFFE, kSensorEither, "Sony ICX625 (2/3\" 2448x2048 CCD)"},
    {0x0110FFFF, kSensorEither, "Sony ICX625 (2/3\" 2448x2048 CCD)"},
    {0x0100FFFE, kSensorEither, "Sony ICX285 (1384x1036 CCD)"},
    {0x0100FFFF, kSensorEither, "Sony ICX285 (1384x1036 CCD)"},
    {0x0290FFFE, kSensorEither, "Sony IMX174 (1920x1200 CMOS)"},
    {0x0290FFFF, kSensorEither, "Sony IMX174 (1920x1200 CMOS)"},
    {0x0164FFFC, kSensorEither, "Sony ICX694 (2736x2192 CCD)"},
    {0x0164FFFD, kSensorEither, "Sony ICX694 (2736x2192 CCD)"},
    {0x02B0FFFE, kSensorEither, "Sony ICX808 (2016x2016 CCD)"},
    {0x02B0FFFF, kSensorEither, "Sony ICX808 (2016x2016 CCD)"},
    {0x02D0FFFE, kSensorEither, "Sony ICX825 (2/3\" 1384x1032 CCD)"},
    {0x02D0FFFF, kSensorEither, "Sony ICX825 (2/3\" 1384x1032 CCD)"},
    {0x01A2FFF8, kSensorEither, "Sony ICX834 (1\" 4240x2824 CCD)"},
    {0x01A2FFF9, kSensorEither, "Sony ICX834 (1\" 4240x2824 CCD)"},
    {0x0340FFFF, kSensorEither, "Sony IMX250LLR (2/3\" 2448x2048 CMOS)"},
    {0x0340FFFD, kSensorEither, "Sony IMX252LLR (1/1.8\" 2048x1536 CMOS)"},
    kEndRow,
};

// Sorvane on board 0x41.
const SensorTableRow kSorvaneBoard41SensorTable[] = {
    {0x01C0FFFE, kSensorEither, "Sony ICX687AQ (1/1.8\" 1928x1448 CCD)"},
    {0x01C0FFFF, kSensorEither, "Sony ICX687AL (1/1.8\" 1928x1448 CCD)"},
    kEndRow,
};

// Pimlet2 on boards 0x19, 0x21, 0x24, 0x50 and 0x53.
const SensorTableRow kPimlet2SensorTable[] = {
    {0x0010000A, kSensorEither, "Sony ICX424AQ (1/3\" 648x488 CCD)"},
    {0x0010000B, kSensorEither, "Sony ICX424AL (1/3\" 648x488 CCD)"},
    {0x0010000C, kSensorEither, "Sony ICX204AK (1/3\" 1032x776 CCD)"},
    {0x0010000D, kSensorEither, "Sony ICX204AL (1/3\" 1032x776 CCD)"},
    {0x0020000E, kSensorEither, "Sony ICX267AK (1/2\" 1392x1032 CCD)"},
    {0x0020000F, kSensorEither, "Sony ICX267AL (1/2\" 1392x1032 CCD)"},
    {0x00200008, kSensorEither, "Sony ICX274AQ (1/1.8\" 1624x1224 CCD)"},
    {0x00200009, kSensorEither, "Sony ICX274AL (1/1.8\" 1624x1224 CCD)"},
    {0x00F0000E, kSensorEither, "Sony ICX445AQ (1/3\" 1288x964 CCD)"},
    {0x00F0000F, kSensorEither, "Sony ICX445AL (1/3\" 1288x964 CCD)"},
    {0x0110000A, kSensorEither, "Sony ICX655AQ (2/3\" 2456x2056 CCD)"},
    {0x0110000B, kSensorEither, "Sony ICX655AL (2/3\" 2456x2056 CCD)"},
    kEndRow,
};

// Pimlet2 on board 0x2B.
const SensorTableRow kPimlet2Board2BSensorTable[] = {
    {0x0010FFFC, kSensorEither, "Sony ICX204AK (1/3\" 1024x768 CCD)"},
    {0x0010FFFD, kSensorEither, "Sony ICX204AL (1/3\" 1024x768 CCD)"},
    {0x001FFFFE, kSensorEither, "Sony ICX267AK (1/2\" 1280x960 CCD)"},
    {0x001FFFFF, kSensorEither, "Sony ICX267AL (1/2\" 1280x960 CCD)"},
    {0x001FFFF8, kSensorEither, "Sony ICX274AQ (1/1.8)\" 1600x1200 CCD)"},
    {0x001FFFF9, kSensorEither, "Sony ICX274AL (1/1.8)\" 1600x1200 CCD)"},
    {0x0010FFF8, kSensorEither, "Sony ICX424AQ (1/3\" 640x480 CCD)"},
    {0x0010FFF9, kSensorEither, "Sony ICX424AQ (1/3\" 640x480 CCD)"},
    {0x0010FFFA, kSensorEither, "Sony ICX424AL (1/3\" 640x480 CCD)"},
    {0x0010FFFB, kSensorEither, "Sony ICX424AL (1/3\" 640x480 CCD)"},
    {0x00FFFFFE, kSensorEither, "Sony ICX445AQ (1/3\" 1296x964 CCD)"},
    {0x00FFFFFF, kSensorEither, "Sony ICX445AL (1/3\" 1296x964 CCD)"},
    {0x0010FFFE, kSensorEither, "Sony ICX618Q (1/4\" 640x480 CCD)"},
    {0x0010FFFF, kSensorEither, "Sony ICX618L (1/4\" 640x480 CCD)"},
    {0x00FFFFFA, kSensorEither, "Sony ICX655AQ (2/3\" 2456x2056 CCD)"},
    {0x00FFFFFB, kSensorEither, "Sony ICX655AL (2/3\" 2456x2056 CCD)"},
    kEndRow,
};

// Pimlet3 on the boards the two tables below do not name.
const SensorTableRow kPimlet3SensorTable[] = {
    {0x0010FFFC, kSensorEither, "Sony ICX204AK (1/3\" 1024x768 CCD)"},
    {0x0010FFFD, kSensorEither, "Sony ICX204AL (1/3\" 1024x768 CCD)"},
    {0x001FFFFE, kSensorEither, "Sony ICX267AK (1/2\" 1384x1032 CCD)"},
    {0x001FFFFF, kSensorEither, "Sony ICX267AL (1/2\" 1384x1032 CCD)"},
    {0x001FFFF8, kSensorEither, "Sony ICX274AQ (1/1.8)\" 1600x1200 CCD)"},
    {0x001FFFF9, kSensorEither, "Sony ICX274AL (1/1.8)\" 1600x1200 CCD)"},
    {0x0010FFF8, kSensorEither, "Sony ICX414AQ (1/2\" 648x488 CCD)"},
    {0x0010FFF9, kSensorEither, "Sony ICX414AL (1/2\" 648x488 CCD)"},
    {0x0010FFFA, kSensorEither, "Sony ICX424AQ (1/3\" 640x480 CCD)"},
    {0x0010FFFB, kSensorEither, "Sony ICX424AL (1/3\" 640x480 CCD)"},
    {0x00FFFFFE, kSensorEither, "Sony ICX445AQ (1/3\" 1296x964 CCD)"},
    {0x00FFFFFF, kSensorEither, "Sony ICX445AL (1/3\" 1296x964 CCD)"},
    {0x0010FFFE, kSensorEither, "Sony ICX618Q (1/4\" 640x480 CCD)"},
    {0x0010FFFF, kSensorEither, "Sony ICX618L (1/4\" 640x480 CCD)"},
    {0x00FFFFFA, kSensorEither, "Sony ICX655AQ (2/3\" 2456x2056 CCD)"},
    {0x00FFFFFB, kSensorEither, "Sony ICX655AL (2/3\" 2456x2056 CCD)"},
    {0x00F0FFFE, kSensorEither, "Sony ICX445AQ (1/3\" 1296x964 CCD)"},
    {0x00F0FFFF, kSensorEither, "Sony ICX445AL (1/3\" 1296x964 CCD)"},
    {0x0010FFFE, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x0010FFFF, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x01D0FFFD, kSensorEither, "e2v EV76C570 ( 1600x1200 CMOS)"},
    {0x01D0FFFC, kSensorEither, "e2v EV76C570 ( 1600x1200 CMOS)"},
    {0x01C0FFFE, kSensorEither, "Sony ICX687AQ (1/1.8\" 1928x1448 CCD)"},
    {0x01C0FFFF, kSensorEither, "Sony ICX687AL (1/1.8\" 1928x1448 CCD)"},
    kEndRow,
};

// Pimlet3 on boards 0x02918FFF, 0x02F08FFF, 0x03E08FFF and 0x03F08FFF.
const SensorTableRow kPimlet3CcdSensorTable[] = {
    {0x0010FFFE, kSensorEither, "Sony ICX267AK (1/2\" 1280x960 CCD)"},
    {0x0010FFFF, kSensorEither, "Sony ICX267AL (1/2\" 1280x960 CCD)"},
    {0x0010FFF8, kSensorEither, "Sony ICX274AQ (1/1.8)\" 1600x1200 CCD)"},
    {0x0010FFF9, kSensorEither, "Sony ICX274AL (1/1.8)\" 1600x1200 CCD)"},
    {0x0110FFFA, kSensorEither, "Sony ICX655AQ (2/3\" 2456x2056 CCD)"},
    {0x0110FFFB, kSensorEither, "Sony ICX655AL (2/3\" 2456x2056 CCD)"},
    {0x01C0FFFE, kSensorEither, "Sony ICX687AQ (1/1.8\" 1928x1448 CCD)"},
    {0x01C0FFFF, kSensorEither, "Sony ICX687AL (1/1.8\" 1928x1448 CCD)"},
    kEndRow,
};

// Pimlet3 on boards 0x03416FFF, 0x03426FFF and 0x03436FFF.
const SensorTableRow kPimlet3CmosSensorTable[] = {
    {0x0010FFFE, kSensorEither, "Sony IMX036 (1/2.8)\" 2048x1536 CMOS)"},
    {0x0010FFFF, kSensorEither, "Sony IMX036 (1/2.8)\" 2048x1536 CMOS)"},
    {0x0010FFFA, kSensorEither, "Sony IMX035 (1/3\" 1280x1024 CMOS)"},
    {0x0010FFFB, kSensorEither, "Sony IMX035 (1/3\" 1280x1024 CMOS)"},
    {0x0010FFF1, kSensorEither, "Cypress VITA1300 (1/2\" 1280x1024 CMOS)"},
    {0x0010FFF6, kSensorEither, "Sony IMX121 (1/2.5\" 4096x2160 CMOS)"},
    {0x0010FFF2, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x0010FFF3, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x01D0FFFD, kSensorEither, "e2v EV76C570 ( 1600x1200 CMOS)"},
    {0x01D0FFFC, kSensorEither, "e2v EV76C570 ( 1600x1200 CMOS)"},
    {0x0010FFFA, kSensorEither, "Sony IMX035 (1/3\" 1328x1048 CMOS)"},
    {0x0010FFFB, kSensorEither, "Sony IMX035 (1/3\" 1328x1048 CMOS)"},
    {0x03A0FFFE, kSensorEither, "Sony IMX172 (1/2.5\" 4096x2160 CMOS)"},
    {0x03A0FFFF, kSensorEither, "Sony IMX172 (1/2.5\" 4096x2160 CMOS)"},
    kEndRow,
};

// Nimbett.
const SensorTableRow kNimbettSensorTable[] = {
    {0x0230FFF8, kSensorEither, "MT9P006  (1/2.5\" 2592x1944 CMOS)"},
    {0x0230FFF9, kSensorEither, "MT9P031  (1/2.5\" 2592x1944 CMOS)"},
    {0x0230FFFA, kSensorEither, "Aptina  AR0134 (1280x960 CMOS)"},
    {0x0230FFFB, kSensorEither, "Aptina  AR0134 (1280x960 CMOS)"},
    {0x0010FFFE, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x0010FFFF, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x01D0FFFE, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x01D0FFFF, kSensorEither, "e2v EV76C560 (1/1.8\" 1280x1024 CMOS)"},
    {0x0200FFFE, kSensorEither, "Sony ICX692 (1/3\" 1280x728 CCD)"},
    {0x0200FFFF, kSensorEither, "Sony ICX692 (1/3\" 1280x728 CCD)"},
    {0x0200FFFC, kSensorEither, "Sony ICX693 (1/3\" 808x608 CCD)"},
    {0x0200FFFD, kSensorEither, "Sony ICX693 (1/3\" 808x608 CCD)"},
    {0x01E0FFFC, kSensorEither, "Sony IMX104 (1/3\" 1296x1032 CMOS)"},
    {0x01E0FFFE, kSensorEither, "Sony IMX136 (1/2.8\" 1920x1200 CMOS)"},
    {0x0220FFFA, kSensorEither, "Sony ICX424AL (648x488 CCD)"},
    {0x0220FFFB, kSensorEither, "Sony ICX424AQ (648x488 CCD)"},
    {0x0220FFFE, kSensorEither, "Sony ICX445AQ (1/3\" 1288x964 CCD)"},
    {0x0220FFFF, kSensorEither, "Sony ICX445AL (1/3\" 1288x964 CCD)"},
    {0x01D0FFFC, kSensorEither, "e2v EV76C570 (1/1.8\" 1600x1200 CMOS)"},
    {0x01D0FFFD, kSensorEither, "e2v EV76C570 (1/1.8\" 1600x1200 CMOS)"},
    {0x0080FFFE, kSensorEither, "Sony ICX414 (648x488 CCD)"},
    {0x0080FFFF, kSensorEither, "Sony ICX414 (648x488 CCD)"},
    {0x0290FFFD, kSensorEither, "Sony IMX249 (1920x1200 CMOS)"},
    {0x0290FFFC, kSensorEither, "Sony IMX249 (1920x1200 CMOS)"},
    {0x0050FFFE, kSensorEither, "Sony ICX274 (1/1.8\" 1624x1224 CCD)"},
    {0x0050FFFF, kSensorEither, "Sony ICX274 (1/1.8\" 1624x1224 CCD)"},
    {0x0300FFFE, kSensorEither, "Sharp RJ32S4AA0DT (2/3\" 2448x2048 CCD)"},
    {0x0300FFFF, kSensorEither, "Sharp RJ32S4AA0DT (2/3\" 2448x2048 CCD)"},
    {0x0350FFFE, kSensorEither, "Sharp RJ33JxCA0DT (1/3\" 1288x964 CCD)"},
    {0x0350FFFF, kSensorEither, "Sharp RJ33JxCA0DT (1/3\" 1288x964 CCD)"},
    kEndRow,
};

// Gathers the sensor tables so that code can walk all of them. A sensor id has a meaning only
// together with its table: 0x0010FFFE is a 640x480 sensor in kPimlet2Board2BSensorTable but a
// 1280x960 one in kPimlet3CcdSensorTable, so a search across the whole list by id alone would mix
// families. kSensorTableCount must change along with this list: with more entries than the count
// the code does not compile, and with fewer the remaining pointers are silently null. There are 21
// entries now, in the order in which the tables are defined above.
const SensorTableRow* const kSensorTables[kSensorTableCount] = {
    kZarrowSensorTable,         kZarrow2SensorTable,        kZarrowQuillSensorTable,
    kLumpetTkSensorTable,       kVeltrixSensorTable,        kVeltrix3SensorTable,
    kPimletSensorTable,         kKestrixSensorTable,        kOrbisk3SensorTable,
    kOrbisk5SensorTable,        kSorvaneTessalSensorTable,  kSorvaneTSLSensorTable,
    kSorvaneBoard27SensorTable, kSorvane3SensorTable,       kSorvaneBoard41SensorTable,
    kPimlet2SensorTable,        kPimlet2Board2BSensorTable, kPimlet3SensorTable,
    kPimlet3CcdSensorTable,     kPimlet3CmosSensorTable,    kNimbettSensorTable,
};

// Lowers the text in place, so it needs a writable buffer that ends in a zero byte; a string
// literal or a row of a constant table must be copied first, as CameraTypeFromModelName does. The
// length never changes, so a buffer that held the text before still holds it afterwards.
void ToLowerCaseAscii(char* text) {
    // A null text is accepted and left alone, so callers need no test of their own. An empty text
    // needs no special case, because the loop below ends before its first step.
    if (text == nullptr) {
        return;
    }
    // Stops at the terminator and knows no buffer size. The pointer that moves is the function's
    // own copy, so the caller's pointer still refers to the start of the text.
    for (; *text != '\0'; ++text) {
        // Only the 26 ASCII capitals change; digits, dashes, spaces and bytes above 0x7F stay as
        // they are, whatever the locale and whether char is signed or not. For 'Q' the sum is 81 -
        // 65 + 97 = 113, which is 'q'.
        if (*text >= 'A' && *text <= 'Z') {
            *text = static_cast<char>(*text - 'A' + 'a');
        }
    }
}

// Finds the family by searching the model name for each name in kCameraModelTable, without regard
// to case. The result has three outcomes that a caller must keep apart: an error for a missing or
// empty argument, success with a family number, and success with kUnknownCameraType when no row
// fits. "Zarrow2 X", for example, is lowered to "zarrow2 x", passes the two Lumpet rows and
// "Zarrow Quill", and gets 9 from the "Zarrow2" row.
Error CameraTypeFromModelName(const char* modelName, int32_t* cameraType) {
    // Both pointers are tested before anything is written or read through them. When either is
    // null, the caller's variable keeps its earlier value, so the number must not be used without
    // looking at the returned error.
    if (modelName == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid model name.");
    }
    if (cameraType == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid camera type.");
    }
    *cameraType = kUnknownCameraType;
    // This test comes after the output has been set, so an empty name reports an error and also
    // leaves kUnknownCameraType behind, unlike a null name, which leaves the output untouched.
    // Without it an empty name would match no row and pass as a camera of unknown family.
    if (modelName[0] == '\0') {
        return VT2_ERROR(ErrorInvalidParameter, "Invalid model name.");
    }

    // The zero fill matters for long names: strncpy writes no terminator when the source fills the
    // space it is given, so the last byte of this array has to be zero beforehand.
    char model[kTableTextSize] = {};
    // Works on a copy because the caller's text is constant and has to be lowered. A name of
    // kTableTextSize characters or more is cut to kTableTextSize - 1 without an error, and a
    // family name that lies beyond the cut, or across it, is not found.
    std::strncpy(model, modelName, kTableTextSize - 1);
    ToLowerCaseAscii(model);

    // The order of the rows decides the result, because the first hit wins. A name that contains
    // another must stand before it: "Zarrow2" (9) comes before "Zarrow" (1), and "58-20419" (23)
    // before "58-" (25). With the last pair swapped, a model "58-20419" would get 25. When a model
    // name holds two family names, the earlier row wins, not the name that comes first in the
    // text. The empty name ends the walk, so a row placed after it would never be reached.
    for (const CameraModelRow* row = kCameraModelTable; row->name[0] != '\0'; ++row) {
        // Scratch space for one row's name, needed because the table is constant and its names are
        // written with capitals, while the model name is already in lower case.
        char name[kTableTextSize];
        // Copies kTableTextSize bytes however short the name is, so the name member must offer at
        // least that many bytes, terminator included. Turning that member into a pointer to a
        // literal would make this read past the end of the text.
        std::memcpy(name, row->name, sizeof(name));
        // Without this step strstr, which tells capitals from small letters, would miss each row
        // that has a capital in it, such as "Lumpet"; rows made of digits and a dash, such as
        // "58-", would still match.
        ToLowerCaseAscii(name);
        // The family name may stand anywhere in the model name, so text before or after it does no
        // harm. The price is that a short table name also matches inside an unrelated word or
        // number, so a new row has to be distinctive enough not to occur in other model names.
        if (std::strstr(model, name) != nullptr) {
            *cameraType = row->cameraType;
            // Returning at the first hit is what gives the row order its force; going on would let
            // the shorter "Zarrow" overwrite the number that "Zarrow2" has just set.
            return VT2_OK();
        }
    }
    // A name that fits no row is not a failure: the output still holds the kUnknownCameraType set
    // above. Callers have to compare the number itself, since the returned error does not tell
    // them.
    return VT2_OK();
}

// Translates a speed code by an explicit list rather than a cast, because the codes neither rise
// with the speed nor map one to one. The result cannot be turned back into the code, since two
// codes share BusSpeedS5000 and several values give BusSpeedS100.
BusSpeed BusSpeedFromHalSpeed(uint32_t halSpeed) {
    switch (halSpeed) {
        case 0:
            return BusSpeedS100;
        case 1:
            return BusSpeedS200;
        case 2:
            return BusSpeedS400;
        case 3:
            return BusSpeedS800;
        case 4:
            return BusSpeedS1600;
        case 5:
            return BusSpeedS3200;
        // Code 6 breaks the rising order: it stands for S480, although code 5 is already S3200.
        // Codes must therefore not be compared to find the faster bus.
        case 6:
            return BusSpeedS480;
        // Codes 7 and 8 both give S5000, so a caller that needs to tell them apart has to keep the
        // code itself.
        case 7:
        case 8:
            return BusSpeedS5000;
        // A code from 9 upwards yields S100, the lowest speed in the list, with no sign of an
        // error. The caller cannot tell this from a real code 0.
        default:
            return BusSpeedS100;
    }
}

// Gives the driver type as the result and, on request, a text for display. The text is a string
// literal that lives as long as the program, so the caller may keep the pointer but must not free
// or change it. Labels are not unique: kinds 6 and 9 both say "None" but differ in type, so code
// should decide by the type and leave the label to the display.
DriverType DriverTypeFromKind(uint32_t driverKind, const char** label) {
    // Holds the type and the text side by side so that the two cannot drift apart. The kind is the
    // row's position and is not stored, so a row inserted or removed in the middle would shift the
    // meaning of each kind after it; a new kind belongs at the end.
    struct Row {
        DriverType type;
        const char* label;
    };
    // Indexed by driver kind; kind 5 is the virtual bus driver, which serves no camera.
    static const Row kRows[] = {
        {DriverType1394Camera, "IEEE1394 Camera Driver (HVNCam.sys)"},
        {DriverType1394Embrix, "Embrix Driver (HVN1394.sys)"},
        {DriverType1394FirewireCore, "firewire_core"},
        {DriverType1394Video1394, "video1394"},
        {DriverType1394Raw1394, "raw1394"},
        {DriverTypeUnknown, "Unknown"},
        {DriverType1394None, "None"},
        {DriverTypeUsbCamera, "USB Camera Driver (HVNUsbCam.sys)"},
        {DriverTypeUsbHostController, "USB Host Controller Driver (HVNXHCI.sys)"},
        {DriverTypeUsbNone, "None"},
        {DriverTypeGigEFilter, "GigE Filter Driver (HVNGigE.sys)"},
        {DriverTypeGigENetworkInterface, "GigE Network Interface Driver (HVNGigEPro.sys)"},
        {DriverTypeGigELwf, "GigE Lwf Driver (HvnLwf.sys)"},
    };
    // The limit comes from the array itself and follows when rows are added. With 13 rows, kind 12
    // still reads the last one, while kind 13 or more takes the "Unknown" row built here, the same
    // answer that kind 5 gets from the table. The index is unsigned, so one comparison covers the
    // whole range. The chosen row is copied, which lets the table entry and the temporary be used
    // alike.
    const Row row = driverKind < sizeof(kRows) / sizeof(kRows[0])
                        ? kRows[driverKind]
                        : Row{DriverTypeUnknown, "Unknown"};
    // A caller that wants only the type may pass null. Otherwise the label is set for an
    // out-of-range kind too, so it never stays uninitialised.
    if (label != nullptr) {
        *label = row.label;
    }
    return row.type;
}

}  // namespace Vantrel2
