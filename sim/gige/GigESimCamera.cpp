/*
 * Answers the control datagrams sent to one simulated GigE camera from a store of 32-bit registers
 * keyed by address. OnDatagram first lets an overdue heartbeat end control, then hands the bytes
 * to Gvcp or Legacy, which decode the request, work on the store under m_lock and build an answer
 * that a matching fault rule may reshape. The result is a list of datagrams with destinations and
 * delays; sending them is the caller's part. After construction, Load and Store need m_lock held,
 * and they divert some addresses to an attached IIDC model. Hooks and observers run with m_lock
 * released, so they may read registers.
 */
#include "sim/gige/GigESimCamera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ByteOrder.h"
#include "sim/iidc/ConfigRomBuilder.h"

namespace sim {

using sim::ConfigRomBuilder;
using sim::IidcIdentity;

namespace {

// Command codes and statuses as they stand on the wire. An acknowledge carries its command's code
// plus 1, so READREG 0x0080 is answered with 0x0081 and needs no entry of its own; the pending
// acknowledge answers no particular command and has one.
enum : uint16_t {
    kCmdDiscovery = 0x0002,
    kCmdForceIp = 0x0004,
    kCmdPacketResend = 0x0040,
    kCmdReadReg = 0x0080,
    kCmdWriteReg = 0x0082,
    kCmdReadMem = 0x0084,
    kCmdWriteMem = 0x0086,
    kAckPending = 0x0089,
    kStatusNotImplemented = 0x8001,
    kStatusInvalidParameter = 0x8002,
    kStatusInvalidAddress = 0x8003,
    kStatusAccessDenied = 0x8006,
};

// The write position is taken after the resize, because growing the vector may move its storage.
void Append16(std::vector<uint8_t>& out, uint16_t value) {
    out.resize(out.size() + 2);
    platform::StoreBe16(out.data() + out.size() - 2, value);
}
void Append32(std::vector<uint8_t>& out, uint32_t value) {
    out.resize(out.size() + 4);
    platform::StoreBe32(out.data() + out.size() - 4, value);
}

// Starts an acknowledge with the 8-byte header: status, code, length, request id, each 16 bits.
// The length stays 0 until FixLength sets it, so a caller can append its payload without knowing
// the size beforehand.
std::vector<uint8_t> AckHeader(uint16_t status, uint16_t code, uint16_t id) {
    std::vector<uint8_t> out;
    Append16(out, status);
    Append16(out, code);
    Append16(out, 0);
    Append16(out, id);
    return out;
}

// Sets the length field to the bytes after the header; call it when the payload is complete, and
// with at least the 8 header bytes present. A READREG answer with one value is 12 bytes long, so
// the field becomes 4.
void FixLength(std::vector<uint8_t>& ack) {
    platform::StoreBe16(ack.data() + 4, static_cast<uint16_t>(ack.size() - 8));
}

// The port counts as well as the address, so two applications on one host are different sources.
// Both sides are in network order and need no conversion to be compared.
bool SameSource(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

// Puts the address space into the upper half of the key, so equal addresses in different spaces do
// not collide: space 0x80 with address 0x10 gives 0x8000000010, space 0x7F gives plain 0x10. A key
// with a space in it also lies above the address windows ModelAddress tests, so such registers
// stay in the camera's own store.
uint64_t LegacyKey(int space, uint32_t address) {
    // Space 0x7F is the GVCP store; the two others have their own.
    return space == 0x7F || space == 0 ? address : (static_cast<uint64_t>(space) << 32) | address;
}

// Fills what is known before decoding. The callers add code, address and count as they parse, so a
// dropped datagram is logged with just the fields reached by then.
GigESimLogEntry NewEntry(GigESimLogEntry::Protocol protocol, const sockaddr_in& peer, size_t size) {
    GigESimLogEntry entry;
    entry.time = std::chrono::steady_clock::now();
    entry.kind = GigESimLogEntry::Kind::kRequest;
    entry.protocol = protocol;
    entry.peer = peer;
    entry.size = static_cast<uint32_t>(size);
    return entry;
}

// Copies of the answer from another port first (as another application's traffic would come),
// then the answer itself after them.
std::vector<GigESimDatagram> StrayThenAck(const GigESimFaultRule& rule, GigESimDatagram reply) {
    // With repeat 3 and delayMs 20 the strays leave at 0, 20 and 40 ms and the answer at 60. A
    // repeat of 0 still gives one stray.
    std::vector<GigESimDatagram> out;
    const uint32_t strays = std::max<uint32_t>(1, rule.repeat);
    for (uint32_t i = 0; i < strays; ++i) {
        GigESimDatagram stray = reply;
        stray.fromOtherSource = true;
        stray.delayMs = i * rule.delayMs;
        stray.note = "stray";
        out.push_back(std::move(stray));
    }
    // The answer is moved out last, as each stray above is copied from it.
    reply.delayMs = strays * rule.delayMs;
    out.push_back(std::move(reply));
    return out;
}

}  // namespace

GigESimCamera::GigESimCamera() : GigESimCamera(Identity{}) {}

// Builds the power-on register contents from the identity. It calls Store without m_lock, which is
// fine while no other thread can have the object, and no model is attached yet, so each value
// lands in the camera's own store.
GigESimCamera::GigESimCamera(Identity identity) : m_identity(std::move(identity)) {
    // The ranges limit what GVCP commands may touch; Store itself does not look at them. Registers
    // outside these two blocks need a range of their own, as the description and the feature
    // registers get below.
    m_ranges = {{0x00000000u, 0x10000u}, {0xF0F00000u, 0x10000u}};
    Store(kRegVersion, 0x00010002);  // GigE Vision 1.2
    Store(kRegDeviceMode, 0x80000000);
    Store(kRegMacHigh, m_identity.macHigh);
    Store(kRegMacLow, m_identity.macLow);
    Store(kRegIpConfigOptions, 0x00000007);  // LLA, DHCP, persistent
    Store(kRegIpConfigCurrent, 0x00000004);  // link-local
    Store(kRegCurrentIp, m_identity.ip);
    Store(kRegSubnetMask, m_identity.subnetMask);
    Store(kRegGateway, m_identity.gateway);
    SetText(kRegManufacturer, m_identity.manufacturer, 32);
    SetText(kRegModel, m_identity.model, 32);
    SetText(kRegDeviceVersion, m_identity.deviceVersion, 32);
    SetText(kRegManufacturerInfo, m_identity.manufacturerInfo, 48);
    SetText(kRegSerialNumber, m_identity.serialNumber, 16);
    SetText(kRegUserName, m_identity.userName, 16);
    Store(kRegInterfaceCount, 1);
    Store(kRegMessageChannels, 0);  // no message channel yet
    Store(kRegStreamChannels, 1);
    // What the engine implements: PENDING_ACK, WRITEMEM and, by option, concatenation.
    Store(kRegCapability, 0x20 | (m_identity.packetResend ? 0x04 : 0) | 0x02 |
                              (m_identity.concatenation ? 0x01 : 0));
    // ExpireControl reads this register at each check, so a client's change of the time-out takes
    // effect without further steps.
    Store(kRegHeartbeatTimeout, 3000);
    Store(kRegStreamPacketSize, 1500);
    Store(kRegLinkSpeed, 1000);
    Store(kRegTickFrequencyHigh, 0);
    Store(kRegTickFrequencyLow, 125000000);
    Store(kRegPacketDelayTicks, 0);

    // The register description, served from memory as the first URL register says.
    const std::string& description = Description();
    // Rounded up to whole quadlets, since READMEM refuses counts that are not multiples of 4: a
    // text of 5 bytes would be served as 8. The padding bytes are zero, and the URL below gives
    // the padded size.
    const uint32_t descriptionSize = static_cast<uint32_t>((description.size() + 3) & ~size_t{3});
    m_ranges.emplace_back(kDescriptionAddress, descriptionSize);
    for (uint32_t i = 0; i < descriptionSize; ++i) {
        StoreByte(kDescriptionAddress + i,
                  i < description.size() ? static_cast<uint8_t>(description[i]) : 0);
    }
    char url[512];
    // Address and size are written in hexadecimal without a prefix, the form GigE Vision clients
    // expect in a "Local:" URL. A firstUrl in the identity replaces the whole text, while the
    // description stays readable at its address.
    std::snprintf(url, sizeof url, "Local:sim-gige.xml;%X;%X",
                  static_cast<unsigned>(kDescriptionAddress), descriptionSize);
    SetText(kRegFirstUrl, m_identity.firstUrl.empty() ? std::string(url) : m_identity.firstUrl,
            512);
    SetText(kRegSecondUrl, "", 512);
    // The IIDC-style configuration ROM the older protocol reads, naming the camera as its
    // bootstrap registers do.
    IidcIdentity rom;
    rom.vendorName = m_identity.manufacturer;
    rom.modelName = m_identity.model;
    const std::vector<uint32_t> quadlets = ConfigRomBuilder(rom).Build().quadlets;
    // These quadlets go to the camera's own store. A model attached later hides them, because Load
    // then takes this area from the model.
    for (size_t i = 0; i < quadlets.size(); ++i) {
        Store(kRegConfigRom + 4 * static_cast<uint32_t>(i), quadlets[i]);
    }
    m_ranges.emplace_back(kFeatureBase, 0x100);
    Store(kRegWidth, 640);
    Store(kRegHeight, 480);
    Store(kRegPixelFormat, 0x01080001);  // Mono8
    // Mono8 has one byte per pixel, so 640 x 480 gives 307200 bytes. The value is stored, not
    // derived on reading: a write to width or height leaves it as it is.
    Store(kRegPayloadSize, 640 * 480);
}

// Reads the register and not the identity, so an address set through FORCEIP or SetRegister shows
// here. The result is in host order.
uint32_t GigESimCamera::CurrentIp() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return Load(kRegCurrentIp);
}

// Overwrites quadlet by quadlet from the start of the ROM area and clears nothing behind them, so
// the tail of a longer earlier ROM stays. With a model attached the values go into the model's
// registers.
void GigESimCamera::LoadConfigRom(const std::vector<uint32_t>& quadlets) {
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = 0; i < quadlets.size(); ++i) {
        Store(kRegConfigRom + 4 * static_cast<uint32_t>(i), quadlets[i]);
    }
}

// The text is one static shared by all cameras, so it cannot follow a camera's identity; a client
// gets the real names through the string registers it describes. The register addresses in it are
// literals and must be changed together with the constants the constructor stores to. The Mono8
// entry 17301505 is 0x01080001 in decimal, the constructor's pixel format.
const std::string& GigESimCamera::Description() {
    // Enough for a standard client to open the camera and read its identity and image format.
    static const std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<RegisterDescription ModelName="SimulatedGigE" VendorName="Halvorn" StandardNameSpace="GEV"
  SchemaMajorVersion="1" SchemaMinorVersion="1" SchemaSubMinorVersion="0" MajorVersion="1"
  MinorVersion="0" SubMinorVersion="0" ToolTip="Simulated GigE Vision camera"
  ProductGuid="6E0B7C2A-3D4F-4A51-9B8E-1C2D3E4F5A6B"
  VersionGuid="A1B2C3D4-E5F6-4711-8899-AABBCCDDEEFF"
  xmlns="http://www.genicam.org/GenApi/Version_1_1">
  <Category Name="Root"><pFeature>DeviceControl</pFeature><pFeature>ImageFormatControl</pFeature>
    <pFeature>AcquisitionControl</pFeature><pFeature>TransportLayerControl</pFeature></Category>
  <Category Name="DeviceControl"><pFeature>DeviceVendorName</pFeature>
    <pFeature>DeviceModelName</pFeature><pFeature>DeviceVersion</pFeature>
    <pFeature>DeviceID</pFeature></Category>
  <Category Name="ImageFormatControl"><pFeature>Width</pFeature><pFeature>Height</pFeature>
    <pFeature>PixelFormat</pFeature></Category>
  <Category Name="AcquisitionControl"><pFeature>AcquisitionMode</pFeature>
    <pFeature>AcquisitionStart</pFeature><pFeature>AcquisitionStop</pFeature></Category>
  <Category Name="TransportLayerControl"><pFeature>PayloadSize</pFeature>
    <pFeature>GevSCPHostPort</pFeature><pFeature>GevSCPSPacketSize</pFeature>
    <pFeature>GevSCPD</pFeature><pFeature>GevSCDA</pFeature></Category>
  <StringReg Name="DeviceVendorName"><Address>0x48</Address><Length>32</Length>
    <AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
  <StringReg Name="DeviceModelName"><Address>0x68</Address><Length>32</Length>
    <AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
  <StringReg Name="DeviceVersion"><Address>0x88</Address><Length>32</Length>
    <AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
  <StringReg Name="DeviceID"><Address>0xD8</Address><Length>16</Length>
    <AccessMode>RO</AccessMode><pPort>Device</pPort></StringReg>
  <IntReg Name="Width"><Address>0x20000</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="Height"><Address>0x20004</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Enumeration Name="PixelFormat"><EnumEntry Name="Mono8"><Value>17301505</Value></EnumEntry>
    <pValue>PixelFormatRegister</pValue></Enumeration>
  <IntReg Name="PixelFormatRegister"><Address>0x20008</Address><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="PayloadSize"><Address>0x2000C</Address><Length>4</Length>
    <AccessMode>RO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess></IntReg>
  <Enumeration Name="AcquisitionMode"><EnumEntry Name="Continuous"><Value>0</Value></EnumEntry>
    <EnumEntry Name="SingleFrame"><Value>1</Value></EnumEntry>
    <pValue>AcquisitionModeRegister</pValue></Enumeration>
  <IntReg Name="AcquisitionModeRegister"><Address>0x20010</Address><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess></IntReg>
  <Command Name="AcquisitionStart"><pValue>AcquisitionStartRegister</pValue>
    <CommandValue>1</CommandValue></Command>
  <IntReg Name="AcquisitionStartRegister"><Address>0x20014</Address><Length>4</Length>
    <AccessMode>WO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess></IntReg>
  <Command Name="AcquisitionStop"><pValue>AcquisitionStopRegister</pValue>
    <CommandValue>1</CommandValue></Command>
  <IntReg Name="AcquisitionStopRegister"><Address>0x20018</Address><Length>4</Length>
    <AccessMode>WO</AccessMode><pPort>Device</pPort><Sign>Unsigned</Sign>
    <Endianess>BigEndian</Endianess></IntReg>
  <MaskedIntReg Name="GevSCPHostPort"><Address>0x0D00</Address><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>31</LSB><MSB>16</MSB>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></MaskedIntReg>
  <MaskedIntReg Name="GevSCPSPacketSize"><Address>0x0D04</Address><Length>4</Length>
    <AccessMode>RW</AccessMode><pPort>Device</pPort><LSB>31</LSB><MSB>16</MSB>
    <Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></MaskedIntReg>
  <IntReg Name="GevSCPD"><Address>0x0D08</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <IntReg Name="GevSCDA"><Address>0x0D18</Address><Length>4</Length><AccessMode>RW</AccessMode>
    <pPort>Device</pPort><Sign>Unsigned</Sign><Endianess>BigEndian</Endianess></IntReg>
  <Port Name="Device"/>
</RegisterDescription>
)";
    return text;
}

// Writes the whole field, with zeros after the text, so a shorter text leaves nothing of a longer
// one. Text that fills the field gets no terminating zero: a serial number of 16 characters takes
// all 16 bytes, and a longer one is cut.
void GigESimCamera::SetText(uint32_t address, const std::string& text, size_t field) {
    for (size_t i = 0; i < field; ++i) {
        StoreByte(static_cast<uint32_t>(address + i),
                  i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    }
}

// From here on the register window and the ROM area are served by the model. A null pointer brings
// back the camera's own values, which were kept but hidden in the meantime.
void GigESimCamera::AttachModel(std::shared_ptr<sim::IidcCamera> model) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_model = std::move(model);
}

// Translates a key into the model's 48-bit bus address, or returns 0 when the camera's own store
// holds the register. 0 cannot be a real result, because the upper bits are set in each translated
// address. The low two bits are dropped: key 0xF0F00615 becomes 0xFFFFF0F00614.
uint64_t GigESimCamera::ModelAddress(uint64_t key) const {
    constexpr uint64_t kIidcSpace = 0xFFFF00000000ull;
    const bool window = key >= 0xF0F00000u && key < 0xF0F10000u;
    const bool rom = key >= kRegConfigRom && key < 0xF0000800u;
    return m_model && (window || rom) ? kIidcSpace | (key & ~uint64_t{3}) : 0;
}

// Takes any byte address within the quadlet and returns the whole quadlet in host order. A
// register that was not stored before reads as 0, so callers that must tell "absent" from "zero"
// ask Mapped first.
uint32_t GigESimCamera::Load(uint64_t key) const {
    if (const uint64_t address = ModelAddress(key)) {
        uint32_t value = 0;
        // A register the model lacks reads as 0, as the older protocol reads unset quadlets.
        m_model->Registers().Read(address, &value);
        return value;
    }
    const auto found = m_store.find(key & ~uint64_t{3});
    return found == m_store.end() ? 0 : found->second;
}

void GigESimCamera::Store(uint64_t key, uint32_t value) {
    if (const uint64_t address = ModelAddress(key)) {
        m_model->Registers().Write(address, value);
        return;
    }
    m_store[key & ~uint64_t{3}] = value;
}

// Bytes are numbered as on the wire, most significant first: address 0x4A has offset 2, so the
// shift is 8. Each call loads the whole quadlet, which for a model means one register read per
// byte; Legacy goes by quadlets for that reason.
uint8_t GigESimCamera::LoadByte(uint32_t address) const {
    return static_cast<uint8_t>(Load(address) >> (24 - 8 * (address & 3)));
}

// Replaces one byte by reading, masking and writing back its quadlet. For address 0x49 the shift
// is 16, so the bits of 0x00FF0000 change and the other three bytes keep their values.
void GigESimCamera::StoreByte(uint32_t address, uint8_t value) {
    const int shift = 24 - 8 * static_cast<int>(address & 3);
    uint32_t quadlet = Load(address);
    quadlet = (quadlet & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
    Store(address, quadlet);
}

// The whole span must lie in a single range; one that runs from a range into an adjacent one is
// refused. In the block at 0xF0F00000, 4 bytes at 0xF0F0FFFC pass and 8 bytes there do not.
bool GigESimCamera::Mapped(uint32_t address, uint32_t bytes) const {
    for (const auto& range : m_ranges) {
        // The sums are made in 64 bits, since a range or a request near the top of the address
        // space would wrap in 32 bits and pass the test.
        const uint64_t end = static_cast<uint64_t>(range.first) + range.second;
        if (address >= range.first && static_cast<uint64_t>(address) + bytes <= end) {
            return true;
        }
    }
    return false;
}

// Direct access for the owner of the simulation: no range, alignment or control check applies, and
// write observers hear nothing of it.
void GigESimCamera::SetRegister(uint32_t address, uint32_t value, int space) {
    std::lock_guard<std::mutex> hold(m_lock);
    Store(LegacyKey(space, address), value);
}

uint32_t GigESimCamera::Register(uint32_t address, int space) const {
    std::lock_guard<std::mutex> hold(m_lock);
    return Load(LegacyKey(space, address));
}

// The lock is held for the whole block, so a command handled on another thread sees it either
// before or after the change, not half written.
void GigESimCamera::SetMemory(uint32_t address, const void* data, size_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        StoreByte(static_cast<uint32_t>(address + i), bytes[i]);
    }
}

std::vector<uint8_t> GigESimCamera::Memory(uint32_t address, size_t size) const {
    std::lock_guard<std::mutex> hold(m_lock);
    std::vector<uint8_t> out(size);
    for (size_t i = 0; i < size; ++i) {
        out[i] = LoadByte(static_cast<uint32_t>(address + i));
    }
    return out;
}

void GigESimCamera::SetHeartbeatRefresh(GigESimHeartbeat::Refresh rule) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_heartbeat.SetRule(rule);
}

// The hook lock is also held while the hook runs. Once this returns, the previous hook is no
// longer running; a hook that calls this method itself would deadlock.
void GigESimCamera::SetControlLostHook(std::function<void()> hook) {
    std::lock_guard<std::mutex> hold(m_hookLock);
    m_controlLost = std::move(hook);
}

// Reports the state as last settled. An overdue heartbeat still counts as control until Tick runs,
// from the timer or with the next datagram.
bool GigESimCamera::Controlled() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return m_controlled;
}

// Needs m_lock held. Returns true once per loss of control, since it clears m_controlled itself,
// so Tick calls the hook once even when timer and datagrams both come here.
bool GigESimCamera::ExpireControl() {
    // A camera that announces it lets its primary application switch the heartbeat off.
    const bool heartbeatOff = (Load(kRegCapability) & kCapabilityHeartbeatDisable) != 0 &&
                              (Load(kRegGvcpConfiguration) & kGvcpConfigurationHeartbeatOff) != 0;
    if (!m_controlled || heartbeatOff ||
        !m_heartbeat.Expired(GigESimHeartbeat::Clock::now(), Load(kRegHeartbeatTimeout))) {
        return false;
    }
    // The privilege and primary registers are cleared with the flag, so a client reading them sees
    // a camera that is free to claim.
    m_controlled = false;
    m_primary = sockaddr_in{};
    Store(kRegControlPrivilege, 0);
    Store(kRegPrimaryPort, 0);
    Store(kRegPrimaryAddress, 0);
    return true;
}

void GigESimCamera::Tick() {
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (!ExpireControl()) {
            return;
        }
    }
    GigESimLogEntry entry;
    entry.time = std::chrono::steady_clock::now();
    entry.kind = GigESimLogEntry::Kind::kReply;
    entry.note = "heartbeat expired";
    m_log.Append(entry);
    // Outside the camera's lock: stopping the stream reads registers.
    std::lock_guard<std::mutex> hold(m_hookLock);
    if (m_controlLost) {
        m_controlLost();
    }
}

// Lets GVCP commands reach further addresses. Nothing is stored, so the new range reads as 0 until
// something is written.
void GigESimCamera::MapRange(uint32_t first, uint32_t size) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_ranges.emplace_back(first, size);
}

// Anyone may write while no application has control; afterwards just the one that claimed it,
// matched by address and port. Reads are not tested with this.
bool GigESimCamera::WriteAllowed(const sockaddr_in& source) const {
    return !m_controlled || SameSource(source, m_primary);
}

// One WRITEREG entry; needs m_lock held. It sets *status just on failure, so the caller must start
// it at 0. The address is tested before the access right, so a bad address gives 0x8003 even to an
// application that would be denied.
void GigESimCamera::WriteGvcpRegister(const sockaddr_in& source, uint32_t address, uint32_t value,
                                      uint16_t* status) {
    if (!Mapped(address, 4) || (address & 3) != 0) {
        *status = kStatusInvalidAddress;
        return;
    }
    if (!WriteAllowed(source)) {
        *status = kStatusAccessDenied;
        return;
    }
    if (address == kRegControlPrivilege) {
        // Claiming control makes the writer the primary application; 0 gives it up.
        m_controlled = (value & 0x3) != 0;
        m_primary = m_controlled ? source : sockaddr_in{};
        // The time starts with the claim itself. A restart left over from an earlier owner could
        // otherwise make the new control lapse at the next Tick.
        m_heartbeat.Restart(GigESimHeartbeat::Clock::now());
        // The registers hold host-order values, while the socket address is in network order,
        // hence the conversions.
        Store(kRegPrimaryPort, m_controlled ? ntohs(source.sin_port) : 0);
        Store(kRegPrimaryAddress, m_controlled ? ntohl(source.sin_addr.s_addr) : 0);
    }
    Store(address, value);
    // Writes are queued here and not reported, as m_lock is held; Gvcp hands them to the observer
    // after releasing it.
    if (m_observed) {
        m_observedWrites.emplace_back(address, value);
    }
}

void GigESimCamera::SetResendObserver(ResendObserver observer) {
    std::lock_guard<std::mutex> hold(m_observerLock);
    m_resendObserver = std::move(observer);
}

// Takes m_observerLock first and m_lock inside it. Code that holds m_lock must therefore not take
// m_observerLock, which is why the flag m_observed exists: WriteGvcpRegister can test it under
// m_lock alone. The observer runs under m_observerLock and must not replace itself.
void GigESimCamera::SetWriteObserver(std::function<void(uint32_t, uint32_t)> observer) {
    std::lock_guard<std::mutex> hold(m_observerLock);
    {
        std::lock_guard<std::mutex> state(m_lock);
        m_observed = static_cast<bool>(observer);
    }
    m_writeObserver = std::move(observer);
}

std::vector<GigESimDatagram> GigESimCamera::OnDatagram(const sockaddr_in& source,
                                                       const uint8_t* bytes, size_t size,
                                                       bool broadcast) {
    // An unplugged camera answers nothing but still logs what was sent to it. The command fields
    // are decoded for the log when the 8-byte header and a first payload word are present, hence
    // the 12 bytes.
    if (m_unplugged) {
        GigESimLogEntry entry = NewEntry(GigESimLogEntry::Protocol::kUnknown, source, size);
        entry.note = "unplugged";
        if (bytes != nullptr && size >= 12 && bytes[0] == 0x42) {
            entry.protocol = GigESimLogEntry::Protocol::kGvcp;
            entry.code = platform::LoadBe16(bytes + 2);
            entry.requestId = platform::LoadBe16(bytes + 6);
            entry.address = platform::LoadBe32(bytes + 8);
        }
        m_log.Append(entry);
        return {};
    }
    // A lapse that the timer has not noticed yet comes before the command.
    Tick();
    // 0x42 is the key byte of a GVCP command. It also has the top bits 01 that mark a legacy
    // write, so this test has to come before the legacy one; otherwise GVCP commands would be read
    // as writes.
    if (bytes != nullptr && size >= 1 && bytes[0] == 0x42) {
        return Gvcp(source, bytes, size, broadcast);
    }
    if (broadcast && (size < 2 || (platform::LoadBe16(bytes) & 0xC000) != 0xC000)) {
        return {};  // only reads are broadcast
    }
    return Legacy(source, bytes, size);
}

// Needs m_lock held. The 248 payload bytes mirror the bootstrap registers from 0x0000, so a
// register stands at its address plus 8: the current IP, register 0x24, is at 44. Parts not filled
// in stay zero.
std::vector<uint8_t> GigESimCamera::DiscoveryAck(uint16_t id) const {
    std::vector<uint8_t> ack = AckHeader(0, kCmdDiscovery + 1, id);
    ack.resize(8 + 248, 0);
    auto put32 = [&](size_t at, uint32_t value) { platform::StoreBe32(ack.data() + at, value); };
    put32(8, Load(kRegVersion));
    put32(12, Load(kRegDeviceMode));
    put32(16, Load(kRegMacHigh));
    put32(20, Load(kRegMacLow));
    put32(24, Load(kRegIpConfigOptions));
    put32(28, Load(kRegIpConfigCurrent));
    put32(44, Load(kRegCurrentIp));
    put32(60, Load(kRegSubnetMask));
    put32(76, Load(kRegGateway));
    // The six text fields lie back to back: 32 + 32 + 32 + 48 + 16 + 16 = 176 bytes. With the 72
    // bytes before them they make up the 248.
    for (uint32_t i = 0; i < 176; ++i) {  // the texts from 0x0048 to 0x00F7
        ack[80 + i] = LoadByte(kRegManufacturer + i);
    }
    return ack;
}

// Needs m_lock held. False means that the command gets no answer at all, and the note tells the
// log why. The 56 bytes reach to the end of the gateway field, which starts at 52, so the loads
// below stay within the payload.
bool GigESimCamera::ForceIp(const uint8_t* payload, uint32_t length, std::string* note) {
    if (length < 56) {
        *note = "short FORCEIP dropped";
        return false;
    }
    // A FORCEIP is broadcast and reaches each camera on the link; the MAC address picks the one
    // that is meant, and the others keep silent.
    if (platform::LoadBe16(payload + 2) != (Load(kRegMacHigh) & 0xFFFF) ||
        platform::LoadBe32(payload + 4) != Load(kRegMacLow)) {
        *note = "FORCEIP for another MAC";
        return false;
    }
    if (m_controlled && !m_identity.forceIpWhileControlled) {
        *note = "FORCEIP ignored while controlled";
        return false;
    }
    const uint32_t ip = platform::LoadBe32(payload + 20);
    if (ip == 0) {
        *note = "FORCEIP to 0 ignored";
        return false;
    }
    Store(kRegCurrentIp, ip);
    Store(kRegSubnetMask, platform::LoadBe32(payload + 36));
    Store(kRegGateway, platform::LoadBe32(payload + 52));
    Store(kRegIpConfigCurrent, 0x00000001);  // persistent (forced)
    m_identity.ip = ip;
    *note = "forced";
    return true;
}

sockaddr_in GigESimCamera::AckDestination(const sockaddr_in& source, uint8_t flags,
                                          bool broadcastAnyway) const {
    const uint32_t mask = Load(kRegSubnetMask);
    const bool offSubnet = (ntohl(source.sin_addr.s_addr) & mask) != (Load(kRegCurrentIp) & mask);
    if (broadcastAnyway || ((flags & 0x10) != 0 && offSubnet)) {
        sockaddr_in destination = source;
        destination.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        return destination;
    }
    return source;
}

std::vector<GigESimDatagram> GigESimCamera::Gvcp(const sockaddr_in& source, const uint8_t* bytes,
                                                 size_t size, bool broadcast) {
    GigESimLogEntry entry = NewEntry(GigESimLogEntry::Protocol::kGvcp, source, size);
    if (size < 8 || !m_identity.gvcp) {
        entry.note = size < 8 ? "short command dropped" : "GVCP not answered";
        m_log.Append(entry);
        return {};
    }
    const uint8_t flags = bytes[1];
    const uint16_t command = platform::LoadBe16(bytes + 2);
    // The header's length is limited to what arrived, so a command that claims more than it
    // carries cannot lead reads past the datagram. The size test above keeps size - 8 from
    // wrapping.
    const uint32_t length =
        std::min<uint32_t>(platform::LoadBe16(bytes + 4), static_cast<uint32_t>(size - 8));
    const uint16_t id = platform::LoadBe16(bytes + 6);
    const uint8_t* payload = bytes + 8;
    entry.code = command;
    entry.requestId = id;
    // The first payload word is the register address in the register and memory commands. The
    // fault rules and the heartbeat are given this same value further down, whatever the command.
    if (length >= 4) {
        entry.address = platform::LoadBe32(payload);
    }

    if (broadcast && command != kCmdDiscovery && command != kCmdForceIp) {
        entry.note = "broadcast command dropped";
        m_log.Append(entry);
        return {};
    }
    std::vector<uint8_t> ack;
    sockaddr_in destination = source;
    bool answer = true;
    // Leaves early, so neither fault rules nor the heartbeat see a resend request. Without the
    // packetResend option the command reaches the default case and is answered as not implemented.
    if (command == kCmdPacketResend && m_identity.packetResend) {
        // No acknowledge: the answer is the packets themselves, on the stream channel.
        entry.note = "packet resend";
        if (length >= 12) {
            entry.address = platform::LoadBe16(payload + 2);  // the block
            // Packet ids have 24 bits and both ends are included: a request for 5 to 9 counts 5
            // packets.
            entry.count = (platform::LoadBe32(payload + 8) & 0xFFFFFF) -
                          (platform::LoadBe32(payload + 4) & 0xFFFFFF) + 1;
        }
        m_log.Append(entry);
        if (length >= 12) {
            // The observer is called with m_observerLock held and m_lock free, so it may read
            // registers while it sends the packets again.
            std::lock_guard<std::mutex> hold(m_observerLock);
            if (m_resendObserver) {
                m_resendObserver(platform::LoadBe16(payload + 2),
                                 platform::LoadBe32(payload + 4) & 0xFFFFFF,
                                 platform::LoadBe32(payload + 8) & 0xFFFFFF, id);
            }
        }
        return {};
    }
    {
        std::lock_guard<std::mutex> hold(m_lock);
        switch (command) {
            case kCmdDiscovery:
                ack = DiscoveryAck(id);
                destination = AckDestination(source, flags, false);
                break;
            case kCmdForceIp:
                if (!ForceIp(payload, length, &entry.note)) {
                    answer = false;
                    break;
                }
                ack = AckHeader(0, kCmdForceIp + 1, id);
                destination = AckDestination(source, flags, m_identity.broadcastForceIpAck);
                break;
            // Reads stop at the first bad address, and the values before it stay in the answer. Of
            // three addresses with the second unmapped, the client gets one value and status
            // 0x8003. Without concatenation just the first address is served.
            case kCmdReadReg: {
                entry.count = length / 4;
                ack = AckHeader(0, kCmdReadReg + 1, id);
                const uint32_t reads = m_identity.concatenation ? length : std::min(length, 4u);
                for (uint32_t i = 0; i + 4 <= reads; i += 4) {
                    const uint32_t address = platform::LoadBe32(payload + i);
                    if (!Mapped(address, 4) || (address & 3) != 0) {
                        platform::StoreBe16(ack.data() + 0, kStatusInvalidAddress);
                        break;
                    }
                    Append32(ack, Load(address));
                }
                break;
            }
            // Writes are made in order up to the first failure and are not undone. If the second
            // of three pairs is denied, the answer has status 0x8006 and the count 1, which tells
            // the client how far it got.
            case kCmdWriteReg: {
                entry.count = length / 8;
                entry.value = length >= 8 ? platform::LoadBe32(payload + 4) : 0;
                uint16_t status = 0;
                uint16_t written = 0;
                const uint32_t writes = m_identity.concatenation ? length : std::min(length, 8u);
                for (uint32_t i = 0; i + 8 <= writes && status == 0; i += 8) {
                    WriteGvcpRegister(source, platform::LoadBe32(payload + i),
                                      platform::LoadBe32(payload + i + 4), &status);
                    written = static_cast<uint16_t>(written + (status == 0 ? 1 : 0));
                }
                ack = AckHeader(status, kCmdWriteReg + 1, id);
                Append16(ack, 0);
                Append16(ack, written);
                break;
            }
            case kCmdReadMem: {
                if (length < 8) {
                    ack = AckHeader(kStatusInvalidParameter, kCmdReadMem + 1, id);
                    break;
                }
                const uint32_t address = platform::LoadBe32(payload);
                const uint32_t count = platform::LoadBe16(payload + 6);
                entry.count = count;
                // With 536 data bytes the answer is 8 + 4 + 536 = 548 bytes, or 576 with the IP
                // and UDP headers.
                if (count == 0 || count > 536 || count % 4 != 0) {
                    ack = AckHeader(kStatusInvalidParameter, kCmdReadMem + 1, id);
                } else if (!Mapped(address, count)) {
                    ack = AckHeader(kStatusInvalidAddress, kCmdReadMem + 1, id);
                } else {
                    ack = AckHeader(0, kCmdReadMem + 1, id);
                    Append32(ack, address);
                    for (uint32_t i = 0; i < count; ++i) {
                        ack.push_back(LoadByte(address + i));
                    }
                }
                break;
            }
            case kCmdWriteMem: {
                const uint32_t address = length >= 4 ? platform::LoadBe32(payload) : 0;
                const uint32_t count = length >= 4 ? length - 4 : 0;
                entry.count = count;
                uint16_t status = 0;
                // At least one quadlet must follow the address, so length 8 is the smallest that
                // passes. The checks come before the loop: the block is written whole or not at
                // all, and the count in the answer is the full count or 0.
                if (length < 8 || count % 4 != 0 || count > 536) {
                    status = kStatusInvalidParameter;
                } else if (!Mapped(address, count)) {
                    status = kStatusInvalidAddress;
                } else if (!WriteAllowed(source)) {
                    status = kStatusAccessDenied;
                } else {
                    for (uint32_t i = 0; i < count; ++i) {
                        StoreByte(address + i, payload[4 + i]);
                    }
                }
                ack = AckHeader(status, kCmdWriteMem + 1, id);
                Append16(ack, 0);
                Append16(ack, static_cast<uint16_t>(status == 0 ? count : 0));
                break;
            }
            default:
                ack = AckHeader(kStatusNotImplemented, static_cast<uint16_t>(command + 1), id);
                break;
        }
        // Runs after the command, so a sender that has just claimed control already counts as the
        // primary application. Traffic from others does not extend its control; the heartbeat rule
        // decides which of its own commands do.
        if (m_controlled && SameSource(source, m_primary) &&
            m_heartbeat.Counts(command, entry.address, length / 4)) {
            m_heartbeat.Restart(GigESimHeartbeat::Clock::now());
        }
    }
    {
        // The queue is emptied under m_lock and reported under m_observerLock, one after the
        // other, not nested. Writes are reported in the order they were made, before the
        // acknowledge is returned, so an observer has acted by the time the client can see the
        // answer.
        std::vector<std::pair<uint32_t, uint32_t>> writes;
        {
            std::lock_guard<std::mutex> hold(m_lock);
            writes.swap(m_observedWrites);
        }
        if (!writes.empty()) {
            std::lock_guard<std::mutex> hold(m_observerLock);
            for (const auto& write : writes) {
                if (m_writeObserver) {
                    m_writeObserver(write.first, write.second);
                }
            }
        }
    }
    if (!answer) {
        m_log.Append(entry);
        return {};
    }
    FixLength(ack);

    // The command has taken effect by now, so a fault changes what the client hears and not what
    // the camera did: a silenced WRITEREG has still written. Rules are matched even if no
    // acknowledge was asked for.
    const std::optional<GigESimFaultRule> rule = m_faults.Match(false, command, entry.address);
    if (rule) {
        entry.note = entry.note.empty() ? "fault" : entry.note + ", fault";
    }
    m_log.Append(entry);
    // Flag 0x01 asks for an acknowledge. Without it the command is carried out and logged, and
    // nothing is returned.
    if ((flags & 0x01) == 0) {
        return {};
    }
    if (rule) {
        return ApplyGvcpFault(*rule, destination, id, std::move(ack));
    }
    GigESimDatagram reply;
    reply.destination = destination;
    reply.bytes = std::move(ack);
    std::vector<GigESimDatagram> replies{reply};
    // Makes one camera look like several: each extra answer is a copy with another low MAC word at
    // offset 20, register 0x0C plus the header. A fault rule on discovery returns before this.
    if (command == kCmdDiscovery) {
        for (uint32_t macLow : m_identity.alsoDiscoveredAs) {
            GigESimDatagram other = reply;
            platform::StoreBe32(other.bytes.data() + 20, macLow);
            replies.push_back(std::move(other));
        }
    }
    return replies;
}

// Turns a complete acknowledge into what the rule wants the client to receive. Order in the list
// and delayMs together set the order of arrival, and header fields are changed in place.
std::vector<GigESimDatagram> GigESimCamera::ApplyGvcpFault(const GigESimFaultRule& rule,
                                                           const sockaddr_in& destination,
                                                           uint16_t id,
                                                           std::vector<uint8_t> answer) {
    GigESimDatagram reply;
    reply.destination = destination;
    reply.bytes = std::move(answer);
    switch (rule.fault) {
        case GigESimFault::kSilence:
            return {};
        case GigESimFault::kLate:
            reply.delayMs = rule.delayMs;
            reply.note = "late";
            return {reply};
        // The false answer differs from the true one in the id alone: for request 0x0012 the
        // client first gets 0x0112. A client that does not compare ids would take it as its
        // answer.
        case GigESimFault::kWrongIdFirst: {
            GigESimDatagram wrong = reply;
            platform::StoreBe16(wrong.bytes.data() + 6,
                                static_cast<uint16_t>(id + 0x100 == 0 ? 1 : id + 0x100));
            wrong.note = "wrong id";
            return {wrong, reply};
        }
        case GigESimFault::kDuplicate:
            return {reply, reply};
        // The payload is dropped with the status change, so the length field becomes 0.
        case GigESimFault::kStatus:
            reply.bytes.resize(8);
            platform::StoreBe16(reply.bytes.data() + 0, rule.status);
            FixLength(reply.bytes);
            return {reply};
        case GigESimFault::kPendingThenAck:
        case GigESimFault::kPendingThenSilence: {
            GigESimDatagram pending;
            pending.destination = destination;
            pending.bytes = AckHeader(0, kAckPending, id);
            Append32(pending.bytes, rule.pendingMs);
            FixLength(pending.bytes);
            pending.note = "pending";
            // Keeps a client waiting without result: repeat 3 and delayMs 100 send the pending
            // answer at 0, 100 and 200 ms and nothing after it. A repeat of 0 still sends one.
            if (rule.fault == GigESimFault::kPendingThenSilence) {
                std::vector<GigESimDatagram> pendings;
                for (uint32_t i = 0; i < std::max<uint32_t>(1, rule.repeat); ++i) {
                    pending.delayMs = i * rule.delayMs;
                    pendings.push_back(pending);
                }
                return pendings;
            }
            reply.delayMs = rule.delayMs;
            return {pending, reply};
        }
        // The length field is brought in line, so the datagram is well formed and just holds too
        // little. A payload of 12 with shortBy 5 leaves 7; a larger shortBy leaves the bare header
        // and does not wrap.
        case GigESimFault::kShortAck: {
            const size_t payload = reply.bytes.size() - 8;
            reply.bytes.resize(8 + (payload > rule.shortBy ? payload - rule.shortBy : 0));
            FixLength(reply.bytes);
            return {reply};
        }
        // Here the length field contradicts the datagram. A datagramSize of 0 keeps the real size;
        // another value cuts the datagram or pads it with zeros.
        case GigESimFault::kLengthField:
            platform::StoreBe16(reply.bytes.data() + 4, static_cast<uint16_t>(rule.lengthField));
            if (rule.datagramSize != 0) {
                reply.bytes.resize(rule.datagramSize, 0);
            }
            return {reply};
        // The length field keeps its old value, so a smaller datagram promises more than it
        // carries. A datagramSize of 0 gives an empty datagram.
        case GigESimFault::kTruncate:
            reply.bytes.resize(rule.datagramSize, 0);
            return {reply};
        case GigESimFault::kOtherSource:
            reply.fromOtherSource = true;
            return {reply};
        case GigESimFault::kStrayThenAck:
            return StrayThenAck(rule, std::move(reply));
        case GigESimFault::kJunkThenAck: {
            GigESimDatagram junk = reply;
            junk.bytes = rule.raw;
            junk.fromOtherSource = true;
            junk.note = "junk";
            reply.delayMs = rule.delayMs;
            return {junk, reply};
        }
        case GigESimFault::kRaw:
            reply.bytes = rule.raw;
            return {reply};
    }
    // Reached for a fault value without a case, which then leaves the answer unchanged.
    return {reply};
}

// The older protocol has an 8-byte header of type, address and length, followed by the data, and
// no request id or status. Addresses are not tested against the mapped ranges: an unknown one
// reads as 0 and a write to it is stored.
std::vector<GigESimDatagram> GigESimCamera::Legacy(const sockaddr_in& source, const uint8_t* bytes,
                                                   size_t size) {
    GigESimLogEntry entry = NewEntry(GigESimLogEntry::Protocol::kLegacy, source, size);
    if (bytes == nullptr || size < 8 || !m_identity.legacy) {
        entry.protocol = GigESimLogEntry::Protocol::kUnknown;
        entry.note = "not answered";
        m_log.Append(entry);
        return {};
    }
    const uint16_t type = platform::LoadBe16(bytes);
    const uint32_t address = platform::LoadBe32(bytes + 2);
    const uint32_t length = platform::LoadBe16(bytes + 6);
    // The low byte of the type is the address space and the top two bits are the direction, so
    // 0xC07F reads and 0x407F writes in space 0x7F.
    const int space = type & 0xFF;
    const bool read = (type & 0xC000) == 0xC000;
    const bool write = (type & 0xC000) == 0x4000;
    entry.code = type;
    entry.address = address;
    entry.count = length;
    if ((!read && !write) || (space != 0x7F && space != 0x80 && space != 0x81) || length > 8192) {
        entry.note = "malformed request dropped";
        m_log.Append(entry);
        return {};
    }
    std::vector<uint8_t> answer;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (read) {
            Append16(answer, type);
            Append32(answer, address);
            Append16(answer, static_cast<uint16_t>(length));
            // Whole quadlets are read and written once each, so a register with behaviour (a
            // trigger, a handshake) sees one access per quadlet, as on the bus.
            for (uint32_t i = 0; i < length;) {
                const uint32_t at = address + i;
                const uint64_t key = LegacyKey(space, at);
                const uint32_t quadlet = Load(key);
                for (uint32_t b = at & 3; b < 4 && i < length; ++b, ++i) {
                    answer.push_back(static_cast<uint8_t>(quadlet >> (24 - 8 * b)));
                }
            }
        } else {
            // Limited to the data that arrived, so a length field larger than the datagram does
            // not read past its end.
            const uint32_t carried = std::min<uint32_t>(length, static_cast<uint32_t>(size - 8));
            for (uint32_t i = 0; i < carried;) {
                const uint32_t at = address + i;
                const uint64_t key = LegacyKey(space, at);
                // A quadlet that is covered in full is written without being read, as a read could
                // itself have an effect in the model. One covered in part is loaded first, so the
                // bytes outside the request keep their values.
                uint32_t quadlet = (at & 3) == 0 && carried - i >= 4 ? 0 : Load(key);
                for (uint32_t b = at & 3; b < 4 && i < carried; ++b, ++i) {
                    const int shift = 24 - 8 * static_cast<int>(b);
                    quadlet = (quadlet & ~(0xFFu << shift)) |
                              (static_cast<uint32_t>(bytes[8 + i]) << shift);
                }
                Store(key, quadlet);
            }
            // A write is answered with the header alone; bit 0x0100 in the type tells it from the
            // request.
            Append16(answer, static_cast<uint16_t>(type | 0x0100));
            Append32(answer, address);
            Append16(answer, static_cast<uint16_t>(length));
        }
    }
    const std::optional<GigESimFaultRule> rule = m_faults.Match(true, type, address);
    if (rule) {
        entry.note = "fault";
    }
    m_log.Append(entry);
    if (rule) {
        return ApplyLegacyFault(*rule, source, std::move(answer));
    }
    GigESimDatagram reply;
    reply.destination = source;
    reply.bytes = std::move(answer);
    return {reply};
}

// Maps the same fault kinds onto a protocol without ids, statuses or pending answers. A pending
// answer followed by the real one becomes a late answer, and one followed by nothing becomes
// silence.
std::vector<GigESimDatagram> GigESimCamera::ApplyLegacyFault(const GigESimFaultRule& rule,
                                                             const sockaddr_in& source,
                                                             std::vector<uint8_t> answer) {
    GigESimDatagram reply;
    reply.destination = source;
    reply.bytes = std::move(answer);
    switch (rule.fault) {
        case GigESimFault::kSilence:
        case GigESimFault::kPendingThenSilence:
            return {};
        case GigESimFault::kLate:
        case GigESimFault::kPendingThenAck:
            reply.delayMs = rule.delayMs;
            return {reply};
        // With no id to falsify, the address serves instead: a request for 0x1000 is first
        // answered as if for 0x1004.
        case GigESimFault::kWrongIdFirst: {
            GigESimDatagram other = reply;
            platform::StoreBe32(other.bytes.data() + 2,
                                platform::LoadBe32(other.bytes.data() + 2) + 4);
            other.note = "another address";
            return {other, reply};
        }
        case GigESimFault::kDuplicate:
            return {reply, reply};
        // There is no status field to set, so a status fault shortens the data too. The length
        // stands at offset 6 here, not at 4 as in GVCP, so FixLength cannot be used. An answer to
        // a write has no data and stays 8 bytes.
        case GigESimFault::kStatus:
        case GigESimFault::kShortAck: {
            const size_t data = reply.bytes.size() - 8;
            reply.bytes.resize(8 + (data > rule.shortBy ? data - rule.shortBy : 0));
            platform::StoreBe16(reply.bytes.data() + 6,
                                static_cast<uint16_t>(reply.bytes.size() - 8));
            return {reply};
        }
        case GigESimFault::kLengthField:
            platform::StoreBe16(reply.bytes.data() + 6, static_cast<uint16_t>(rule.lengthField));
            if (rule.datagramSize != 0) {
                reply.bytes.resize(rule.datagramSize, 0);
            }
            return {reply};
        case GigESimFault::kTruncate:
            reply.bytes.resize(rule.datagramSize, 0);
            return {reply};
        case GigESimFault::kOtherSource:
            reply.fromOtherSource = true;
            return {reply};
        case GigESimFault::kStrayThenAck:
            return StrayThenAck(rule, std::move(reply));
        case GigESimFault::kJunkThenAck: {
            GigESimDatagram junk = reply;
            junk.bytes = rule.raw;
            junk.fromOtherSource = true;
            junk.note = "junk";
            reply.delayMs = rule.delayMs;
            return {junk, reply};
        }
        case GigESimFault::kRaw:
            reply.bytes = rule.raw;
            return {reply};
    }
    return {reply};
}

}  // namespace sim
