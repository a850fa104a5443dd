#include "core/ErrorData.h"

#include <cstring>

namespace Vantrel2 {

namespace {

void staticErrorDeleter(ErrorData*) {}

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
    // Every successful call hands this out: a handle per thread makes that a count raised on
    // the thread's own handle, not an allocation, nor a count all threads contend for. An Error
    // that outlives its thread keeps the handle's count alive; the payload is never freed.
    thread_local const std::shared_ptr<ErrorData> handle(ok, staticErrorDeleter);
    return handle;
}

std::shared_ptr<ErrorData> ErrorData::GetUninitializedPayload() {
    static ErrorData* const uninitialized =
        (GetOkPayload(),
         new ErrorData(0xFFFFFFFFu, kUnknownFile, kUnknownBuildDate, ErrorUninitialized,
                       "This is an uninitialized error.", nullptr));
    // Every Error starts with it; a handle per thread as above.
    thread_local const std::shared_ptr<ErrorData> handle(uninitialized, staticErrorDeleter);
    return handle;
}

}  // namespace Vantrel2
