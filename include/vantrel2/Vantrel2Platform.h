#ifndef VANTREL2_PLATFORM_H
#define VANTREL2_PLATFORM_H

// Symbols of the shared library are hidden unless marked; VT2_API marks the exported classes.
#if defined(__GNUC__)
#define VT2_API __attribute__((visibility("default")))
#else
#define VT2_API
#endif

#endif  // VANTREL2_PLATFORM_H
