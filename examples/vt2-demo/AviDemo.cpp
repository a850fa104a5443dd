/*
 * Records the same 30 generated frames three times through one recorder, as uncompressed, MJPEG
 * and H.264 video, and prints the size of each finished file. The files go into a fresh temporary
 * directory; each is deleted once its size is printed, and the directory is removed last because
 * rmdir takes only an empty one.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <vantrel2/Vantrel2.h>
#include "Demos.h"

namespace {

// A frame of a colour wheel that turns a little with every frame.
Vantrel2::Image MovingFrame(unsigned int rows, unsigned int cols, int number) {
    Vantrel2::Image frame(rows, cols, Vantrel2::Bgr, Vantrel2::BayerNone);
    for (unsigned int r = 0; r < rows; ++r) {
        unsigned char* row = frame.GetData() + r * frame.GetStride();
        for (unsigned int c = 0; c < cols; ++c) {
            // The casts keep the low byte, so the colours wrap: column 319 of frame 29 has blue
            // 638 + 232 = 870, stored as 102. Blue and red both move four columns to the left with
            // each frame, while green depends on the row alone.
            row[3 * c] = static_cast<unsigned char>(c * 2 + number * 8);
            row[3 * c + 1] = static_cast<unsigned char>(r * 2);
            row[3 * c + 2] = static_cast<unsigned char>(255 - c - number * 4);
        }
    }
    return frame;
}

// Gives -1 when the file cannot be examined, which the caller prints as the size.
long long FileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// True means success, so callers can chain the next step on it.
bool Report(const char* what, const Vantrel2::Error& error) {
    if (error != Vantrel2::ErrorOk) {
        std::printf("  %s failed: %s\n", what, error.GetDescription());
        return false;
    }
    return true;
}

}  // namespace

void RunAviDemo() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vt2-demo-avi-XXXXXX";
    // mkdtemp writes the unique name over the X characters in place, so it needs a writable,
    // NUL-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        std::printf("AVI recording: no temporary directory\n");
        return;
    }
    const std::string dir = buffer.data();
    std::printf("AVI recording: 30 frames of 320 x 240 at 15 frames per second, in %s\n",
                dir.c_str());

    // The three kinds of recording; the uncompressed and MJPEG files carry a part number.
    Vantrel2::AVIRecorder recorder;
    Vantrel2::AVIOption plain;
    Vantrel2::MJPGOption mjpeg;
    mjpeg.quality = 85;
    Vantrel2::H264Option h264;
    h264.width = 320;
    h264.height = 240;
    h264.bitrate = 2000000;
    const std::string base = dir + "/clip";
    // The suffixes are the names the files end up with, not those passed to AVIOpen: "-mjpeg.avi"
    // becomes "-mjpeg-0000.avi", and "-h264" gains its extension.
    const struct {
        const char* name;
        const char* suffix;
    } kinds[] = {{"uncompressed", "-uncompressed-0000.avi"},
                 {"MJPEG", "-mjpeg-0000.avi"},
                 {"H.264", "-h264.avi"}};
    for (int kind = 0; kind < 3; ++kind) {
        Vantrel2::Error error;
        if (kind == 0) {
            // The type of the option object picks the kind of recording.
            error = recorder.AVIOpen((base + "-uncompressed.avi").c_str(), &plain);
        } else if (kind == 1) {
            error = recorder.AVIOpen((base + "-mjpeg.avi").c_str(), &mjpeg);
        } else {
            error = recorder.AVIOpen((base + "-h264").c_str(), &h264);
        }
        if (!Report("AVIOpen", error)) {
            continue;
        }
        for (int i = 0; i < 30; ++i) {
            // Rows come first here: 240 by 320 matches the height and width set in the H.264
            // option.
            Vantrel2::Image frame = MovingFrame(240, 320, i);
            // A failed append ends only the loop; the file is still closed below.
            if (!Report("AVIAppend", recorder.AVIAppend(&frame))) {
                break;
            }
        }
        if (Report("AVIClose", recorder.AVIClose())) {
            const std::string file = base + kinds[kind].suffix;
            std::printf("  %-12s %s: %lld bytes\n", kinds[kind].name,
                        file.substr(dir.size() + 1).c_str(), FileSize(file));
            ::unlink(file.c_str());
        }
    }
    ::rmdir(dir.c_str());
}
