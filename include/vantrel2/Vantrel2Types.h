#ifndef VANTREL2_TYPES_H
#define VANTREL2_TYPES_H

#include "Vantrel2Platform.h"

namespace Vantrel2 {

// The numbering is part of the interface: 21 and 25 are reserved and nothing is renumbered.
enum ErrorType : int {
    ErrorUninitialized = -1,
    ErrorOk = 0,
    ErrorFailed = 1,
    ErrorNotImplemented = 2,
    ErrorBusManagerConnectFailed = 3,
    ErrorNotConnected = 4,
    ErrorInitFailed = 5,
    ErrorNotInitialized = 6,
    ErrorInvalidParameter = 7,
    ErrorInvalidSettings = 8,
    ErrorInvalidBusManager = 9,
    ErrorAllocationFailed = 10,
    ErrorLowLevelFailure = 11,
    ErrorNotFound = 12,
    ErrorGuidFailed = 13,
    ErrorInvalidPacketSize = 14,
    ErrorInvalidMode = 15,
    ErrorNotInFormat7 = 16,
    ErrorNotSupported = 17,
    ErrorTimeout = 18,
    ErrorBusMasterFailed = 19,
    ErrorInvalidGeneration = 20,
    ErrorReserved21 = 21,
    ErrorSettingFailed = 22,
    ErrorStrobeFailed = 23,
    ErrorTriggerFailed = 24,
    ErrorReserved25 = 25,
    ErrorPropertyNotPresent = 26,
    ErrorRegisterFailed = 27,
    ErrorReadRegisterFailed = 28,
    ErrorWriteRegisterFailed = 29,
    ErrorEmbeddedInfoFailed = 30,
    ErrorIsochAlreadyStarted = 31,
    ErrorIsochNotStarted = 32,
    ErrorIsochStartFailed = 33,
    ErrorRetrieveBufferFailed = 34,
    ErrorIsochStopFailed = 35,
    ErrorSyncFailed = 36,
    ErrorBandwidthExceeded = 37,
    ErrorImageConversionFailed = 38,
    ErrorImageLibraryFailure = 39,
    ErrorBufferTooSmall = 40,
    ErrorImageConsistency = 41,
    ErrorIncompatibleDriver = 42
};

enum InterfaceType : int {
    InterfaceIeee1394 = 0,  // also a GigE camera of the older register protocol
    InterfaceUsb2 = 1,
    InterfaceUsb3 = 2,
    InterfaceGigE = 3,
    InterfaceUnknown = 4
};

enum BusCallbackType : int {
    BusCallbackBusReset = 0,
    BusCallbackArrival = 1,
    BusCallbackRemoval = 2
};

// A bus callback gets its registration's data and the camera's serial number (0 for a bus reset).
typedef void (*BusEventCallback)(void* data, unsigned int serialNumber);

enum BusSpeed : int {
    BusSpeedS100 = 0,
    BusSpeedS200 = 1,
    BusSpeedS400 = 2,
    BusSpeedS480 = 3,
    BusSpeedS800 = 4,
    BusSpeedS1600 = 5,
    BusSpeedS3200 = 6,
    BusSpeedS5000 = 7,
    BusSpeedSFastest = 12,
    BusSpeedUnspecified = 13,
    BusSpeedUnknown = -1
};

// How RetrieveBuffer chooses among completed images.
enum GrabMode : int {
    GrabModeDropFrames = 0,    // the newest; older ones go back to the driver
    GrabModeBufferFrames = 1,  // the oldest first; none is dropped by the library
    GrabModeUnspecified = 2    // leave unchanged (configuration records only)
};

// IEEE-1394 isochronous bandwidth allocation for a stream.
enum BandwidthAllocation : int {
    BandwidthAllocationOff = 0,
    BandwidthAllocationOn = 1,
    BandwidthAllocationUnsupported = 2,  // reported by interfaces without it
    BandwidthAllocationUnspecified = 3   // leave unchanged (configuration records only)
};

// Pixel formats are distinct values, not bit masks: compare them for equality only.
enum PixelFormat : unsigned int {
    Mono8 = 0x80000000u,
    Yuv411 = 0x40000000u,
    Yuv422 = 0x20000000u,
    Yuv444 = 0x10000000u,
    Rgb8 = 0x08000000u,
    Mono16 = 0x04000000u,
    Rgb16 = 0x02000000u,
    SignedMono16 = 0x01000000u,
    SignedRgb16 = 0x00800000u,
    Raw8 = 0x00400000u,
    Raw16 = 0x00200000u,
    Mono12 = 0x00100000u,
    Raw12 = 0x00080000u,
    Bgr = 0x80000008u,
    Bgru = 0x40000008u,
    Rgbu = 0x40000002u,
    Bgr16 = 0x02000001u,
    Bgru16 = 0x02000002u,
    JpegCompressed = 0x40000001u,
    NumPixelFormats = 20u  // not a pixel format
};

enum BayerTileFormat : int {
    BayerNone = 0,
    BayerRggb = 1,
    BayerGrbg = 2,
    BayerGbrg = 3,
    BayerBggr = 4
};

enum ColorProcessingAlgorithm : int {
    ColorProcessingDefault = 0,
    ColorProcessingNone = 1,
    ColorProcessingBlockReplicate = 2,
    ColorProcessingDemosaic1 = 3,
    ColorProcessingDemosaic2 = 4,
    ColorProcessingDemosaic5 = 5,
    ColorProcessingIpp = 6,
    ColorProcessingDemosaic3 = 7,
    ColorProcessingDemosaic4 = 8
};

enum ImageFileFormat : int {
    ImageFileFormatFromExtension = -1,
    ImageFileFormatPgm = 0,
    ImageFileFormatPpm = 1,
    ImageFileFormatBmp = 2,
    ImageFileFormatJpeg = 3,
    ImageFileFormatJpeg2000 = 4,
    ImageFileFormatTiff = 5,
    ImageFileFormatPng = 6,
    ImageFileFormatRaw = 7
};

enum TIFFCompressionMethod : int {
    TiffCompressionNone = 1,
    TiffCompressionPackBits = 2,
    TiffCompressionDeflate = 3,
    TiffCompressionAdobeDeflate = 4,
    TiffCompressionCcittFax3 = 5,
    TiffCompressionCcittFax4 = 6,
    TiffCompressionLzw = 7,
    TiffCompressionJpeg = 8
};

enum OSType : int {
    OSWindows32Bit = 0,
    OSWindows64Bit = 1,
    OSLinux32Bit = 2,
    OSLinux64Bit = 3,
    OSOther = 4,
    OSUnknown = 5
};

enum ByteOrder : int { ByteOrderLittleEndian = 0, ByteOrderBigEndian = 1 };

// The identity of a camera or bus device; all zeros identifies no device.
struct VT2_API HVNGuid {
    unsigned int value[4];

    HVNGuid() : value{0, 0, 0, 0} {}
    bool operator==(const HVNGuid& other) const {
        return value[0] == other.value[0] && value[1] == other.value[1] &&
               value[2] == other.value[2] && value[3] == other.value[3];
    }
    bool operator!=(const HVNGuid& other) const { return !(*this == other); }
};

// Octet 0 is the most significant.
struct IPAddress {
    unsigned char octets[4];
};

struct MACAddress {
    unsigned char octets[6];
};

struct TimeStamp {
    long long seconds;          // host time since 1970-01-01
    unsigned int microSeconds;  // host time, sub-second part
    unsigned int cycleSeconds;  // IEEE-1394 cycle time bits 31..25
    unsigned int cycleCount;    // bits 24..12
    unsigned int cycleOffset;   // bits 11..0
    unsigned int reserved[8];
};

struct ImageMetadata {
    unsigned int embeddedValue[10];  // item 0 is the cycle-time stamp
    unsigned int reserved[31];
};

class Image;

// The application's image callback: the image is valid only during the call.
typedef void (*ImageEventCallback)(Image* image, const void* callbackData);

// Save options; a null option pointer means no option is set.
struct BMPOption {
    bool indexedColor;  // write an 8-bit colour-indexed bitmap
};

struct JPEGOption {
    bool progressive;
    unsigned int quality;
};

struct JPG2Option {
    unsigned int quality;
};

struct PGMOption {
    bool rawFormat;  // true: binary; false: plain text
};

struct PPMOption {
    bool rawFormat;
};

struct PNGOption {
    bool interlaced;
    unsigned int compressionLevel;  // 0..9
};

struct TIFFOption {
    TIFFCompressionMethod compression;
};

struct VT2Version {
    unsigned int major;
    unsigned int minor;
    unsigned int type;
    unsigned int build;
};

struct SystemInfo {
    OSType osType;
    char osDescription[512];
    ByteOrder byteOrder;
    unsigned int memorySizeMB;
    char cpuDescription[512];
    unsigned int numberOfProcessors;
    char unsupportedInfo1[512];
    char unsupportedInfo2[512];
    char unsupportedInfo3[512];
    unsigned int unsupportedValue1;
    unsigned int unsupportedValue2;
};

// Camera features. Enumerations that index tables are checked as unsigned by the library, so a
// value made from -1 is out of range rather than a negative index.

// The fixed IIDC video modes. Inside formats 1 and 2 the values do not follow the IIDC mode
// order: each 16-bit mono mode follows the 8-bit mono mode of its size.
enum VideoMode : int {
    VideoMode160x120Yuv444 = 0,
    VideoMode320x240Yuv422 = 1,
    VideoMode640x480Yuv411 = 2,
    VideoMode640x480Yuv422 = 3,
    VideoMode640x480Rgb = 4,
    VideoMode640x480Mono8 = 5,
    VideoMode640x480Mono16 = 6,
    VideoMode800x600Yuv422 = 7,
    VideoMode800x600Rgb = 8,
    VideoMode800x600Mono8 = 9,
    VideoMode800x600Mono16 = 10,
    VideoMode1024x768Yuv422 = 11,
    VideoMode1024x768Rgb = 12,
    VideoMode1024x768Mono8 = 13,
    VideoMode1024x768Mono16 = 14,
    VideoMode1280x960Yuv422 = 15,
    VideoMode1280x960Rgb = 16,
    VideoMode1280x960Mono8 = 17,
    VideoMode1280x960Mono16 = 18,
    VideoMode1600x1200Yuv422 = 19,
    VideoMode1600x1200Rgb = 20,
    VideoMode1600x1200Mono8 = 21,
    VideoMode1600x1200Mono16 = 22,
    VideoModeFormat7 = 23  // a camera in Format 7, any mode
};

// The IIDC rate codes; each doubles the rate of the one before.
enum FrameRate : int {
    FrameRate1_875 = 0,
    FrameRate3_75 = 1,
    FrameRate7_5 = 2,
    FrameRate15 = 3,
    FrameRate30 = 4,
    FrameRate60 = 5,
    FrameRate120 = 6,
    FrameRate240 = 7,
    FrameRateFormat7 = 8  // what a camera in Format 7 reports
};

// Format 7 modes 0 to 31.
enum Mode : int {
    Mode0 = 0,
    Mode1,
    Mode2,
    Mode3,
    Mode4,
    Mode5,
    Mode6,
    Mode7,
    Mode8,
    Mode9,
    Mode10,
    Mode11,
    Mode12,
    Mode13,
    Mode14,
    Mode15,
    Mode16,
    Mode17,
    Mode18,
    Mode19,
    Mode20,
    Mode21,
    Mode22,
    Mode23,
    Mode24,
    Mode25,
    Mode26,
    Mode27,
    Mode28,
    Mode29,
    Mode30,
    Mode31,
    ModeNone = 32
};

struct Format7ImageSettings {
    Mode mode;
    unsigned int left;  // pixels
    unsigned int top;
    unsigned int width;
    unsigned int height;
    PixelFormat pixelFormat;
    unsigned int reserved[8];

    Format7ImageSettings()
        : mode(Mode0),
          left(0),
          top(0),
          width(0),
          height(0),
          pixelFormat(static_cast<PixelFormat>(0)),
          reserved{} {}
};

// `mode` is the input of the capability query; everything else is its answer.
struct Format7Info {
    Mode mode;
    unsigned int maxWidth;
    unsigned int maxHeight;
    unsigned int leftUnit;
    unsigned int topUnit;
    unsigned int widthUnit;
    unsigned int heightUnit;
    // One bit per colour coding, which makes it the OR of the supported pixel formats.
    unsigned int pixelFormats;
    unsigned int vendorPixelFormats;
    unsigned int bytesPerPacket;
    unsigned int unitBytesPerPacket;
    unsigned int maxBytesPerPacket;
    float percentage;  // bytesPerPacket of maxBytesPerPacket, in percent
    unsigned int reserved[16];

    Format7Info()
        : mode(Mode0),
          maxWidth(0),
          maxHeight(0),
          leftUnit(0),
          topUnit(0),
          widthUnit(0),
          heightUnit(0),
          pixelFormats(0),
          vendorPixelFormats(0),
          bytesPerPacket(0),
          unitBytesPerPacket(0),
          maxBytesPerPacket(0),
          percentage(0.0f),
          reserved{} {}
};

// What the camera answers for settings it was asked to validate.
struct Format7PacketInfo {
    unsigned int recommendedBytesPerPacket;
    unsigned int maxBytesPerPacket;
    unsigned int unitBytesPerPacket;
    unsigned int reserved[8];
};

enum PropertyType : int {
    PropertyTypeBrightness = 0,
    PropertyTypeAutoExposure = 1,
    PropertyTypeSharpness = 2,
    PropertyTypeWhiteBalance = 3,
    PropertyTypeHue = 4,
    PropertyTypeSaturation = 5,
    PropertyTypeGamma = 6,
    PropertyTypeIris = 7,
    PropertyTypeFocus = 8,
    PropertyTypeZoom = 9,
    PropertyTypePan = 10,
    PropertyTypeTilt = 11,
    PropertyTypeShutter = 12,
    PropertyTypeGain = 13,
    PropertyTypeTriggerMode = 14,
    PropertyTypeTriggerDelay = 15,
    PropertyTypeFrameRate = 16,
    PropertyTypeTemperature = 17,
    PropertyTypeUnspecified = 18
};

// One property's current setting.
struct Property {
    PropertyType type;
    bool present;
    bool absControl;  // the absolute (floating-point) value is in control
    bool onePush;     // automatic once
    bool onOff;
    bool autoManualMode;  // true: automatic
    unsigned int valueA;  // for white balance the red/V value
    unsigned int valueB;  // white balance blue/U, and shutter
    float absValue;
    unsigned int reserved[8];

    Property()
        : type(PropertyTypeUnspecified),
          present(false),
          absControl(false),
          onePush(false),
          onOff(false),
          autoManualMode(false),
          valueA(0),
          valueB(0),
          absValue(0.0f),
          reserved{} {}
};

// One property's capabilities.
struct PropertyInfo {
    PropertyType type;
    bool present;
    bool autoSupported;
    bool manualSupported;
    bool onOffSupported;
    bool onePushSupported;
    bool absValSupported;
    bool readOutSupported;
    unsigned int min;
    unsigned int max;
    float absMin;
    float absMax;
    char unit[512];  // empty unless absolute values are supported
    char unitAbbr[512];
    unsigned int reserved[8];

    PropertyInfo()
        : type(PropertyTypeUnspecified),
          present(false),
          autoSupported(false),
          manualSupported(false),
          onOffSupported(false),
          onePushSupported(false),
          absValSupported(false),
          readOutSupported(false),
          min(0),
          max(0),
          absMin(0.0f),
          absMax(0.0f),
          unit{},
          unitAbbr{},
          reserved{} {}
};

struct TriggerMode {
    bool onOff;
    unsigned int polarity;   // only the lowest bit counts
    unsigned int source;     // 0-7
    unsigned int mode;       // 0-15
    unsigned int parameter;  // 12 bits
};

struct TriggerModeInfo {
    bool present;
    bool readOutSupported;
    bool onOffSupported;
    bool polaritySupported;
    bool valueReadable;       // the trigger input value can be read
    unsigned int sourceMask;  // source 0 is bit 3
    bool softwareTriggerSupported;
    unsigned int modeMask;  // mode 0 is bit 15
};

// One strobe output's capabilities; `source` (0-3) is the input.
struct StrobeInfo {
    unsigned int source;
    bool present;
    bool readOutSupported;
    bool onOffSupported;
    bool polaritySupported;
    float minValue;
    float maxValue;
};

// One strobe output's setting; `source` (0-3) is the input.
struct StrobeControl {
    unsigned int source;
    bool onOff;
    unsigned int polarity;  // only the lowest bit counts
    float delay;
    float duration;
};

// The look-up table's shape.
struct LUTData {
    bool supported;
    bool enabled;
    unsigned int numBanks;  // banks are numbered from 0
    unsigned int numChannels;
    unsigned int inputBitDepth;  // 0 where the camera does not report it
    unsigned int outputBitDepth;
    unsigned int numEntries;  // per channel
    unsigned int reserved[8];

    LUTData()
        : supported(false),
          enabled(false),
          numBanks(0),
          numChannels(0),
          inputBitDepth(0),
          outputBitDepth(0),
          numEntries(0),
          reserved{} {}
};

// ---- Camera events (USB3 Vision and GigE Vision cameras) ----

// What one event callback receives. The record and the texts it points to are valid only
// during the call.
struct EventCallbackData {
    const void* userData;  // as registered
    unsigned int userDataSize;
    const char* eventName;
    unsigned long long eventId;
    unsigned long long timestamp;  // in the camera's own unit
    const void* eventData;         // always null
    unsigned int eventDataSize;    // always 0
};

// Runs on the camera's event thread, one event at a time, with no lock of the library held.
// A callback copied for an event just before that event is de-registered from another thread
// may still run after the de-registration returned: keep `userData` alive a little longer
// than the registration. Removing the last registration of the camera from inside a callback
// is refused.
typedef void (*EventCallback)(EventCallbackData* data);

// The argument of every event registration; `eventName` is a name of the camera's events.
struct EventOptions {
    EventCallback callback;
    const char* eventName;
    const void* userData;
    unsigned int userDataSize;
};

// ---- Camera description ----

// The driver that serves a camera.
enum DriverType : int {
    DriverType1394Camera = 0,
    DriverType1394Embrix = 1,
    DriverType1394FirewireCore = 2,
    DriverType1394Video1394 = 3,
    DriverType1394Raw1394 = 4,
    DriverType1394None = 5,
    DriverTypeUsbCamera = 6,
    DriverTypeUsbHostController = 7,
    DriverTypeUsbNone = 8,
    DriverTypeGigEFilter = 9,
    DriverTypeGigENetworkInterface = 10,
    DriverTypeGigELwf = 11,
    DriverTypeUnknown = -1
};

// The PCI Express link speed of the camera's host adapter, in GT/s.
enum PCIeBusSpeed : int { PCIeBusSpeed2_5 = 0, PCIeBusSpeed5_0 = 1, PCIeBusSpeedUnknown = -1 };

// The identifiers of a camera's configuration ROM; the words nothing reads stay 0.
struct ConfigROM {
    unsigned int nodeVendorId;
    unsigned int chipIdHi;
    unsigned int chipIdLo;  // the serial number
    unsigned int unitSpecId;
    unsigned int unitSWVer;     // 0x100, 0x101, 0x102: IIDC 1.04, 1.20, 1.3x
    unsigned int unitSubSWVer;  // 0x10, 0x20: IIDC 1.31, 1.32
    unsigned int vendorUniqueInfo0;
    unsigned int vendorUniqueInfo1;
    unsigned int vendorUniqueInfo2;
    unsigned int vendorUniqueInfo3;
};

// Everything the library tells about one camera. The layout is part of the interface: fields
// are never reordered or resized, and the reserved room is never used. Texts are terminated
// within their arrays.
struct CameraInfo {
    unsigned int serialNumber;
    InterfaceType interfaceType;
    DriverType driverType;
    bool isColorCamera;
    char modelName[512];
    char vendorName[512];
    char sensorInfo[512];
    char sensorResolution[512];
    char driverName[512];
    char firmwareVersion[512];
    char firmwareBuildTime[512];
    BusSpeed maximumBusSpeed;
    BayerTileFormat bayerTileFormat;
    unsigned short busNumber;   // IEEE-1394 cameras only
    unsigned short nodeNumber;  // IEEE-1394 cameras only
    PCIeBusSpeed pcieBusSpeed;
    unsigned int iidcVersion;  // 104, 120, 130, 131, 132; 0 for another version
    ConfigROM configROM;
    unsigned char reservedBlock[576];
    // GigE Vision cameras only from here on.
    unsigned int gigEMajorVersion;
    unsigned int gigEMinorVersion;
    char userDefinedName[512];
    char xmlURL1[512];
    char xmlURL2[512];
    MACAddress macAddress;
    IPAddress ipAddress;
    IPAddress subnetMask;
    IPAddress defaultGateway;
    unsigned int controlChannelPrivilege;
    unsigned int applicationIPAddress;
    unsigned int applicationPort;
    unsigned int reserved[16];

    CameraInfo()
        : serialNumber(0),
          interfaceType(InterfaceUnknown),
          driverType(DriverTypeUnknown),
          isColorCamera(false),
          modelName{},
          vendorName{},
          sensorInfo{},
          sensorResolution{},
          driverName{},
          firmwareVersion{},
          firmwareBuildTime{},
          maximumBusSpeed(BusSpeedUnknown),
          bayerTileFormat(BayerNone),
          busNumber(0),
          nodeNumber(0),
          pcieBusSpeed(PCIeBusSpeedUnknown),
          iidcVersion(0),
          configROM{},
          reservedBlock{},
          gigEMajorVersion(0),
          gigEMinorVersion(0),
          userDefinedName{},
          xmlURL1{},
          xmlURL2{},
          macAddress{},
          ipAddress{},
          subnetMask{},
          defaultGateway{},
          controlChannelPrivilege(0),
          applicationIPAddress(0),
          applicationPort(0),
          reserved{} {}
};

// ---- GigE Vision transport settings ----

// The transport settings of a GigE Vision camera.
struct GigEConfig {
    bool packetResendEnabled;             // lost stream packets are asked for again
    unsigned int registerTimeoutRetries;  // retries of a register access after a time-out
    unsigned int registerTimeout;         // microseconds, kept in whole milliseconds
};

// The transport properties of a GigE Vision camera.
enum GigEPropertyType : unsigned int {
    GigEPropertyTypeHeartbeat = 0,         // 1 when the heartbeat is disabled
    GigEPropertyTypeHeartbeatTimeout = 1,  // milliseconds
    GigEPropertyTypePacketSize = 2,        // bytes of stream channel 0's packets
    GigEPropertyTypePacketDelay = 3,       // stream channel 0's delay between packets
};

// One transport property; the caller chooses `type`.
struct GigEProperty {
    GigEPropertyType type;
    bool readable;
    bool writable;
    unsigned int min;
    unsigned int max;
    unsigned int value;
};

// The registers of one stream channel.
struct GigEStreamChannel {
    unsigned int networkInterfaceIndex;
    unsigned int hostPort;
    bool doNotFragment;
    unsigned int packetSize;
    unsigned int interPacketDelay;
    IPAddress destinationAddress;
    unsigned int sourcePort;  // 0 when the camera does not tell it

    GigEStreamChannel()
        : networkInterfaceIndex(0),
          hostPort(0),
          doNotFragment(false),
          packetSize(0),
          interPacketDelay(0),
          destinationAddress{},
          sourcePort(0) {}
};

// ---- GigE Vision image settings ----

// The image region and pixel format of a GigE Vision camera's current imaging mode.
struct GigEImageSettings {
    unsigned int left;
    unsigned int top;
    unsigned int width;
    unsigned int height;
    PixelFormat pixelFormat;
};

// What the current imaging mode allows: the largest image, the steps of the region's position
// and size, and the pixel formats as the OR of their values.
struct GigEImageSettingsInfo {
    unsigned int maxWidth;
    unsigned int maxHeight;
    unsigned int leftUnit;
    unsigned int topUnit;
    unsigned int widthUnit;
    unsigned int heightUnit;
    unsigned int pixelFormats;
    unsigned int vendorPixelFormats;
};

// ---- Camera configuration and diagnostics ----

// The settings of a camera object that are not camera features: stream buffers, image
// notifications, how RetrieveBuffer waits and which image it returns, bus speeds, IEEE-1394
// bandwidth allocation and the register-access time-out and retries. Applying a record leaves
// a field alone where it holds its "unspecified" value (numBuffers 0, grabTimeout -2,
// GrabModeUnspecified, BusSpeedUnspecified or BusSpeedUnknown, BandwidthAllocationUnspecified
// or BandwidthAllocationUnsupported); numImageNotifications, highPerformanceRetrieveBuffer,
// registerTimeout and registerTimeoutRetries have no such value and are always applied.
//
// So a record applied as constructed sets a register time-out of 0 and no retries. IEEE-1394
// and USB cameras keep neither, but a GigE camera then waits 1 ms for each register answer
// and does not retry: set both fields from a record read back first when a GigE camera shares
// the code path.
struct VT2Config {
    unsigned int numBuffers;                // image buffers of the stream
    unsigned int numImageNotifications;     // notifications per image
    unsigned int minNumImageNotifications;  // the smallest count accepted; reported only
    int grabTimeout;                        // milliseconds RetrieveBuffer waits; -1 no limit
    GrabMode grabMode;
    bool highPerformanceRetrieveBuffer;
    BusSpeed isochBusSpeed;  // image stream
    BusSpeed asyncBusSpeed;  // register access
    BandwidthAllocation bandwidthAllocation;
    unsigned int registerTimeoutRetries;
    unsigned int registerTimeout;  // microseconds; GigE keeps whole milliseconds
    unsigned int reserved[16];

    VT2Config()
        : numBuffers(0),
          numImageNotifications(0),
          minNumImageNotifications(0),
          grabTimeout(-2),
          grabMode(GrabModeUnspecified),
          highPerformanceRetrieveBuffer(false),
          isochBusSpeed(BusSpeedUnspecified),
          asyncBusSpeed(BusSpeedUnspecified),
          bandwidthAllocation(BandwidthAllocationUnspecified),
          registerTimeoutRetries(0),
          registerTimeout(0),
          reserved{} {}
};

// What GetStats reports; every field is written by a successful call. The optional readings
// (port errors, temperature, 0x12E0, 0x12E4, voltages, currents, cycle time) read 0, or an
// empty list, where the camera or the bus cannot tell them.
struct CameraStats {
    unsigned int droppedImageCount;        // images the library dropped
    unsigned int corruptImageCount;        // images found inconsistent
    unsigned int transmitFailureCount;     // the camera's transmit failure counter
    unsigned int driverDroppedImageCount;  // images the driver or camera skipped
    unsigned int registerReadFailureCount;
    unsigned int registerWriteFailureCount;
    unsigned int portErrorCount;  // IEEE-1394 PHY errors of the connected ports
    bool cameraPowerOn;
    float voltages[8];
    unsigned int voltageCount;
    float currents[8];
    unsigned int currentCount;
    unsigned int temperature;  // raw value of the Temperature property
    unsigned int register12E0;
    unsigned int register12E4;
    TimeStamp cycleTime;  // the bus cycle time at the call (cycle fields only)
    unsigned int resendPacketsRequested;
    unsigned int resendPacketsReceived;
};

// One item a camera can write into the first bytes of each image.
struct EmbeddedImageInfoProperty {
    bool available;  // the camera can embed it (ignored when applied)
    bool onOff;      // it is embedded in each image
};

// Entry k is item k of the camera's frame-information register; item 0 is the bus cycle time
// the camera writes into the first four bytes of each image, the others are the camera's own.
struct EmbeddedImageInfo {
    EmbeddedImageInfoProperty item[10];
};

// ---- Bus statistics of an IEEE-1394 bus, for the maker's tools ----

// Filled by the internal entry point of the bus statistics; fields the device could not tell
// stay 0 (the vendor name "Unknown").
struct BusStatistics {
    char vendorName[512];         // the host adapter's PHY vendor
    unsigned int numPorts;        // PHY ports
    unsigned int portValues[32];  // per port below numPorts: register 12 of its status page
    unsigned int reserved;
    unsigned int busResets;
    unsigned int arrivals;
    unsigned int removals;
    unsigned int errors;
    unsigned int gapCount;
    unsigned int busValue;
    bool otherVendorPresent;  // a node of another module vendor is on the bus
    TimeStamp cycleTime;      // the bus cycle time at the call
};

}  // namespace Vantrel2

#endif  // VANTREL2_TYPES_H
