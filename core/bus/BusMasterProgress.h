#ifndef VANTREL2_CORE_BUS_BUSMASTERPROGRESS_H
#define VANTREL2_CORE_BUS_BUSMASTERPROGRESS_H

#include <functional>
#include <string>

namespace Vantrel2 {

// Where the bus registry's progress texts go. Nothing listens by default, so composing a text
// costs one check; a test (or a diagnostic build) installs a recorder.
using BusMasterProgressSink = std::function<void(const std::string& text)>;

// Installs `sink` (empty to stop listening) and answers the one it replaces.
BusMasterProgressSink SetBusMasterProgressSink(BusMasterProgressSink sink);

// Formats and hands one text to the sink, when one is installed.
void BusMasterProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace Vantrel2

#endif  // VANTREL2_CORE_BUS_BUSMASTERPROGRESS_H
