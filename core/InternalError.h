#ifndef VANTREL2_CORE_INTERNALERROR_H
#define VANTREL2_CORE_INTERNALERROR_H

#include <cstdarg>

#include <vantrel2/Error.h>

#include "platform/SourceFile.h"

namespace Vantrel2 {

class ErrorDataHolder;

// The builder every failure site makes its Error with. Use the macros below so the site's file,
// line and build time are filled in.
class InternalError {
  public:
    InternalError(unsigned int line, const char* file, const char* date, const char* time,
                  ErrorType type, const char* format, ...) __attribute__((format(printf, 7, 8)));
    InternalError(unsigned int line, const char* file, const char* date, const char* time,
                  ErrorType type, const InternalError& cause, const char* format, ...)
        __attribute__((format(printf, 8, 9)));
    explicit InternalError(const Error& error);
    // The success form: ErrorOk refers to the shared "Ok." payload.
    explicit InternalError(ErrorType type);
    virtual ~InternalError();

    InternalError(const InternalError&) = delete;
    InternalError& operator=(const InternalError&) = delete;

    void ToError(Error& out) const;
    Error ToError() const;
    // The success value, made without a builder of its own: every successful call returns one.
    static Error Success();

  private:
    void Build(unsigned int line, const char* file, const char* date, const char* time,
               ErrorType type, const InternalError* cause, const char* format, va_list args);

    ErrorDataHolder* m_holder;
};

// The lower description becomes the text as it is; it is never used as a format.
Error PassThroughError(unsigned int line, const char* file, const char* date, const char* time,
                       const Error& lower);

}  // namespace Vantrel2

// An Error of the failure site: VT2_ERROR(ErrorFailed, "Text %u.", value).
#define VT2_ERROR(type, ...)                                                                       \
    (::Vantrel2::InternalError(__LINE__, VT2_SOURCE_FILE, __DATE__, __TIME__, (type), __VA_ARGS__) \
         .ToError())

// An Error of the failure site with a lower Error as its cause.
#define VT2_ERROR_CAUSE(type, cause, ...)                                             \
    (::Vantrel2::InternalError(__LINE__, VT2_SOURCE_FILE, __DATE__, __TIME__, (type), \
                               ::Vantrel2::InternalError(cause), __VA_ARGS__)         \
         .ToError())

// Passes a lower failure on with its own type and description, naming this site as the source.
#define VT2_ERROR_PASS(lower) \
    (::Vantrel2::PassThroughError(__LINE__, VT2_SOURCE_FILE, __DATE__, __TIME__, (lower)))

// The shared success value.
#define VT2_OK() (::Vantrel2::InternalError::Success())

#endif  // VANTREL2_CORE_INTERNALERROR_H
