#ifndef VANTREL2_CAMERA_EVENTTABLEREADER_H
#define VANTREL2_CAMERA_EVENTTABLEREADER_H

#include <cstdint>
#include <istream>
#include <string>

#include "camera/EventTableEntry.h"

namespace Vantrel2 {

// The events table text: one event per line, TAB-separated fields (runs of TABs count as one):
// model, event name, event id (hex), selector register (hex), selector value (decimal),
// notification register (hex), enable value (decimal), disable value (decimal). Hexadecimal
// fields may carry 0x; text after a number's digits is ignored. Lines starting with '#' are
// comments. The file comes from outside the library and its rows decide which registers a
// registration writes, so every line is checked whole: a line that is too long, has other than
// eight fields, or a number without digits or beyond 32 bits is no row at all.
class EventTableReader {
  public:
    // Longest line taken, without its line break. A longer one is skipped whole rather than cut
    // into pieces, one of which could read as a row.
    static constexpr size_t kMaxLineLength = 511;

    // Fills up to `capacity` entries of `table` with the rows of `modelName` (compared byte for
    // byte), in file order; later rows of that model are ignored. Answers the entries filled.
    static uint32_t Read(std::istream& in, const std::string& modelName, EventTableEntry* table,
                         uint32_t capacity);

    // One line without its line break. True for a row: `model` and the table fields of `entry`
    // are set, its registration fields cleared.
    static bool ParseLine(const std::string& line, std::string* model, EventTableEntry* entry);
};

}  // namespace Vantrel2

#endif  // VANTREL2_CAMERA_EVENTTABLEREADER_H
