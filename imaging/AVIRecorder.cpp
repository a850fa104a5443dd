/*
 * Forwards each recording call to one AVIWriter held behind m_data, so the writer's types stay out
 * of this class's own data. The constructor makes both objects without throwing, and the calls
 * test both pointers before forwarding and turn a missing one into ErrorInitFailed. The type of
 * the option passed to AVIOpen picks the format of the recording; AVIAppend and AVIClose then work
 * on whatever that open started.
 */
#include <vantrel2/AVIRecorder.h>

#include <new>

#include "core/InternalError.h"
#include "imaging/AVIWriter.h"

namespace Vantrel2 {

struct AVIRecorderData {
    AVIWriter* writer = nullptr;  // null when making it failed
};

AVIRecorder::AVIRecorder() : m_data(new (std::nothrow) AVIRecorderData) {
    // Without memory the recorder stays usable: every call then reports that it has no file.
    if (m_data != nullptr) {
        m_data->writer = new (std::nothrow) AVIWriter();
    }
}

AVIRecorder::~AVIRecorder() {
    if (m_data != nullptr) {
        delete m_data->writer;  // finishes a recording that is still open
        delete m_data;
        m_data = nullptr;
    }
}

// Opening again while a recording is running is allowed: the writer checks the arguments first,
// then closes the old recording.
Error AVIRecorder::AVIOpen(const char* fileName, H264Option* option) {
    if (m_data == nullptr || m_data->writer == nullptr) {
        return VT2_ERROR(ErrorInitFailed, "Could not initialize AVI file.");
    }
    return m_data->writer->OpenH264(fileName, option);
}

Error AVIRecorder::AVIOpen(const char* fileName, MJPGOption* option) {
    if (m_data == nullptr || m_data->writer == nullptr) {
        return VT2_ERROR(ErrorInitFailed, "Could not initialize AVI file.");
    }
    return m_data->writer->OpenMjpeg(fileName, option);
}

Error AVIRecorder::AVIOpen(const char* fileName, AVIOption* option) {
    if (m_data == nullptr || m_data->writer == nullptr) {
        return VT2_ERROR(ErrorInitFailed, "Could not initialize AVI file.");
    }
    return m_data->writer->Open(fileName, option);
}

Error AVIRecorder::AVIAppend(Image* image) {
    if (m_data == nullptr || m_data->writer == nullptr) {
        return VT2_ERROR(ErrorInitFailed, "AVI file has not been initialized.");
    }
    return m_data->writer->AppendFrame(image);
}

Error AVIRecorder::AVIClose() {
    if (m_data == nullptr || m_data->writer == nullptr) {
        return VT2_ERROR(ErrorInitFailed, "AVI file has not been initialized.");
    }
    // Only this call reports whether the recording could be finished; the destructor has nowhere
    // to return that error.
    return m_data->writer->Close();
}

}  // namespace Vantrel2
