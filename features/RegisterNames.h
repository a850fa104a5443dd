#ifndef VANTREL2_FEATURES_REGISTERNAMES_H
#define VANTREL2_FEATURES_REGISTERNAMES_H

namespace Vantrel2 {

// The name of the command register at `offset` from the command-register base, for display:
// "Invalid" for an offset that is not a multiple of 4, "Unknown" for one without a name. The
// text is static and the same pointer on every call; callers neither free nor change it. Reads
// constant data only, so any thread may call it at any time.
const char* LookupRegisterName(unsigned int offset);

}  // namespace Vantrel2

#endif  // VANTREL2_FEATURES_REGISTERNAMES_H
