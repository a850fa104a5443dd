#ifndef VANTREL2_FEATURES_INFOTABLES_H
#define VANTREL2_FEATURES_INFOTABLES_H

#include <cstddef>
#include <cstdint>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// The texts are fixed-size arrays rather than pointers so that every row has the same layout
// as the records the lookups copy them into; a name never outgrows the 512-byte texts of
// `CameraInfo`.
constexpr size_t kTableTextSize = 512;

// One model name and the camera type it selects. Rows are searched in order and the first name
// found anywhere in the model name wins, so a longer name stands before a shorter one it
// contains. The table ends with an empty name of type -1.
struct CameraModelRow {
    char name[kTableTextSize];
    int32_t cameraType;
};

// Colour flags of the sensor tables (and of the colour test, which answers 0 or 1).
enum : uint32_t {
    kSensorColor = 0,
    kSensorMono = 1,
    kSensorEither = 2,
};

// A sensor id of 0 in a row matches every id.
constexpr uint32_t kSensorIdAny = 0x00000000;
// The id of the row that ends each sensor table (colour flag either, empty name).
constexpr uint32_t kSensorTableEnd = 0xFFFFFFFF;

struct SensorTableRow {
    uint32_t sensorId;
    uint32_t colorFlag;
    char name[kTableTextSize];
};

constexpr int32_t kUnknownCameraType = -1;
constexpr size_t kCameraModelRowCount = 30;
extern const CameraModelRow kCameraModelTable[kCameraModelRowCount + 1];

// Each ends with a row of id kSensorTableEnd.
extern const SensorTableRow kZarrowSensorTable[];
extern const SensorTableRow kZarrow2SensorTable[];
extern const SensorTableRow kZarrowQuillSensorTable[];
extern const SensorTableRow kLumpetTkSensorTable[];
extern const SensorTableRow kVeltrixSensorTable[];
extern const SensorTableRow kVeltrix3SensorTable[];
extern const SensorTableRow kPimletSensorTable[];
extern const SensorTableRow kKestrixSensorTable[];
extern const SensorTableRow kOrbisk3SensorTable[];
extern const SensorTableRow kOrbisk5SensorTable[];
extern const SensorTableRow kSorvaneTessalSensorTable[];
extern const SensorTableRow kSorvaneTSLSensorTable[];
extern const SensorTableRow kSorvaneBoard27SensorTable[];
extern const SensorTableRow kSorvane3SensorTable[];
extern const SensorTableRow kSorvaneBoard41SensorTable[];
extern const SensorTableRow kPimlet2SensorTable[];
extern const SensorTableRow kPimlet2Board2BSensorTable[];
extern const SensorTableRow kPimlet3SensorTable[];
extern const SensorTableRow kPimlet3CcdSensorTable[];
extern const SensorTableRow kPimlet3CmosSensorTable[];
extern const SensorTableRow kNimbettSensorTable[];

// All of the above, in the order they are declared.
constexpr size_t kSensorTableCount = 21;
extern const SensorTableRow* const kSensorTables[kSensorTableCount];

// Folds 'A'-'Z' to 'a'-'z' in place and leaves every other byte alone. The C library's
// tolower would consult the locale and is undefined for the negative chars of bytes from
// 0x80, which model names read from a camera may hold. A null text is left alone.
void ToLowerCaseAscii(char* text);

// The camera type of the first model-table row whose name occurs in `modelName`, ignoring
// the case of ASCII letters; kUnknownCameraType with success when no row matches. Only the
// first 511 characters of the model name take part.
Error CameraTypeFromModelName(const char* modelName, int32_t* cameraType);

// The record's speed for the layer's speed code. Code 8 is a USB 3.1 or later link, which the
// IEEE-1394 codes cannot express; codes no layer produces read as the slowest speed.
BusSpeed BusSpeedFromHalSpeed(uint32_t halSpeed);

// The record's driver type for the layer's driver kind, with the label an application shows;
// kinds without a driver of ours read as DriverTypeUnknown, "Unknown".
DriverType DriverTypeFromKind(uint32_t driverKind, const char** label);

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_INFOTABLES_H
