/*
 * Assembles a complete simulated camera from a preset: the register model comes first because the
 * identity is read from it, then the camera, its control server and its stream channel. Camera and
 * channel share the one model, so both work on the same registers.
 */
#include "sim/gige/GigESimMachine.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <string>

#include "platform/NetworkInterfaceList.h"
#include "sim/iidc/IidcPresets.h"

namespace sim {

GigESimMachine::GigESimMachine(const IidcPresetDescription& description, uint32_t address,
                               uint64_t bitRate)
    : m_model(BuildIidcCamera(description)) {
    GigESimCamera::Identity identity;
    identity.ip = address;
    identity.legacy = false;
    identity.manufacturer = m_model->Identity().vendorName;
    identity.model = m_model->Identity().modelName;
    identity.serialNumber = std::to_string(m_model->Identity().chipIdLow);
    if (description.bootstrap) {
        const GigEBootstrapPreset& bootstrap = *description.bootstrap;
        // The six bytes are split two and four: 1, 2, 3, 4, 5, 6 give 0x0102 and 0x03040506.
        // Without a bootstrap preset these fields keep their defaults.
        identity.macHigh = static_cast<uint16_t>((bootstrap.mac[0] << 8) | bootstrap.mac[1]);
        identity.macLow = (static_cast<uint32_t>(bootstrap.mac[2]) << 24) |
                          (static_cast<uint32_t>(bootstrap.mac[3]) << 16) |
                          (static_cast<uint32_t>(bootstrap.mac[4]) << 8) | bootstrap.mac[5];
        identity.deviceVersion = bootstrap.deviceVersion;
        identity.userName = bootstrap.userDefinedName;
    }
    m_camera = std::make_shared<GigESimCamera>(identity);
    m_camera->AttachModel(m_model);
    m_server = std::make_unique<GigESimServer>(m_camera);
    GvspStreamChannel::Options options;
    options.bitRate = bitRate;
    options.format7Model = m_model;
    m_channel = std::make_unique<GvspStreamChannel>(m_camera, options);
    // The address is in host order here and the sockets take network order. If the server fails to
    // start, the channel is not opened.
    m_started = m_server->Start(htonl(address)) && m_channel->Open(htonl(address));
    // Discovery looks only where the setting lets it: the namespace's loopback.
    setenv(platform::kNetworkInterfaceSetting, "lo", 1);
}

GigESimMachine::~GigESimMachine() {
    m_channel->Close();
    m_server->Stop();
}

}  // namespace sim
