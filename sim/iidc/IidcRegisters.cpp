/*
 * Holds the table that pairs register offsets with their names as text, plus its length. Both are
 * constants that other code reaches through the header's extern declarations, which also give them
 * external linkage.
 */
#include "sim/iidc/IidcRegisters.h"

namespace sim {

// The offsets come from the enum constants, so changing one there changes this table too, while
// the text stays and can be compared with another name table. For a family of registers the first
// member stands in, such as V_MODE_INQ_0.
const IidcRegisterName kIidcSharedRegisters[] = {
    {kInitialize, "INITIALIZE"},
    {kVFormatInq, "V_FORMAT_INQ"},
    {kVModeInq0, "V_MODE_INQ_0"},
    {kVRateInq00, "V_RATE_INQ_0_0"},
    {kVCsrInq70, "V_CSR_INQ_7_0"},
    {kBasicFuncInq, "BASIC_FUNC_INQ"},
    {kFeatureHiInq, "FEATURE_HI_INQ"},
    {kFeatureLoInq, "FEATURE_LO_INQ"},
    {kOptFunctionInq, "OPT_FUNCTION_INQ"},
    {kAdvancedFeatureInq, "ADVANCED_FEATURE_INQ"},
    {kPioControlCsrInq, "PIO_CONTROL_CSR_INQ"},
    {kSioControlCsrInq, "SIO_CONTROL_CSR_INQ"},
    {kStrobeOutputCsrInq, "STROBE_OUTPUT_CSR_INQ"},
    {kBrightnessInq, "BRIGHTNESS_INQ"},
    {kTriggerInq, "TRIGGER_INQ"},
    {kTiltInq, "TILT_INQ"},
    {kCurVFrmRate, "CUR_V_FRM_RATE"},
    {kCurVMode, "CUR_V_MODE"},
    {kCurVFormat, "CUR_V_FORMAT"},
    {kIsoChannelIsoSpeed, "ISO_CHANNEL_ISO_SPEED"},
    {kCameraPower, "CAMERA_POWER"},
    {kIsoEn, "ISO_EN"},
    {kMemorySave, "MEMORY_SAVE"},
    {kOneShot, "ONE_SHOT"},
    {kMemSaveCh, "MEM_SAVE_CH"},
    {kCurMemCh, "CUR_MEM_CH"},
    {kVmodeErrorStatus, "VMODE_ERROR_STATUS"},
    {kSoftwareTrigger, "SOFTWARE_TRIGGER"},
    {kDataDepth, "DATA_DEPTH"},
    {kAbsCsrHiInq0, "ABS_CSR_HI_INQ_0"},
    {kAbsCsrLoInq0, "ABS_CSR_LO_INQ_0"},
    {kBrightness, "BRIGHTNESS"},
    {kTriggerMode, "TRIGGER_MODE"},
    {kTilt, "TILT"},
    {kBayerTileMapping, "BAYER_TILE_MAPPING"},
    {kPioDirection, "PIO_DIRECTION"},
    {kFrameInfo, "FRAME_INFO"},
    {kStrobeCtrlInq, "STROBE_CTRL_INQ"},
    {kStrobe0Inq, "STROBE_0_INQ"},
    {kStrobe0Cnt, "STROBE_0_CNT"},
    {kLutLoCrtl, "LUT_LO_CRTL"},
    {kLutHiInq, "LUT_HI_INQ"},
    {kMainBoardInfo, "MAIN_BOARD_INFO"},
    {kSensorBoardInfo, "SENSOR_BOARD_INFO"},
    {kFirmwareVersion, "FIRMWARE_VERSION"},
    {kFirmwareBuildDate, "FIRMWARE_BUILD_DATE"},
};

// Computed here because the header declares the array without a size, so sizeof would not compile
// elsewhere. It follows the table when rows are added.
const size_t kIidcSharedRegisterCount =
    sizeof(kIidcSharedRegisters) / sizeof(kIidcSharedRegisters[0]);

}  // namespace sim
