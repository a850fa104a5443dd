#ifndef VANTREL2_CORE_GUIDBUILDERS_H
#define VANTREL2_CORE_GUIDBUILDERS_H

#include <string>

#include <vantrel2/Error.h>
#include <vantrel2/Vantrel2Types.h>

namespace Vantrel2 {

// Identity builders: an HVNGuid is a hash of a text of the device's identity values, so the
// same device enumerated again gets the same HVNGuid. None of them fails.
namespace GuidBuilders {

Error MakeGuidFromString(const std::string& text, HVNGuid* out);
Error MakeCameraGuid(const char* vendorName, const char* modelName, int serialNumber, HVNGuid* out);
Error MakeDeviceGuid(int a, int b, int c, int d, HVNGuid* out);
Error MakeGigEGuid(const char* vendorName, const char* modelName, int serialNumber, int ipAddress,
                   bool legacy, HVNGuid* out);

}  // namespace GuidBuilders
}  // namespace Vantrel2

#endif  // VANTREL2_CORE_GUIDBUILDERS_H
