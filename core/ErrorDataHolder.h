#ifndef VANTREL2_CORE_ERRORDATAHOLDER_H
#define VANTREL2_CORE_ERRORDATAHOLDER_H

#include <memory>

#include "core/ErrorData.h"

namespace Vantrel2 {

// Keeps the exported classes down to one pointer; a new holder refers to the uninitialized
// payload.
class ErrorDataHolder {
  public:
    ErrorDataHolder() : payload(ErrorData::GetUninitializedPayload()) {}
    explicit ErrorDataHolder(std::shared_ptr<ErrorData> data) : payload(std::move(data)) {}

    std::shared_ptr<ErrorData> payload;
};

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_ERRORDATAHOLDER_H
