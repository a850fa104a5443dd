#ifndef VANTREL2_PLATFORM_SOURCEFILE_H
#define VANTREL2_PLATFORM_SOURCEFILE_H

namespace platform {

// The file name without its directories: failures and traces name their source file, not where
// the library happened to be built, so they look alike on every machine and leak no build path.
constexpr const char* SourceBaseName(const char* path) {
    const char* base = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            base = p + 1;
        }
    }
    return base;
}

}  // namespace platform

// The site's base name, found while compiling.
#define VT2_SOURCE_FILE                                                         \
    ([]() {                                                                     \
        constexpr const char* kBaseName = ::platform::SourceBaseName(__FILE__); \
        return kBaseName;                                                       \
    }())

#endif  // VANTREL2_PLATFORM_SOURCEFILE_H
