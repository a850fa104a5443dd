#ifndef VANTREL2_CORE_ERRORDATA_H
#define VANTREL2_CORE_ERRORDATA_H

#include <memory>

#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// The immutable payload behind an Error. Texts are held in fixed fields, cut to 511 characters.
class ErrorData {
  public:
    static constexpr unsigned int kTextSize = 512;

    ErrorData(unsigned int line, const char* filename, const char* buildDate, ErrorType type,
              const char* description, std::shared_ptr<ErrorData> cause);
    virtual ~ErrorData() = default;

    ErrorData(const ErrorData&) = delete;
    ErrorData& operator=(const ErrorData&) = delete;

    unsigned int GetLine() const { return line; }
    std::shared_ptr<ErrorData> GetCause() const { return cause; }
    const char* GetFilename() const { return filename; }
    const char* GetDescription() const { return description; }
    const char* GetBuildDate() const { return buildDate; }

    // The two static payloads. Each call hands out a fresh reference whose deleter frees
    // nothing; the payloads themselves live until the process ends, so no static object of
    // another unit can outlive or precede them.
    static std::shared_ptr<ErrorData> GetOkPayload();
    static std::shared_ptr<ErrorData> GetUninitializedPayload();

    const ErrorType type;

  private:
    unsigned int line;
    char filename[kTextSize];
    char description[kTextSize];
    char buildDate[kTextSize];
    std::shared_ptr<ErrorData> cause;
};

// Copies at most kTextSize - 1 characters of `text` (or `fallback` when it is null) and
// terminates the field.
void CopyErrorText(char (&field)[ErrorData::kTextSize], const char* text, const char* fallback);

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_ERRORDATA_H
