/*
 * Builds the payload behind an Error and hands it out. Both formatting constructors go through
 * Build, and ToError then shares the payload with the Error, so the Error stays valid after the
 * temporary builder of the macros is gone. A cause is linked by sharing its payload as well, which
 * keeps the lower failure alive as long as the upper one.
 */
#include "core/InternalError.h"

#include <cstdarg>
#include <cstdio>

#include "core/ErrorDataHolder.h"

namespace Vantrel2 {

InternalError::InternalError(unsigned int line, const char* file, const char* date,
                             const char* time, ErrorType type, const char* format, ...)
    : m_holder(new ErrorDataHolder()) {
    va_list args;
    va_start(args, format);
    Build(line, file, date, time, type, nullptr, format, args);
    va_end(args);
}

InternalError::InternalError(unsigned int line, const char* file, const char* date,
                             const char* time, ErrorType type, const InternalError& cause,
                             const char* format, ...)
    : m_holder(new ErrorDataHolder()) {
    va_list args;
    va_start(args, format);
    Build(line, file, date, time, type, &cause, format, args);
    va_end(args);
}

// Takes over the payload the Error already has, so a cause made this way refers to the same
// record.
InternalError::InternalError(const Error& error)
    : m_holder(new ErrorDataHolder(error.m_holder->payload)) {}

InternalError::InternalError(ErrorType type) : m_holder(new ErrorDataHolder()) {
    if (type == ErrorOk) {
        m_holder->payload = ErrorData::GetOkPayload();
    }
}

// Frees only the holder; payloads already handed out live on through their own references.
InternalError::~InternalError() {
    delete m_holder;
}

void InternalError::Build(unsigned int line, const char* file, const char* date, const char* time,
                          ErrorType type, const InternalError* cause, const char* format,
                          va_list args) {
    char buildDate[ErrorData::kTextSize];
    std::snprintf(buildDate, sizeof buildDate, "%s %s", date != nullptr ? date : "",
                  time != nullptr ? time : "");
    char description[ErrorData::kTextSize];
    // Stays null when there is no format, so the payload can tell no text from an empty one. Text
    // longer than the array is cut to kTextSize - 1 characters.
    const char* text = nullptr;
    if (format != nullptr) {
        std::vsnprintf(description, sizeof description, format, args);
        text = description;
    }
    m_holder->payload = std::make_shared<ErrorData>(
        line, file, buildDate, type, text,
        cause != nullptr ? cause->m_holder->payload : std::shared_ptr<ErrorData>());
}

// Payload and type are set together so that the two agree in the result.
void InternalError::ToError(Error& out) const {
    out.m_holder->payload = m_holder->payload;
    out.m_type = m_holder->payload->type;
}

Error InternalError::ToError() const {
    Error out;
    ToError(out);
    return out;
}

Error InternalError::Success() {
    Error out;
    out.m_holder->payload = ErrorData::GetOkPayload();
    out.m_type = ErrorOk;
    return out;
}

Error PassThroughError(unsigned int line, const char* file, const char* date, const char* time,
                       const Error& lower) {
    // The lower Error is both the source of type and text and the cause. Passing its text through
    // "%s" matters for one such as "50% done", whose percent sign would otherwise be read as a
    // conversion.
    return InternalError(line, file, date, time, lower.GetType(), InternalError(lower), "%s",
                         lower.GetDescription())
        .ToError();
}

}  // namespace Vantrel2
