#ifndef VANTREL2_PLATFORM_H
#define VANTREL2_PLATFORM_H

// Symbols of the shared library are hidden unless marked; VT2_API marks the exported classes.
#if defined(__GNUC__)
#define VT2_API __attribute__((visibility("default")))
#else
#define VT2_API
#endif

// The library's version: major, minor, type and build.
#define VT2_LIBRARY_VERSION_MAJOR 2
#define VT2_LIBRARY_VERSION_MINOR 11
#define VT2_LIBRARY_VERSION_TYPE 3
#define VT2_LIBRARY_VERSION_BUILD 425

#endif  // VANTREL2_PLATFORM_H
