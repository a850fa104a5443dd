/*
 * Reads AVI files back and prepares the surroundings in which the tests write them. ParseAvi loads
 * a whole file, has WalkChildren split it into nested chunks, collects the frames and index
 * entries, and matches the two lists one by one. Its result must be checked for an empty error
 * text before the header accessors or chunk pointers are used. TempDir and FileSizeLimit undo
 * their effects when they are destroyed, and the limit applies to the whole process. The external
 * tools run as child processes whose standard output is read through a pipe.
 */
#ifndef VANTREL2_TESTS_IMAGING_AVITESTSUPPORT_H
#define VANTREL2_TESTS_IMAGING_AVITESTSUPPORT_H

// What the AVI tests share: a small RIFF parser that checks every size against what the file
// holds, a temporary directory, a file-size limit to make writes fail, and ffprobe as an
// independent reader when it is installed.

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

// POSIX leaves this declaration to the program. It is handed to the spawned tools so that they
// inherit the environment.
extern char** environ;

namespace avitest {

// A file that cannot be opened yields an empty vector, which ParseAvi then reports as not being an
// AVI file.
inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

inline bool FileExists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Reads a little-endian number: E0 00 00 00 gives 224. Each at() throws when the number would run
// past the end of the buffer.
inline uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b.at(at)) | static_cast<uint32_t>(b.at(at + 1)) << 8 |
           static_cast<uint32_t>(b.at(at + 2)) << 16 | static_cast<uint32_t>(b.at(at + 3)) << 24;
}

inline uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}

// at() checks the first byte alone, so the caller must know that four bytes remain; WalkChildren
// has seen eight before it calls this.
inline std::string Code(const std::vector<uint8_t>& b, size_t at) {
    return std::string(reinterpret_cast<const char*>(&b.at(at)), 4);
}

// One chunk or list; `data` is the offset after its size field (a list's type code there).
struct Chunk {
    std::string id;
    std::string listType;  // for "RIFF" and "LIST"
    // Counts neither the eight bytes of id and size nor the pad byte that follows an odd size.
    uint32_t size = 0;     // as stored
    size_t at = 0;         // offset of the id
    size_t data = 0;
    std::vector<Chunk> children;

    // Looks at direct children and returns the first whose id or list type matches, so "movi"
    // finds the "LIST" of that type. The pointer holds as long as `children` is not changed.
    const Chunk* Find(const std::string& what) const {
        for (const Chunk& c : children) {
            if (c.id == what || c.listType == what) {
                return &c;
            }
        }
        return nullptr;
    }
};

// One 16-byte record of "idx1", with its fields in stored order.
struct IndexEntry {
    std::string id;
    uint32_t flags;
    uint32_t offset;
    uint32_t size;
};

// A walked AVI file. `error` is empty when every size fits and the index agrees with the chunks.
struct Avi {
    Avi() = default;
    Avi(Avi&&) = default;  // the chunk pointers point into vectors that a move keeps
    // The chunk pointers of a copy would still point into the vectors of the source.
    Avi(const Avi&) = delete;
    Avi& operator=(const Avi&) = delete;

    std::vector<uint8_t> bytes;
    Chunk riff;
    std::string error;
    const Chunk* avih = nullptr;
    const Chunk* strh = nullptr;
    const Chunk* strf = nullptr;
    const Chunk* movi = nullptr;
    std::vector<const Chunk*> frames;  // the "00dc" chunks of "movi", in file order
    std::vector<IndexEntry> index;

    // Counts 32-bit words from zero: word 4, the frame count, lies 16 bytes into the chunk. The
    // three accessors need their chunk pointer set, which an empty `error` guarantees.
    uint32_t MainHeader(int word) const { return U32(bytes, avih->data + 4 * word); }
    // Two 16-bit fields share word 3, so word 5 is the time scale, 6 the rate and 8 the length in
    // frames.
    uint32_t StreamHeader(int word) const { return U32(bytes, strh->data + 4 * word); }
    // Words 1 and 2 are width and height, word 5 the image size in bytes.
    uint32_t BitmapInfo(int word) const { return U32(bytes, strf->data + 4 * word); }
    std::vector<uint8_t> Payload(const Chunk& c) const {
        return std::vector<uint8_t>(bytes.begin() + c.data, bytes.begin() + c.data + c.size);
    }
};

// Appends the chunks between `from` and `end` to `out` and descends into lists. The first chunk
// that does not fit sets `error` and ends the walk at every level; chunks found before it stay in
// `out`.
inline bool WalkChildren(const std::vector<uint8_t>& b, size_t from, size_t end,
                         std::vector<Chunk>* out, std::string* error, int depth) {
    size_t at = from;
    while (at < end) {
        if (end - at < 8) {
            *error = "a chunk header is cut off at " + std::to_string(at);
            return false;
        }
        Chunk c;
        c.id = Code(b, at);
        c.size = U32(b, at + 4);
        c.at = at;
        c.data = at + 8;
        // Compares with the room left instead of adding to the offset. The test for eight header
        // bytes above keeps this subtraction from going below zero.
        if (c.size > end - c.data) {
            *error = "chunk " + c.id + " at " + std::to_string(at) + " overruns its parent";
            return false;
        }
        if (c.id == "LIST") {
            // A list needs four bytes for its type code. The depth bound keeps a malformed file
            // from exhausting the stack: the top level is 0, so a list inside nine others is
            // refused.
            if (c.size < 4 || depth > 8) {
                *error = "bad list at " + std::to_string(at);
                return false;
            }
            c.listType = Code(b, c.data);
            if (!WalkChildren(b, c.data + 4, c.data + c.size, &c.children, error, depth + 1)) {
                return false;
            }
        }
        // Chunks start at even offsets: with 5 bytes of data at 108, the next one begins at 114.
        at = c.data + c.size + (c.size & 1u);
        out->push_back(c);
    }
    return true;
}

// Runs on "movi" and then on the top level, because "idx1" may be in either place: it normally
// follows "movi", but in an MJPEG file without frames the "movi" size covers it.
inline void CollectFramesAndIndex(Avi& avi, const Chunk& list) {
    for (const Chunk& c : list.children) {
        if (c.id == "00dc") {
            avi.frames.push_back(&c);
        } else if (c.id == "idx1") {
            // Leaves out a last entry of fewer than 16 bytes.
            for (size_t e = 0; e + 16 <= c.size; e += 16) {
                avi.index.push_back(
                    IndexEntry{Code(avi.bytes, c.data + e), U32(avi.bytes, c.data + e + 4),
                               U32(avi.bytes, c.data + e + 8), U32(avi.bytes, c.data + e + 12)});
            }
        }
    }
}

// Stops at the first problem and leaves the members not yet reached null or empty.
inline Avi ParseAvi(const std::string& path) {
    Avi avi;
    avi.bytes = ReadBytes(path);
    const std::vector<uint8_t>& b = avi.bytes;
    if (b.size() < 12 || Code(b, 0) != "RIFF" || Code(b, 8) != "AVI ") {
        avi.error = "not a RIFF AVI file";
        return avi;
    }
    avi.riff.id = "RIFF";
    avi.riff.listType = "AVI ";
    avi.riff.size = U32(b, 4);
    avi.riff.data = 8;
    // The stored size leaves out the first eight bytes, so a file of 232 bytes says 224. The sum
    // is made in 64 bits, where a size near 4 GiB cannot wrap.
    if (static_cast<uint64_t>(avi.riff.size) + 8 != b.size()) {
        avi.error = "RIFF size " + std::to_string(avi.riff.size) + " for a file of " +
                    std::to_string(b.size()) + " bytes";
        return avi;
    }
    if (!WalkChildren(b, 12, b.size(), &avi.riff.children, &avi.error, 0)) {
        return avi;
    }
    const Chunk* hdrl = avi.riff.Find("hdrl");
    const Chunk* strl = hdrl ? hdrl->Find("strl") : nullptr;
    avi.avih = hdrl ? hdrl->Find("avih") : nullptr;
    avi.strh = strl ? strl->Find("strh") : nullptr;
    avi.strf = strl ? strl->Find("strf") : nullptr;
    avi.movi = avi.riff.Find("movi");
    if (!avi.avih || !avi.strh || !avi.strf || !avi.movi) {
        avi.error = "hdrl, avih, strh, strf or movi missing";
        return avi;
    }
    CollectFramesAndIndex(avi, *avi.movi);
    CollectFramesAndIndex(avi, avi.riff);
    // Must come before the loop below, which uses one position for both lists.
    if (avi.index.size() != avi.frames.size()) {
        avi.error = std::to_string(avi.index.size()) + " index entries for " +
                    std::to_string(avi.frames.size()) + " frames";
        return avi;
    }
    // Index offsets count from the "movi" code.
    const size_t moviCode = avi.movi->data;
    for (size_t i = 0; i < avi.index.size(); ++i) {
        const IndexEntry& e = avi.index[i];
        if (moviCode + e.offset != avi.frames[i]->at || e.size != avi.frames[i]->size ||
            e.id != "00dc") {
            avi.error = "index entry " + std::to_string(i) + " does not point at its chunk";
            return avi;
        }
    }
    return avi;
}

// A directory of its own under TMPDIR, removed with everything in it.
class TempDir {
  public:
    // mkdtemp replaces the X characters in place and therefore needs a writable buffer with a
    // terminating zero. If it fails, the path stays empty and the destructor removes nothing.
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/vt2-avi-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr) {
            m_path = buffer.data();
        }
    }
    ~TempDir() {
        // FTW_DEPTH visits the contents of a directory before the directory, which can then be
        // removed empty. FTW_PHYS keeps the walk from following symbolic links out of the tree.
        if (!m_path.empty()) {
            ::nftw(
                m_path.c_str(),
                [](const char* path, const struct stat*, int, FTW*) { return ::remove(path); }, 16,
                FTW_DEPTH | FTW_PHYS);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Builds a path and creates nothing.
    std::string File(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// While it lives, no file of the process may grow past `bytes`: writes beyond fail with EFBIG,
// as they would on a full disk.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        // By default SIGXFSZ ends the process; once it is ignored, the write returns an error
        // instead.
        m_savedHandler = ::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Lowers the soft limit alone, since an unprivileged process could not raise a lowered
        // hard limit again.
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { Lift(); }
    // May be called early and more than once; the destructor then has nothing left to do.
    void Lift() {
        if (!m_lifted) {
            ::setrlimit(RLIMIT_FSIZE, &m_saved);
            ::signal(SIGXFSZ, m_savedHandler);
            m_lifted = true;
        }
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit m_saved{};
    sighandler_t m_savedHandler = SIG_DFL;
    bool m_lifted = false;
};

// `manager` must stay the first member: libjpeg hands back a pointer to it, which JpegErrorExit
// casts to the whole trap.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg expects this handler not to return, and its default one ends the process. The jump lands
// at the setjmp in DecodeJpeg.
inline void JpegErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegErrorTrap*>(info->err)->jump, 1);
}

inline void JpegSilence(j_common_ptr) {}

// Decodes a JPEG stream into packed BGR; false for a stream libjpeg refuses.
inline bool DecodeJpeg(const std::vector<uint8_t>& stream, uint32_t* cols, uint32_t* rows,
                       std::vector<uint8_t>* bgr) {
    jpeg_decompress_struct info;
    JpegErrorTrap trap;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = JpegErrorExit;
    trap.manager.output_message = JpegSilence;
    // Errors in the calls below return here. The outputs may already be partly set by then, so
    // callers must look at the result first.
    if (setjmp(trap.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    // Has to stand between these two calls: reading the header sets a default color space, and
    // starting the decompression fixes the choice.
    info.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&info);
    *cols = info.output_width;
    *rows = info.output_height;
    bgr->assign(static_cast<size_t>(*cols) * *rows * 3, 0);
    // libjpeg advances output_scanline itself, and the row address is worked out from it before
    // each read.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = bgr->data() + static_cast<size_t>(info.output_scanline) * *cols * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

inline bool FfprobeInstalled() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // A PATH that ends in a colon leaves `start` equal to the size, where substr still gives an
    // empty string, and empty elements are skipped.
    while (start <= dirs.size()) {
        const size_t end = dirs.find(':', start);
        const std::string dir = dirs.substr(start, end == std::string::npos ? end : end - start);
        if (!dir.empty() && ::access((dir + "/ffprobe").c_str(), X_OK) == 0) {
            return true;
        }
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return false;
}

// ffprobe's view of the first video stream, decoding every frame: "codec_name=...",
// "width=...", "height=...", "nb_read_frames=..." lines; empty when ffprobe failed.
inline std::string Ffprobe(const std::string& file) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return std::string();
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    // Passed without a shell, so the file name needs no quoting.
    const char* argv[] = {"ffprobe",       "-v",
                          "error",         "-select_streams",
                          "v:0",           "-count_frames",
                          "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                          "-of",           "default=noprint_wrappers=1",
                          file.c_str(),    nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "ffprobe", &actions, nullptr, const_cast<char* const*>(argv), environ);
    // The parent's write end is closed right after this; read() would otherwise wait forever for
    // an end of stream.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::string output;
    if (spawned == 0) {
        char buffer[512];
        ssize_t n;
        // Drained before waitpid, because a child that fills the pipe would block and not exit.
        while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
            output.append(buffer, static_cast<size_t>(n));
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    // The spawn result comes first, so that without a child there is no wait.
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return std::string();
    }
    return output;
}

// ffmpeg's decode of a file's first video stream as packed BGR frames, one after the other;
// empty when ffmpeg is missing or failed.
inline std::vector<uint8_t> FfmpegBgrFrames(const std::string& file) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // Together with -nostdin this keeps ffmpeg from reading the input of the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const char* argv[] = {"ffmpeg", "-v", "error",    "-nostdin", "-i",    file.c_str(), "-map",
                          "0:v:0",  "-f", "rawvideo", "-pix_fmt", "bgr24", "-",          nullptr};
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    std::vector<uint8_t> output;
    if (spawned == 0) {
        uint8_t buffer[65536];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof(buffer))) > 0) {
            output.insert(output.end(), buffer, buffer + n);
        }
    }
    ::close(pipeFds[0]);
    // Output collected from a run that ends in failure is thrown away. One 8 x 8 frame from a good
    // run gives 192 bytes.
    int status = 0;
    if (spawned != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return {};
    }
    return output;
}

}  // namespace avitest

// A macro, because GTEST_SKIP returns from the function it stands in, which has to be the test
// body.
#define VT2_REQUIRE_FFPROBE()                           \
    do {                                                \
        if (!::avitest::FfprobeInstalled()) {           \
            GTEST_SKIP() << "ffprobe is not installed"; \
        }                                               \
    } while (0)

#endif  // VANTREL2_TESTS_IMAGING_AVITESTSUPPORT_H
