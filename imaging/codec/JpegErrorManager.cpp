/*
 * Replaces libjpeg's default error handling, which exits the process, with a longjmp to the setjmp
 * of the running codec call. Install must come before the setjmp and before any libjpeg call that
 * can fail.
 */
#include "imaging/codec/JpegErrorManager.h"

#include <cstddef>
#include <type_traits>

namespace Vantrel2 {

static_assert(std::is_trivially_destructible<JpegErrorManager>::value,
              "the error manager lives across longjmp and must need no destructor");
static_assert(std::is_standard_layout<JpegErrorManager>::value,
              "libjpeg's error pointer must be the manager's address");

jpeg_error_mgr* JpegErrorManager::Install() {
    // Fills in every handler, so the overrides have to follow it.
    jpeg_std_error(&m_base);
    m_base.error_exit = &JpegErrorManager::ErrorExit;
    m_base.emit_message = &JpegErrorManager::EmitMessage;
    m_base.output_message = &JpegErrorManager::OutputMessage;
    return &m_base;
}

void JpegErrorManager::Fail(j_common_ptr common, int code) {
    common->err->msg_code = code;
    (*common->err->error_exit)(common);
}

void JpegErrorManager::ErrorExit(j_common_ptr common) {
    JpegErrorManager* self = reinterpret_cast<JpegErrorManager*>(common->err);
    std::longjmp(self->m_jump, 1);
}

void JpegErrorManager::EmitMessage(j_common_ptr common, int level) {
    if (level >= 0) {
        return;  // trace messages
    }
    switch (common->err->msg_code) {
        // Harmless oddities of well-formed streams.
        case JWRN_JFIF_MAJOR:
        case JWRN_ADOBE_XFORM:
        case JWRN_BOGUS_ICC:
            common->err->num_warnings++;
            return;
        default:
            // libjpeg would carry on after a corrupt-data warning with made-up pixels; here it
            // ends the call like an error.
            ErrorExit(common);
    }
}

// Keeps libjpeg from printing to stderr.
void JpegErrorManager::OutputMessage(j_common_ptr) {}

}  // namespace Vantrel2
