#ifndef VANTREL2_SRC_SHARED_HALTRACE_H
#define VANTREL2_SRC_SHARED_HALTRACE_H

#include <cstdint>

// Trace, debug and log hooks of the lower layers. Every failure site calls them; they produce
// no output and never change the calling thread's last error.

void HAL_TraceError(const char* function, const char* detail, const char* sourceFile, int line);
void HAL_TraceError(const char* function, uint32_t windowsError, const char* sourceFile, int line);
void HAL_TraceLastError(const char* function, const char* sourceFile, int line);

void HAL_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

typedef void* HALLogHandle;
HALLogHandle HAL_LogOpen(const char* fileName);
int HAL_LogPrintf(HALLogHandle log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void HAL_LogClose(HALLogHandle log);

#endif  // VANTREL2_SRC_SHARED_HALTRACE_H
