#ifndef VANTREL2_FEATURES_INFO_H
#define VANTREL2_FEATURES_INFO_H

#include <cstdint>
#include <string>

#include <vantrel2/Error.h>

#include "core/bus/IOBase.h"
#include "features/InfoTables.h"

namespace Vantrel2 {

// What a camera is: its family from the model name, and from the family's board and sensor
// registers its sensor, resolution and whether it delivers colour. Nothing is cached; every
// call reads the camera afresh. Text outputs are buffers of kTableTextSize bytes.
class Info : public IOBase {
  public:
    Info();
    ~Info() override;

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
