/*
 * Collects the camera information of simulated cameras on IEEE-1394, USB and GigE and prints it in
 * one common form. For each bus the code builds the simulated hardware, enumerates it through the
 * HAL into an array of records and wraps each record it shows in the matching interface object.
 * ShowCamera then works on that object alone, whatever the bus. Each interface is closed before
 * the next record is taken up and while its simulated hardware still exists.
 */
#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Demos.h"
#include "core/bus/GigEInterface.h"
#include "core/bus/IEEE1394Interface.h"
#include "core/bus/UsbInterface.h"
#include "features/Info.h"
#include "platform/NetworkInterfaceList.h"
#include "sim/1394/Ieee1394World.h"
#include "sim/DriverFiles.h"
#include "sim/PrivateNetwork.h"
#include "sim/World.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimServer.h"
#include "sim/iidc/IidcPresets.h"
#include "sim/usb/UsbHostDriver.h"
#include "src/1394/Ieee1394Enumeration.h"
#include "src/GigE/GigECameraQueries.h"
#include "src/GigE/GigEEnumeration.h"
#include "src/GigE/gige_entry.h"
#include "src/shared/CameraInfo.h"
#include "src/shared/HalDevice.h"
#include "src/usb/UsbEnumeration.h"

namespace {

// Both addresses are in host byte order: the form compared with the enumerated addresses, and
// turned by htonl for Start.
constexpr uint32_t kGigEAddress = 0x7F00000C;       // 127.0.0.12
constexpr uint32_t kOlderGigEAddress = 0x7F00000D;  // 127.0.0.13
// Sizes the record arrays, is passed to the enumerations as their capacity, and bounds the loops
// over what they return.
constexpr unsigned kMaxRecords = 8;

const char* SpeedName(Vantrel2::BusSpeed speed) {
    switch (speed) {
        case Vantrel2::BusSpeedS100:
            return "S100";
        case Vantrel2::BusSpeedS200:
            return "S200";
        case Vantrel2::BusSpeedS400:
            return "S400";
        case Vantrel2::BusSpeedS480:
            return "S480 (USB 2)";
        case Vantrel2::BusSpeedS800:
            return "S800";
        case Vantrel2::BusSpeedS1600:
            return "S1600 (1 Gbit/s)";
        case Vantrel2::BusSpeedS3200:
            return "S3200";
        case Vantrel2::BusSpeedS5000:
            return "S5000 (USB 3)";
        default:
            return "unknown";
    }
}

std::string Address(const Vantrel2::IPAddress& ip) {
    return std::to_string(ip.octets[0]) + "." + std::to_string(ip.octets[1]) + "." +
           std::to_string(ip.octets[2]) + "." + std::to_string(ip.octets[3]);
}

// Binds an Info as a connect does and prints the record it reads.
void ShowCamera(const std::shared_ptr<Vantrel2::HardwareInterface>& device) {
    uint32_t unitDirectory = 0, vendorId = 0, chipId = 0, unitSw = 0, unitSubSw = 0;
    char vendor[512] = {}, model[512] = {};
    // The sizes are passed by pointer along with the buffers and start as the full capacity of
    // each.
    uint32_t vendorSize = sizeof vendor, modelSize = sizeof model;
    if (device->GetConfigInfo(&unitDirectory, &vendorId, &chipId, &unitSw, &unitSubSw, vendor,
                              model, &vendorSize, &modelSize) != HalOk) {
        std::printf("  a camera without configuration information\n");
        return;
    }
    Vantrel2::Info info;
    // The unit directory is an offset from the register base 0xF0000000, so an offset of 0x400
    // would give 0xF0000400. The Info needs its device before GetCameraInfo can read anything.
    info.SetHardwareInterface(device, 0xF0000000u + unitDirectory, 0xF0000000u);
    Vantrel2::CameraInfo record;
    const Vantrel2::Error error = info.GetCameraInfo(&record);
    if (error != Vantrel2::ErrorOk) {
        std::printf("  GetCameraInfo: %s\n", error.GetDescription());
        return;
    }
    std::printf("  %s \"%s\", serial number %u\n", record.vendorName, record.modelName,
                record.serialNumber);
    std::printf("    %s, %s, %s\n", record.isColorCamera ? "colour" : "mono", record.sensorInfo,
                record.sensorResolution);
    std::printf("    firmware %s, built %s\n", record.firmwareVersion, record.firmwareBuildTime);
    std::printf("    driver %s; maximum speed %s\n", record.driverName,
                SpeedName(record.maximumBusSpeed));
    // The GigE Vision fields are printed only for this interface type. Other records get an
    // address line only if the first octet is not zero, so a camera on a bus without IP addresses
    // ends with the driver line above.
    if (record.interfaceType == Vantrel2::InterfaceGigE) {
        const Vantrel2::MACAddress& mac = record.macAddress;
        std::printf("    GigE Vision %u.%u, \"%s\", MAC %02X:%02X:%02X:%02X:%02X:%02X, %s/%s\n",
                    record.gigEMajorVersion, record.gigEMinorVersion, record.userDefinedName,
                    mac.octets[0], mac.octets[1], mac.octets[2], mac.octets[3], mac.octets[4],
                    mac.octets[5], Address(record.ipAddress).c_str(),
                    Address(record.subnetMask).c_str());
    } else if (record.ipAddress.octets[0] != 0) {
        // A GigE camera of the older register protocol: its addresses, without GVCP.
        std::printf("    older protocol, %s/%s, gateway %s\n", Address(record.ipAddress).c_str(),
                    Address(record.subnetMask).c_str(), Address(record.defaultGateway).c_str());
    }
}

// The simulated world is local to this function, so all devices made from it are closed inside the
// loops below.
void ShowIeee1394AndUsbCameras() {
    sim::World world;
    sim::Ieee1394World world1394{world};
    world1394.AddController();
    world1394.BusOf(0)->SetNode(1, nullptr);  // the host
    world1394.AddDriverCamera(0, 0, sim::MakePresetCamera(sim::IidcPreset::kPimlet2));
    auto host = world.MakeDriver<sim::UsbHostDriver>(3);
    host->AddDevice(1, sim::MakePresetCamera(sim::IidcPreset::kSorvane3), 2);
    sim::AddUsbHostController(world, host, 0);
    // The driver files whose versions the records name.
    sim::WriteDriverFile("hvncam.sys", sim::KnownDriverBuild("hvncam.sys"), 2, 9, 1, 12);
    sim::WriteDriverFile("hvnxhci.sys", sim::KnownDriverBuild("hvnxhci.sys"), 2, 7, 3, 0);

    // The count goes in as the capacity of the array and comes back as the number of cameras. The
    // loops test it against kMaxRecords as well, so a larger number cannot lead past the end of
    // the array.
    CameraInfo* records[kMaxRecords] = {};
    uint32_t count = kMaxRecords;
    if (HAL_1394GetCameras(records, &count) == HalOk) {
        for (uint32_t i = 0; i < count && i < kMaxRecords; ++i) {
            // The interface object owns the record and frees it when it closes.
            auto device = std::make_shared<Vantrel2::IEEE1394Interface>(records[i]);
            ShowCamera(device);
            // The record is freed here, so records[i] must not be used afterwards.
            device->Close();
        }
    }
    // The count now holds the result of the IEEE-1394 call. Without this reset the USB call would
    // be told that the array has only that much room.
    count = kMaxRecords;
    if (HAL_UsbGetCameras(records, &count) == HalOk) {
        for (uint32_t i = 0; i < count && i < kMaxRecords; ++i) {
            auto device = std::make_shared<Vantrel2::UsbInterface>(records[i]);
            ShowCamera(device);
            device->Close();
        }
    }
}

void ShowGigECameras() {
    // The colour camera's GigE Vision bootstrap and the mono camera of the older protocol,
    // both over the same camera models as the other buses.
    const sim::IidcPresetDescription colour = sim::DescribePreset(sim::IidcPreset::kNimbett);
    const sim::IidcPresetDescription mono = sim::DescribePreset(sim::IidcPreset::kTessal);
    sim::GigESimCamera::Identity standard;
    standard.ip = kGigEAddress;
    standard.legacy = false;
    standard.manufacturer = colour.identity.vendorName;
    standard.model = colour.identity.modelName;
    // The serial number is text in the identity: the low part of the chip ID written in decimal.
    standard.serialNumber = std::to_string(colour.identity.chipIdLow);
    // Needs a preset that has a bootstrap, which is dereferenced here and again for the
    // user-defined name.
    const auto& mac = colour.bootstrap->mac;
    // The first two octets go into the high half and the other four into the low word:
    // 00:11:22:33:44:55 gives 0x0011 and 0x22334455.
    standard.macHigh = static_cast<uint16_t>((mac[0] << 8) | mac[1]);
    // Widened to an unsigned type before the shift by 24, since an octet of 0x80 or more would not
    // fit in a signed int there.
    standard.macLow = (static_cast<uint32_t>(mac[2]) << 24) |
                      (static_cast<uint32_t>(mac[3]) << 16) | (static_cast<uint32_t>(mac[4]) << 8) |
                      mac[5];
    standard.userName = colour.bootstrap->userDefinedName;
    sim::GigESimCamera::Identity older;
    older.ip = kOlderGigEAddress;
    older.gvcp = false;
    older.manufacturer = mono.identity.vendorName;
    older.model = mono.identity.modelName;
    auto standardCamera = std::make_shared<sim::GigESimCamera>(standard);
    // The camera model is attached before the server starts, so no request can reach a camera
    // without one.
    standardCamera->AttachModel(sim::BuildIidcCamera(colour));
    auto olderCamera = std::make_shared<sim::GigESimCamera>(older);
    olderCamera->AttachModel(sim::BuildIidcCamera(mono));
    sim::GigESimServer standardServer(standardCamera);
    sim::GigESimServer olderServer(olderCamera);
    // The second server is started only if the first one came up, and the tour needs both.
    if (!standardServer.Start(htonl(kGigEAddress)) ||
        !olderServer.Start(htonl(kOlderGigEAddress))) {
        std::printf("  the simulated GigE cameras could not bind 127.0.0.12-13:3956\n");
        return;
    }
    // Set before the enumeration below, which is to search the loopback interface where the
    // servers listen. The last argument replaces a value that is already there, and the setting
    // holds for the whole process.
    setenv(platform::kNetworkInterfaceSetting, "lo", 1);

    void* records[kMaxRecords] = {};
    uint32_t count = kMaxRecords;
    // A failed enumeration becomes an empty list rather than an early return, so the servers are
    // still stopped below.
    if (HAL_GigEGetCameras(records, &count) != HalOk) {
        count = 0;
    }
    for (uint32_t i = 0; i < count && i < kMaxRecords; ++i) {
        uint32_t address = 0;
        HAL_GigEGetCameraIPAddress(records[i], &address);
        // Keeps the list to the two cameras started here. A skipped record never gets an interface
        // object to own it and has to be freed directly. The address starts at zero, which matches
        // neither camera.
        if (address != kGigEAddress && address != kOlderGigEAddress) {
            HAL_GigEFreeCamera(records[i]);
            continue;
        }
        auto device = std::make_shared<Vantrel2::GigEInterface>(records[i]);
        ShowCamera(device);
        device->Close();
    }
    // Stopped only after the loop, because reading and closing the devices needs cameras that
    // still answer.
    standardServer.Stop();
    olderServer.Stop();
}

}  // namespace

void RunCameraInfoDemo(bool networkReady) {
    std::printf("\nCamera information: what each simulated camera says it is\n");
    // These cameras need no network, so they are shown whatever networkReady says.
    ShowIeee1394AndUsbCameras();
    if (!networkReady) {
        std::printf("  GigE cameras skipped: %s\n", sim::NetworkUnavailableReason().c_str());
        return;
    }
    ShowGigECameras();
}
