/*
 * Writes an image to disk in a chosen file format. The format-specific entry points turn an option
 * struct into the image-file library's flags and hand over to Save, which settles the format,
 * converts the pixels to a layout that format can hold, and sends them either to the JPEG encoder
 * or through a library bitmap. Raw output and colour-indexed BMP take routes of their own. Every
 * route writes through a PendingFile, where Open must succeed before the stream is used and Commit
 * must come last; leaving without Commit discards a pending temporary. The constructor of the one
 * global ImageFiler sets up the libraries the saves rely on.
 */
#include "imaging/ImageFiler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/ImageAccess.h"
#include "core/InternalError.h"
#include "imaging/codec/JpegFileWriter.h"

// The image-file library's header defines BOOL, BYTE, WORD, DWORD and RGBQUAD at global scope;
// it is included here only.
#include <FreeImage.h>
#include <tiffio.h>

namespace Vantrel2 {

namespace {

// The highest JPEG quality; larger values would reach the library's other JPEG flag bits.
const unsigned int kMaxJpegQuality = 100;
// The highest JPEG 2000 compression ratio the library accepts in its flags.
const unsigned int kMaxJpeg2000Ratio = 512;

// Changes nothing but a to z, whatever the locale, so the bytes of a multi-byte file name pass
// through as they are.
char AsciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Compares the last characters of the path with the ending, ignoring ASCII case. `length` must be
// the path's full length: for "shot.JPG" it is 8, so against ".jpg" the tail starts at index 4 and
// matches.
bool EndsWith(const char* path, size_t length, const char* ending) {
    const size_t n = std::strlen(ending);
    if (length < n) {
        // A path shorter than the ending would put the tail pointer before the start of the
        // string.
        return false;
    }
    const char* tail = path + length - n;
    for (size_t i = 0; i < n; ++i) {
        if (AsciiUpper(tail[i]) != AsciiUpper(ending[i])) {
            return false;
        }
    }
    return true;
}

// A snapshot of an image's layout. `data` is borrowed from the image, so a Geometry may be used
// only while that image lives and keeps the same buffer.
struct Geometry {
    unsigned int rows = 0;
    unsigned int cols = 0;
    unsigned int stride = 0;
    PixelFormat format = Mono8;
    const unsigned char* data = nullptr;
};

Geometry Read(const Image* image) {
    Geometry g;
    image->GetDimensions(&g.rows, &g.cols, &g.stride, &g.format);
    g.data = image->GetData();
    return g;
}

// Bytes of pixel data in one row without the stride's padding, rounded up to whole bytes. At 12
// bits per pixel, 5 columns are 60 bits, and (60 + 7) / 8 gives 8 bytes. The product is taken in
// 64 bits so that a wide row does not wrap.
unsigned long long RowBytes(const Geometry& g) {
    return (static_cast<unsigned long long>(Image::DetermineBitsPerPixel(g.format)) * g.cols + 7) /
           8;
}

// The pixels must lie inside the buffer before anything reads them.
Error CheckPixels(const Image* image, const Geometry& g) {
    // Empty images are turned away here, so the callers' row loops and the encoders have at least
    // one row, one column and a buffer to work on.
    if (g.rows == 0 || g.cols == 0 || g.data == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The image holds no pixels.");
    }
    return ImageAccess::CheckGeometry(*image);
}

// Where a save writes. A new file, or an existing regular file with one name, is written under
// a short temporary name in the same directory and renamed into place by Commit, so a failed
// save leaves the old file as it was; the replacement takes the old file's mode. Anything else
// at the path (a FIFO, a device, a file with further hard links) is written in place, as the
// caller asked for that very object, not for a new file with its name. A symbolic link is
// followed to what it names first, and stays a link. Destroyed uncommitted, a pending file
// removes its temporary.
class PendingFile {
  public:
    // Cleans up whatever Commit did not finish. After a successful Commit both members are empty
    // and nothing happens; after a failed rename the stream is already closed but the temporary's
    // name is still set, so it is removed here.
    ~PendingFile() {
        if (m_file != nullptr) {
            std::fclose(m_file);
        }
        if (!m_temporary.empty()) {
            ::unlink(m_temporary.c_str());
        }
    }

    // Chooses between a temporary and writing in place, and leaves the stream open for File. Call
    // it once per object, because it does not close a stream from an earlier call.
    Error Open(const char* path) {
        m_path = path;
        struct stat st;
        // lstat looks at the link itself, where stat would follow it. Resolving the link first
        // puts the temporary beside the real file, and the later rename then replaces that file
        // and not the link.
        if (::lstat(path, &st) == 0 && S_ISLNK(st.st_mode)) {
            char* resolved = ::realpath(path, nullptr);
            if (resolved == nullptr) {
                // A link to nothing yet: writing through it creates what it names.
                return OpenInPlace();
            }
            m_path = resolved;
            std::free(resolved);
        }
        // Nothing at the path means a new file, with no mode to carry over. Any other stat failure
        // goes to the plain open, which then reports whether the path can be written.
        if (::stat(m_path.c_str(), &st) != 0) {
            return errno == ENOENT ? OpenTemporary(nullptr) : OpenInPlace();
        }
        // A file the caller may not write is not replaced behind its back either: writing into
        // it fails as it would without the temporary.
        if (S_ISREG(st.st_mode) && st.st_nlink == 1 &&
            ::faccessat(AT_FDCWD, m_path.c_str(), W_OK, AT_EACCESS) == 0) {
            // Passing the stat result on lets the temporary take over the mode of the file it will
            // replace.
            return OpenTemporary(&st);
        }
        return OpenInPlace();
    }

    // The stream stays owned by this object, so callers must not close it. It is null before a
    // successful Open and again after Commit.
    FILE* File() const { return m_file; }

    // Finishes the save in a fixed order: flush, close, then rename. The new content gets the
    // final name only after both earlier steps succeed, so a full disk noticed at the flush still
    // leaves the old file in place. It needs an Open that succeeded.
    Error Commit() {
        // ferror also catches a write that failed earlier: the stream's error flag stays set even
        // if this last flush succeeds.
        const bool written = std::fflush(m_file) == 0 && std::ferror(m_file) == 0;
        const bool closed = std::fclose(m_file) == 0;
        // fclose gives up the stream even when it reports failure, so the pointer is dropped at
        // once; otherwise the destructor would close it a second time.
        m_file = nullptr;
        if (!written) {
            return VT2_ERROR(ErrorLowLevelFailure, "Failure on file write.");
        }
        if (!closed) {
            return VT2_ERROR(ErrorLowLevelFailure, "Failure on file close.");
        }
        // An empty name means the target was written in place and there is nothing to rename. If
        // the rename fails, the name stays set and the destructor removes the temporary.
        if (!m_temporary.empty()) {
            if (std::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
                return VT2_ERROR(ErrorLowLevelFailure, "Failure on file rename.");
            }
            m_temporary.clear();
        }
        return VT2_OK();
    }

  private:
    // Mode "wb" truncates an existing file at once, so on this path a save that fails later does
    // not bring the old content back.
    Error OpenInPlace() {
        m_file = std::fopen(m_path.c_str(), "wb");
        if (m_file == nullptr) {
            return VT2_ERROR(ErrorLowLevelFailure, "Failure on file open.");
        }
        return VT2_OK();
    }

    // `existing` is the file the temporary replaces, or null for a new file.
    Error OpenTemporary(const struct stat* existing) {
        // Shared by all threads. Each attempt takes the next number, so simultaneous saves in one
        // process get different names until the low 16 bits wrap round.
        static std::atomic<unsigned int> sequence{0};
        // Keeps the slash with the directory: "out/a.png" gives "out/", while a bare "a.png" gives
        // an empty string and so the current directory. The temporary has to be in the target's
        // directory because rename does not work across file systems.
        const size_t slash = m_path.rfind('/');
        const std::string directory =
            slash == std::string::npos ? std::string() : m_path.substr(0, slash + 1);
        for (int attempt = 0; attempt < 100; ++attempt) {
            // Fixed length, so any name that fits its directory has room for its temporary.
            char name[32];
            // Process id 4660 (0x1234) and sequence 5 give ".vt2-000012340005". Eight and four hex
            // digits after a five-character prefix make 17 characters, well within the buffer.
            std::snprintf(name, sizeof name, ".vt2-%08x%04x", static_cast<unsigned int>(::getpid()),
                          sequence.fetch_add(1) & 0xFFFFu);
            std::string temporary = directory + name;
            // O_EXCL makes the open fail if the name exists, even as a symbolic link, so no other
            // file is overwritten. For a new file, the process's umask narrows the 0666.
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0) {
                // The name is taken, perhaps by a leftover from a process that had the same id;
                // the next sequence number gives another one.
                if (errno == EEXIST) {
                    continue;
                }
                // A file the caller may write in a directory it may not add to: write into it.
                if (existing != nullptr && (errno == EACCES || errno == EPERM)) {
                    return OpenInPlace();
                }
                break;
            }
            // The mask keeps the permission bits and drops the file type: 0100640 becomes 0640.
            // fchmod sets them exactly, which the mode given to open cannot do because of the
            // umask. Once fdopen succeeds the stream owns the descriptor; until then a failure has
            // to close and unlink by hand.
            if ((existing != nullptr && ::fchmod(fd, existing->st_mode & 07777) != 0) ||
                (m_file = ::fdopen(fd, "wb")) == nullptr) {
                ::close(fd);
                ::unlink(temporary.c_str());
                break;
            }
            // Recorded only once the stream exists, since from here on the destructor is
            // responsible for removing the file.
            m_temporary = std::move(temporary);
            return VT2_OK();
        }
        // Reached when 100 names in a row were taken or when a step failed for another reason.
        return VT2_ERROR(ErrorLowLevelFailure, "Failure on file open.");
    }

    // The final target, with a symbolic link already replaced by what it names where that could be
    // resolved.
    std::string m_path;
    // Set only while a temporary waits for its rename; empty when writing in place and after a
    // successful Commit.
    std::string m_temporary;
    // Owned by this object from a successful Open until Commit or the destructor closes it.
    FILE* m_file = nullptr;
};

// The four procedures below let the library work on a PendingFile's stream, passed as the handle.
// Like fread, this one answers the number of whole items, not bytes.
unsigned DLL_CALLCONV ReadProc(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return static_cast<unsigned>(std::fread(buffer, size, count, static_cast<FILE*>(handle)));
}

// A short count tells the library that the write failed. It also sets the stream's error flag,
// which Commit tests, so the failure is noticed even if the library ignores the count.
unsigned DLL_CALLCONV WriteProc(void* buffer, unsigned size, unsigned count, fi_handle handle) {
    return static_cast<unsigned>(std::fwrite(buffer, size, count, static_cast<FILE*>(handle)));
}

// Answers 0 on success and non-zero on failure, as fseek does; the origin constants are passed
// through unchanged.
int DLL_CALLCONV SeekProc(fi_handle handle, long offset, int origin) {
    return std::fseek(static_cast<FILE*>(handle), offset, origin);
}

long DLL_CALLCONV TellProc(fi_handle handle) {
    return std::ftell(static_cast<FILE*>(handle));
}

// Saves the bitmap to the path through a pending file; the bitmap stays the caller's.
Error SaveBitmap(FREE_IMAGE_FORMAT fif, FIBITMAP* bitmap, const char* path, int flags) {
    PendingFile file;
    const Error opened = file.Open(path);
    if (opened != ErrorOk) {
        return opened;
    }
    FreeImageIO io;
    io.read_proc = ReadProc;
    io.write_proc = WriteProc;
    io.seek_proc = SeekProc;
    io.tell_proc = TellProc;
    // A failure returns before Commit, so the PendingFile's destructor discards the half-written
    // temporary.
    if (FreeImage_SaveToHandle(fif, bitmap, &io, static_cast<fi_handle>(file.File()), flags) !=
        TRUE) {
        return VT2_ERROR(ErrorFailed, "The specified file format could not be saved.");
    }
    return file.Commit();
}

// Lets a Bitmap release its memory through the library that allocated it, on every early return as
// well.
struct BitmapDeleter {
    void operator()(FIBITMAP* bitmap) const {
        if (bitmap != nullptr) {
            FreeImage_Unload(bitmap);
        }
    }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapDeleter>;

// Also used for sizes beyond INT_MAX, so a picture too large for the library reports the same
// error as one that does not fit in memory.
Error AllocationFailed() {
    return VT2_ERROR(ErrorAllocationFailed, "Failed to allocate the image file bitmap.");
}

// Copies the temporary's rows into a new bitmap, bottom row first as the library keeps them.
// A pixel format without a bitmap form answers success with *supported false and *out untouched.
Error BuildBitmap(const Geometry& g, ImageFileFormat format, Bitmap* out, bool* supported) {
    *supported = true;
    // The library takes its dimensions as int; a larger value would turn negative in the casts
    // below.
    if (g.cols > INT_MAX || g.rows > INT_MAX) {
        return AllocationFailed();
    }
    const int w = static_cast<int>(g.cols);
    const int h = static_cast<int>(g.rows);
    Bitmap bitmap;
    auto scanLine = [&](unsigned int y) { return FreeImage_GetScanLine(bitmap.get(), h - 1 - y); };
    // The row number is widened before the multiplication, so the offset of a row far into a large
    // buffer does not wrap at 32 bits.
    auto row = [&](unsigned int y) { return g.data + static_cast<size_t>(y) * g.stride; };
    switch (g.format) {
        case Mono8:
        case Raw8: {
            bitmap.reset(FreeImage_Allocate(w, h, 8, 0, 0, 0));
            if (!bitmap) {
                return AllocationFailed();
            }
            // An 8-bit bitmap stores palette indexes. With entry i set to grey level i, an index
            // is its own brightness and the samples can be copied unchanged.
            RGBQUAD* palette = FreeImage_GetPalette(bitmap.get());
            for (int i = 0; i < 256; ++i) {
                palette[i].rgbBlue = palette[i].rgbGreen = palette[i].rgbRed = static_cast<BYTE>(i);
            }
            for (unsigned int y = 0; y < g.rows; ++y) {
                // Copies the pixels and not the stride, because the source's padding and the
                // bitmap's own row padding can differ.
                std::memcpy(scanLine(y), row(y), g.cols);
            }
            break;
        }
        case Mono16:
        case Raw16:
        case SignedMono16:
            // All three formats share one unsigned 16-bit bitmap type; the samples are copied bit
            // for bit, without scaling.
            bitmap.reset(FreeImage_AllocateT(FIT_UINT16, w, h, 16, 0, 0, 0));
            if (!bitmap) {
                return AllocationFailed();
            }
            for (unsigned int y = 0; y < g.rows; ++y) {
                std::memcpy(scanLine(y), row(y), static_cast<size_t>(g.cols) * 2);
            }
            break;
        case Rgb16:
        case Bgr16:
            // This bitmap type keeps 16-bit samples red first. Rgb16 rows are therefore copied
            // whole, while Bgr16 needs its outer samples exchanged.
            bitmap.reset(FreeImage_AllocateT(FIT_RGB16, w, h, 48, 0, 0, 0));
            if (!bitmap) {
                return AllocationFailed();
            }
            for (unsigned int y = 0; y < g.rows; ++y) {
                BYTE* dst = scanLine(y);
                const unsigned char* src = row(y);
                if (g.format == Rgb16) {
                    std::memcpy(dst, src, static_cast<size_t>(g.cols) * 6);
                    continue;
                }
                // Six bytes per pixel: source bytes 4 and 5 (red) go to the front, 2 and 3 (green)
                // stay, 0 and 1 (blue) go to the end. memcpy moves each sample without requiring
                // the addresses to be aligned.
                for (unsigned int x = 0; x < g.cols; ++x, dst += 6, src += 6) {
                    std::memcpy(dst, src + 4, 2);
                    std::memcpy(dst + 2, src + 2, 2);
                    std::memcpy(dst + 4, src, 2);
                }
            }
            break;
        case Rgb8:
        case Bgr:
        case Rgbu:
        case Bgru: {
            const bool fourByte = (g.format == Rgbu || g.format == Bgru);
            // JPEG and PPM hold three channels, so the fourth byte is dropped for them: Rgbu
            // becomes a 24-bit bitmap for PPM but a 32-bit one for PNG.
            const bool keepFourth =
                fourByte && format != ImageFileFormatJpeg && format != ImageFileFormatPpm;
            const int srcBytes = fourByte ? 4 : 3;
            const int dstBytes = keepFourth ? 4 : 3;
            const bool redFirst = (g.format == Rgb8 || g.format == Rgbu);
            bitmap.reset(FreeImage_Allocate(w, h, dstBytes * 8, 0, 0, 0));
            if (!bitmap) {
                return AllocationFailed();
            }
            for (unsigned int y = 0; y < g.rows; ++y) {
                BYTE* dst = scanLine(y);
                const unsigned char* src = row(y);
                // The library's 24- and 32-bit pixels are blue first here, so blue-first rows of
                // equal pixel size are copied whole. Bgru losing its fourth byte still has to go
                // pixel by pixel.
                if (!redFirst && srcBytes == dstBytes) {
                    std::memcpy(dst, src, static_cast<size_t>(g.cols) * srcBytes);
                    continue;
                }
                for (unsigned int x = 0; x < g.cols; ++x, dst += dstBytes, src += srcBytes) {
                    // Brings both source orders to blue, green, red: an Rgb8 pixel of 10, 20, 30
                    // is stored as 30, 20, 10.
                    dst[0] = redFirst ? src[2] : src[0];
                    dst[1] = src[1];
                    dst[2] = redFirst ? src[0] : src[2];
                    if (keepFourth) {
                        dst[3] = src[3];
                    }
                }
            }
            break;
        }
        default:
            *supported = false;
            return VT2_OK();
    }
    *out = std::move(bitmap);
    return VT2_OK();
}

// JPEG files are coded by our own encoder straight from the temporary's rows, with
// the settings the image-file library's JPEG writer takes from the same flags, so each file is
// the one that library would write from the bitmap of the table above: the same bytes, without
// building that bitmap, and without the writer's copy of every row.
bool WritesJpegDirectly(PixelFormat format) {
    // These are the 8-bit-per-channel formats that BuildBitmap handles. For JPEG, ConvertForFormat
    // keeps or asks for just these, apart from the 12-bit formats that Save reduces to 8 bits
    // first.
    switch (format) {
        case Mono8:
        case Raw8:
        case Rgb8:
        case Bgr:
        case Rgbu:
        case Bgru:
            return true;
        default:
            return false;
    }
}

// The image-file library's reading of its JPEG save flags. The named qualities win over the
// number in the low seven bits (0 there is 75), the first subsampling flag of 4:1:1, 4:2:0,
// 4:2:2, 4:4:4 wins, and without one colour is 4:2:0. Its new bitmaps have 2835 dots per metre,
// which it writes as 72 dots per inch.
JpegFileSettings JpegSettings(int flags) {
    // True only if all bits of the flag are set, so a flag made of several bits is not matched by
    // one of them.
    auto has = [flags](int flag) { return (flags & flag) == flag; };
    JpegFileSettings settings;
    if (has(JPEG_QUALITYBAD)) {
        settings.quality = 10;
    } else if (has(JPEG_QUALITYAVERAGE)) {
        settings.quality = 25;
    } else if (has(JPEG_QUALITYNORMAL)) {
        settings.quality = 50;
    } else if (has(JPEG_QUALITYGOOD)) {
        settings.quality = 75;
    } else if (has(JPEG_QUALITYSUPERB)) {
        settings.quality = 100;
    } else {
        // Flags of 90 give quality 90. A quality of 0, even together with the progressive flag,
        // leaves the low seven bits empty and gives 75.
        settings.quality = (flags & 0x7F) == 0 ? 75 : (flags & 0x7F);
    }
    settings.progressive = has(JPEG_PROGRESSIVE);
    settings.optimize = has(JPEG_OPTIMIZE);
    // The factors are luma samples per chroma sample: 4 by 1 means one chroma sample for four
    // pixels across. If no flag matches, the defaults of JpegFileSettings stay.
    if (has(JPEG_SUBSAMPLING_411)) {
        settings.lumaHorizontal = 4;
        settings.lumaVertical = 1;
    } else if (has(JPEG_SUBSAMPLING_420)) {
        settings.lumaHorizontal = 2;
        settings.lumaVertical = 2;
    } else if (has(JPEG_SUBSAMPLING_422)) {
        settings.lumaHorizontal = 2;
        settings.lumaVertical = 1;
    } else if (has(JPEG_SUBSAMPLING_444)) {
        settings.lumaHorizontal = 1;
        settings.lumaVertical = 1;
    }
    settings.jfifHeader = !has(JPEG_BASELINE);
    settings.dotsPerInch = 72;
    return settings;
}

// Encodes the rows straight into a pending file. `g` must describe a buffer that stays alive
// during the call, and `dataSize` is the size of that whole buffer.
Error SaveJpegFile(const char* path, const Geometry& g, std::size_t dataSize, int flags) {
    // The same limit and error as in BuildBitmap, so an oversized picture fails alike on both
    // routes.
    if (g.cols > INT_MAX || g.rows > INT_MAX) {
        return AllocationFailed();
    }
    PendingFile file;
    const Error opened = file.Open(path);
    if (opened != ErrorOk) {
        return opened;
    }
    JpegPixels pixels;
    pixels.data = const_cast<unsigned char*>(g.data);  // only read
    pixels.size = dataSize;
    pixels.rows = g.rows;
    pixels.cols = g.cols;
    pixels.stride = g.stride;
    pixels.format = g.format;
    if (JpegFileWriter().Write(pixels, JpegSettings(flags), file.File()) != kJpegOk) {
        return VT2_ERROR(ErrorFailed, "The specified file format could not be saved.");
    }
    return file.Commit();
}

// The trace hook of the image-file side: the messages that the image-file library and the
// codecs below it emit while a save fails. Like the lower layers' hooks it produces no output;
// what matters is that nothing reaches the application's standard error, where a full disk
// would otherwise print a line for every strip of a picture.
void TraceImageLibraryMessage(FREE_IMAGE_FORMAT format, const char* message) {
    (void)format;
    (void)message;
}

// The image-file library leaves the TIFF codec's own handlers in place, and those print.
void TraceTiffMessage(const char* module, const char* format, va_list arguments) {
    // A longer message is cut to 511 characters and a terminator.
    char text[512];
    std::vsnprintf(text, sizeof(text), format, arguments);
    (void)module;
    TraceImageLibraryMessage(FIF_TIFF, text);
}

}  // namespace

// Its constructor runs during static initialisation, so a static object in another source file
// must not save images from its own constructor: the order between the two is not fixed.
ImageFiler g_imageFiler;

// The message hooks belong to the process and not to this object, so they also silence other code
// that uses the same copies of these libraries.
ImageFiler::ImageFiler() {
    FreeImage_Initialise(FALSE);
    FreeImage_SetOutputMessage(&TraceImageLibraryMessage);
    TIFFSetErrorHandler(&TraceTiffMessage);
    TIFFSetWarningHandler(&TraceTiffMessage);
}

// Ends the library use begun in the constructor; no save may still be running by then.
ImageFiler::~ImageFiler() {
    FreeImage_DeInitialise();
}

// Without indexed colour this is an ordinary save. With it, the picture is brought to Bgr, wrapped
// in a 24-bit bitmap, reduced to a palette and written directly, bypassing Save; that is why the
// null tests are repeated here.
Error ImageFiler::SaveBmp(const char* fileName, const BMPOption* option, Image* image) {
    if (option == nullptr || !option->indexedColor) {
        return Save(fileName, ImageFileFormatBmp, image, 0);
    }
    if (fileName == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The filename was NULL.");
    }
    if (image == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The image pointer was NULL.");
    }
    // Declared at this level because `bgr` may point to it, and its pixels are read further down.
    Image converted;
    Image* bgr = image;
    if (image->GetPixelFormat() != Bgr) {
        if (image->Convert(Bgr, &converted) != ErrorOk) {
            return VT2_ERROR(ErrorFailed, "Conversion to BGR format failed.");
        }
        bgr = &converted;
    }
    const Geometry g = Read(bgr);
    const Error pixels = CheckPixels(bgr, g);
    if (pixels != ErrorOk) {
        return pixels;
    }
    // Here the stride is passed as an int too, so it has the same limit as the dimensions. The
    // final TRUE in the call below says that the first row in memory is the top one.
    if (g.cols > INT_MAX || g.rows > INT_MAX || g.stride > INT_MAX) {
        return VT2_ERROR(ErrorFailed, "Failed creating intermediate image.");
    }
    // The library reads the pixels only.
    Bitmap full(FreeImage_ConvertFromRawBits(const_cast<BYTE*>(g.data), static_cast<int>(g.cols),
                                             static_cast<int>(g.rows), static_cast<int>(g.stride),
                                             24, 0xFF, 0xFF00, 0xFF0000, TRUE));
    if (!full) {
        return VT2_ERROR(ErrorFailed, "Failed creating intermediate image.");
    }
    // The quantizer works on a full-colour bitmap and returns a new one of 8-bit indexes with a
    // palette of up to 256 colours; both are released when the method returns.
    Bitmap indexed(FreeImage_ColorQuantize(full.get(), FIQ_WUQUANT));
    if (!indexed) {
        return VT2_ERROR(ErrorFailed, "Failed creating 8-bit color indexed image.");
    }
    return SaveBitmap(FIF_BMP, indexed.get(), fileName, 0);
}

// Packs the quality and the progressive switch into one flag word, which JpegSettings later takes
// apart. A quality of 150 is lowered to 100; no option leaves the flags at 0, which comes out as
// quality 75.
Error ImageFiler::SaveJpeg(const char* fileName, const JPEGOption* option, Image* image) {
    int flags = 0;
    if (option != nullptr) {
        flags = static_cast<int>(std::min(option->quality, kMaxJpegQuality)) |
                (option->progressive ? JPEG_PROGRESSIVE : 0);
    }
    return Save(fileName, ImageFileFormatJpeg, image, flags);
}

// The compression ratio travels as the flag value itself: 600 is lowered to 512, and no option
// passes 0, which leaves the choice to the library.
Error ImageFiler::SaveJpeg2000(const char* fileName, const JPG2Option* option, Image* image) {
    const int flags =
        option == nullptr ? 0 : static_cast<int>(std::min(option->quality, kMaxJpeg2000Ratio));
    return Save(fileName, ImageFileFormatJpeg2000, image, flags);
}

// Text output has to be asked for by an option with rawFormat off; without an option the samples
// are written in binary.
Error ImageFiler::SavePgm(const char* fileName, const PGMOption* option, Image* image) {
    const int flags = (option != nullptr && !option->rawFormat) ? PNM_SAVE_ASCII : 0;
    return Save(fileName, ImageFileFormatPgm, image, flags);
}

Error ImageFiler::SavePpm(const char* fileName, const PPMOption* option, Image* image) {
    const int flags = (option != nullptr && !option->rawFormat) ? PNM_SAVE_ASCII : 0;
    return Save(fileName, ImageFileFormatPpm, image, flags);
}

Error ImageFiler::SavePng(const char* fileName, const PNGOption* option, Image* image) {
    int flags = 0;
    if (option != nullptr) {
        // The level shares the flag word with the interlace bit, so a value above 9 is refused and
        // not capped as the JPEG quality is. Level 0 without interlacing gives flags of 0, the
        // same as no option.
        if (option->compressionLevel > 9) {
            return VT2_ERROR(ErrorInvalidParameter, "Invalid compression level.");
        }
        flags =
            static_cast<int>(option->compressionLevel) | (option->interlaced ? PNG_INTERLACED : 0);
    }
    return Save(fileName, ImageFileFormatPng, image, flags);
}

Error ImageFiler::SaveTiff(const char* fileName, const TIFFOption* option, Image* image) {
    int flags = 0;
    if (option != nullptr) {
        // No option leaves the flags at 0, the library's own choice of compression, whereas
        // TiffCompressionNone asks for uncompressed data explicitly. A value outside the list is
        // refused before a file is opened.
        switch (option->compression) {
            case TiffCompressionNone:
                flags = TIFF_NONE;
                break;
            case TiffCompressionPackBits:
                flags = TIFF_PACKBITS;
                break;
            case TiffCompressionDeflate:
                flags = TIFF_DEFLATE;
                break;
            case TiffCompressionAdobeDeflate:
                flags = TIFF_ADOBE_DEFLATE;
                break;
            case TiffCompressionCcittFax3:
                flags = TIFF_CCITTFAX3;
                break;
            case TiffCompressionCcittFax4:
                flags = TIFF_CCITTFAX4;
                break;
            case TiffCompressionLzw:
                flags = TIFF_LZW;
                break;
            case TiffCompressionJpeg:
                flags = TIFF_JPEG;
                break;
            default:
                return VT2_ERROR(ErrorInvalidParameter, "Unable to determine the file option.");
        }
    }
    return Save(fileName, ImageFileFormatTiff, image, flags);
}

// Saves with flags of 0, so each format uses its default settings. Save also comes back through
// here with a picture reduced from 12 to 8 bits.
Error ImageFiler::SaveWithFormat(const char* fileName, ImageFileFormat format, Image* image) {
    return Save(fileName, format, image, 0);
}

// Finds the format from the path's ending without regard to case, so "scan.TIFF" is a TIFF. On
// failure `*format` keeps its old value.
Error ImageFiler::GetFormatFromExtension(const char* path, ImageFileFormat* format) {
    if (path == nullptr || format == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "One of the parameters given was NULL.");
    }
    const size_t length = std::strlen(path);
    // The shortest endings have four characters, so "a.b" cannot match any of them.
    if (length < 4) {
        return VT2_ERROR(ErrorInvalidParameter,
                         "The path given was too short to hold a file extension.");
    }
    static const struct {
        const char* ending;
        ImageFileFormat format;
    } kEndings[] = {
        {".pgm", ImageFileFormatPgm},      {".ppm", ImageFileFormatPpm},
        {".bmp", ImageFileFormatBmp},      {".jpg", ImageFileFormatJpeg},
        {".jpeg", ImageFileFormatJpeg},    {".tif", ImageFileFormatTiff},
        {".tiff", ImageFileFormatTiff},    {".png", ImageFileFormatPng},
        {".jp2", ImageFileFormatJpeg2000}, {".raw", ImageFileFormatRaw},
    };
    // The order of the table does not matter, as no ending in it is the tail of another: ".tiff"
    // does not end in ".tif".
    for (const auto& entry : kEndings) {
        if (EndsWith(path, length, entry.ending)) {
            *format = entry.format;
            return VT2_OK();
        }
    }
    return VT2_ERROR(ErrorInvalidParameter, "The given path has an unrecognizable file extension.");
}

// Answers the library's number as an int, which Save casts back. Anything not listed becomes BMP,
// so the caller has to check the range first, as Save does.
int ImageFiler::GetFreeImageFormat(ImageFileFormat format) {
    switch (format) {
        case ImageFileFormatPgm:
            return FIF_PGM;
        case ImageFileFormatPpm:
            return FIF_PPM;
        case ImageFileFormatJpeg:
            return FIF_JPEG;
        case ImageFileFormatJpeg2000:
            return FIF_JP2;
        case ImageFileFormatTiff:
            return FIF_TIFF;
        case ImageFileFormatPng:
            return FIF_PNG;
        default:
            return FIF_BMP;
    }
}

// Fills `temporary` with a version of the source that the file format can store. It answers false
// when a conversion fails or the pair is not supported, and Save reports both as an unsupported
// output format.
bool ImageFiler::ConvertForFormat(Image* source, Image* temporary, PixelFormat sourceFormat,
                                  ImageFileFormat format) {
    // Starts from the source each time, not from an earlier result in `temporary`.
    auto to = [&](PixelFormat target) { return source->Convert(target, temporary) == ErrorOk; };
    auto asIs = [&]() {
        *temporary = *source;
        return true;
    };
    // The range test relies on the enumerators from PGM to PNG being consecutive, with the
    // library-written formats inside that range.
    const bool fileFormat = format >= ImageFileFormatPgm && format <= ImageFileFormatPng;
    switch (sourceFormat) {
        case Yuv411:
        case Yuv422:
        case Yuv444:
            if (!to(Rgb8)) {
                return false;
            }
            // For PGM the grey version is also made from the YUV source and takes the place of the
            // RGB one. YUV is handled before the range test, so an unknown format gets past here
            // and is refused later in Save.
            return format == ImageFileFormatPgm ? to(Mono8) : true;
        default:
            break;
    }
    if (!fileFormat) {
        return false;
    }
    switch (sourceFormat) {
        case Mono8:
        case Raw8:
            return format == ImageFileFormatPpm ? to(Rgb8) : asIs();
        case Mono12:
            // PGM keeps the depth by widening to 16 bits. The formats that take the 12-bit picture
            // as it is rely on Save to reduce it to 8 bits afterwards.
            return format == ImageFileFormatPgm   ? to(Mono16)
                   : format == ImageFileFormatPpm ? to(Rgb8)
                                                  : asIs();
        case Raw12:
            return format == ImageFileFormatPgm   ? to(Raw16)
                   : format == ImageFileFormatPpm ? to(Rgb8)
                                                  : asIs();
        case Mono16:
        case Raw16:
        case SignedMono16:
            // PGM, TIFF and PNG keep the 16-bit samples; the other formats get 8-bit colour.
            return (format == ImageFileFormatPgm || format == ImageFileFormatTiff ||
                    format == ImageFileFormatPng)
                       ? asIs()
                       : to(Rgb8);
        case Rgb16:
        case Bgr16:
            // TIFF and PNG can keep 16 bits per channel, PGM holds grey only, and the rest get
            // 8-bit colour.
            return format == ImageFileFormatPgm                                      ? to(Mono8)
                   : (format == ImageFileFormatTiff || format == ImageFileFormatPng) ? asIs()
                                                                                     : to(Rgb8);
        case Rgb8:
        case Bgr:
        case Rgbu:
        case Bgru:
            return format == ImageFileFormatPgm ? to(Mono8) : asIs();
        default:
            // A JPEG-compressed source ends here, so it can be saved only as raw.
            return false;
    }
}

// The common path of the saves. It settles the format, checks and converts the pixels, then picks
// the encoder; the checks come before the path is touched, so a refused image leaves an existing
// file alone.
Error ImageFiler::Save(const char* fileName, ImageFileFormat format, Image* image, int flags) {
    if (fileName == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The filename was NULL.");
    }
    if (image == nullptr) {
        return VT2_ERROR(ErrorInvalidParameter, "The image pointer was NULL.");
    }
    if (format == ImageFileFormatFromExtension) {
        const Error lookup = GetFormatFromExtension(fileName, &format);
        if (lookup != ErrorOk) {
            return VT2_ERROR_CAUSE(ErrorInvalidParameter, lookup,
                                   "Unable to determine the file format from the given path.");
        }
    }
    // Raw output leaves before any conversion, because it stores the image's own bytes.
    if (format == ImageFileFormatRaw) {
        return SaveRaw(fileName, image);
    }
    const Geometry source = Read(image);
    // A compressed image has no rows of pixels to check against its buffer; ConvertForFormat
    // refuses it just below.
    if (source.format != JpegCompressed) {
        const Error pixels = CheckPixels(image, source);
        if (pixels != ErrorOk) {
            return pixels;
        }
    }
    Image temporary;
    if (!ConvertForFormat(image, &temporary, source.format, format)) {
        return VT2_ERROR(ErrorInvalidParameter, "The specified output format is not supported.");
    }
    const Geometry g = Read(&temporary);
    // PGM and PPM do not get here, as ConvertForFormat has already changed their 12-bit sources.
    // The others are reduced to 8 bits and saved by a second pass, which cannot come back to this
    // branch because its source is 8-bit.
    if (g.format == Mono12 || g.format == Raw12) {
        const bool mono = (g.format == Mono12);
        Image reduced;
        const Error reduction = temporary.Convert(mono ? Mono8 : Raw8, &reduced);
        if (reduction != ErrorOk) {
            return mono ? VT2_ERROR_CAUSE(ErrorImageConversionFailed, reduction,
                                          "Failed to downsample Mono12 image to Mono8.")
                        : VT2_ERROR_CAUSE(ErrorImageConversionFailed, reduction,
                                          "Failed to downsample Raw12 image to Raw8.");
        }
        return SaveWithFormat(fileName, format, &reduced);
    }
    // The first check covered the caller's image; this one covers the converted copy, whose buffer
    // is what the encoders read.
    const Error pixels = CheckPixels(&temporary, g);
    if (pixels != ErrorOk) {
        return pixels;
    }
    if (format == ImageFileFormatJpeg && WritesJpegDirectly(g.format)) {
        return SaveJpegFile(fileName, g, temporary.GetDataSize(), flags);
    }
    Bitmap bitmap;
    bool supported = true;
    const Error built = BuildBitmap(g, format, &bitmap, &supported);
    if (built != ErrorOk) {
        return built;
    }
    // The range is tested again because YUV sources pass ConvertForFormat with any format, and
    // GetFreeImageFormat would turn an unknown one into BMP.
    if (!supported || format < ImageFileFormatPgm || format > ImageFileFormatPng) {
        return VT2_ERROR(ErrorInvalidParameter, "The specified file format is not supported.");
    }
    return SaveBitmap(static_cast<FREE_IMAGE_FORMAT>(GetFreeImageFormat(format)), bitmap.get(),
                      fileName, flags);
}

// Writes the bare data with no header, so a reader has to know the size and pixel format from
// elsewhere. Save has already tested both pointers for null.
Error ImageFiler::SaveRaw(const char* fileName, const Image* image) {
    const Geometry g = Read(image);
    // A compressed image is written as the stream it holds.
    const bool stream = (g.format == JpegCompressed);
    if (!stream) {
        const Error pixels = CheckPixels(image, g);
        if (pixels != ErrorOk) {
            return pixels;
        }
    } else if (g.data == nullptr && image->GetDataSize() != 0) {
        // A compressed image with no data at all is allowed and gives an empty file; a size
        // without a buffer is not.
        return VT2_ERROR(ErrorInvalidParameter, "The image holds no pixels.");
    }
    // Opened only after the checks, so a refused image does not create or truncate anything.
    PendingFile file;
    const Error opened = file.Open(fileName);
    if (opened != ErrorOk) {
        return opened;
    }
    if (stream) {
        const size_t size = image->GetDataSize();
        // The test for 0 keeps a null data pointer away from fwrite.
        if (size != 0 && std::fwrite(g.data, 1, size, file.File()) != size) {
            return VT2_ERROR(ErrorLowLevelFailure, "Failure on file write.");
        }
    } else {
        // Rows are read at stride distance but written without padding: an 8-bit image of 640
        // columns with a stride of 648 puts 640 bytes per row into the file.
        const size_t rowBytes = static_cast<size_t>(RowBytes(g));
        for (unsigned int y = 0; y < g.rows; ++y) {
            if (std::fwrite(g.data + static_cast<size_t>(y) * g.stride, 1, rowBytes, file.File()) !=
                rowBytes) {
                return VT2_ERROR(ErrorLowLevelFailure, "Failure on file write.");
            }
        }
    }
    return file.Commit();
}

}  // namespace Vantrel2
