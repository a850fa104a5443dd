/*
 * Implements Error as a value that owns a small holder, whose shared payload carries the type,
 * texts and cause. Copies share the payload instead of duplicating its texts, and the accessors
 * read through the holder, so it must always contain a payload. A cause is handed out wrapped in a
 * new Error, which lets the trace follow the chain link by link.
 */
#include <vantrel2/Error.h>

#include <cstdio>

#include "core/ErrorDataHolder.h"

namespace Vantrel2 {

Error::Error() : m_type(ErrorUninitialized), m_holder(new ErrorDataHolder()) {}

Error::Error(const Error& other)
    : m_type(other.m_type), m_holder(new ErrorDataHolder(other.m_holder->payload)) {}

Error::~Error() {
    delete m_holder;
}

Error& Error::operator=(const Error& other) {
    if (this != &other) {
        m_holder->payload = other.m_holder->payload;
        m_type = m_holder->payload->type;
    }
    return *this;
}

bool Error::operator==(const ErrorType& type) const {
    return GetType() == type;
}

bool Error::operator==(const Error& other) const {
    // Compares identity, not content: a copy equals its source, but two payloads built separately
    // with the same type and texts differ.
    return m_holder->payload.get() == other.m_holder->payload.get();
}

bool Error::operator!=(const ErrorType& type) const {
    return !(*this == type);
}

bool Error::operator!=(const Error& other) const {
    return !(*this == other);
}

ErrorType Error::GetType() const {
    return m_holder->payload->type;
}

// The text lives in the payload, so the pointer is good only while some Error still refers to that
// payload.
const char* Error::GetDescription() const {
    return m_holder->payload->GetDescription();
}

unsigned int Error::GetLine() const {
    return m_holder->payload->GetLine();
}

const char* Error::GetFilename() const {
    return m_holder->payload->GetFilename();
}

Error Error::GetCause() const {
    // Stays uninitialized when there is no cause, which is what ends the loop in PrintErrorTrace.
    Error cause;
    if (std::shared_ptr<ErrorData> data = m_holder->payload->GetCause()) {
        cause.m_holder->payload = std::move(data);
        cause.m_type = cause.m_holder->payload->type;
    }
    return cause;
}

const char* Error::GetBuildDate() const {
    return m_holder->payload->GetBuildDate();
}

const char* Error::CollectSupportInformation() const {
    return nullptr;
}

void Error::PrintErrorTrace() const {
    FILE* stream = stderr;
    if (stream == nullptr) {
        return;
    }
    std::fprintf(stream, "Error Trace:\nSource: %s(%u) Built: %s - %s\n", GetFilename(), GetLine(),
                 GetBuildDate(), GetDescription());
    for (Error cause = GetCause(); cause.GetType() != ErrorUninitialized;
         cause = cause.GetCause()) {
        std::fprintf(stream, "+-> From: %s(%d) Built: %s - %s\n", cause.GetFilename(),
                     static_cast<int>(cause.GetLine()), cause.GetBuildDate(),
                     cause.GetDescription());
    }
    std::fflush(stream);
}

}  // namespace Vantrel2
