#ifndef VANTREL2_SRC_SHARED_HALTRACE_H
#define VANTREL2_SRC_SHARED_HALTRACE_H

#include <cstdint>

#include "platform/SourceFile.h"

// Trace, debug and log hooks of the lower layers. Every failure site calls them; they produce
// no output and never change the calling thread's last error.

void HAL_TraceError(const char* function, const char* detail, const char* sourceFile, int line);
void HAL_TraceError(const char* function, uint32_t windowsError, const char* sourceFile, int line);
void HAL_TraceLastError(const char* function, const char* sourceFile, int line);

// A trace of the enclosing function at this line, its file named by base name.
#define HAL_TRACE(detail) HAL_TraceError(__func__, (detail), VT2_SOURCE_FILE, __LINE__)
#define HAL_TRACE_LAST_ERROR() HAL_TraceLastError(__func__, VT2_SOURCE_FILE, __LINE__)

void HAL_DebugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

typedef void* HALLogHandle;
HALLogHandle HAL_LogOpen(const char* fileName);
int HAL_LogPrintf(HALLogHandle log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void HAL_LogClose(HALLogHandle log);

#endif  // VANTREL2_SRC_SHARED_HALTRACE_H
