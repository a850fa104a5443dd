/*
 * Completes echo requests on the spot and keeps queued ones until a test asks for their completion
 * or they are cancelled. m_queueMutex guards the queue in each method that touches it, and
 * completions are made outside that lock. A request leaves the queue either through CompleteNext
 * or through OnCancelled.
 */
#include "sim/ToyDriver.h"

#include <algorithm>

#include "platform/WinError.h"

namespace sim {

void ToyDriver::Handle(const std::shared_ptr<platform::DeviceRequest>& request) {
    switch (request->Code()) {
        case kEcho:
            CompleteWithOutput(request, platform::kErrorSuccess, request->Input().data(),
                               static_cast<uint32_t>(request->Input().size()));
            return;
        case kQueue:
        case kQueueDirect: {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            m_queue.push_back(request);
            return;
        }
        default:
            Complete(request, platform::kErrorInvalidFunction, 0);
    }
}

void ToyDriver::OnCancelled(const std::shared_ptr<platform::DeviceRequest>& request) {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.erase(std::remove(m_queue.begin(), m_queue.end(), request), m_queue.end());
}

bool ToyDriver::CompleteNext(uint32_t status, const std::vector<uint8_t>& data) {
    // Keeps the request alive once it has left the queue, until the completion below is done.
    std::shared_ptr<platform::DeviceRequest> next;
    {
        std::lock_guard<std::mutex> lock(m_queueMutex);
        if (m_queue.empty()) {
            return false;
        }
        next = m_queue.front();
        m_queue.pop_front();
    }
    return CompleteWithOutput(next, status, data.data(), static_cast<uint32_t>(data.size()));
}

bool ToyDriver::WriteIntoNext(size_t offset, const std::vector<uint8_t>& data) {
    // Held across the write, so that CompleteNext cannot take the request away halfway through.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return !m_queue.empty() && m_queue.front()->WriteOutput(offset, data.data(), data.size());
}

size_t ToyDriver::Queued() const {
    std::lock_guard<std::mutex> lock(m_queueMutex);
    return m_queue.size();
}

}  // namespace sim
