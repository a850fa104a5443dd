/*
 * Keeps named POSIX shared memory as a counted header followed by the caller's payload. Open and
 * the destructor both take the file lock before they touch the header, so the count, the removed
 * flag and the first initialisation are settled by one handle at a time. Each opened segment holds
 * the descriptor and mapping that its destructor needs to give the handle back. Names follow one
 * per-user scheme, which lets RemoveAllWithPrefix find segments by listing a directory.
 */
#include "platform/SharedSegment.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/StateDirectory.h"
#include "platform/WinError.h"

namespace platform {

namespace {

constexpr uint32_t kMagic = 0x56543253;  // "VT2S"
// The payload starts here, past the 16 bytes of Header; since mmap answers page-aligned memory, it
// is aligned to 64 bytes.
constexpr size_t kHeaderSize = 64;

struct Header {
    uint32_t magic;
    uint32_t handles;
    uint32_t removed;
    uint32_t payloadSize;
};

// A portable shared memory name has one slash, at its front, so separators inside become '_':
// "Global\Slot" gives "Global_Slot".
std::string NamePart(const std::string& text) {
    std::string out;
    for (char c : text) {
        out += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
    }
    return out;
}

std::string SystemPrefix() {
    return "vt2." + std::to_string(::getuid()) + ".";
}

// A signal can interrupt the wait, so it is retried. The lock belongs to the open file
// description, so two opens within one process shut each other out as well.
void LockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

uint32_t FromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return kErrorAccessDenied;
        case ENOMEM:
        case ENOSPC:
            return kErrorNotEnoughMemory;
        case EINVAL:
        case ENAMETOOLONG:
            return kErrorInvalidParameter;
        default:
            return kErrorGenFailure;
    }
}

}  // namespace

std::string SharedSegment::SystemName(const std::string& name) {
    return "/" + SystemPrefix() + NamePart(ObjectNamePrefix()) + NamePart(name);
}

void SharedSegment::RemoveAllWithPrefix(const std::string& prefix) {
    const std::string start = SystemPrefix() + NamePart(prefix);
    if (prefix.empty()) {
        return;  // never sweep the objects of unprefixed (real) use
    }
    DIR* listing = ::opendir("/dev/shm");
    if (listing == nullptr) {
        return;
    }
    while (struct dirent* entry = ::readdir(listing)) {
        if (std::strncmp(entry->d_name, start.c_str(), start.size()) == 0) {
            ::shm_unlink((std::string("/") + entry->d_name).c_str());
        }
    }
    ::closedir(listing);
}

std::shared_ptr<SharedSegment> SharedSegment::Open(const std::string& name, size_t payloadSize,
                                                   const std::function<void(void*)>& initialise,
                                                   bool* created, uint32_t* error) {
    const std::string systemName = SystemName(name);
    const size_t size = kHeaderSize + payloadSize;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = ::shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = FromErrno(errno);
            return nullptr;
        }
        LockFile(fd);
        struct stat info {};
        bool fresh = false;
        if (::fstat(fd, &info) != 0) {
            *error = FromErrno(errno);
            ::close(fd);
            return nullptr;
        }
        // Size zero means the object has not been set up yet, and whoever holds the lock does it.
        // With a payload of 100 bytes it becomes 164 bytes long; a later open asking for 200 needs
        // 264 and is refused.
        if (info.st_size == 0) {
            if (::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                *error = FromErrno(errno);
                ::shm_unlink(systemName.c_str());
                ::close(fd);
                return nullptr;
            }
            fresh = true;
        } else if (static_cast<size_t>(info.st_size) < size) {
            *error = kErrorInvalidParameter;  // an existing object smaller than asked for
            ::close(fd);
            return nullptr;
        }
        void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (base == MAP_FAILED) {
            *error = FromErrno(errno);
            ::close(fd);
            return nullptr;
        }
        auto* header = static_cast<Header*>(base);
        void* payload = static_cast<uint8_t*>(base) + kHeaderSize;
        if (fresh) {
            header->handles = 0;
            header->removed = 0;
            header->payloadSize = static_cast<uint32_t>(payloadSize);
            if (initialise) {
                initialise(payload);
            }
            // Written last: the new memory is zeroed, so the magic marks a header and payload that
            // are ready.
            header->magic = kMagic;
        }
        if (header->removed != 0 || header->magic != kMagic) {
            // Lost the race with the last close: that object is on its way out.
            ::munmap(base, size);
            ::close(fd);
            continue;
        }
        ++header->handles;
        ::flock(fd, LOCK_UN);

        std::shared_ptr<SharedSegment> segment(new SharedSegment());
        segment->m_systemName = systemName;
        segment->m_fd = fd;
        segment->m_base = base;
        segment->m_size = size;
        segment->m_payload = payload;
        *created = fresh;
        *error = kErrorSuccess;
        return segment;
    }
    *error = kErrorGenFailure;
    return nullptr;
}

SharedSegment::~SharedSegment() {
    LockFile(m_fd);
    auto* header = static_cast<Header*>(m_base);
    if (--header->handles == 0) {
        // Marked before the unlock, since an open may already hold a descriptor for this object
        // and be waiting for the lock; the unlinked name alone would not tell it to retry.
        header->removed = 1;
        ::shm_unlink(m_systemName.c_str());
    }
    ::flock(m_fd, LOCK_UN);
    ::munmap(m_base, m_size);
    ::close(m_fd);
}

}  // namespace platform
