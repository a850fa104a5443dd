/*
 * Answers the device requests sent to a simulated USB camera. The stream engine sees each request
 * first; what it declines is sorted by control code, and register accesses go on to the device
 * model. Engine and device share one channel bus, and the engine finishes its requests through
 * this class's Complete.
 */
#include "sim/usb/UsbCameraDriver.h"

#include <cstring>

#include "platform/WinError.h"
#include "sim/usb/AsyncRegisterRequest.h"

namespace sim {

// The bus must be declared before the device and the engine, as both initialisers use it.
UsbCameraDriver::UsbCameraDriver(std::shared_ptr<IidcCamera> camera)
    : m_bus(std::make_shared<IsoChannelBus>()),
      m_device(m_bus, std::move(camera)),
      m_engine(m_bus, true, [this](const auto& request, uint32_t status, uint32_t bytes) {
          return Complete(request, status, bytes);
      }) {}

// Once the engine accepts a request, completing it here too would finish it twice. Each branch
// below completes its request exactly once.
void UsbCameraDriver::Handle(const std::shared_ptr<platform::DeviceRequest>& request) {
    if (m_engine.Handle(request)) {
        return;
    }
    const uint32_t code = request->Code();
    switch (code) {
        case AsyncRegisterRequest::kRead:
        case AsyncRegisterRequest::kWrite: {
            std::vector<uint8_t> answer;
            const bool write = code == AsyncRegisterRequest::kWrite;
            // No node id is collected, because the callback ignores it: there is a single device
            // behind this driver.
            const uint32_t error = AsyncRegisterRequest::Serve(
                request->Input(), write, nullptr,
                [this](uint16_t, uint64_t address, uint32_t* value, bool isWrite) {
                    return isWrite ? m_device.Write(address, *value)
                                   : m_device.Read(address, value);
                },
                &answer);
            if (error != 0) {
                Complete(request, error, 0);
                return;
            }
            CompleteWithOutput(request, platform::kErrorSuccess, answer.data(),
                               static_cast<uint32_t>(answer.size()));
            return;
        }
        case kIoctlDeviceDescriptor: {
            // Length 18 and type 1 mark a USB device descriptor. Only the release at offset 2 is
            // filled in; the other fields stay 0.
            uint8_t descriptor[18] = {18, 1};
            const uint16_t release = m_device.UsbRelease();
            std::memcpy(descriptor + 2, &release, 2);
            CompleteWithOutput(request, platform::kErrorSuccess, descriptor, sizeof(descriptor));
            return;
        }
        case kIoctlMaxSpeed: {
            std::vector<uint8_t> answer = request->Input();
            // The flag takes 4 bytes at offset 264, so the input must have 268. A longer input is
            // answered with its first 268 bytes.
            if (answer.size() < 268) {
                Complete(request, platform::kErrorInvalidParameter, 0);
                return;
            }
            const uint32_t flag = m_device.SpeedFlag();
            std::memcpy(answer.data() + 264, &flag, 4);
            CompleteWithOutput(request, platform::kErrorSuccess, answer.data(), 268);
            return;
        }
        case kIoctlHandshake: {
            std::vector<uint8_t> answer;
            const uint32_t status =
                m_handshake.Answer(request->Input(), request->OutputLength(), &answer);
            if (status != platform::kErrorSuccess) {
                Complete(request, status, 0);
                return;
            }
            CompleteWithOutput(request, status, answer.data(),
                               static_cast<uint32_t>(answer.size()));
            return;
        }
        // Only counts the reset and echoes the input; no stream state changes here.
        case kIoctlEndpointReset:
            ++m_endpointResets;
            CompleteWithOutput(request, platform::kErrorSuccess, request->Input().data(),
                               static_cast<uint32_t>(request->Input().size()));
            return;
        default:
            // USB3 Vision commands and everything else: not this driver's.
            Complete(request, platform::kErrorInvalidFunction, 0);
            return;
    }
}

// Only the engine needs to hear of this, since requests handled by the switch are completed before
// Handle returns.
void UsbCameraDriver::OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) {
    m_engine.Cancelled(request);
}

}  // namespace sim
