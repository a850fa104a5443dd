#include "core/ErrorData.h"

#include <cstring>

namespace Vantrel2 {

namespace {

// A payload that is never destroyed, as a pointer that owns nothing: every successful call and
// every new Error copy one, which then costs neither an allocation nor a count shared by all
// threads.
std::shared_ptr<ErrorData> Unowned(ErrorData* payload) {
    return std::shared_ptr<ErrorData>(std::shared_ptr<ErrorData>(), payload);
}

const char kUnknownFile[] = "Unknown file";
const char kUnknownBuildDate[] = "Unknown build date";

}  // namespace

void CopyErrorText(char (&field)[ErrorData::kTextSize], const char* text, const char* fallback) {
    const char* source = text != nullptr ? text : fallback;
    const size_t length = strnlen(source, ErrorData::kTextSize - 1);
    std::memcpy(field, source, length);
    field[length] = '\0';
}

ErrorData::ErrorData(unsigned int line, const char* filename, const char* buildDate, ErrorType type,
                     const char* description, std::shared_ptr<ErrorData> cause)
    : type(type), line(line), cause(std::move(cause)) {
    CopyErrorText(this->filename, filename, "<< No filename given. >>");
    CopyErrorText(this->description, description, "<< No description given. >>");
    CopyErrorText(this->buildDate, buildDate, "<< No build date given. >>");
}

std::shared_ptr<ErrorData> ErrorData::GetOkPayload() {
    // Built before the uninitialized payload on first use, never destroyed.
    static ErrorData* const ok =
        new ErrorData(0xFFFFFFFFu, kUnknownFile, kUnknownBuildDate, ErrorOk, "Ok.", nullptr);
    return Unowned(ok);
}

std::shared_ptr<ErrorData> ErrorData::GetUninitializedPayload() {
    static ErrorData* const uninitialized =
        (GetOkPayload(),
         new ErrorData(0xFFFFFFFFu, kUnknownFile, kUnknownBuildDate, ErrorUninitialized,
                       "This is an uninitialized error.", nullptr));
    return Unowned(uninitialized);
}

}  // namespace Vantrel2
