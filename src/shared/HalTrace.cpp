#include "src/shared/HalTrace.h"

void HAL_TraceError(const char* /*function*/, const char* /*detail*/, const char* /*sourceFile*/,
                    int /*line*/) {}

void HAL_TraceError(const char* /*function*/, uint32_t /*windowsError*/, const char* /*sourceFile*/,
                    int /*line*/) {}

void HAL_TraceLastError(const char* /*function*/, const char* /*sourceFile*/, int /*line*/) {}

void HAL_DebugPrintf(const char* /*format*/, ...) {}

HALLogHandle HAL_LogOpen(const char* /*fileName*/) {
    return nullptr;
}

int HAL_LogPrintf(HALLogHandle /*log*/, const char* /*format*/, ...) {
    return 0;
}

void HAL_LogClose(HALLogHandle /*log*/) {}
