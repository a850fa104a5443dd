#ifndef VANTREL2_IMAGING_CODEC_JPEGERRORMANAGER_H
#define VANTREL2_IMAGING_CODEC_JPEGERRORMANAGER_H

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <jerror.h>

namespace Vantrel2 {

// The error handling the codec installs in every libjpeg object. libjpeg's own handler prints
// and ends the process; this one never prints and leaves a failed call by longjmp to the
// setjmp of the function that owns the libjpeg object. That function keeps only trivially
// destructible locals between its setjmp and its last libjpeg call, so the jump never skips a
// C++ destructor or leaves a C++ object half built.
//
// Warnings that mean the data is damaged (a truncated stream, a bad Huffman code, stray bytes
// inside the entropy data) fail the call too: a damaged frame must not come out as a success
// with its lost part painted grey.
class JpegErrorManager {
  public:
    // Installs this manager as the error handler of `common`'s object (before its create call).
    jpeg_error_mgr* Install();

    std::jmp_buf& JumpBuffer() { return m_jump; }

    // Makes the current libjpeg call fail with `code` (for the codec's own callbacks).
    static void Fail(j_common_ptr common, int code);

  private:
    static void ErrorExit(j_common_ptr common);
    static void EmitMessage(j_common_ptr common, int level);
    static void OutputMessage(j_common_ptr common);

    // First member, so the pointer libjpeg hands to the callbacks is this object's address.
    jpeg_error_mgr m_base;
    std::jmp_buf m_jump;
};

}  // namespace Vantrel2

#endif  // VANTREL2_IMAGING_CODEC_JPEGERRORMANAGER_H
