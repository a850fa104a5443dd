// The transport operations of GigECameraInternal: GVCP access, the transport settings, the
// transport properties, the stream channels and packet-size discovery.

#include <cstdint>

#include "camera/GigECameraInternal.h"
#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

// Holds a count, so the valid channel numbers run from 0 to one less than its value.
constexpr uint32_t kNumStreamChannels = 0x0904;
constexpr uint32_t kGvspCapability = 0x092C;
constexpr uint32_t kHeartbeatTimeout = 0x0938;
constexpr uint32_t kGvcpConfiguration = 0x0954;
// Stream channel n's registers lie at these plus 0x40 x n.
constexpr uint32_t kScp = 0x0D00;
// The low 16 bits hold the packet size and the upper half holds flags, so a change of the size has
// to carry the flags along.
constexpr uint32_t kScps = 0x0D04;
constexpr uint32_t kScpd = 0x0D08;
constexpr uint32_t kScda = 0x0D18;
constexpr uint32_t kScsp = 0x0D1C;
constexpr uint32_t kChannelStride = 0x40;
// The maker's limits of stream channel 0's packet delay, beside the IIDC registers.
constexpr uint32_t kPacketDelayMin = 0x4040;
constexpr uint32_t kPacketDelayMax = 0x4044;

// Masks for single bits, each belonging to a different register: GVCP configuration, SCPS and GVSP
// capability, in this order.
constexpr uint32_t kHeartbeatDisabled = 1u << 0;
constexpr uint32_t kDoNotFragment = 1u << 30;
constexpr uint32_t kSourcePortsPresent = 1u << 31;

// SetGigEProperty enforces this lower bound itself; the upper one is only reported by
// GetGigEProperty and takes effect through the record's max.
constexpr unsigned int kHeartbeatTimeoutMin = 500;
constexpr unsigned int kHeartbeatTimeoutMax = 10000;
constexpr unsigned int kPacketSizeMin = 576;
constexpr unsigned int kPacketSizeMax = 9000;
// Each of these stands in for its own limit register when that one cannot be read.
constexpr unsigned int kPacketDelayMinDefault = 0;
constexpr unsigned int kPacketDelayMaxDefault = 6250;

// For channel 2, SCPS lies at 0x0D04 + 0x80 = 0x0D84; channel 0 gives the base address itself. The
// channel is not checked here, so callers run CheckStreamChannel first.
uint32_t ChannelRegister(uint32_t reg, unsigned int channel) {
    return reg + kChannelStride * channel;
}

// The first octet becomes the most significant byte: octets 1, 2, 3, 4 give 0x01020304. They are
// widened to uint32_t before the shift because a plain octet would be promoted to signed int,
// where 128 or more shifted by 24 does not fit.
uint32_t AddressValue(const IPAddress& address) {
    return (uint32_t{address.octets[0]} << 24) | (uint32_t{address.octets[1]} << 16) |
           (uint32_t{address.octets[2]} << 8) | address.octets[3];
}

// The inverse of AddressValue. Each cast keeps just the low 8 bits, so no masks are needed after
// the shifts.
IPAddress AddressOf(uint32_t value) {
    IPAddress address;
    address.octets[0] = static_cast<unsigned char>(value >> 24);
    address.octets[1] = static_cast<unsigned char>(value >> 16);
    address.octets[2] = static_cast<unsigned char>(value >> 8);
    address.octets[3] = static_cast<unsigned char>(value);
    return address;
}

}  // namespace

// The pattern for the GVCP operations below: the connection is checked before m_ioBase is used,
// and the transport's result goes back through PassOn. Most register reads in this file come
// through here, so they repeat the check on each access.
Error GigECameraInternal::ReadGVCPRegister(unsigned int address, unsigned int* value) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->ReadGVCPRegister(address, value));
}

// The last parameter has no name because it is ignored: passing true sends the same ordinary
// write.
Error GigECameraInternal::WriteGVCPRegister(unsigned int address, unsigned int value, bool) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->WriteGVCPRegister(address, value, false));
}

// One call moves `count` consecutive values, so the buffer must have room for that many unsigned
// ints, not bytes.
Error GigECameraInternal::ReadGVCPRegisterBlock(unsigned int address, unsigned int* buffer,
                                                unsigned int count) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->ReadGVCPRegisterBlock(address, buffer, count));
}

Error GigECameraInternal::WriteGVCPRegisterBlock(unsigned int address, const unsigned int* buffer,
                                                 unsigned int count) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->WriteGVCPRegisterBlock(address, buffer, count));
}

// The length is handed on without conversion, although the buffer is made of bytes. In the
// quadlets the header names, a length of 4 stands for 16 bytes.
Error GigECameraInternal::ReadGVCPMemory(unsigned int address, unsigned char* buffer,
                                         unsigned int length) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->ReadGVCPMemory(address, buffer, length));
}

Error GigECameraInternal::WriteGVCPMemory(unsigned int address, const unsigned char* buffer,
                                          unsigned int length) {
    VT2_CHECK_CONNECTION();
    return PassOn(m_ioBase->WriteGVCPMemory(address, buffer, length));
}

Error GigECameraInternal::GetGigEConfig(GigEConfig* config) {
    VT2_CHECK_CONNECTION();
    if (config == nullptr) {
        return VT2_ERROR(ErrorFailed, "Invalid argument == NULL.");
    }
    // The settings come from two owners: packet resend from the stream object, time-out and
    // retries from the register access. Each is written straight into the caller's record, so
    // after an error the earlier fields may already be new.
    Error error = m_iso->GetPacketResendInfo(&config->packetResendEnabled);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "Failed getting the pkt resnd info.");
    }
    if (m_ioBase->GetAsyncTimeout(&config->registerTimeout) != ErrorOk) {
        return VT2_ERROR(ErrorFailed, "Failed to get asynchronous read/write timeout.");
    }
    if (m_ioBase->GetAsyncRetries(&config->registerTimeoutRetries) != ErrorOk) {
        return VT2_ERROR(ErrorFailed, "Failed to get asynchronous read/write retries.");
    }
    return VT2_OK();
}

Error GigECameraInternal::SetGigEConfig(const GigEConfig* config) {
    VT2_CHECK_CONNECTION();
    if (config == nullptr) {
        return VT2_ERROR(ErrorFailed, "Invalid argument == NULL.");
    }
    // Packet resend belongs to the stream object, so none of the settings is touched while that
    // object is running.
    if (m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted, "Isoch has already been started.");
    }
    // Only switching resend on needs the capability. A camera without it still accepts a record
    // with resend off, so the other two settings can be changed on any camera. An unreadable
    // capability counts as unsupported.
    if (!IsPacketResendSupported() && config->packetResendEnabled) {
        return VT2_ERROR(ErrorInvalidParameter, "Packet resend is not supported.");
    }
    Error error = m_iso->SetPacketResendInfo(config->packetResendEnabled);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "Failed setting pkt resend info.");
    }
    // From here on the resend setting is already in force; a caller that gets an error can use
    // GetGigEConfig to see what was applied.
    if (m_ioBase->SetAsyncTimeout(config->registerTimeout) != ErrorOk) {
        return VT2_ERROR(ErrorFailed, "Failed to set asynchronous read/write timeout.");
    }
    if (m_ioBase->SetAsyncRetries(config->registerTimeoutRetries) != ErrorOk) {
        return VT2_ERROR(ErrorFailed, "Failed to set asynchronous read/write retries.");
    }
    return VT2_OK();
}

Error GigECameraInternal::GetGigEProperty(GigEProperty* property) {
    // Called directly and not through VT2_CHECK_CONNECTION, because an unconnected object must
    // still be able to answer the heartbeat question below.
    const Error connection = CheckConnection();
    if (connection != ErrorOk) {
        // Whether the heartbeat can be switched off is a fair question of any camera object;
        // the answer of an unconnected one is no.
        if (property != nullptr && property->type == GigEPropertyTypeHeartbeat) {
            property->readable = false;
            return VT2_OK();
        }
        return VT2_ERROR_PASS(connection);
    }
    if (property == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Property parameter is NULL");
    }
    unsigned int value = 0;
    // The type is the caller's input and selects what is read. A type without a case leaves the
    // record unchanged and returns ErrorOk.
    switch (property->type) {
        case GigEPropertyTypeHeartbeat:
            property->readable = IsHeartbeatDisableSupported();
            // Without support only `readable` is set and the call still succeeds. The other fields
            // keep what the caller had in them, so `readable` has to be looked at first.
            if (!property->readable) {
                return VT2_OK();
            }
            property->writable = true;
            property->min = 0;
            property->max = 1;
            if (ReadGVCPRegister(kGvcpConfiguration, &value) != ErrorOk) {
                return VT2_ERROR(ErrorReadRegisterFailed,
                                 "Failed to read GVCP Configuration register");
            }
            property->value = value;
            return VT2_OK();
        case GigEPropertyTypeHeartbeatTimeout:
            // Read before any field is set, so a failure leaves the record as it was. The packet
            // size and delay cases set their limits first and may return an error with those
            // already filled in.
            if (ReadGVCPRegister(kHeartbeatTimeout, &value) != ErrorOk) {
                return VT2_ERROR(ErrorReadRegisterFailed,
                                 "Failed to read Heartbeat Timeout register");
            }
            property->min = kHeartbeatTimeoutMin;
            property->max = kHeartbeatTimeoutMax;
            property->readable = true;
            property->writable = true;
            property->value = value;
            return VT2_OK();
        case GigEPropertyTypePacketSize:
            property->readable = true;
            property->writable = true;
            property->min = kPacketSizeMin;
            property->max = kPacketSizeMax;
            // The plain register address is that of channel 0; this property does not reach other
            // channels.
            if (ReadGVCPRegister(kScps, &value) != ErrorOk) {
                return VT2_ERROR(ErrorReadRegisterFailed, "Failed to read SCPS0 register");
            }
            // Drops the flags in the upper half: 0x40000578 reports a size of 1400.
            property->value = value & 0xFFFF;
            return VT2_OK();
        case GigEPropertyTypePacketDelay: {
            property->readable = true;
            property->writable = true;
            // Cameras without the limit registers are given the usual ones.
            uint32_t limit = 0;
            // The two limits are judged separately, so a camera with only one of the registers
            // gets its own value for that one and the default for the other. They are read with
            // ReadRegister, not as GVCP registers, since they lie in the camera's IIDC space.
            property->min = m_ioBase->ReadRegister(kPacketDelayMin, &limit) == ErrorOk
                                ? limit
                                : kPacketDelayMinDefault;
            property->max = m_ioBase->ReadRegister(kPacketDelayMax, &limit) == ErrorOk
                                ? limit
                                : kPacketDelayMaxDefault;
            if (ReadGVCPRegister(kScpd, &value) != ErrorOk) {
                return VT2_ERROR(ErrorReadRegisterFailed, "Failed to read SCPD0 register");
            }
            property->value = value;
            return VT2_OK();
        }
    }
    return VT2_OK();
}

Error GigECameraInternal::SetGigEProperty(const GigEProperty* property) {
    VT2_CHECK_CONNECTION();
    if (property == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Property parameter is NULL");
    }
    unsigned int value = 0;
    switch (property->type) {
        case GigEPropertyTypeHeartbeat:
            // The register is shared with other settings, so it is read first and only the
            // heartbeat bit is replaced.
            if (ReadGVCPRegister(kGvcpConfiguration, &value) != ErrorOk) {
                return VT2_ERROR(ErrorReadRegisterFailed,
                                 "Failed to read GVCP Configuration register");
            }
            // With 0x6 in the register, a property value of 1 writes 0x7 and a value of 0 writes
            // 0x6. Higher bits of the property value are masked off and cannot disturb the other
            // settings.
            value = (value & ~kHeartbeatDisabled) | (property->value & kHeartbeatDisabled);
            if (WriteGVCPRegister(kGvcpConfiguration, value) != ErrorOk) {
                return VT2_ERROR(ErrorWriteRegisterFailed,
                                 "Failed to write GVCP Configuration register");
            }
            return VT2_OK();
        // The record's own min and max take part in this test, so it should come from
        // GetGigEProperty. With max left at 0, even a value of 1000 is refused; with min at 0, a
        // value of 400 is refused all the same.
        case GigEPropertyTypeHeartbeatTimeout:
            // The transport beats at half this time, held at 100 ms at least: below 500 the
            // camera would be lost to a single late answer, whatever the caller's limits say.
            if (property->value < kHeartbeatTimeoutMin || property->value < property->min ||
                property->value > property->max) {
                return VT2_ERROR(ErrorInvalidParameter,
                                 "Heartbeat Timeout is outside of min/max range");
            }
            if (WriteGVCPRegister(kHeartbeatTimeout, property->value) != ErrorOk) {
                return VT2_ERROR(ErrorWriteRegisterFailed,
                                 "Failed to write heartbeat timeout register");
            }
            return VT2_OK();
        case GigEPropertyTypePacketSize:
            // A larger value would run into the register's flags (fire test packet, do not
            // fragment).
            if (property->value > 0xFFFF) {
                return VT2_ERROR(ErrorInvalidParameter,
                                 "Packet size does not fit in the SCPS0 register.");
            }
            // The current value is needed for its upper half, which has to be written back
            // unchanged.
            if (ReadGVCPRegister(kScps, &value) != ErrorOk) {
                return VT2_ERROR(ErrorReadRegisterFailed, "Failed to read SCPS0 register");
            }
            // The low half is cleared before the size is added: 0x40000240 with a new size of 1400
            // becomes 0x40000578. The sum cannot carry into the flags because the size was limited
            // to 16 bits above.
            if (WriteGVCPRegister(kScps, (value & 0xFFFF0000u) + property->value) != ErrorOk) {
                return VT2_ERROR(ErrorWriteRegisterFailed, "Failed to write SCPS0 register");
            }
            return VT2_OK();
        // The delay takes up the whole register, so no earlier content has to be read and kept.
        case GigEPropertyTypePacketDelay:
            if (WriteGVCPRegister(kScpd, property->value) != ErrorOk) {
                return VT2_ERROR(ErrorWriteRegisterFailed, "Failed to write SCPD0 register");
            }
            return VT2_OK();
    }
    // Reached only for a type without a case: nothing was written, yet the caller gets ErrorOk.
    return VT2_OK();
}

Error GigECameraInternal::GetNumStreamChannels(unsigned int* count) {
    VT2_CHECK_CONNECTION();
    if (count == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Channel parameter is NULL");
    }
    // The caller's variable is passed straight to the register read, with no copy in between.
    const Error error = ReadGVCPRegister(kNumStreamChannels, count);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error,
                               "Failed to get the number of stream channels.");
    }
    return VT2_OK();
}

Error GigECameraInternal::CheckStreamChannel(unsigned int channel, const GigEStreamChannel* info) {
    // The null test comes first because it needs no exchange with the camera. The channel count is
    // then read afresh on each call, not remembered from the connect.
    if (info == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "GigEStreamChannel parameter is NULL");
    }
    unsigned int channels = 0;
    const Error error = GetNumStreamChannels(&channels);
    if (error != ErrorOk) {
        return VT2_ERROR_PASS(error);
    }
    // With one channel only number 0 passes; a count of 0 refuses every number.
    if (channel >= channels) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "Specified channel is larger than number of channels");
    }
    return VT2_OK();
}

// Reads the channel register by register and fills the record as it goes, so an error can leave it
// partly updated. Connect relies on this for channel 0 when it decides whether to listen only, and
// it looks at the destination only after ErrorOk.
Error GigECameraInternal::GetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* info) {
    VT2_CHECK_CONNECTION();
    Error error = CheckStreamChannel(channel, info);
    if (error != ErrorOk) {
        return error;  // already in the form the caller sees
    }
    unsigned int value = 0;
    error = ReadGVCPRegister(ChannelRegister(kScp, channel), &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to read SCPx register");
    }
    // The interface index takes two bits, the port the low sixteen: 0x0001C350 gives index 1 and
    // port 50000.
    info->networkInterfaceIndex = (value >> 16) & 3;
    info->hostPort = value & 0xFFFF;
    error = ReadGVCPRegister(ChannelRegister(kScps, channel), &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to read SCPSx register");
    }
    // The flag and the size come from the same read; other bits of the register are not reported.
    info->doNotFragment = (value & kDoNotFragment) != 0;
    info->packetSize = value & 0xFFFF;
    error = ReadGVCPRegister(ChannelRegister(kScpd, channel), &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to read SCPDx register");
    }
    info->interPacketDelay = value;
    error = ReadGVCPRegister(ChannelRegister(kScda, channel), &value);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to read SCDAx register");
    }
    info->destinationAddress = AddressOf(value);

    // Cameras of the first standard may lack the source-port registers; the capability says.
    unsigned int capability = 0;
    // An unreadable capability is treated as no source ports, so the optional register is then
    // left alone and the call goes on.
    if (ReadGVCPRegister(kGvspCapability, &capability) != ErrorOk) {
        capability = 0;
    }
    // Set before the attempt, so 0 means the port is absent or could not be read.
    info->sourcePort = 0;
    if ((capability & kSourcePortsPresent) != 0) {
        error = ReadGVCPRegister(ChannelRegister(kScsp, channel), &value);
        if (error == ErrorOk) {
            info->sourcePort = value & 0xFFFF;
        } else {
            // The trace is the only sign of this failure. The fields read before are valid without
            // the source port, so the call still returns ErrorOk.
            error.PrintErrorTrace();
        }
    }
    return VT2_OK();
}

// The record is input and output at once: its settings go out in four separate writes, then its
// source port is replaced. The writes are not undone, so an error in a later one leaves the
// earlier registers changed.
Error GigECameraInternal::SetGigEStreamChannelInfo(unsigned int channel, GigEStreamChannel* info) {
    VT2_CHECK_CONNECTION();
    Error error = CheckStreamChannel(channel, info);
    if (error != ErrorOk) {
        return error;  // already in the form the caller sees
    }
    // Index 1 with port 50000 gives 0x0001C350. The masks keep an oversized value out of
    // neighbouring bits by cutting it: an index of 5 is written as 1.
    const uint32_t port = ((info->networkInterfaceIndex & 3) << 16) + (info->hostPort & 0xFFFF);
    error = WriteGVCPRegister(ChannelRegister(kScp, channel), port);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Failed to write SCPx register");
    }
    // Built from the record alone, without reading the register, so its remaining bits are written
    // as 0. A size of 1400 with the flag set gives 0x40000578.
    const uint32_t size = (info->doNotFragment ? kDoNotFragment : 0) + (info->packetSize & 0xFFFF);
    error = WriteGVCPRegister(ChannelRegister(kScps, channel), size);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Failed to write SCPSx register");
    }
    error = WriteGVCPRegister(ChannelRegister(kScpd, channel), info->interPacketDelay);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Failed to write SCPDx register");
    }
    error =
        WriteGVCPRegister(ChannelRegister(kScda, channel), AddressValue(info->destinationAddress));
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorWriteRegisterFailed, error, "Failed to write SCDAx register");
    }
    unsigned int source = 0;
    // All four settings are written by now, so an error from this read does not mean that they
    // were refused.
    error = ReadGVCPRegister(ChannelRegister(kScsp, channel), &source);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorReadRegisterFailed, error, "Failed to read SCSPx register");
    }
    info->sourcePort = source & 0xFFFF;
    return VT2_OK();
}

Error GigECameraInternal::DiscoverGigEPacketSize(unsigned int* packetSize) {
    VT2_CHECK_CONNECTION();
    if (packetSize == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "Packet size parameter is NULL");
    }
    // Checked ahead of the probe, so a running stream is never disturbed by test packets.
    if (m_iso->IsIsochStarted()) {
        return VT2_ERROR(ErrorIsochAlreadyStarted,
                         "Unable to discover packet size if camera is already streaming.");
    }
    // The transport does the probing and puts its result directly into the caller's variable. This
    // method makes no SetGigEProperty call with it; choosing the size for channel 0 is a separate
    // step for the caller.
    const Error error = m_ioBase->DiscoverGigEPacketSize(packetSize);
    if (error != ErrorOk) {
        return VT2_ERROR_CAUSE(ErrorFailed, error, "Failed to discover GigE packet size");
    }
    return VT2_OK();
}

}  // namespace Vantrel2
