#ifndef VANTREL2_ERROR_H
#define VANTREL2_ERROR_H

#include "Vantrel2Types.h"

namespace Vantrel2 {

class ErrorDataHolder;
class InternalError;

// The value every fallible operation returns: a small handle on an immutable, shared payload.
// Copies share the payload; comparing two Errors compares payload identity, comparing with an
// ErrorType compares the type. One Error object must not be assigned on one thread while
// another thread uses it; distinct copies may be used anywhere.
class VT2_API Error {
  public:
    Error();
    Error(const Error& other);
    virtual ~Error();

    virtual Error& operator=(const Error& other);
    virtual bool operator==(const ErrorType& type) const;
    virtual bool operator==(const Error& other) const;
    virtual bool operator!=(const ErrorType& type) const;
    virtual bool operator!=(const Error& other) const;

    virtual ErrorType GetType() const;
    virtual const char* GetDescription() const;
    virtual unsigned int GetLine() const;
    virtual const char* GetFilename() const;
    virtual Error GetCause() const;
    virtual const char* GetBuildDate() const;
    virtual const char* CollectSupportInformation() const;
    // Writes the error and its chain of causes to standard error and flushes it.
    virtual void PrintErrorTrace() const;

  private:
    friend class InternalError;

    ErrorType m_type;
    ErrorDataHolder* m_holder;
};

}  // namespace Vantrel2

#endif  // VANTREL2_ERROR_H
