#ifndef VANTREL2_SRC_GIGE_GIGE_SETTINGS_H
#define VANTREL2_SRC_GIGE_GIGE_SETTINGS_H

#include <cstdint>
#include <functional>

// The two transport settings a GigE camera record reads when it is made, with the registry
// readers' conventions: the time-out in whole milliseconds ("GigEAsyncTimeout" / 1000, 0 when
// absent) and the retries ("GigENumberOfRetries", 0xFFFFFFFF when absent).
uint32_t gige_settings_async_timeout_ms();
uint32_t gige_settings_retries();

// Replaces the source of both settings (tests); an empty function restores the registry.
void gige_settings_override(std::function<uint32_t()> timeoutMs, std::function<uint32_t()> retries);

#endif  // VANTREL2_SRC_GIGE_GIGE_SETTINGS_H
