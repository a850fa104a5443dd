#ifndef VANTREL2_FEATURES_INFO_H
#define VANTREL2_FEATURES_INFO_H

#include <cstdint>
#include <string>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

#include "core/bus/IOBase.h"
#include "features/InfoTables.h"

namespace Vantrel2 {

// What a camera is: its family from the model name, and from the family's board and sensor
// registers its sensor, resolution and whether it delivers colour; then the whole record an
// application shows, with the bus, firmware, driver and network settings. Nothing is cached;
// every call reads the camera afresh. Text outputs are buffers of kTableTextSize bytes.
class Info : public IOBase {
  public:
    Info();
    ~Info() override;

    // Fills the record from the bound camera. A failed step returns at once and leaves what
    // the steps before it filled.
    Error GetCameraInfo(CameraInfo* pCameraInfo);
    // 104, 120, 130, 131 or 132 for the IIDC version the unit versions name, else 0.
    static Error GetIidcVersion(const ConfigROM* pRom, uint32_t* pVersion);
    // "Unknown" when the camera cannot tell; neither fails.
    Error FormatFirmwareVersion(char* pText);
    Error FormatBuildTime(char* pText);
    // Fills driverType and driverName.
    Error GetDriverInfo(CameraInfo* pCameraInfo);
    // The network part of a GigE Vision camera's record; a register that cannot be read leaves
    // its field 0.
    Error GetGigEInfo(CameraInfo* pCameraInfo);
    // The addresses of a GigE camera of the older register protocol; never fails.
    Error GetTessalInfo(CameraInfo* pCameraInfo);

    // 0 colour, 1 monochrome, by the test the camera type selects.
    Error GetColorType(uint32_t cameraType, uint32_t* pColorFlag);
    // The colour test of cameras whose tile register does not decide; never fails.
    Error GetColorTypeFromVideoModes(uint32_t* pColorFlag);
    Error GetBoardVersion(uint32_t* pValue);
    Error GetSensorType(uint32_t* pValue);

    Error GetCameraTypeFromModelName(const char* modelName, int32_t* pCameraType);
    static void ToLowerCase(char* text);

    Error GetSensorInfo(uint32_t cameraType, char* pSensorInfo, char* pSensorResolution,
                        uint32_t interfaceType);
    Error ReadSensorDescription(std::string* pText);
    Error FindSensorName(uint32_t sensorId, uint32_t colorFlag, const SensorTableRow* table,
                         char* pName, char* pResolution);
    Error GetFormat7Mode0Resolution(char* pText);
    Error IsHighResolution(uint32_t cameraType, bool* pHighResolution);

    Error GetZarrowSensorName(char* pName, char* pResolution);
    Error GetZarrow2SensorName(char* pName, char* pResolution);
    Error GetZarrowQuillSensorName(char* pName, char* pResolution);
    Error GetLumpetTkSensorName(char* pName, char* pResolution);
    Error GetVeltrixSensorName(char* pName, char* pResolution);
    Error GetVeltrix3SensorName(char* pName, char* pResolution);
    Error GetPimletSensorName(char* pName, char* pResolution);
    Error GetPimlet2SensorName(char* pName, char* pResolution);
    Error GetPimlet3SensorName(char* pName, char* pResolution);
    Error GetKestrixSensorName(char* pName, char* pResolution);
    Error GetOrbisk3SensorName(char* pName, char* pResolution);
    Error GetOrbisk5SensorName(char* pName, char* pResolution);
    Error GetSorvaneSensorName(char* pName, char* pResolution);
    Error GetSorvane3SensorName(char* pName, char* pResolution);
    Error GetTessalSensorName(char* pName, char* pResolution);
    Error GetTSL2SensorName(char* pName, char* pResolution);
    Error GetTSL3SensorName(char* pName, char* pResolution);
    Error GetNimbettSensorName(char* pName, char* pResolution);
};

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_INFO_H
