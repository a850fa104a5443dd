/*
 * Builds a simulated machine with one camera on a chosen bus and lets the real enumeration code
 * find it, so tests exercise the whole path from driver to interface object. Construction runs in
 * a fixed order: the model is placed on its bus, the driver file is written, enumeration picks out
 * the record, and an interface object is wrapped around it. The IEEE-1394 and USB buses keep that
 * record in m_record, while the GigE buses keep theirs inside m_interface alone. The same IIDC
 * model sits behind each bus, so a test can compare what it sent with what the model stored.
 * Teardown closes the interface first, while the simulated devices it talks to still exist.
 */
#include "tests/support/CameraRig.h"

#include <cstdio>
#include <cstring>

#include <arpa/inet.h>
#include <stdlib.h>

#include "core/bus/GigEInterface.h"
#include "core/bus/IEEE1394Interface.h"
#include "core/bus/UsbInterface.h"
#include "platform/NetworkInterfaceList.h"
#include "platform/Registry.h"
#include "sim/DriverFiles.h"
#include "sim/gige/GigESimCamera.h"
#include "sim/gige/GigESimMessageChannel.h"
#include "sim/gige/GigESimServer.h"
#include "sim/gige/GvspStreamChannel.h"
#include "sim/u3v/U3VFrameSender.h"
#include "sim/u3v/U3VHostDriver.h"
#include "sim/u3v/U3VSimCamera.h"
#include "sim/usb/UsbCameraDriver.h"
#include "sim/usb/UsbHostDriver.h"
#include "src/1394/Ieee1394Enumeration.h"
#include "src/GigE/GigECameraQueries.h"
#include "src/GigE/GigEEnumeration.h"
#include "src/GigE/gige_entry.h"
#include "src/shared/HalDevice.h"
#include "src/shared/ProcessAttach.h"
#include "src/shared/RegisterAccess.h"
#include "src/usb/UsbEnumeration.h"
#include "src/usb/UsbRegisterAccess.h"

namespace testsupport {

namespace {

const char* const kUsbControllerInstance = "PCI\\VEN_8086&DEV_1E31\\3&0&USB2";
// Capacity of the record arrays handed to enumeration. The count passed along starts at this value
// and comes back as the number found.
constexpr uint32_t kMaxRecords = 8;
// Kept in host byte order: the camera identity and the comparison in EnumerateGigE use it as it
// stands, while the simulated server and channels get it through htonl.
constexpr uint32_t kGigEAddress = 0x7F000009;  // 127.0.0.9

bool IsGigE(RigBus bus) {
    return bus == RigBus::kGigE || bus == RigBus::kGigELegacy;
}

// Chooses between the HAL_1394 and HAL_Usb calls. It is false for GigE as well, so code that can
// run on a GigE rig has to test IsGigE first.
bool IsIeee1394(RigBus bus) {
    return bus == RigBus::kIeee1394Camera || bus == RigBus::kIeee1394Bus;
}

}  // namespace

const char* RigBusName(RigBus bus) {
    switch (bus) {
        case RigBus::kIeee1394Camera:
            return "Ieee1394Camera";
        case RigBus::kIeee1394Bus:
            return "Ieee1394Bus";
        case RigBus::kUsb2:
            return "Usb2";
        case RigBus::kUsb3Host:
            return "Usb3Host";
        case RigBus::kUsb3Vision:
            return "Usb3Vision";
        case RigBus::kGigE:
            return "GigE";
        case RigBus::kGigELegacy:
            return "GigELegacy";
    }
    // Reached only by a value outside the enumerators. With no default label above, a compiler can
    // warn when a new bus lacks a name.
    return "?";
}

std::vector<RigBus> AllRigBuses() {
    return {RigBus::kIeee1394Camera, RigBus::kIeee1394Bus, RigBus::kUsb2, RigBus::kUsb3Host,
            RigBus::kUsb3Vision};
}

std::vector<RigBus> GigERigBuses() {
    return {RigBus::kGigE, RigBus::kGigELegacy};
}

CameraRig::CameraRig(sim::IidcPreset preset, RigBus bus)
    : CameraRig(sim::DescribePreset(preset), bus) {}

// A camera that enumeration does not find is no error here: the rig is still built, with a null
// Interface(), and the test has to check for that.
CameraRig::CameraRig(const sim::IidcPresetDescription& description, RigBus bus)
    : m_bus(bus), m_model(sim::BuildIidcCamera(description)) {
    switch (bus) {
        case RigBus::kIeee1394Camera:
            PlaceOnIeee1394(false);
            break;
        case RigBus::kIeee1394Bus:
            PlaceOnIeee1394(true);
            break;
        case RigBus::kUsb2:
            PlaceOnUsb2();
            break;
        case RigBus::kUsb3Host:
            PlaceOnUsb3Host();
            break;
        case RigBus::kUsb3Vision:
            PlaceOnUsb3Vision();
            break;
        case RigBus::kGigE:
        case RigBus::kGigELegacy:
            PlaceOnGigE(bus == RigBus::kGigELegacy, description.bootstrap);
            break;
    }
    WriteDriverFiles();
    // EnumerateGigE creates the interface object itself, so the wrapping step below is skipped and
    // m_record stays null.
    if (IsGigE(m_bus)) {
        EnumerateGigE();
        m_model->Registers().ClearAccessLog();
        return;
    }
    Enumerate();
    if (m_record != nullptr) {
        if (IsIeee1394(m_bus)) {
            m_interface = std::make_shared<Vantrel2::IEEE1394Interface>(m_record);
        } else {
            // Serves all three USB buses, USB3 Vision included; the record's own fields tell them
            // apart.
            m_interface = std::make_shared<Vantrel2::UsbInterface>(m_record);
        }
    }
    // What enumeration read is not the test's business.
    m_model->Registers().ClearAccessLog();
}

// The static casts hold because each PlaceOn method stores exactly that driver type in m_driver
// for its bus. Pairing a bus with another driver class means changing both places.
std::shared_ptr<sim::IsoTransmitter> CameraRig::Transmitter() {
    switch (m_bus) {
        case RigBus::kIeee1394Camera:
        case RigBus::kIeee1394Bus:
            return m_world1394.BusOf(0)->Transmitter(0);
        case RigBus::kUsb2:
            return std::static_pointer_cast<sim::UsbCameraDriver>(m_driver)
                ->Device()
                .TransmitterPointer();
        case RigBus::kUsb3Host:
            // The 1 is the number under which PlaceOnUsb3Host added the device.
            return std::static_pointer_cast<sim::UsbHostDriver>(m_driver)->Transmitter(1);
        default:
            return nullptr;
    }
}

// The sender is asked first because Transmitter() answers null for USB3 Vision. The result is a
// borrowed pointer: the local shared pointer ends with this call, so the driver or bus must keep
// the transmitter alive.
sim::FrameSource* CameraRig::Source() {
    if (m_u3vSender) {
        return &m_u3vSender->Source();
    }
    std::shared_ptr<sim::IsoTransmitter> transmitter = Transmitter();
    return transmitter ? &transmitter->Source() : nullptr;
}

// Closes the host side before the simulated camera side. The members then go in reverse order of
// declaration, so the frame sender goes before the driver and the world outlives both.
CameraRig::~CameraRig() {
    if (m_interface) {
        m_interface->Close();  // frees the record
    }
    if (m_gigeEvents) {
        std::static_pointer_cast<sim::GigESimMessageChannel>(m_gigeEvents)->Stop();
    }
    if (m_gigeStream) {
        std::static_pointer_cast<sim::GvspStreamChannel>(m_gigeStream)->Close();
    }
    if (m_gigeServer) {
        std::static_pointer_cast<sim::GigESimServer>(m_gigeServer)->Stop();
    }
    // Set only by PlaceOnUsb3Vision, which pairs this close with its create.
    if (m_u3vMutex) {
        HAL_CloseU3VMutex();
    }
}

// The value is filled in beforehand and the result of Peek is ignored, so a register that really
// holds 0xDEADBEEF looks the same as a missing one.
uint32_t CameraRig::Stored(uint32_t offset) const {
    uint32_t value = 0xDEADBEEF;
    m_model->Registers().Peek(m_model->CsrAddress(offset), &value);
    return value;
}

uint32_t CameraRig::UnitDirectoryOffset() const {
    uint32_t offset = Vantrel2::IOBase::kUnsetBase;
    if (!m_interface) {
        return offset;
    }
    uint32_t vendorId = 0, chipId = 0, unitSw = 0, unitSubSw = 0;
    char vendor[512] = {}, model[512] = {};
    uint32_t vendorSize = sizeof(vendor), modelSize = sizeof(model);
    // Both sizes go in as the buffers' capacities. On failure the constant is returned instead of
    // `offset`, which the call might already have changed.
    if (m_interface->GetConfigInfo(&offset, &vendorId, &chipId, &unitSw, &unitSubSw, vendor, model,
                                   &vendorSize, &modelSize) != HalOk) {
        return Vantrel2::IOBase::kUnsetBase;
    }
    return offset;
}

// With a reported offset of 0x400 the command base becomes 0xF0000400. The sum is 32-bit and wraps
// silently when the offset is unset, so a test should make sure the camera was found before
// binding.
void CameraRig::Bind(Vantrel2::IOBase& object) const {
    object.SetHardwareInterface(m_interface, 0xF0000000u + UnitDirectoryOffset(), 0xF0000000u);
}

void CameraRig::PlaceOnIeee1394(bool busDriver) {
    m_world1394.AddController();
    std::shared_ptr<sim::Ieee1394Bus> bus = m_world1394.BusOf(0);
    if (busDriver) {
        // The model has to be node 0: Enumerate accepts only that node as the rig's camera, and
        // Transmitter() asks the bus for number 0. The peer is enumerated too, and its record is
        // freed there.
        bus->SetNode(0, m_model);
        m_peer = sim::MakeMonoCamera(0x4242);
        bus->SetNode(1, m_peer);
        bus->SetNode(2, nullptr);  // the host
        m_driver = m_world1394.AddBusDriver(0).driver;
    } else {
        bus->SetNode(1, nullptr);
        m_driver = m_world1394.AddDriverCamera(0, 0, m_model).driver;
    }
}

// Describes the device tree by hand: a controller, a camera node naming it as parent, and an
// interface tied to the camera node by instance ID. These IDs must agree for the camera to hang
// together as one device.
void CameraRig::PlaceOnUsb2() {
    platform::DeviceNodeInfo controller;
    controller.instanceId = kUsbControllerInstance;
    controller.setupClass = "{36FC9E60-C465-11CF-8056-444553540000}";
    m_world.AddDeviceNode(controller);
    auto driver = m_world.MakeDriver<sim::UsbCameraDriver>(m_model);
    m_keep.push_back(driver);
    m_driver = driver;
    platform::DeviceNodeInfo node;
    node.instanceId = "USB\\VID_2D1F&PID_3300\\rig";
    node.parentInstanceId = controller.instanceId;
    node.setupClass = "{4D36E96C-E325-11CE-BFC1-08002BE10318}";
    node.driverDescription = "Halvorn USB Camera Driver";
    node.driverProvider = "Halvorn, Inc.";
    m_world.AddDeviceNode(node);
    m_world.AddInterface("{CC881AAE-9030-40C1-9CC3-2E515D68065E}",
                         "\\\\?\\usb#vid_2d1f&pid_3300#rig#{cc881aae-9030-40c1-9cc3-2e515d68065e}",
                         node.instanceId, driver);
}

void CameraRig::PlaceOnUsb3Host() {
    auto host = m_world.MakeDriver<sim::UsbHostDriver>(3);
    m_keep.push_back(host);
    m_driver = host;
    // The first argument must match the number Transmitter() asks for.
    host->AddDevice(1, m_model, 2);
    sim::AddUsbHostController(m_world, host, 0);
}

// The USB3 Vision identity is taken from the model, so the names and chip ID agree with what the
// same preset shows on other buses. The mutex is created here, before enumeration runs.
void CameraRig::PlaceOnUsb3Vision() {
    HAL_CreateU3VMutex();
    m_u3vMutex = true;
    sim::U3VIdentity identity;
    identity.manufacturer = m_model->Identity().vendorName;
    identity.model = m_model->Identity().modelName;
    identity.iidcChipId = m_model->Identity().chipIdLow;
    auto camera = std::make_shared<sim::U3VSimCamera>(identity);
    camera->AttachModel(m_model);
    auto driver = m_world.MakeDriver<sim::U3VHostDriver>(camera, 0, static_cast<uint16_t>(1));
    m_keep.push_back(camera);
    m_keep.push_back(driver);
    m_driver = driver;
    m_u3vSender = std::make_shared<sim::U3VFrameSender>(camera, m_model, driver->Stream());
    sim::AddU3VHostController(m_world, driver, 0);
}

void CameraRig::WriteDriverFiles() {
    struct File {
        const char* name;
        uint16_t version[4];
    };
    // The null name never reaches WriteDriverFile: each bus either fills in the file or returns.
    File file{nullptr, {}};
    switch (m_bus) {
        case RigBus::kIeee1394Camera:
            file = {"hvncam.sys", {2, 9, 1, 12}};
            break;
        case RigBus::kIeee1394Bus:
            file = {"hvn1394.sys", {2, 8, 5, 4}};
            break;
        case RigBus::kUsb2:
            file = {"hvnusbcam.sys", {2, 6, 4, 1}};
            break;
        case RigBus::kUsb3Host:
        case RigBus::kUsb3Vision:
            file = {"hvnxhci.sys", {2, 7, 3, 0}};
            break;
        case RigBus::kGigE:
        case RigBus::kGigELegacy:
            return;
    }
    // A released build, so that a driver check finds nothing to object to.
    sim::WriteDriverFile(file.name, sim::KnownDriverBuild(file.name), file.version[0],
                         file.version[1], file.version[2], file.version[3]);
}

// The camera is stored as a void pointer, so this cast relies on PlaceOnGigE being its only
// writer. On other buses the null passes through unchanged.
sim::GigESimCamera* CameraRig::GigECamera() const {
    return static_cast<sim::GigESimCamera*>(m_gigeCamera.get());
}

// Builds the camera's identity, starts its server and restricts the transport to loopback, all
// before EnumerateGigE looks for it. The bootstrap data is ignored on the legacy bus.
void CameraRig::PlaceOnGigE(bool legacy, const std::optional<sim::GigEBootstrapPreset>& bootstrap) {
    sim::GigESimCamera::Identity identity;
    identity.ip = kGigEAddress;
    identity.gvcp = !legacy;
    identity.legacy = legacy;
    identity.manufacturer = m_model->Identity().vendorName;
    identity.model = m_model->Identity().modelName;
    // The serial number is the low chip ID written in decimal.
    identity.serialNumber = std::to_string(m_model->Identity().chipIdLow);
    if (bootstrap && !legacy) {
        const std::array<uint8_t, 6>& mac = bootstrap->mac;
        identity.macHigh = static_cast<uint16_t>((mac[0] << 8) | mac[1]);
        // MAC bytes 02 11 22 33 44 55 give macHigh 0x0211 and macLow 0x22334455. The casts come
        // before the shifts because a byte of 0x80 or more, promoted to int, would not fit when
        // shifted by 24.
        identity.macLow = (static_cast<uint32_t>(mac[2]) << 24) |
                          (static_cast<uint32_t>(mac[3]) << 16) |
                          (static_cast<uint32_t>(mac[4]) << 8) | mac[5];
        identity.deviceVersion = bootstrap->deviceVersion;
        identity.userName = bootstrap->userDefinedName;
        identity.firstUrl = bootstrap->firstUrl;
        identity.alsoDiscoveredAs = bootstrap->alsoDiscoveredAs;
        if (bootstrap->updaterMode) {
            char mark[32];
            // The MAC above gives "021122334455_Updater", 20 characters plus the terminator, which
            // fits the 32-byte buffer.
            std::snprintf(mark, sizeof mark, "%04X%08X_Updater",
                          static_cast<unsigned>(identity.macHigh),
                          static_cast<unsigned>(identity.macLow));
            identity.manufacturerInfo = mark;
            identity.legacy = true;  // its identity is read over the older protocol
        }
    }
    auto camera = std::make_shared<sim::GigESimCamera>(identity);
    camera->AttachModel(m_model);
    m_gigeCamera = camera;
    auto server = std::make_shared<sim::GigESimServer>(camera);
    // A server that fails to start is not kept, and EnumerateGigE then returns at once, leaving
    // the rig without an interface.
    if (server->Start(htonl(kGigEAddress))) {
        m_gigeServer = server;
    }
    // The transport looks only where the setting lets it: the test's loopback.
    setenv(platform::kNetworkInterfaceSetting, "lo", 1);
}

// Answers null on the legacy bus too, since only kGigE gets a channel.
sim::GigESimMessageChannel* CameraRig::GigEMessageChannel() {
    if (!m_gigeEvents && m_gigeCamera && m_bus == RigBus::kGigE) {
        auto channel = std::make_shared<sim::GigESimMessageChannel>(
            std::static_pointer_cast<sim::GigESimCamera>(m_gigeCamera),
            sim::GigESimMessageChannel::Options());
        // The channel is kept only once started, so after a failure the next call tries again.
        if (channel->Start(htonl(kGigEAddress))) {
            m_gigeEvents = channel;
        }
    }
    return static_cast<sim::GigESimMessageChannel*>(m_gigeEvents.get());
}

// `chosen` counts only until a channel has opened; later calls return that channel and ignore
// their argument.
sim::GvspStreamChannel* CameraRig::GigEStreamChannel(
    const sim::GvspStreamChannel::Options* chosen) {
    if (!m_gigeStream && m_gigeCamera && m_bus == RigBus::kGigE) {
        sim::GvspStreamChannel::Options options;
        if (chosen != nullptr) {
            options = *chosen;
        } else {
            options.bitRate = 1000000000;
        }
        // Set after the copy, so a model given in `chosen` is replaced by the rig's own.
        options.format7Model = m_model;
        auto channel = std::make_shared<sim::GvspStreamChannel>(
            std::static_pointer_cast<sim::GigESimCamera>(m_gigeCamera), options);
        if (channel->Open(htonl(kGigEAddress))) {
            m_gigeStream = channel;
        }
    }
    return static_cast<sim::GvspStreamChannel*>(m_gigeStream.get());
}

void CameraRig::EnumerateGigE() {
    void* records[kMaxRecords] = {};
    uint32_t count = kMaxRecords;
    if (!m_gigeServer || HAL_GigEGetCameras(records, &count) != HalOk) {
        return;
    }
    // Checks the array's capacity as well as the count, so a count above eight cannot run past the
    // end.
    for (uint32_t i = 0; i < count && i < kMaxRecords; ++i) {
        // Starts at zero for each record, so a failed query cannot match on the previous record's
        // address.
        uint32_t address = 0;
        HAL_GigEGetCameraIPAddress(records[i], &address);
        // The interface object takes over the first match; other records, including a second
        // match, are freed here.
        if (address == kGigEAddress && !m_interface) {
            m_interface = std::make_shared<Vantrel2::GigEInterface>(records[i]);
        } else {
            HAL_GigEFreeCamera(records[i]);
        }
    }
}

void CameraRig::Enumerate() {
    CameraInfo* records[kMaxRecords] = {};
    uint32_t count = kMaxRecords;
    const bool ieee1394 = IsIeee1394(m_bus);
    const HALError found =
        ieee1394 ? HAL_1394GetCameras(records, &count) : HAL_UsbGetCameras(records, &count);
    if (found != HalOk) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        CameraInfo* record = records[i];
        bool mine = false;
        switch (m_bus) {
            case RigBus::kIeee1394Camera:
                mine = record->driverKind == HalKind1394Camera;
                break;
            case RigBus::kIeee1394Bus:
                // The low six bits of an IEEE-1394 node ID are the node number and the rest is the
                // bus number: 0xFFC0 is node 0, the model, and 0xFFC1 is node 1, the peer.
                mine = record->driverKind == HalKind1394Bus && (record->nodeId & 0x3F) == 0;
                break;
            case RigBus::kUsb2:
                mine = record->driverKind == HalKindUsbCamera;
                break;
            case RigBus::kUsb3Host:
                // Both USB 3 rigs report the same driver kind, so isU3V decides. A camera whose
                // probe went the other way is not accepted, and the rig ends up without a record.
                mine = record->driverKind == HalKindUsbHost && record->isU3V == 0;
                break;
            case RigBus::kUsb3Vision:
                mine = record->driverKind == HalKindUsbHost && record->isU3V != 0;
                break;
            case RigBus::kGigE:
            case RigBus::kGigELegacy:
                break;  // enumerated by EnumerateGigE
        }
        // Keeps the first match, which the interface object's Close later frees. The others go
        // back through the bus family that returned them.
        if (mine && m_record == nullptr) {
            m_record = record;
        } else if (ieee1394) {
            HAL_1394FreeCamera(record);
        } else {
            HAL_UsbFreeCamera(record);
        }
    }
}

// On IEEE-1394 and USB this goes straight to the layer with m_record, so an interface object put
// in by UseInterface is bypassed; on GigE that object carries the request.
HALError CameraRig::ReadThroughLayer(uint32_t addressLow, uint16_t addressHigh, uint32_t* value) {
    if (IsGigE(m_bus)) {
        return m_interface ? m_interface->ReadRegister(addressLow, addressHigh, value)
                           : HalInvalidHandle;
    }
    return IsIeee1394(m_bus) ? HAL_1394ReadRegister(m_record, addressLow, addressHigh, value)
                             : HAL_UsbReadRegister(m_record, addressLow, addressHigh, value);
}

// Takes the same route as ReadThroughLayer, so a write and its read-back pass through the same
// layer.
HALError CameraRig::WriteThroughLayer(uint32_t addressLow, uint16_t addressHigh, uint32_t value) {
    if (IsGigE(m_bus)) {
        return m_interface ? m_interface->WriteRegister(addressLow, addressHigh, value, false)
                           : HalInvalidHandle;
    }
    return IsIeee1394(m_bus)
               ? HAL_1394WriteRegister(m_record, addressLow, addressHigh, value, false)
               : HAL_UsbWriteRegister(m_record, addressLow, addressHigh, value);
}

}  // namespace testsupport
