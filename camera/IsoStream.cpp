#include "camera/Iso.h"
#include "core/InternalError.h"

namespace Vantrel2 {

namespace {

Error NotImplemented() {
    return VT2_ERROR(ErrorNotImplemented, "This function is not implemented.");
}

}  // namespace

Error Iso::StartIsochronous(ImageEventCallback, const void*, std::weak_ptr<Iso>) {
    return NotImplemented();
}

Error Iso::StopIsochronous() {
    return NotImplemented();
}

void Iso::OnBufferComplete(HALBuffer*, void*, uint32_t) {}

void Iso::ProcessCompletedBuffer(HALBuffer*, uint32_t) {}

void Iso::StreamAbortCallback(std::weak_ptr<Iso>) {}

Error Iso::OnImageBufferReleased(uint32_t, std::weak_ptr<Iso>, std::weak_ptr<StreamStatus>,
                                 std::shared_ptr<HALBufferArray>) {
    return NotImplemented();
}

Error Iso::PostRequeueJob(uint32_t, std::shared_ptr<HALBufferArray>) {
    return NotImplemented();
}

Error Iso::RequeueBuffer(uint32_t, std::shared_ptr<HALBufferArray>) {
    return NotImplemented();
}

Error Iso::RetrieveBuffer(Image*) {
    return NotImplemented();
}

Error Iso::WaitForBufferEvent(Image*, unsigned int) {
    return NotImplemented();
}

Error Iso::BuildImage(Image*, CompletionRecord) {
    return NotImplemented();
}

}  // namespace Vantrel2
